#pragma once

#include <chrono>
#include <cstddef>

namespace degree_prox::detail {

// How a team judges whom to offer its jobs (OfferWidth): the counts and
// times that decide when it offers them to fewer workers and when to more
// again.
struct WidthPlan {
  // The jobs judged together: a run of jobs, a window.
  int jobs_per_window = 8;
  // A window whose waits took more than 1 / stalled_share of its time (a
  // quarter) halves the workers offered the next jobs.
  double stalled_share = 4;
  // The most clean windows the width waits for before it grows again: each
  // shrinking doubles the wait, up to this.
  int most_windows_before_growing = 128;
  // A single job that waited more than this and more than half of its time
  // halves the width at once: a slice of a busy scheduler's time.
  double lost_core_seconds = 1e-3;
  // What a job's hand-offs cost the calling thread on a quiet machine
  // (waking the workers, waiting for the last piece), not counted as a
  // wait: rankprox's sweep jobs of about 75 us waited about a third of
  // their time so, and halved a quiet team's width 16 to 30 times a call.
  double handoff_seconds = 50e-6;
};

// How a team's threads wait for jobs and how its jobs are cut. No value
// changes a result: only how soon the threads take up their pieces.
struct TeamPlan {
  // A waiting thread spins this long before it sleeps: a few times what
  // waking a sleeping thread costs. The jobs of a shared sweep mostly follow
  // one another sooner, but rankprox's steps between them take up to some
  // hundreds of microseconds: with a spin of 50 us its threads slept between
  // most jobs and rankprox at n = 1000 ran 2.9 times as fast on 8 threads,
  // against 3.5 times with this spin. Where the waits keep running out the
  // spin, the team stops spinning (judged_waits, judged_runs).
  std::chrono::microseconds spin_time{250};
  // A spinning thread looks at its word this many times between reads of
  // the clock: more, fewer clock reads, against a spin that may overrun
  // its time by more looks.
  int looks_between_clock_reads = 64;
  // The team stops spinning where most of the judged_waits waits of a run
  // ran out their spin, in judged_runs runs in a row: longer, a team that
  // stops later, against one that stops for a short stretch of slow jobs.
  int judged_waits = 32;
  int judged_runs = 2;
  // The pieces of an evenly shared job per worker (share_evenly): a worker
  // that loses its core delays the job by one piece, a quarter of its share.
  std::size_t pieces_per_worker = 4;
  WidthPlan width;

  bool valid() const {
    return spin_time.count() >= 0 && looks_between_clock_reads >= 1 && judged_waits >= 1 &&
           judged_runs >= 1 && pieces_per_worker >= 1 && width.jobs_per_window >= 1 &&
           width.most_windows_before_growing >= 1;
  }
};

}  // namespace degree_prox::detail

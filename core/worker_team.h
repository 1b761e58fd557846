#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "team_plan.h"
#include "usable_cores.h"

namespace degree_prox::detail {

// The most threads a call may ask for.
inline constexpr int max_threads = 256;

// How many workers a team offers its jobs to, judged by the calling
// thread from the jobs it offered: where the calling thread spends more
// than a quarter of a run of jobs waiting rather than working (for workers
// that lost their cores inside an item, or that took its core on waking),
// beyond each job's hand-off, the team offers the next jobs to half as
// many (to itself alone where it waited more than half); after runs
// without, to twice as many again, waiting twice as many runs after each
// shrinking. A single job whose wait was more than half of it and longer
// than a millisecond, a slice of a busy scheduler's time, halves them at
// once: on a busy machine every job waits so, and three such jobs leave
// the calling thread alone, while on a quiet one a thread that lost its
// core once costs no more than half the team for a while. The results do
// not depend on how many take a job up.
class OfferWidth {
 public:
  explicit OfferWidth(int size, const WidthPlan& plan = {}) : plan_(plan), invited_(size) {}

  int invited() const { return invited_; }

  // Counts a job that took wall seconds, of which the calling thread
  // worked own seconds, where at most most workers may be offered one.
  void note(double wall, double own, int most);

 private:
  void shrink(int to);

  WidthPlan plan_;
  int invited_;
  int jobs_ = 0;
  double wall_ = 0;
  double stalled_ = 0;
  int clean_windows_ = 0;
  int windows_before_growing_ = 1;
};

// The threads of one call: the calling thread is worker 0, and size() - 1
// threads of the team's own wait for jobs. The threads are started by the
// constructor and joined by the destructor, so nothing of the team outlives
// the call that made it. Where the system refuses a thread, the team works
// with those it has: the results do not depend on the count.
//
// A job is offered to every worker (offer) or run on every worker (run).
// A resting team offers its jobs to fewer workers where the calling thread
// waited on them (OfferWidth), down to none, when the callers' jobs run on
// the calling thread alone (sharing(), share_now).
// A waiting thread spins for at most its plan's spin_time, then sleeps on
// an atomic until the job it waits for comes or ends. It never spins where
// the team has more threads than cores, nor once the team's waits keep
// running out their spin (the jobs come slower than the spin, or the
// threads lose their cores to other work): it then sleeps at once for the
// rest of the call.
//
// An exception that leaves a worker's part of a job stops the job (see
// stopped()) and is rethrown on the calling thread, the first one only.
class WorkerTeam {
 public:
  // Whether the team rests where its waits show workers without cores
  // (sharing()): the plug-ins' teams do; tests' teams, which must take the
  // shared routes whatever the machine does, do not.
  enum class Resting { never, when_waiting };

  explicit WorkerTeam(int threads, Resting resting = Resting::never,
                      int cores = process_cpus::usable(), const TeamPlan& plan = {});
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }

  const TeamPlan& plan() const { return plan_; }

  // Runs job(worker) for worker = 0..size()-1, worker 0 on the calling
  // thread, each once; returns when all have finished it.
  void run(const std::function<void(int worker)>& job);

  // Runs job(0) on the calling thread and job(worker) on each of the other
  // workers that takes the job up before job(0) returns; returns when those
  // have finished. For jobs that hand out their items from a shared count,
  // which job(0) takes from until none is left: a thread that has no core
  // just now then delays no one, and one descheduled inside an item delays
  // the job by that item only.
  void offer(const std::function<void(int worker)>& job);

  // Whether a worker's part of the running job has thrown: the others
  // should leave theirs.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

  // Whether the team shares its next job: where its waits of late showed
  // workers without cores, it rests (see OfferWidth) and the calling thread
  // works alone, by the one-thread routes.
  bool sharing() const {
    return size() > 1 && (resting_ == Resting::never || width_.invited() > 1);
  }

  // Counts a job that the calling thread ran alone while the team rested,
  // as one without waits: after runs of those, the team shares again.
  void ran_alone() { width_.note(0, 0, most_invited_); }

  // Whether the team's waits still spin before they sleep.
  bool spinning() const { return spinning_.load(std::memory_order_relaxed); }

 private:
  bool start(const std::function<void(int)>& job, int invited);
  void finish(bool opened, bool every_worker);
  void serve(int worker);
  bool enter(int worker, std::uint64_t& seen);
  void leave();
  void work(int worker) noexcept;
  template <class Ready>
  void await(const std::atomic<std::uint64_t>& word, Ready ready, bool judged);
  template <class Ready>
  bool spin_until(const std::atomic<std::uint64_t>& word, Ready ready, bool judged);
  void note_spin(bool ran_out);

  TeamPlan plan_;
  std::vector<std::jthread> threads_;
  // The job: its number (bits 32 on), whether it may still be taken up
  // (bit 31), how many workers took it up (bits 16 to 30) and how many of
  // those are still on it (bits 0 to 15). The team's threads wait on it.
  std::atomic<std::uint64_t> job_word_{0};
  // Counts the times the last worker on a job left it: the calling thread
  // waits on it.
  std::atomic<std::uint64_t> emptied_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> quitting_{false};
  std::atomic<bool> spinning_{true};
  // The judged waits that spun, those of the present run that ran out
  // their spin, and the runs in a row where most did (see note_spin).
  std::atomic<std::uint64_t> spins_ended_{0};
  std::atomic<int> spins_ran_out_{0};
  std::atomic<int> runs_ran_out_{0};
  const std::function<void(int)>* job_ = nullptr;
  std::atomic<int> invited_{0};  // the workers below this take up the open job
  int most_invited_ = 1;         // the most workers offered a job: at most the cores
  Resting resting_;
  OfferWidth width_;
  std::mutex error_lock_;
  std::exception_ptr error_;
};

// The workers that share a job: a team's, or the calling thread alone.
inline int worker_count(const WorkerTeam* team) { return team != nullptr ? team->size() : 1; }

// Whether a job should be shared by team's workers now: team has more than
// one and is sharing. A job that a resting team leaves to the calling thread
// is counted (WorkerTeam::ran_alone).
inline bool share_now(WorkerTeam* team) {
  if (team == nullptr || team->size() == 1) return false;
  if (team->sharing()) return true;
  team->ran_alone();
  return false;
}

// Calls body(worker, first, last) on disjoint chunks [first, last) of
// [0, count), of chunk items (the last one shorter), each chunk once, on
// the workers of team that take up the job (see WorkerTeam::offer), or on
// the calling thread where team is null. Chunks are handed out in order as
// workers free up. between(), when given, runs on the calling
// thread before each of its chunks, so a check that throws there (an
// interrupt) stops every worker after its current chunk; offer() then
// rethrows it.
template <class Body>
void share_chunks(WorkerTeam* team, std::size_t count, std::size_t chunk, Body body,
                  const std::function<void()>& between = {}) {
  if (chunk == 0) chunk = 1;
  if (count <= chunk || !share_now(team)) {
    for (std::size_t first = 0; first < count; first += chunk) {
      if (between) between();
      body(0, first, first + chunk < count ? first + chunk : count);
    }
    return;
  }
  std::atomic<std::size_t> next{0};
  team->offer([&](int worker) {
    while (!team->stopped()) {
      if (worker == 0 && between) between();
      const std::size_t first = next.fetch_add(chunk, std::memory_order_relaxed);
      if (first >= count) return;
      body(worker, first, first + chunk < count ? first + chunk : count);
    }
  });
}

// As share_chunks with chunks of one item, but item b is first offered to
// worker b % workers, its home, and a worker takes the items of other homes
// only once its own are taken: jobs that share the same items one after
// the other then mostly find an item's data in the cache of the worker
// that last worked on it. Every worker that takes up the job, worker 0
// always, goes through every home, so the items of a worker that has no
// core just now are taken by the others.
template <class Body>
void share_by_home(WorkerTeam* team, std::size_t count, Body body,
                   const std::function<void()>& between = {}) {
  if (count <= 1 || !share_now(team)) {
    for (std::size_t b = 0; b < count; ++b) {
      if (between) between();
      body(0, b);
    }
    return;
  }
  // Each home's next item: home + workers * taken. A cache line each, as
  // each is taken from mostly by its own worker.
  struct alignas(64) Taken {
    std::atomic<std::size_t> count{0};
  };
  const auto workers = static_cast<std::size_t>(team->size());
  std::vector<Taken> taken(workers);
  team->offer([&](int worker) {
    for (std::size_t d = 0; d < workers; ++d) {
      const std::size_t home = (static_cast<std::size_t>(worker) + d) % workers;
      while (!team->stopped()) {
        if (worker == 0 && between) between();
        const std::size_t b =
            home + workers * taken[home].count.fetch_add(1, std::memory_order_relaxed);
        if (b >= count) break;
        body(worker, b);
      }
    }
  });
}

// How many pieces of a job share_evenly makes per worker: team's plan's,
// or the default plan's for the calling thread alone.
inline std::size_t pieces_per_worker(const WorkerTeam* team) {
  return team != nullptr ? team->plan().pieces_per_worker : TeamPlan{}.pieces_per_worker;
}

// Splits [0, count) into a few pieces per worker of nearly equal size and
// calls body(worker, first, last) for each once, as share_chunks does: for
// work whose cost per item is even.
template <class Body>
void share_evenly(WorkerTeam* team, std::size_t count, Body body) {
  const auto pieces = static_cast<std::size_t>(worker_count(team)) * pieces_per_worker(team);
  share_chunks(team, count, (count + pieces - 1) / pieces, body);
}

}  // namespace degree_prox::detail

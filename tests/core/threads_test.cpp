// Threads: the worker team on its own, and solves shared by teams of every
// size against the same solve on the calling thread alone, bit for bit, on
// what the reference cannot follow: ties, NaN and infinite data over many
// passes, and the clock's seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "nonzero_pattern.h"
#include "padded.h"
#include "plan_variants.h"
#include "rank_score.h"
#include "solve_control.h"
#include "symmetric_solver.h"
#include "worker_team.h"

using namespace degree_prox::detail;

namespace {

using core_test::same_bits;

// The threads of this process, as the system lists them.
int thread_count() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The threads of this process once the count holds still for 20 ms: the
// count before a team, with any thread joined earlier gone.
int settled_thread_count() {
  int count = thread_count();
  for (int look = 0; look < 100; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int now = thread_count();
    if (now == count) break;
    count = now;
  }
  return count;
}

// The threads of this process once those that have ended are gone from the
// system's list: a joined thread may stay listed for a moment after its
// join returns, while the system reaps it. Gives up after about 5 s.
int thread_count_once_reaped(int expected) {
  int count = thread_count();
  for (int look = 0; look < 500 && count > expected; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = thread_count();
  }
  return count;
}

TEST(WorkerTeam, RunsEveryWorkerOnceTheCallingThreadFirstAndJoinsThemAll) {
  // A runtime may start a thread of its own with the process's second one
  // (ThreadSanitizer does): counted from after a first team.
  { const WorkerTeam first(2); }
  const int before = settled_thread_count();
  for (const int size : {1, 2, 5}) {
    {
      WorkerTeam team(size);
      EXPECT_EQ(team.size(), size);
      EXPECT_EQ(thread_count(), before + size - 1) << "a team of " << size;
      for (int job = 0; job < 3; ++job) {
        std::vector<std::thread::id> ran(static_cast<std::size_t>(size));
        std::atomic<int> calls{0};
        team.run([&](int worker) {
          ran[static_cast<std::size_t>(worker)] = std::this_thread::get_id();
          ++calls;
        });
        EXPECT_EQ(calls.load(), size);
        EXPECT_EQ(ran[0], std::this_thread::get_id());
        EXPECT_EQ(std::set<std::thread::id>(ran.begin(), ran.end()).size(),
                  static_cast<std::size_t>(size));
      }
    }
    EXPECT_EQ(thread_count_once_reaped(before), before) << "threads outlive a team of " << size;
  }
}

TEST(WorkerTeam, CountsBeyondTheLimitAreCappedAndNoneStartNoThread) {
  { const WorkerTeam first(2); }
  const int before = settled_thread_count();
  EXPECT_EQ(WorkerTeam(0).size(), 1);
  EXPECT_EQ(WorkerTeam(-3).size(), 1);
  EXPECT_EQ(thread_count_once_reaped(before), before);
  EXPECT_EQ(WorkerTeam(max_threads + 40).size(), max_threads);
}

// A worker's exception stops the job and reaches the calling thread, the
// first one only; the team works on afterwards.
TEST(WorkerTeam, AWorkersExceptionReachesTheCallingThread) {
  WorkerTeam team(4);
  for (const int thrower : {0, 3}) {
    std::atomic<int> done{0};
    EXPECT_THROW(team.run([&](int worker) {
                   if (worker == thrower) throw std::runtime_error("worker failed");
                   ++done;
                 }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 3);
  }
  std::atomic<int> calls{0};
  team.run([&](int) { ++calls; });
  EXPECT_EQ(calls.load(), 4);
}

// A check that throws on the calling thread, at its fifth call, stops the
// other workers after their items and comes out of share(count, item,
// check), which shares count items.
template <class Share>
void expect_a_check_to_stop(Share share) {
  std::atomic<std::size_t> handled{0};
  int checks = 0;
  EXPECT_THROW(share(
                   std::size_t{100000},
                   [&] {
                     ++handled;
                     std::this_thread::yield();
                   },
                   [&] {
                     if (++checks == 5) throw degree_prox::Interrupted();
                   }),
               degree_prox::Interrupted);
  EXPECT_LT(handled.load(), std::size_t{100000});
}

// Chunks cover the range once each, and a check stops them.
TEST(WorkerTeam, ChunksCoverTheRangeAndACheckStopsThem) {
  WorkerTeam team(3);
  for (WorkerTeam* sharing : {static_cast<WorkerTeam*>(nullptr), &team}) {
    std::vector<std::atomic<int>> seen(1000);
    share_chunks(sharing, seen.size(), 7, [&](int, std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) ++seen[k];
    });
    for (const std::atomic<int>& s : seen) ASSERT_EQ(s.load(), 1);
    expect_a_check_to_stop([&](std::size_t count, auto item, const std::function<void()>& check) {
      share_chunks(sharing, count, 1, [&](int, std::size_t, std::size_t) { item(); }, check);
    });
  }
}

// Items handed out by home: each once, for fewer, as many and more items
// than workers, whether or not the homes' workers take theirs; and a check
// stops them.
TEST(WorkerTeam, ItemsByHomeAreEachTakenOnceAndACheckStopsThem) {
  WorkerTeam team(4);
  for (WorkerTeam* sharing : {static_cast<WorkerTeam*>(nullptr), &team}) {
    for (const std::size_t count : {0, 1, 3, 4, 5, 37}) {
      // Worker 2 is slow on its first item: the others take the rest of
      // its home's.
      std::vector<std::atomic<int>> seen(count);
      std::atomic<bool> slowed{false};
      share_by_home(sharing, count, [&](int worker, std::size_t b) {
        if (worker == 2 && !slowed.exchange(true)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ++seen[b];
      });
      for (std::size_t b = 0; b < count; ++b) ASSERT_EQ(seen[b].load(), 1) << b << " of " << count;
    }
    expect_a_check_to_stop([&](std::size_t count, auto item, const std::function<void()>& check) {
      share_by_home(sharing, count, [&](int, std::size_t) { item(); }, check);
    });
  }
}

// Teams that sleep at once (more threads than cores) and teams that spin
// first: the same jobs, on the same workers.
TEST(WorkerTeam, TeamsWithFewerCoresThanThreadsSleepAndRunTheSameJobs) {
  for (const int cores : {1, 2, 64}) {
    WorkerTeam team(4, WorkerTeam::Resting::never, cores);
    EXPECT_EQ(team.spinning(), cores >= 4) << cores << " cores";
    for (int job = 0; job < 20; ++job) {
      std::vector<std::atomic<int>> ran(4);
      team.run([&](int worker) { ++ran[static_cast<std::size_t>(worker)]; });
      for (const std::atomic<int>& r : ran) ASSERT_EQ(r.load(), 1) << cores << " cores";
    }
  }
}

// An offered job runs on the calling thread as worker 0 and at most once on
// each other worker, each on a thread of its own.
TEST(WorkerTeam, AnOfferedJobRunsOnTheCallingThreadAndOnEachWorkerAtMostOnce) {
  for (const int size : {1, 2, 5}) {
    WorkerTeam team(size);
    for (int job = 0; job < 50; ++job) {
      std::vector<std::atomic<int>> ran(static_cast<std::size_t>(size));
      std::vector<std::thread::id> on(static_cast<std::size_t>(size));
      team.offer([&](int worker) {
        ++ran[static_cast<std::size_t>(worker)];
        on[static_cast<std::size_t>(worker)] = std::this_thread::get_id();
      });
      ASSERT_EQ(ran[0].load(), 1);
      EXPECT_EQ(on[0], std::this_thread::get_id());
      std::set<std::thread::id> threads;
      for (int w = 0; w < size; ++w) {
        const int runs = ran[static_cast<std::size_t>(w)].load();
        ASSERT_LE(runs, 1) << "worker " << w << " of " << size;
        if (runs == 1) {
          EXPECT_TRUE(threads.insert(on[static_cast<std::size_t>(w)]).second);
        }
      }
    }
  }
}

// Teams that end right after a job their threads were too late for: a
// thread that wakes for the job finds it closed and the team's end already
// counted, and must still end (a team whose threads missed the end would
// hang in its destructor here).
TEST(WorkerTeam, ThreadsLateForTheLastJobStillEndWithTheTeam) {
  for (int team_number = 0; team_number < 300; ++team_number) {
    WorkerTeam team(3, WorkerTeam::Resting::never, 3);
    std::atomic<int> ran{0};
    team.offer([&](int) { ++ran; });
    ASSERT_GE(ran.load(), 1);
  }
}

// The ways a job's items are shared, as share(team, count, item(worker, k)),
// and the most items that one worker takes at once (a piece), for count
// items on a team of 4.
using Share = std::function<void(WorkerTeam*, std::size_t,
                                 const std::function<void(int, std::size_t)>&)>;

struct Sharing {
  const char* name;
  Share share;
  std::function<std::size_t(std::size_t count)> piece;
};

std::vector<Sharing> sharings() {
  const auto chunks = [](std::size_t chunk) {
    return [chunk](WorkerTeam* team, std::size_t count,
                   const std::function<void(int, std::size_t)>& item) {
      share_chunks(team, count, chunk, [&](int worker, std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) item(worker, k);
      });
    };
  };
  const auto items = [](std::size_t length) { return [length](std::size_t) { return length; }; };
  return {{"share_chunks by 1", chunks(1), items(1)},
          {"share_chunks by 3", chunks(3), items(3)},
          {"share_by_home",
           [](WorkerTeam* team, std::size_t count,
              const std::function<void(int, std::size_t)>& item) {
             share_by_home(team, count, item);
           },
           items(1)},
          {"share_evenly",
           [](WorkerTeam* team, std::size_t count,
              const std::function<void(int, std::size_t)>& item) {
             share_evenly(team, count, [&](int worker, std::size_t first, std::size_t last) {
               for (std::size_t k = first; k < last; ++k) item(worker, k);
             });
           },
           [](std::size_t count) {
             const std::size_t pieces = 4 * TeamPlan{}.pieces_per_worker;
             return (count + pieces - 1) / pieces;
           }}};
}

// The first item that a worker other than the calling thread takes holds
// that worker until every item but those of its piece is done (or 10 s
// have passed, which the check then shows): the others take the rest of
// the job, whatever share the held worker would have had, and every item
// is taken once.
TEST(WorkerTeam, AHeldWorkerDelaysAJobByOneItemAndEveryItemIsTakenOnce) {
  WorkerTeam team(4);
  for (const Sharing& sharing : sharings()) {
    for (const std::size_t count : {1, 2, 4, 9, 64}) {
      std::vector<std::atomic<int>> seen(count);
      std::atomic<std::size_t> done{0};
      std::atomic<bool> held{false};
      std::atomic<std::size_t> done_when_released{count};
      const std::size_t others = count - std::min(count, sharing.piece(count));
      sharing.share(&team, count, [&](int worker, std::size_t k) {
        if (worker != 0 && !held.exchange(true)) {
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (done.load() < others && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
          }
          done_when_released = done.load();
        }
        ++seen[k];
        ++done;
      });
      for (std::size_t k = 0; k < count; ++k) {
        ASSERT_EQ(seen[k].load(), 1) << sharing.name << ": item " << k << " of " << count;
      }
      if (held.load()) {
        EXPECT_GE(done_when_released.load(), others) << sharing.name << ", " << count;
      }
    }
  }
}

// An item's exception, whichever worker takes the item, comes out on the
// calling thread, and the team shares the next job in full.
TEST(WorkerTeam, AnItemsExceptionComesOutOfEverySharing) {
  WorkerTeam team(3);
  for (const Sharing& sharing : sharings()) {
    for (const std::size_t thrower : {0, 17, 39}) {
      EXPECT_THROW(sharing.share(&team, 40,
                                 [&](int, std::size_t k) {
                                   if (k == thrower) throw std::runtime_error("item failed");
                                 }),
                   std::runtime_error)
          << sharing.name << ", item " << thrower;
      std::vector<std::atomic<int>> seen(40);
      sharing.share(&team, seen.size(), [&](int, std::size_t k) { ++seen[k]; });
      for (const std::atomic<int>& s : seen) ASSERT_EQ(s.load(), 1) << sharing.name;
    }
  }
}

// Jobs that come slower than the spin make the team sleep at once.
TEST(WorkerTeam, WaitsThatKeepRunningOutTheirSpinStopTheSpinning) {
  WorkerTeam team(3, WorkerTeam::Resting::never, 64);
  ASSERT_TRUE(team.spinning());
  for (int job = 0; job < 200 && team.spinning(); ++job) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    team.run([](int) {});
  }
  EXPECT_FALSE(team.spinning());
}

// A resting team whose calling thread keeps waiting on workers that are
// slow with their items (as workers without a core are) stops sharing: the
// next jobs run on the calling thread alone, every item once. After runs of
// jobs alone it shares again. A team that never rests shares throughout.
TEST(WorkerTeam, ARestingTeamThatWaitsOnItsWorkersRunsJobsAloneThenSharesAgain) {
  const auto busy_for = [](std::chrono::microseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
  };
  const auto slow_workers = [&](WorkerTeam& team) {
    share_chunks(&team, 8, 1, [&](int worker, std::size_t, std::size_t) {
      if (worker == 0) {
        busy_for(std::chrono::microseconds(100));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
  };
  WorkerTeam steady(4, WorkerTeam::Resting::never, 4);
  for (int job = 0; job < 40; ++job) slow_workers(steady);
  EXPECT_TRUE(steady.sharing());

  WorkerTeam team(4, WorkerTeam::Resting::when_waiting, 4);
  ASSERT_TRUE(team.sharing());
  for (int job = 0; job < 400 && team.sharing(); ++job) slow_workers(team);
  ASSERT_FALSE(team.sharing());
  std::vector<std::atomic<int>> seen(8);
  share_chunks(&team, seen.size(), 1, [&](int worker, std::size_t first, std::size_t) {
    EXPECT_EQ(worker, 0);
    ++seen[first];
  });
  for (const std::atomic<int>& s : seen) EXPECT_EQ(s.load(), 1);
  for (int job = 0; job < 1000 && !team.sharing(); ++job) {
    share_chunks(&team, 8, 1, [](int, std::size_t, std::size_t) {});
  }
  EXPECT_TRUE(team.sharing());
}

// A team offers its jobs to no more workers than there are cores.
TEST(WorkerTeam, JobsAreOfferedToNoMoreWorkersThanCores) {
  WorkerTeam team(6, WorkerTeam::Resting::never, 2);
  std::vector<std::atomic<int>> ran(6);
  for (int job = 0; job < 200; ++job) {
    share_chunks(&team, 64, 1, [&](int worker, std::size_t, std::size_t) {
      ++ran[static_cast<std::size_t>(worker)];
    });
  }
  EXPECT_GT(ran[0].load(), 0);
  for (std::size_t w = 2; w < ran.size(); ++w) EXPECT_EQ(ran[w].load(), 0) << "worker " << w;
}

// Runs of 8 jobs: those where the calling thread waited more than a
// quarter of the time, beyond 50 us a job for its hand-offs, halve the
// workers offered (to 1 where it waited more than half); clean runs double
// them again, after twice as many runs as the last time each shrinking.
TEST(OfferWidth, WaitsHalveTheWorkersOfferedAndCleanRunsDoubleThem) {
  struct Step {
    double job;     // each job's time, seconds
    double waited;  // the share of it the calling thread waited
    int invited;    // the workers offered jobs after the run of 8 jobs
  };
  const std::vector<Step> steps{
      {1e-4, 0.45, 8},                                  // 45 of 100 us: hand-offs
      {1e-4, 0.8, 4},                                   // 80 of 100 us: 30 beyond
      {1e-3, 0.0, 4}, {1e-3, 0.0, 8},                   // 2 clean runs
      {1e-3, 0.35, 4},                                  // 350 of 1000 us: 300 beyond
      {1e-3, 0.0, 4}, {1e-3, 0.0, 4}, {1e-3, 0.0, 4},   // 4 clean runs
      {1e-3, 0.0, 8},
      {1e-3, 0.28, 8},                                  // 230 beyond: less than a quarter
      {1e-3, 0.32, 4},                                  // 270 beyond
      {1e-3, 0.6, 1}};                                  // to 1 at once
  OfferWidth width(8);
  ASSERT_EQ(width.invited(), 8);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    for (int job = 0; job < 8; ++job) {
      width.note(steps[k].job, steps[k].job * (1 - steps[k].waited), 8);
    }
    EXPECT_EQ(width.invited(), steps[k].invited) << "after run " << k;
  }
}

// One job that waited more than half of its time and more than a
// millisecond halves the workers offered the next ones at once; shorter
// waits, or waits of less than half a job, are judged with their run.
TEST(OfferWidth, AWaitOfATimeSliceHalvesTheWorkersOffered) {
  struct Job {
    double wall, own;
    int invited;  // after the job
  };
  const std::vector<Job> jobs{
      {1.0e-3, 0.1e-3, 8},  // waited 0.9 ms: the run decides
      {3.0e-3, 1.8e-3, 8},  // waited 1.2 ms, less than half
      {2.5e-3, 0.5e-3, 4},  // waited 2 ms of 2.5
      {2.5e-3, 0.5e-3, 2},
      {2.5e-3, 0.5e-3, 1},
      {2.5e-3, 0.5e-3, 1}};
  OfferWidth width(8);
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    width.note(jobs[k].wall, jobs[k].own, 8);
    EXPECT_EQ(width.invited(), jobs[k].invited) << "after job " << k;
  }
  // Three shrinkings: 8 clean runs bring back two.
  for (int run = 0; run < 7; ++run) {
    for (int job = 0; job < 8; ++job) width.note(0, 0, 8);
  }
  EXPECT_EQ(width.invited(), 1);
  for (int job = 0; job < 8; ++job) width.note(0, 0, 8);
  EXPECT_EQ(width.invited(), 2);
}

// Rows set on a team leave the bits by column to columns_from_rows: made
// from the rows, by bands of 64 columns in any split, they are the bits
// that rows set alone flip, at sizes around the words' edges, after rows
// that set bits and rows that clear them.
TEST(NonzeroPattern, BitsByColumnMadeFromTheRowsAreThoseFlippedRowByRow) {
  std::mt19937 rng(11);
  for (const int n : {1, 2, 63, 64, 65, 127, 128, 130, 200}) {
    NonzeroPattern alone(n, false, 0);
    NonzeroPattern shared(n, false, 0);
    std::vector<double> row(static_cast<std::size_t>(n) + 1);
    for (int pass = 0; pass < 3; ++pass) {
      std::bernoulli_distribution on(pass == 1 ? 0.7 : 0.2);
      for (int i = 1; i <= n; ++i) {
        std::vector<std::uint64_t> bits(alone.words(), 0);
        for (int j = 1; j <= n; ++j) {
          if (j != i && on(rng)) bits[BitGrid::word(j)] |= BitGrid::mask(j);
        }
        alone.set_row(i, bits.data(), row.data(), false);
        shared.set_row(i, bits.data(), row.data(), true);
      }
      const std::size_t split = std::uniform_int_distribution<std::size_t>(0, shared.words())(rng);
      shared.columns_from_rows(split, shared.words());
      shared.columns_from_rows(0, split);
      for (int j = 0; j <= n; ++j) {
        for (std::size_t w = 0; w < alone.words(); ++w) {
          ASSERT_EQ(shared.by_column(j)[w], alone.by_column(j)[w])
              << "n " << n << ", pass " << pass << ", column " << j << ", word " << w;
        }
        for (int i = 0; i <= n; ++i) {
          const bool by_row = (alone.by_row(i)[BitGrid::word(j)] & BitGrid::mask(j)) != 0;
          const bool by_column = (alone.by_column(j)[BitGrid::word(i)] & BitGrid::mask(i)) != 0;
          ASSERT_EQ(by_row, by_column) << "n " << n << ", entry " << i << ", " << j;
        }
      }
    }
  }
}

// A pair holding NaN makes the largest disagreement and the largest gap
// NaN, whichever pairs come after it and whichever NaN it was: the
// threads' parts of a report then merge to the same bits in any order. A
// NaN or infinite difference passes the tolerance, as in the sweep.
TEST(SolveReport, ANaNDisagreementStaysAndIsTheQuietNaN) {
  const double negative_nan = -std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  SolveReport report;
  report.disagree(1.0, 3.0, 0.1);
  report.disagree(negative_nan, 1.0, 0.1);
  report.disagree(1.0, -1.0, 0.1);
  report.disagree(inf, 1.0, 0.1);
  report.disagree(0.5, 0.25, 0.1);
  EXPECT_TRUE(same_bits(report.largest_disagreement, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(same_bits(report.largest_gap, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(report.disagreeing_pairs, 3);
  SolveReport part;
  part.disagree(2.0, 2.5, 0.1);
  SolveReport merged;
  merged.merge(part);
  merged.merge(report);
  merged.merge(part);
  EXPECT_TRUE(same_bits(merged.largest_disagreement, report.largest_disagreement));
  EXPECT_TRUE(same_bits(merged.largest_gap, report.largest_gap));
  EXPECT_EQ(merged.disagreeing_pairs, 5);
  SolveReport finite;
  finite.disagree(1.0, 3.0, 0.25);  // 2 of 4: beyond a quarter
  finite.disagree(2.0, 2.0, 0.0);   // agrees at any tolerance
  finite.disagree(3.0, 1.0, 0.25);
  finite.disagree(1.0, 3.0, 0.5);   // 2 of 4: at the tolerance, which passes
  finite.disagree(1.0, 2.0, 0.5);   // 1 of 3: within
  EXPECT_EQ(finite.largest_disagreement, 0.5);
  EXPECT_EQ(finite.largest_gap, 2.0);
  EXPECT_EQ(finite.disagreeing_pairs, 2);
}

// ---------------------------------------------------------------------------
// Solves on teams of every size.

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Problem {
  std::string name;
  bool rank_driven = false;
  int n = 0;
  double rho = 1.0;
  double beta = 0.5;
  PADDED_MATRIX target{0};
  PADDED_VECTOR<double> rank_weight;
  PADDED_VECTOR<double> node_weight;
};

// Entries drawn from a few values, so that rows hold many equal magnitudes
// (ties whose order the sort leaves open); growing or flat rank weights.
Problem tied_problem(bool rank_driven, int n, bool flat, std::mt19937_64& gen) {
  Problem p;
  p.name = std::string("ties, ") + (flat ? "flat" : "growing") + " weights";
  p.rank_driven = rank_driven;
  p.n = n;
  p.target = PADDED_MATRIX(n, 0.0);
  const double values[] = {0.0, 0.25, 0.5, 0.5, 1.0, 2.0, -0.5};
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) p.target[i][j] = values[gen() % 7];
  }
  p.rank_weight = padded_vector<double>(n, 0.0);
  p.node_weight = padded_vector<double>(n, 0.0);
  for (int k = 1; k < n; ++k) p.rank_weight[k] = flat ? 0.2 : 0.05 * std::log(k + 1.0);
  for (int i = 1; i <= n; ++i) p.node_weight[i] = 1.0 + static_cast<double>(gen() % 3);
  return p;
}

// The same with infinite and NaN entries, which turn working targets to NaN
// over the passes.
Problem non_finite_problem(bool rank_driven, int n, std::mt19937_64& gen) {
  Problem p = tied_problem(rank_driven, n, false, gen);
  p.name = "NaN and infinite entries";
  std::uniform_real_distribution<double> unit(0.0, 2.0);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) p.target[i][j] = p.target[i][j] + unit(gen) * 0.01;
  }
  const double odd[] = {kInf, -kInf, kNaN};
  for (int c = 0; c < n / 3; ++c) {
    p.target[1 + static_cast<int>(gen() % n)][1 + static_cast<int>(gen() % n)] = odd[gen() % 3];
  }
  return p;
}

struct Solved {
  PADDED_MATRIX solution{0};
  std::vector<RANK_SCORE> scores;
  core_test::Draws after{};
  SolveReport report;
};

Solved solve(const Problem& p, const SolvePlan& plan, degree_prox::Seed seed, WorkerTeam* team) {
  Solved out;
  out.solution = PADDED_MATRIX(p.n, -7.0);
  out.scores.assign(static_cast<std::size_t>(p.n) + 1, RANK_SCORE{-7.0, -1});
  const SolveControl control{{}, &out.report, team};
  const TargetSource target(p.target);
  if (p.rank_driven) {
    DD(plan, p.n, out.solution, target, p.rank_weight, p.node_weight, p.rho, p.beta, out.scores,
       seed, nullptr, control);
  } else {
    DD(plan, p.n, out.solution, target, p.rank_weight, p.node_weight, p.rho, p.beta, seed,
       control);
  }
  out.after = core_test::next_draws();
  return out;
}

void expect_same(const Solved& a, const Solved& b, int n) {
  EXPECT_TRUE(same_bits(a.solution, b.solution, n)) << "solutions differ";
  for (std::size_t k = 0; k < a.scores.size(); ++k) {
    ASSERT_TRUE(same_bits(a.scores[k].score, b.scores[k].score) &&
                a.scores[k].index == b.scores[k].index)
        << "row score " << k;
  }
  EXPECT_EQ(a.after, b.after) << "generator position";
  EXPECT_EQ(a.report.passes, b.report.passes);
  EXPECT_EQ(a.report.converged, b.report.converged);
  EXPECT_TRUE(same_bits(a.report.largest_disagreement, b.report.largest_disagreement));
  EXPECT_EQ(a.report.disagreeing_pairs, b.report.disagreeing_pairs);
  EXPECT_TRUE(same_bits(a.report.largest_gap, b.report.largest_gap));
}

WorkerTeam& team_of(int size) {
  static WorkerTeam two(2);
  static WorkerTeam three(3);
  static WorkerTeam eight(8);
  return size == 2 ? two : (size == 3 ? three : eight);
}

// Every plan, on teams of 2, 3 and 8, gives the calling thread's bits where
// entries tie and where NaN and infinities spread.
TEST(SharedSolves, TiesAndNonFiniteDataGiveTheOneThreadBitsUnderEveryPlan) {
  std::mt19937_64 gen(8080);
  int ran_to_limit = 0;
  for (const bool rank_driven : {false, true}) {
    std::vector<Problem> problems;
    problems.push_back(tied_problem(rank_driven, 61, false, gen));
    problems.push_back(tied_problem(rank_driven, 61, true, gen));
    problems.push_back(non_finite_problem(rank_driven, 45, gen));
    const SolveForm form = rank_driven ? SolveForm::rank_driven : SolveForm::given_degree;
    for (const Problem& p : problems) {
      for (const core_test::NamedPlan& plan : core_test::every_plan(p.n, form, false)) {
        SCOPED_TRACE(p.name + (rank_driven ? ", rank-driven" : ", given degree") + ", plan " +
                     plan.name);
        const Solved alone = solve(p, plan.plan, 99u, nullptr);
        ran_to_limit += alone.report.passes == (rank_driven ? 30 : 50);
        for (const int size : {2, 3, 8}) {
          SCOPED_TRACE(std::to_string(size) + " threads");
          expect_same(solve(p, plan.plan, 99u, &team_of(size)), alone, p.n);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(ran_to_limit, 0) << "no solve ran through many sweeps";
}

// Seeded from the clock, calls within one second give the same bits on any
// team; a pair of calls that straddles a second is made again.
TEST(SharedSolves, ClockSeededCallsWithinASecondAgreeOnEveryTeam) {
  std::mt19937_64 gen(31);
  const Problem p = tied_problem(false, 50, false, gen);
  SolvePlan plan = chosen_plan(p.n, SolveForm::given_degree, false);
  plan.shared_round_pairs = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t start = std::time(nullptr);
    const Solved alone = solve(p, plan, {}, nullptr);
    const Solved shared = solve(p, plan, {}, &team_of(3));
    if (std::time(nullptr) != start) continue;
    expect_same(shared, alone, p.n);
    return;
  }
  FAIL() << "no two calls fell within one second";
}

// The repeated solves of a rank loop, on a team, as on the calling thread:
// each solve's bits and draws.
TEST(SharedSolves, RankDrivenSolvesOnATeamAsAlone) {
  std::mt19937_64 gen(4711);
  const Problem p = tied_problem(true, 70, false, gen);
  for (const bool repeated : {true, false}) {
    SolvePlan plan = chosen_plan(p.n, SolveForm::rank_driven, repeated);
    plan.shared_round_pairs = 0;
    PADDED_MATRIX alone(p.n), shared(p.n);
    const TargetSource target(p.target);
    RankDrivenSolves solves_alone(plan, p.n, alone, target, p.rank_weight, p.node_weight, p.rho,
                                  p.beta);
    RankDrivenSolves solves_shared(plan, p.n, shared, target, p.rank_weight, p.node_weight, p.rho,
                                   p.beta);
    PADDED_VECTOR<double> weight = p.node_weight;
    for (int solve = 0; solve < 4; ++solve) {
      std::vector<RANK_SCORE> scores_alone(static_cast<std::size_t>(p.n) + 1);
      std::vector<RANK_SCORE> scores_shared(scores_alone.size());
      RandomDraws random_alone(RandomDraws::Source::copy_where_exact);
      RandomDraws random_shared(RandomDraws::Source::copy_where_exact);
      random_alone.seed(5u + static_cast<unsigned>(solve));
      random_shared.seed(5u + static_cast<unsigned>(solve));
      const auto drawn_alone = solves_alone.solve(weight, scores_alone, random_alone);
      const SolveControl control{{}, nullptr, &team_of(3)};
      const auto drawn_shared = solves_shared.solve(weight, scores_shared, random_shared, control);
      EXPECT_EQ(drawn_shared, drawn_alone) << "solve " << solve;
      EXPECT_TRUE(same_bits(shared, alone, p.n)) << "solve " << solve;
      for (std::size_t k = 1; k < scores_alone.size(); ++k) {
        ASSERT_TRUE(same_bits(scores_shared[k].score, scores_alone[k].score));
      }
      for (int i = 1; i <= p.n; ++i) weight[i] = weight[(i % p.n) + 1] * 1.1;
    }
  }
}

// A shared solve whose copy of the generator settles by drawing, as where
// the C library will not take the copy's state: the calling thread catches
// rand() up between its chunks of rows, and the generator ends where a
// solve from rand() itself on the calling thread leaves it.
TEST(SharedSolves, CatchingRandUpOnATeamEndsWhereASolveAloneDoes) {
  std::mt19937_64 gen(4712);
  const Problem p = tied_problem(true, 70, false, gen);
  SolvePlan plan = chosen_plan(p.n, SolveForm::rank_driven, false);
  plan.shared_round_pairs = 0;
  const TargetSource target(p.target);
  struct Ending {
    std::int64_t drawn;
    int next;
  };
  const auto solve = [&](RandomDraws::Source source, WorkerTeam* team) {
    PADDED_MATRIX solution(p.n);
    RankDrivenSolves solves(plan, p.n, solution, target, p.rank_weight, p.node_weight, p.rho,
                            p.beta);
    std::vector<RANK_SCORE> scores(static_cast<std::size_t>(p.n) + 1);
    RandomDraws random(source);
    random.seed(9);
    const SolveControl control{{}, nullptr, team};
    const std::int64_t drawn = solves.solve(p.node_weight, scores, random, control);
    random.settle();
    return Ending{drawn, std::rand()};
  };
  const Ending alone = solve(RandomDraws::Source::process, nullptr);
  const Ending shared = solve(RandomDraws::Source::copy_without_placing, &team_of(3));
  ASSERT_GT(alone.drawn, 0);
  EXPECT_EQ(shared.drawn, alone.drawn);
  EXPECT_EQ(shared.next, alone.next) << "generator position";
}

// The interrupt check runs on the calling thread only, and stops a shared
// solve.
TEST(SharedSolves, TheInterruptCheckRunsOnTheCallingThreadAndStopsTheSolve) {
  std::mt19937_64 gen(12);
  const Problem p = tied_problem(false, 300, false, gen);
  const std::thread::id caller = std::this_thread::get_id();
  int polls = 0;
  bool elsewhere = false;
  SolveControl control;
  control.team = &team_of(8);
  control.interrupted = [&] {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    return ++polls == 7;
  };
  PADDED_MATRIX solution(p.n);
  EXPECT_THROW(DD(p.n, solution, TargetSource(p.target), p.rank_weight, p.node_weight, p.rho,
                  p.beta, 3u, control),
               degree_prox::Interrupted);
  EXPECT_EQ(polls, 7);
  EXPECT_FALSE(elsewhere);
}

}  // namespace

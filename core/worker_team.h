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

namespace degree_prox::detail {

// The most threads a call may ask for.
inline constexpr int max_threads = 256;

// The threads of one call: the calling thread is worker 0, and size() - 1
// threads of the team's own wait for jobs. A job runs on every worker at
// once; run() returns when all have finished it. The threads are started by
// the constructor and joined by the destructor, so nothing of the team
// outlives the call that made it. Where the system refuses a thread, the
// team works with those it has: the results do not depend on the count.
//
// An exception that leaves a worker's part of a job stops the job (see
// stopped()) and is rethrown on the calling thread by run(), the first one
// only.
class WorkerTeam {
 public:
  explicit WorkerTeam(int threads);
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs job(worker) for worker = 0..size()-1, worker 0 on the calling thread.
  void run(const std::function<void(int worker)>& job);

  // Whether a worker's part of the running job has thrown: the others
  // should leave theirs.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  void serve(int worker);
  void work(int worker) noexcept;
  void finish_part();

  int looks_ = 0;  // how often a waiting thread looks before it sleeps
  std::vector<std::jthread> threads_;
  std::atomic<std::uint64_t> generation_{0};  // jobs started; the team's end is one more
  std::atomic<int> unfinished_{0};            // workers still on the job
  std::atomic<bool> stopped_{false};
  bool quitting_ = false;
  const std::function<void(int)>* job_ = nullptr;
  std::mutex error_lock_;
  std::exception_ptr error_;
};

// The workers that share a job: a team's, or the calling thread alone.
inline int worker_count(const WorkerTeam* team) { return team != nullptr ? team->size() : 1; }

// Calls body(worker, first, last) on disjoint chunks [first, last) of
// [0, count), of chunk items (the last one shorter), each chunk once, on
// every worker of team
// (or on the calling thread where team is null). Chunks are handed out
// in order as workers free up. between(), when given, runs on the calling
// thread before each of its chunks, so a check that throws there (an
// interrupt) stops every worker after its current chunk; run() then
// rethrows it.
template <class Body>
void share_chunks(WorkerTeam* team, std::size_t count, std::size_t chunk, Body body,
                  const std::function<void()>& between = {}) {
  if (chunk == 0) chunk = 1;
  if (team == nullptr || team->size() == 1 || count <= chunk) {
    for (std::size_t first = 0; first < count; first += chunk) {
      if (between) between();
      body(0, first, first + chunk < count ? first + chunk : count);
    }
    return;
  }
  std::atomic<std::size_t> next{0};
  team->run([&](int worker) {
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
// that last worked on it.
template <class Body>
void share_by_home(WorkerTeam* team, std::size_t count, Body body,
                   const std::function<void()>& between = {}) {
  const auto workers = static_cast<std::size_t>(worker_count(team));
  if (workers == 1 || count <= 1) {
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
  std::vector<Taken> taken(workers);
  team->run([&](int worker) {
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

// Splits [0, count) into worker_count(team) parts of nearly equal size and
// calls body(worker, first, last) for each on its own worker: for work whose
// cost per item is even.
template <class Body>
void share_evenly(WorkerTeam* team, std::size_t count, Body body) {
  const int workers = worker_count(team);
  const auto part = [&](int w) {
    return count / static_cast<std::size_t>(workers) * static_cast<std::size_t>(w) +
           std::min(count % static_cast<std::size_t>(workers), static_cast<std::size_t>(w));
  };
  if (workers == 1) {
    body(0, std::size_t{0}, count);
    return;
  }
  team->run([&](int w) { body(w, part(w), part(w + 1)); });
}

}  // namespace degree_prox::detail

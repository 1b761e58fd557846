#include "worker_team.h"

namespace degree_prox::detail {

namespace {

// A thread that waits for a job, or for the end of one, first looks this
// many times, then sleeps: the jobs of a solve follow one another within a
// millisecond or so, and waking a sleeping thread takes tens of
// microseconds. The first looks (about half a millisecond) pause the core;
// the later ones yield it, so that on a busy machine the threads with work
// run.
constexpr int pausing_looks = 20000;
constexpr int looks_before_sleep = 24000;

template <class T, class Ready>
void await(const std::atomic<T>& value, Ready ready, int looks) {
  for (int look = 0; look < looks; ++look) {
    if (ready(value.load(std::memory_order_acquire))) return;
    if (look < pausing_looks) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
  T now = value.load(std::memory_order_acquire);
  while (!ready(now)) {
    value.wait(now, std::memory_order_acquire);
    now = value.load(std::memory_order_acquire);
  }
}

}  // namespace

WorkerTeam::WorkerTeam(int threads) {
  const int wanted = threads < 1 ? 0 : (threads > max_threads ? max_threads : threads) - 1;
  // More threads than cores: a waiting thread would only take a core from
  // one with work, so it sleeps at once.
  const auto cores = static_cast<int>(std::thread::hardware_concurrency());
  looks_ = cores > 0 && wanted + 1 > cores ? 0 : looks_before_sleep;
  threads_.reserve(static_cast<std::size_t>(wanted));
  for (int w = 1; w <= wanted; ++w) {
    try {
      threads_.emplace_back([this, w] { serve(w); });
    } catch (...) {
      break;  // the system has no more threads for us: work with those started
    }
  }
}

WorkerTeam::~WorkerTeam() {
  quitting_ = true;
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  // The jthreads join here.
}

void WorkerTeam::run(const std::function<void(int)>& job) {
  job_ = &job;
  error_ = nullptr;
  stopped_.store(false, std::memory_order_relaxed);
  unfinished_.store(size(), std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  work(0);
  await(unfinished_, [](int left) { return left == 0; }, looks_);
  job_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

void WorkerTeam::serve(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    await(generation_, [seen](std::uint64_t g) { return g != seen; }, looks_);
    seen = generation_.load(std::memory_order_acquire);
    if (quitting_) return;
    work(worker);
  }
}

void WorkerTeam::work(int worker) noexcept {
  try {
    (*job_)(worker);
  } catch (...) {
    const std::lock_guard<std::mutex> hold(error_lock_);
    if (!error_) error_ = std::current_exception();
    stopped_.store(true, std::memory_order_relaxed);
  }
  finish_part();
}

void WorkerTeam::finish_part() {
  if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) unfinished_.notify_all();
}

}  // namespace degree_prox::detail

#include "worker_team.h"


namespace degree_prox::detail {

namespace {

// A worker that finds no job spins this many times before it sleeps: the
// jobs of a solve follow one another within microseconds.
constexpr int spins_before_sleep = 20000;

template <class T, class Ready>
void await(const std::atomic<T>& value, Ready ready) {
  for (int spin = 0; spin < spins_before_sleep; ++spin) {
    if (ready(value.load(std::memory_order_acquire))) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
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
  await(unfinished_, [](int left) { return left == 0; });
  job_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

void WorkerTeam::serve(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    await(generation_, [seen](std::uint64_t g) { return g != seen; });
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

#include "worker_team.h"

#include <time.h>

#include <chrono>
#include <stdexcept>

namespace degree_prox::detail {

namespace {

// The fields of the job word.
constexpr std::uint64_t active_one = 1;
constexpr std::uint64_t active_mask = 0xffff;
constexpr int joined_shift = 16;
constexpr std::uint64_t joined_one = std::uint64_t{1} << joined_shift;
constexpr std::uint64_t joined_mask = 0x7fff;
constexpr std::uint64_t open_bit = std::uint64_t{1} << 31;
constexpr int number_shift = 32;

std::uint64_t job_number(std::uint64_t word) { return word >> number_shift; }
std::uint64_t active(std::uint64_t word) { return word & active_mask; }
std::uint64_t joined(std::uint64_t word) { return (word >> joined_shift) & joined_mask; }

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The calling thread's CPU time so far, in seconds.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double seconds_since(std::chrono::steady_clock::time_point then) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

}  // namespace

void OfferWidth::note(double wall, double own, int most) {
  const double waited = std::max(wall - own, 0.0);
  if (waited > plan_.lost_core_seconds && waited * 2 > wall) {
    shrink(std::max(invited_ / 2, 1));
    return;
  }
  wall_ += wall;
  stalled_ += std::max(waited - plan_.handoff_seconds, 0.0);
  if (++jobs_ < plan_.jobs_per_window) return;
  const bool stalled = stalled_ * plan_.stalled_share > wall_;
  const bool mostly_stalled = stalled_ * 2 > wall_;
  jobs_ = 0;
  wall_ = 0;
  stalled_ = 0;
  if (stalled) {
    shrink(mostly_stalled ? 1 : std::max(invited_ / 2, 1));
  } else if (invited_ < most && ++clean_windows_ >= windows_before_growing_) {
    invited_ = std::min(invited_ * 2, most);
    clean_windows_ = 0;
  }
}

void OfferWidth::shrink(int to) {
  if (to < invited_) {
    windows_before_growing_ =
        std::min(windows_before_growing_ * 2, plan_.most_windows_before_growing);
  }
  invited_ = to;
  jobs_ = 0;
  wall_ = 0;
  stalled_ = 0;
  clean_windows_ = 0;
}

WorkerTeam::WorkerTeam(int threads, Resting resting, int cores, const TeamPlan& plan)
    : plan_(plan), resting_(resting), width_(1, plan.width) {
  if (!plan.valid()) throw std::invalid_argument("the team plan has a count below 1");
  const int wanted = threads < 1 ? 0 : (threads > max_threads ? max_threads : threads) - 1;
  // More threads than cores: a spinning thread would only take a core from
  // one with work.
  spinning_.store(wanted + 1 <= cores, std::memory_order_relaxed);
  threads_.reserve(static_cast<std::size_t>(wanted));
  for (int w = 1; w <= wanted; ++w) {
    try {
      threads_.emplace_back([this, w] { serve(w); });
    } catch (...) {
      break;  // the system has no more threads for us: work with those started
    }
  }
  // No more workers are offered a job than there are cores to run them.
  most_invited_ = std::min(size(), std::max(cores, 1));
  width_ = OfferWidth(most_invited_, plan_.width);
}

WorkerTeam::~WorkerTeam() {
  quitting_.store(true, std::memory_order_release);
  job_word_.fetch_add(std::uint64_t{1} << number_shift, std::memory_order_seq_cst);
  job_word_.notify_all();
  threads_.clear();  // joins them, while the atomics they read still live
}

void WorkerTeam::run(const std::function<void(int)>& job) {
  const bool opened = start(job, size());
  work(0);
  finish(opened, true);
}

void WorkerTeam::offer(const std::function<void(int)>& job) {
  if (threads_.empty()) {
    run(job);
    return;
  }
  if (resting_ == Resting::never) {
    const bool opened = start(job, most_invited_);
    work(0);
    finish(opened, false);
    return;
  }
  const auto began = std::chrono::steady_clock::now();
  const double cpu_before = thread_cpu_seconds();
  const bool opened = start(job, width_.invited());
  work(0);
  const double own = thread_cpu_seconds() - cpu_before;
  finish(opened, false);
  width_.note(seconds_since(began), own, most_invited_);
}

// Opens the next job to workers 1..invited-1, with none of them on it yet;
// whether it did. A job for worker 0 alone wakes no thread.
bool WorkerTeam::start(const std::function<void(int)>& job, int invited) {
  job_ = &job;
  error_ = nullptr;
  stopped_.store(false, std::memory_order_relaxed);
  if (invited <= 1) return false;
  invited_.store(invited, std::memory_order_relaxed);
  const std::uint64_t number = job_number(job_word_.load(std::memory_order_relaxed)) + 1;
  job_word_.store(number << number_shift | open_bit, std::memory_order_seq_cst);
  job_word_.notify_all();
  return true;
}

// Where the job was opened: waits until every worker has taken it up and
// left it, or, where not every_worker, closes it and waits until those on
// it have left.
void WorkerTeam::finish(bool opened, bool every_worker) {
  if (opened) {
    if (!every_worker) job_word_.fetch_and(~open_bit, std::memory_order_seq_cst);
    const auto others = static_cast<std::uint64_t>(threads_.size());
    await(emptied_, [&](std::uint64_t) {
      const std::uint64_t word = job_word_.load(std::memory_order_seq_cst);
      return active(word) == 0 && (!every_worker || joined(word) == others);
    }, false);
    job_word_.fetch_and(~open_bit, std::memory_order_relaxed);
  }
  job_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

void WorkerTeam::serve(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    await(job_word_, [&](std::uint64_t word) { return job_number(word) != seen; }, true);
    if (quitting_.load(std::memory_order_acquire)) return;
    if (enter(worker, seen)) {
      work(worker);
      leave();
    } else if (quitting_.load(std::memory_order_acquire)) {
      // The team's end counts as a job number too: a worker that passed
      // by the last job may have passed by the end as well, and would
      // wait for a number that never comes.
      return;
    }
  }
}

// Takes up the open job, if there is one and worker is invited to it; seen
// becomes the number of the job taken up or passed by.
bool WorkerTeam::enter(int worker, std::uint64_t& seen) {
  std::uint64_t word = job_word_.load(std::memory_order_seq_cst);
  do {
    seen = job_number(word);
    if ((word & open_bit) == 0 || worker >= invited_.load(std::memory_order_relaxed)) return false;
  } while (!job_word_.compare_exchange_weak(word, word + joined_one + active_one,
                                            std::memory_order_seq_cst,
                                            std::memory_order_relaxed));
  return true;
}

void WorkerTeam::leave() {
  const std::uint64_t before = job_word_.fetch_sub(active_one, std::memory_order_seq_cst);
  if (active(before) == 1) {
    emptied_.fetch_add(1, std::memory_order_seq_cst);
    emptied_.notify_all();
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
}

// Returns once ready(word) holds: spins first while the team spins, then
// sleeps until word changes. ready may read other atomics than word, so
// long as what makes it hold changes word afterwards. A worker's wait for
// the next job is judged (see note_spin); the calling thread's wait for
// the workers on a job is not, as it lasts as long as their last items.
template <class Ready>
void WorkerTeam::await(const std::atomic<std::uint64_t>& word, Ready ready, bool judged) {
  if (spinning() && spin_until(word, ready, judged)) return;
  for (;;) {
    const std::uint64_t now = word.load(std::memory_order_seq_cst);
    if (ready(now)) return;
    word.wait(now, std::memory_order_seq_cst);
  }
}

// Spins for the plan's spin_time at most; whether ready(word) came to hold.
template <class Ready>
bool WorkerTeam::spin_until(const std::atomic<std::uint64_t>& word, Ready ready, bool judged) {
  const auto until = std::chrono::steady_clock::now() + plan_.spin_time;
  for (;;) {
    for (int look = 0; look < plan_.looks_between_clock_reads; ++look) {
      if (ready(word.load(std::memory_order_acquire))) {
        if (judged) note_spin(false);
        return true;
      }
      pause();
    }
    if (std::chrono::steady_clock::now() >= until) {
      if (judged) note_spin(true);
      return false;
    }
  }
}

// Counts a judged wait. The team stops spinning where most waits of the
// plan's judged_runs runs of judged_waits in a row ran out their spin; the
// first run, where the threads wait for the call's first jobs while the
// calling thread sets the call up, is not judged.
void WorkerTeam::note_spin(bool ran_out) {
  if (ran_out) spins_ran_out_.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t ended = spins_ended_.fetch_add(1, std::memory_order_relaxed) + 1;
  const auto judged_waits = static_cast<std::uint64_t>(plan_.judged_waits);
  if (ended % judged_waits != 0) return;
  const int ran_outs = spins_ran_out_.exchange(0, std::memory_order_relaxed);
  if (ended == judged_waits) return;
  if (ran_outs * 2 <= plan_.judged_waits) {
    runs_ran_out_.store(0, std::memory_order_relaxed);
  } else if (runs_ran_out_.fetch_add(1, std::memory_order_relaxed) + 1 >= plan_.judged_runs) {
    spinning_.store(false, std::memory_order_relaxed);
  }
}

}  // namespace degree_prox::detail

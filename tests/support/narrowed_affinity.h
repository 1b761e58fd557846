#pragma once

// A scope in which this thread's CPU affinity is narrowed, as taskset would.

#include <sched.h>

// Narrows this thread's CPU affinity to at most count of the CPUs it has,
// and restores it at the end of the scope.
class NarrowedAffinity {
 public:
  explicit NarrowedAffinity(int count) {
    CPU_ZERO(&saved_);
    ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
    if (!ok_) return;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0; cpu < CPU_SETSIZE && kept_ < count; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &narrowed);
        ++kept_;
      }
    }
    ok_ = sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
  }
  ~NarrowedAffinity() {
    if (ok_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  NarrowedAffinity(const NarrowedAffinity&) = delete;
  NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;

  bool ok() const { return ok_; }
  int kept() const { return kept_; }  // the CPUs of the narrowed mask

 private:
  cpu_set_t saved_;
  bool ok_ = false;
  int kept_ = 0;
};


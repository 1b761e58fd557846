#pragma once

#include <sys/types.h>

#include <cstdio>
#include <vector>

// Registers the thread-scaling benchmarks: for each plug-in, size and
// result density, one call's time at each thread count. sizes, when not
// empty, replace the family's sizes for every plug-in; thread_counts (1 is
// always added, as the count the others are set against) are run in
// increasing order, 0 (a plug-in's "every core") last.
void register_thread_benchmarks(const std::vector<int>& sizes, std::vector<int> thread_counts);

// The thread counts run when none are given.
std::vector<int> default_thread_counts();

// Rows of more calls, timed by their median call rather than the fastest:
// for calls beside busy processes.
void time_rows_by_median();

// The CPUs of this machine, the busy processes that ran beside the
// benchmarks, and a table of the thread counts that ran: time, speed-up,
// efficiency, peak memory, and whether the result had the bits of the
// one-thread result. Returns false if any result differed.
bool print_thread_summary(std::FILE* out, int busy_processes);

// Other work for the benchmarks to run beside: count child processes that
// each spin on one core (on the CPUs this process may run on) until the
// object ends, or seconds have passed, or this process ends, whichever
// comes first.
class BusyProcesses {
 public:
  BusyProcesses(int count, int seconds);
  ~BusyProcesses();
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

  int count() const { return static_cast<int>(children_.size()); }

 private:
  std::vector<pid_t> children_;
};

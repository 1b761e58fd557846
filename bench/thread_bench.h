#pragma once

#include <cstdio>
#include <vector>

// Registers the thread-scaling benchmarks: for each plug-in, size and
// result density, one call's time at each thread count. sizes, when not
// empty, replace the family's sizes for every plug-in; thread_counts (1 is
// always added, as the count the others are set against) are run in
// increasing order.
void register_thread_benchmarks(const std::vector<int>& sizes, std::vector<int> thread_counts);

// The thread counts run when none are given.
std::vector<int> default_thread_counts();

// The CPUs of this machine and a table of the thread counts that ran:
// time, speed-up, efficiency, peak memory, and whether the result had the
// bits of the one-thread result. Returns false if any result differed.
bool print_thread_summary(std::FILE* out);

#pragma once

#include <cstdio>

// Registers the whole-call benchmarks: for each plug-in, size and result
// density, the driver and then the plain transcription of the same problem.
// The plain transcription of degprox at n = 5000 (several minutes a call) is
// registered only when plain_at_5000 is set.
void register_call_benchmarks(bool plain_at_5000);

// A table of the whole calls that ran: times, ratio, peak memory.
void print_call_summary(std::FILE* out);

#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <utility>

#include "calls.h"

// A problem of the whole-call benchmarks: a plug-in, a size, and the share
// of nonzero off-diagonal entries its result is to have.
struct Case {
  Plugin plugin;
  int n;
  double density;
};

bool same_case(const Case& a, const Case& b);

// The entry of case c in entries (each with its case as member c), added
// with the case alone set if there is none.
template <class Entry>
Entry& entry_of(std::deque<Entry>& entries, const Case& c) {
  for (Entry& e : entries) {
    if (same_case(e.c, c)) return e;
  }
  Entry added{};
  added.c = c;
  return entries.emplace_back(std::move(added));
}

// "degprox/n:1000/density:10%"
std::string case_name(const Case& c);

// The problem of case c with beta calibrated to its density, once per run
// whichever benchmark needs it first, with one thread; kept until another
// case is prepared. density and peak_bytes are those of the calibrating
// call at that beta (peak memory less the n*n result).
struct Calibrated {
  const Problem& problem;
  double density;
  double peak_bytes;
};
Calibrated prepare_case(const Case& c);

// value in format, or a dash where it was not measured (NaN).
std::string figure_text(const char* format, double value);

// Registers the whole-call benchmarks: for each plug-in, size and result
// density, the driver and then the plain transcription of the same problem.
// The plain transcription of degprox at n = 5000 (several minutes a call) is
// registered only when plain_at_5000 is set.
void register_call_benchmarks(bool plain_at_5000);

// A table of the whole calls that ran: times, ratio, peak memory.
void print_call_summary(std::FILE* out);

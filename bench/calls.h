#pragma once

// The three whole calls as the benchmarks run them: one problem per plug-in
// and size, solved by the driver (this project) or by the plain
// transcription, with beta the only free parameter.

#include <vector>

#include "plain_calls.h"

enum class Plugin { degprox, flatprox, rankprox };

const char* plugin_name(Plugin plugin);

struct Problem {
  Plugin plugin;
  int n;
  std::vector<double> A, B;     // n*n each, host order
  std::vector<double> degrees;  // n, degprox and flatprox (which ignores them)
  double beta = 0.0;
};

// A uniform in [0, 1), B uniform in [-0.05, 0.05), degrees whole numbers
// from 5 to 15; fixed seeds, so a problem is the same on every run.
Problem make_problem(Plugin plugin, int n);

// The driver's result, written into result (n*n doubles), by the team that
// a plug-in's call with this thread count takes (the count a ceiling, 0 the
// cores this process may use; the calling thread one of them), started and
// joined within the call; every count gives the same bits. Returns the
// team's size.
int driver_call(const Problem& p, double* result, int threads = 1);

// The plain transcription's result, and whether it met a tie whose order
// is not defined.
plain::RankCall plain_call(const Problem& p);

// The share of off-diagonal entries that are not zero.
double off_diagonal_density(const double* x, int n);

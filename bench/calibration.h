#pragma once

// Choosing beta so that a call's result has a given share of nonzero
// off-diagonal entries.

#include <functional>

struct Probe {
  double beta;
  double density;     // of the result at this beta
  double peak_bytes;  // of the call, as run_in_child measures it
};

// Steps from guess by factors of 2 until the target density is bracketed,
// then bisects log beta, until a density lies within 20 % of target or 16
// probes are spent; returns the probe closest to target. measure(beta) runs
// one call. The density falls as beta grows.
Probe calibrate(const std::function<Probe(double)>& measure, double target, double guess);

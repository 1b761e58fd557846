#include "calibration.h"

#include <cmath>

namespace {

constexpr double tolerance = 0.2;
constexpr int probe_limit = 16;

bool close_enough(double density, double target) {
  return std::fabs(density - target) <= tolerance * target;
}

// How far off target, as a ratio; a density of zero is infinitely far.
double miss(double density, double target) { return std::fabs(std::log(density / target)); }

}  // namespace

Probe calibrate(const std::function<Probe(double)>& measure, double target, double guess) {
  Probe last = measure(guess);
  Probe best = last;
  double dense_beta = NAN;   // the largest beta known to give more than target
  double sparse_beta = NAN;  // the smallest beta known to give less
  for (int probes = 1; probes < probe_limit && !close_enough(last.density, target); ++probes) {
    if (last.density > target) {
      dense_beta = last.beta;
    } else {
      sparse_beta = last.beta;
    }
    double next = std::sqrt(dense_beta * sparse_beta);
    if (std::isnan(sparse_beta)) next = 2 * dense_beta;
    if (std::isnan(dense_beta)) next = sparse_beta / 2;
    last = measure(next);
    if (miss(last.density, target) < miss(best.density, target)) best = last;
  }
  return best;
}

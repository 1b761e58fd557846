#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "padded.h"

using namespace degree_prox::detail;

// Tables and problems for the ranking tests, built directly from their
// defining formulas so that these tests stand apart from the table builders.

// log(k+1) - log(k) for k = 1..n-1: the weights of the node scores.
inline PADDED_VECTOR<double> log_increments(int n) {
  auto w = padded_vector<double>(n);
  for (int k = 1; k <= n - 1; ++k) w[k] = std::log(k + 1.0) - std::log(static_cast<double>(k));
  return w;
}

// log(k+1) ^ 0.25 for k = 1..n.
inline PADDED_VECTOR<double> rank_weights(int n) {
  auto w = padded_vector<double>(n);
  for (int k = 1; k <= n; ++k) w[k] = std::pow(std::log(k + 1.0), 0.25);
  return w;
}

// Multipliers by rank position for a non-increasing degree sequence d[1..n]:
// position n+1-j holds 1 / rank_weight[d[j]], or 1.1 / rank_weight[1] for 0.
inline PADDED_VECTOR<double> rank_multipliers(const std::vector<int>& degree,
                                              const PADDED_VECTOR<double>& rank_weight) {
  const int n = static_cast<int>(degree.size()) - 1;
  auto w = padded_vector<double>(n);
  for (int j = 1; j <= n; ++j) {
    const int d = degree[j];
    w[n + 1 - j] = d == 0 ? 1.1 / rank_weight[1] : 1.0 / rank_weight[d];
  }
  return w;
}

class ProblemSource {
 public:
  explicit ProblemSource(std::uint64_t seed) : engine_(seed) {}

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(engine_);
  }
  int uniform_int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }

  // An n by n matrix of independent values drawn by draw(); row 0 and
  // column 0 hold 0.0.
  PADDED_MATRIX matrix(int n, const std::function<double()>& draw) {
    PADDED_MATRIX m(n, 0.0);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) m[i][j] = draw();
    }
    return m;
  }

  // A non-increasing sequence of n degrees in 0..n-1, indexed from 1.
  std::vector<int> degrees(int n) {
    std::vector<int> d(static_cast<std::size_t>(n) + 1, 0);
    for (int j = 1; j <= n; ++j) d[j] = uniform_int(0, std::max(0, n - 1));
    std::sort(d.begin() + 1, d.end(), std::greater<int>());
    return d;
  }

  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
};

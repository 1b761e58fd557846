#pragma once

// Straight transcriptions of the table formulas, kept apart from the library
// code so the two can be compared bit for bit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace plain {

inline std::vector<double> log_increments(int n) {
  std::vector<double> h(n + 1, 0.0);
  for (int k = 1; k < n; k++) h[k] = std::log(k + 1.0) - std::log(k + 0.0);
  return h;
}

inline std::vector<double> rank_weights(int n, double power) {
  std::vector<double> w(n + 1, 0.0);
  for (int k = 1; k <= n; k++) w[k] = std::pow(std::log(k + 1.0), power);
  return w;
}

// The power-law degree sequence: quantile walk, leftover rule, rescaling. The
// walk stops filling at slot n, and the table has room for max(n, 20000)
// degrees. Valid for n >= 1 and edge_count >= 0.
inline std::vector<std::int32_t> degree_sequence(int n, double alpha, int edge_count) {
  std::vector<std::int32_t> d(n + 1, 0);
  int L = n;
  if (alpha > 2.1) L = 20000;
  std::vector<double> p(std::max(n, 20000) + 1, 0.0);
  for (int k = 1; k <= L; k++) p[k] = std::pow(1.0 / k, alpha);
  double S = 0.0;
  for (int k = L; k >= 1; k--) S += p[k];
  const double q = S / n;

  int s = 1;
  double a = 0.0;
  for (int c = L; c >= 1; c--) {
    a += p[c];
    while (a >= q && s <= n) {
      d[s] = c;
      s++;
      a -= q;
    }
    if (s > n) break;
  }
  if (a > 0) d[n] = 1;

  double T = 0.0;
  for (int j = 1; j <= n; j++) T += d[j];
  const double E2 = (double)edge_count + (double)edge_count;
  for (int j = 1; j <= n; j++) {
    double v = std::trunc(d[j] * E2 / T + 0.5);
    if (v > n - 1) v = n - 1;
    d[j] = (std::int32_t)v;
  }
  return d;
}

}  // namespace plain

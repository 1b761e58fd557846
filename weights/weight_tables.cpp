#include "weight_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace degree_prox::detail {

namespace {

// Doubles are converted to int only once they are known to be in range:
// a degree from the caller is clamped into 0..n (NaN to 0) and then truncated
// toward zero; a rescaled degree is capped at n-1 in double, and a NaN or
// negative one (a negative edge count) becomes 0.

double log_power(int k, double power) {
  return std::pow(std::log(static_cast<double>(k) + 1.0), power);
}

void fill_log_powers(int n, PADDED_VECTOR<double>& rank_weight, double power) {
  for (int k = 1; k <= n; ++k) rank_weight[k] = log_power(k, power);
}

// Degree 0 gets 1.1 times the weight of degree 1.
double weight_of_degree(std::int32_t d, const PADDED_VECTOR<double>& rank_weight) {
  if (d == 0) return 1.1 / rank_weight[1];
  return 1.0 / rank_weight[d];
}

std::int32_t clamped_degree(double degree, int n) {
  if (!(degree > 0.0)) return 0;
  if (degree >= static_cast<double>(n)) return n;
  return static_cast<std::int32_t>(degree);
}

// With an exponent above this the quantile walk covers the long tail,
// degrees 1..20000; otherwise degrees 1..n.
constexpr double long_tail_alpha = 2.1;
constexpr int long_tail_length = 20000;

// The mass of degree k, (1/k)^alpha: formed where it is needed rather than
// kept in a table, which for the long tail would hold 20000 doubles.
double mass_of(int k, double alpha) { return std::pow(1.0 / k, alpha); }

// From the largest degree down, as the walk accumulates.
double descending_sum(int length, double alpha) {
  double sum = 0.0;
  for (int k = length; k >= 1; --k) sum = sum + mass_of(k, alpha);
  return sum;
}

// Walks the degrees from length down to 1, giving a slot to degree c each
// time the accumulated mass reaches one quantum. Stops once n slots are
// filled, also within the run of one degree. Returns the mass left over.
double quantile_walk(int n, int length, double alpha, double quantum,
                     PADDED_VECTOR<std::int32_t>& target_degree) {
  int slot = 1;
  double mass = 0.0;
  for (int c = length; c >= 1; --c) {
    mass = mass + mass_of(c, alpha);
    while (mass >= quantum && slot <= n) {
      target_degree[slot] = c;
      ++slot;
      mass = mass - quantum;
    }
    if (slot > n) break;
  }
  return mass;
}

std::int32_t rescaled_degree(std::int32_t degree, double twice_edges, double total, int n) {
  const double v = std::trunc(static_cast<double>(degree) * twice_edges / total + 0.5);
  if (!(v >= 0.0)) return 0;
  return static_cast<std::int32_t>(std::min(v, static_cast<double>(n - 1)));
}

// Scales the sequence to sum to about 2 * edge_count, each degree capped at n-1.
void rescale(int n, PADDED_VECTOR<std::int32_t>& target_degree, int edge_count) {
  double total = 0.0;
  for (int j = 1; j <= n; ++j) total = total + static_cast<double>(target_degree[j]);
  const double twice_edges = static_cast<double>(edge_count) + static_cast<double>(edge_count);
  for (int j = 1; j <= n; ++j) {
    target_degree[j] = rescaled_degree(target_degree[j], twice_edges, total, n);
  }
}

}  // namespace

namespace degprox {

void GENPP(int n, const PADDED_VECTOR<double>& degree_input,
           PADDED_VECTOR<std::int32_t>& target_degree) {
  for (int i = 1; i <= n; ++i) target_degree[i] = clamped_degree(degree_input[i], n);
}

void TH(int n, PADDED_VECTOR<double>& rank_weight, double exponent) {
  fill_log_powers(n, rank_weight, exponent);
}

void TG(int n, const PADDED_VECTOR<std::int32_t>& target_degree,
        const PADDED_VECTOR<double>& rank_weight, PADDED_VECTOR<double>& node_weight) {
  for (int j = 1; j <= n; ++j) node_weight[j] = weight_of_degree(target_degree[j], rank_weight);
}

}  // namespace degprox

namespace flatprox {

void GENPP(int n, const PADDED_VECTOR<double>& /*degree_input*/,
           PADDED_VECTOR<std::int32_t>& target_degree) {
  for (int i = 1; i <= n; ++i) target_degree[i] = 1;
}

void TH(int n, PADDED_VECTOR<double>& rank_weight, double /*exponent*/) {
  for (int k = 1; k <= n; ++k) rank_weight[k] = 1.0;
}

void TG(int n, const PADDED_VECTOR<std::int32_t>& /*target_degree*/,
        const PADDED_VECTOR<double>& /*rank_weight*/, PADDED_VECTOR<double>& node_weight) {
  for (int j = 1; j <= n; ++j) node_weight[j] = 1.0;
}

}  // namespace flatprox

namespace rankprox {

void GENH(int n, PADDED_VECTOR<double>& log_increment) {
  for (int k = 1; k <= n - 1; ++k) {
    log_increment[k] = std::log(static_cast<double>(k) + 1.0) - std::log(static_cast<double>(k));
  }
}

void GENP(int n, double alpha, PADDED_VECTOR<std::int32_t>& target_degree, int edge_count) {
  if (n < 1) return;
  const int length = alpha > long_tail_alpha ? long_tail_length : n;
  const double quantum = descending_sum(length, alpha) / static_cast<double>(n);

  std::fill(target_degree.begin() + 1, target_degree.begin() + n + 1, 0);
  const double leftover = quantile_walk(n, length, alpha, quantum, target_degree);
  if (leftover > 0.0) target_degree[n] = 1;
  rescale(n, target_degree, edge_count);
}

void TH(int n, PADDED_VECTOR<double>& rank_weight) { fill_log_powers(n, rank_weight, 0.25); }

void TG(int n, const PADDED_VECTOR<std::int32_t>& target_degree,
        const PADDED_VECTOR<double>& rank_weight, PADDED_VECTOR<double>& node_weight) {
  for (int j = 1; j <= n; ++j) {
    node_weight[n + 1 - j] = weight_of_degree(target_degree[j], rank_weight);
  }
}

}  // namespace rankprox

}  // namespace degree_prox::detail

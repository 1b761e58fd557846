#pragma once

// An independent oracle of the row operator: the least-squares nonincreasing
// fit of z[k] = a[k] - c * w[k] by pool-adjacent-violators, clipped at 0, in
// long double, and the sign rule. The rows must hold no NaN off the diagonal.
// Shared by the row tests and the row fuzzer.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace row_oracle {

// One call of the operator: a padded row y[1..n], weights at 1..n-1, and the
// rank weights of the row score.
struct RowCase {
  int n = 1;
  int i = 1;
  std::vector<double> y;            // n+1, y[0] unused
  std::vector<double> row_weight;   // n+1, positions 0 and n are guards
  std::vector<double> rank_weight;  // n+1, positions 0 and n are guards
  double rho = 1.0;
  double weight_scale = 1.0;
};

inline std::vector<long double> nonincreasing_fit(const std::vector<long double>& z,
                                                  bool& pooled_any) {
  struct Block {
    long double sum;
    long double count;
  };
  std::vector<Block> blocks;
  for (long double v : z) {
    blocks.push_back(Block{v, 1});
    while (blocks.size() >= 2) {
      const Block later = blocks.back();
      Block& earlier = blocks[blocks.size() - 2];
      if (earlier.sum / earlier.count >= later.sum / later.count) break;
      earlier.sum += later.sum;
      earlier.count += later.count;
      blocks.pop_back();
    }
  }
  std::vector<long double> fit;
  for (const Block& b : blocks) {
    if (b.count > 1 && b.sum > 0) pooled_any = true;
    for (int k = 0; k < static_cast<int>(b.count); ++k) fit.push_back(b.sum / b.count);
  }
  return fit;
}

struct Expected {
  std::vector<double> x;  // positions 1..n
  double score = 0;
  double tolerance = 0;        // for every entry
  double score_tolerance = 0;  // for the row score
  bool pooled = false;         // a block of two or more ranks has a positive value
};

inline Expected isotonic_oracle(const RowCase& row) {
  const int n = row.n;
  Expected out;
  out.x.assign(static_cast<std::size_t>(n) + 1, 0.0);
  out.x[row.i] = row.y[row.i];
  std::vector<int> columns;
  for (int j = 1; j <= n; ++j) {
    if (j != row.i) columns.push_back(j);
  }
  std::sort(columns.begin(), columns.end(),
            [&](int a, int b) { return std::fabs(row.y[a]) > std::fabs(row.y[b]); });
  // The charge quotient is the operator's double: in long double a quotient
  // that underflows to 0 in double would still charge.
  const long double c = row.weight_scale / row.rho;
  std::vector<long double> z;
  long double size = 0;
  for (std::size_t k = 1; k <= columns.size(); ++k) {
    const long double a = std::fabs(row.y[columns[k - 1]]);
    const long double penalty = c * row.row_weight[k];
    z.push_back(a - penalty);
    size += a + std::fabs(penalty);
  }
  const std::vector<long double> fit = nonincreasing_fit(z, out.pooled);
  long double score = 0;
  long double rank_size = 0;
  for (std::size_t k = 1; k <= columns.size(); ++k) {
    const long double magnitude = std::max(0.0L, fit[k - 1]);
    const int j = columns[k - 1];
    out.x[j] = static_cast<double>(row.y[j] > 0 ? magnitude : -magnitude);
    score += row.rank_weight[k] * magnitude;
    rank_size += std::fabs(row.rank_weight[k]);
  }
  out.score = static_cast<double>(score);
  out.tolerance = static_cast<double>(1e-13L * n * size) + 1e-300;
  out.score_tolerance = out.tolerance * static_cast<double>(rank_size + 1);
  return out;
}

}  // namespace row_oracle

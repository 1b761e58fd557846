#include "row_prox.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Fills slots 1..n-1 with the off-diagonal entries in column order and sorts
// them by magnitude, largest first; ties end in any order. NaN magnitudes are
// not ordered by cmp_absolute_score, so they are moved behind every other
// entry first and the sort sees only numbers; the NaN entries then take the
// last rank positions.
void gather_and_sort(RowScratch& scratch, int n, int i, const double* y) {
  RANK_SCORE* slot = scratch.entries.data();
  int filled = 0;
  for (int j = 1; j <= n; ++j) {
    if (j != i) slot[++filled] = RANK_SCORE{y[j], j};
  }
  RANK_SCORE* first = slot + 1;
  RANK_SCORE* last = slot + n;
  RANK_SCORE* numbers_end =
      std::partition(first, last, [](const RANK_SCORE& e) { return !std::isnan(e.score); });
  std::sort(first, numbers_end, cmp_absolute_score);
}

// Number of the block that ends at rank k: blocks t..top are pooled with k.
int pooled_block(const RowScratch& scratch, int k) {
  const double* R = scratch.running_sum.data();
  const std::int32_t* E = scratch.block_end.data();
  const double* S = scratch.block_value.data();
  if (scratch.top == 0) return 1;
  int lo = 1;
  int hi = scratch.top;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const double length = static_cast<double>(k - E[mid - 1]);
    const double d = length * S[mid] - (R[k] - R[E[mid - 1]]);
    if (d == 0 || S[mid] == 0) return mid;
    if (d > 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return hi + 1;
}

// Pool adjacent violators over z[k] = a[k] - c * row_weight[k], keeping every
// block value at least 0; the block values never increase along the stack.
void pool(RowScratch& scratch, int n, const double* row_weight, double c) {
  const RANK_SCORE* slot = scratch.entries.data();
  double* R = scratch.running_sum.data();
  std::int32_t* E = scratch.block_end.data();
  double* S = scratch.block_value.data();
  R[0] = 0.0;
  E[0] = 0;
  scratch.top = 0;
  for (int k = 1; k <= n - 1; ++k) {
    R[k] = (std::fabs(slot[k].score) + R[k - 1]) - c * row_weight[k];
    const int t = pooled_block(scratch, k);
    const double sum = R[k] - R[E[t - 1]];
    E[t] = k;
    S[t] = (sum > 0 ? sum : 0.0) / static_cast<double>(k - E[t - 1]);
    scratch.top = t;
  }
}

void write_back(const RowScratch& scratch, double* x) {
  const RANK_SCORE* slot = scratch.entries.data();
  for (int m = 1; m <= scratch.top; ++m) {
    const double value = scratch.block_value[m];
    for (int p = scratch.block_end[m - 1] + 1; p <= scratch.block_end[m]; ++p) {
      x[slot[p].index] = slot[p].score > 0 ? value : 0.0 - value;
    }
  }
}

double row_score(const RowScratch& scratch, const double* rank_weight) {
  double score = 0.0;
  for (int m = 1; m <= scratch.top; ++m) {
    const double value = scratch.block_value[m];
    for (int p = scratch.block_end[m - 1] + 1; p <= scratch.block_end[m]; ++p) {
      score = score + value * rank_weight[p];
    }
  }
  return score;
}

}  // namespace

RowScratch::RowScratch(int n)
    : entries(static_cast<std::size_t>(n) + 2),
      running_sum(static_cast<std::size_t>(n) + 2),
      block_end(static_cast<std::size_t>(n) + 2),
      block_value(static_cast<std::size_t>(n) + 2) {}

void ROW_SCORE(RowScratch& scratch, int n, int i, double* solution_row,
               const double* target_row, const double* row_weight, double rho,
               double weight_scale, RANK_SCORE* row_scores, const double* rank_weight) {
  const double c = weight_scale / rho;
  scratch.top = 0;
  if (n > 1) {
    gather_and_sort(scratch, n, i, target_row);
    pool(scratch, n, row_weight, c);
    write_back(scratch, solution_row);
  }
  if (row_scores != nullptr) row_scores[i] = RANK_SCORE{row_score(scratch, rank_weight), i};
  solution_row[i] = target_row[i];
}

void ROW_SCORE(int n, int i, double* solution_row, const double* target_row,
               const double* row_weight, double rho, double weight_scale) {
  RowScratch scratch(n);
  ROW_SCORE(scratch, n, i, solution_row, target_row, row_weight, rho, weight_scale);
}

void ROW_SCORE(int n, int i, double* solution_row, const double* target_row,
               const double* row_weight, double rho, double weight_scale,
               RANK_SCORE* row_scores, const double* rank_weight) {
  RowScratch scratch(n);
  ROW_SCORE(scratch, n, i, solution_row, target_row, row_weight, rho, weight_scale, row_scores,
            rank_weight);
}

#include "row_pooling.h"

#include <cmath>

namespace degree_prox::detail {

namespace {

// Number of the block that ends at rank k, whose running sum is sum_k:
// blocks t..top are pooled with k. Block m covers ranks blocks[m-1].end + 1
// through blocks[m].end.
int pooled_block(const PoolBlock* blocks, int top, int k, double sum_k) {
  if (top == 0) return 1;
  int lo = 1;
  int hi = top;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const PoolBlock& before = blocks[mid - 1];
    const double value = blocks[mid].value;
    const double length = static_cast<double>(k - before.end);
    const double d = length * value - (sum_k - before.end_sum);
    if (d > 0 && value != 0) {  // the usual case first: rank k stays apart from block mid
      lo = mid + 1;
      continue;
    }
    if (d == 0 || value == 0) return mid;
    hi = mid - 1;
  }
  return hi + 1;
}

// Whether pooled_block's bisection for rank k would find d > 0 at every
// block it tests, and so open block top + 1, where the blocks' values do not
// rise and the top one is above 0: one test instead of about log2(top).
// For the block mid that starts after rank e, the exact d = (k - e) *
// S[mid] - (R[k] - R[e]) is at least S[top] - (R[k] - R[k-1]) less 2^-52 *
// R[k-1]: each block's length times its value is its sum within two
// roundings, and the sums add up to R[k-1]. The computed d is off by at most
// 2^-53 * ((k - e) * S[mid] + |R[k] - R[e]|), below 2^-53 * (k * S[1] +
// |R[k]| + R[k-1]). The margin covers both, and the rounding of the gap and
// of the margin, many times over; its last term covers values below the
// normal range.
bool clearly_apart(const PoolBlock* blocks, int top, int k, double sum_k) {
  const double value = blocks[top].value;
  const double previous = blocks[top].end_sum;
  const double step = sum_k - previous;
  const double gap = value - step;
  const double scale = static_cast<double>(k) * blocks[1].value + std::fabs(sum_k) +
                       2.0 * previous + value + std::fabs(step);
  return value > 0 && gap > 0x1p-49 * scale + 0x1p-1000;
}

}  // namespace

void pool_ranks(RowScratch& scratch, int count, const double* row_weight, double c) {
  const RANK_SCORE* slot = scratch.entries.data();
  PoolBlock* blocks = scratch.blocks.data();
  blocks[0] = PoolBlock{0.0, 0.0, 0};
  int top = 0;
  int first_rise = count + 1;  // the lowest block whose value exceeds the one below
  double sum_k = 0.0;
  for (int k = 1; k <= count; ++k) {
    sum_k = (std::fabs(slot[k].score) + sum_k) - c * row_weight[k];
    const bool apart = top > 0 && first_rise > top && clearly_apart(blocks, top, k, sum_k);
    const int t = apart ? top + 1 : pooled_block(blocks, top, k, sum_k);
    const PoolBlock& before = blocks[t - 1];
    const double sum = sum_k - before.end_sum;
    const double kept = sum > 0 ? sum : 0.0;
    // x / 1 is x: a block of one rank skips the division.
    const int length = k - before.end;
    const double value = length == 1 ? kept : kept / static_cast<double>(length);
    blocks[t] = PoolBlock{value, sum_k, k};
    // Only rounding lifts a block above the one below, by a few ulps;
    // clearly_apart's bound assumes no rise, so the shortcut stays off after one.
    if (first_rise >= t) first_rise = t == 1 || !(value > before.value) ? count + 1 : t;
    top = t;
  }
  scratch.top = top;
}

void write_pooled(const RowScratch& scratch, double* x) {
  const RANK_SCORE* slot = scratch.entries.data();
  const PoolBlock* blocks = scratch.blocks.data();
  for (int m = 1; m <= scratch.top; ++m) {
    const double value = blocks[m].value;
    for (int p = blocks[m - 1].end + 1; p <= blocks[m].end; ++p) {
      x[slot[p].index] = slot[p].score > 0 ? value : 0.0 - value;
    }
  }
}

double pooled_row_score(const RowScratch& scratch, const double* rank_weight) {
  double score = 0.0;
  const PoolBlock* blocks = scratch.blocks.data();
  for (int m = 1; m <= scratch.top; ++m) {
    const double value = blocks[m].value;
    for (int p = blocks[m - 1].end + 1; p <= blocks[m].end; ++p) {
      score = score + value * rank_weight[p];
    }
  }
  return score;
}

}  // namespace degree_prox::detail

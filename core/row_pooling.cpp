#include "row_pooling.h"

#include <algorithm>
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

// The rounding of the running sums is kept to 2^-keep_bits of the
// magnitudes of the entries given a value: see running_sums_hold.
constexpr int keep_bits = 26;

// Pools ranks 1..count by the running sums: the blocks' values are
// differences of R, as the operator defines them. Returns the top block.
int pool_by_running_sums(RowScratch& scratch, int count, const double* row_weight, double c) {
  const RANK_SCORE* slot = scratch.entries.data();
  PoolBlock* blocks = scratch.blocks.data();
  blocks[0] = PoolBlock{0.0, 0.0, 0};
  int top = 0;
  int first_rise = count + 1;  // the lowest block whose value exceeds the one below
  double sum_k = 0.0;
  for (int k = 1; k <= count; ++k) {
    const double charge = c * row_weight[k];
    sum_k = (std::fabs(slot[k].score) + sum_k) - charge;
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
  return top;
}

// Whether c * row_weight[k] >= c * row_weight[k - 1] for k = first + 1..count.
bool charges_never_fall(const double* row_weight, double c, int first, int count) {
  double previous = c * row_weight[first];
  for (int k = first + 1; k <= count; ++k) {
    const double charge = c * row_weight[k];
    if (!(charge >= previous)) return false;
    previous = charge;
  }
  return true;
}

// Whether the ranks after last, which come out 0, hold to within
// 2^-keep_bits of their own scale, a + |charge|; R_last is the running sum
// at rank last. Their exact values do not rise with rank and none exceeds
// the largest mean of z over ranks last + 1..j. Where no charge falls after
// rank last + 1 and that rank's magnitude is at most its charge, z does not
// rise from there, no such mean is above 0, and the exact values are 0 as
// well. Otherwise the computed means from rank last + 1 all stayed at most
// 0, and each step's two roundings err by at most 2^-53 * (2|R| +
// |charge|): no exact value exceeds bound = 2^-50 * (2 max |R| + max
// |charge|), plus a few units of the least subnormal. A rank then holds
// where bound is within 2^-keep_bits of its scale, or where its magnitude is
// (with charges not below 0 no value exceeds it). Past a sum that is not
// finite every mean is -Inf, so the bound comes from the sums before it. A
// NaN charge leaves the running sums' values as the operator defines them
// (a NaN sum clears the ranks it reaches). Rank last + 1 is held by
// running_sums_hold against the error of the ranks before; where last is 0
// there are none, and it is tested here. A solve from candidates sees
// neither the ranks it left out nor their running sums: it holds the case
// of exact zeros only, and leaves the others to the full solve.
bool cleared_ranks_hold(const RowScratch& scratch, int last, double R_last, int count,
                        const double* row_weight, double c, const RankLeftOut* left_out) {
  constexpr double tolerance = 1.0 / (1 << keep_bits);
  const int first = last + 1;
  if (first > count) return left_out == nullptr || left_out->magnitude_bound <= left_out->charge;
  const RANK_SCORE* slot = scratch.entries.data();
  if (std::fabs(slot[first].score) <= c * row_weight[first] &&
      charges_never_fall(row_weight, c, first, count)) {
    return true;
  }
  if (left_out != nullptr) return false;
  double sum = R_last;
  double highest_sum = std::fabs(sum);
  double highest_charge = 0.0;
  bool finite = true;
  for (int k = first; k <= count; ++k) {
    const double charge = c * row_weight[k];
    if (std::isnan(charge)) return true;
    if (!finite) continue;
    sum = (std::fabs(slot[k].score) + sum) - charge;
    finite = std::isfinite(sum);
    if (finite) {
      highest_sum = std::max(highest_sum, std::fabs(sum));
      highest_charge = std::max(highest_charge, std::fabs(charge));
    }
  }
  const double bound = 0x1p-50 * (2.0 * highest_sum + highest_charge) + 0x1p-1069;
  if (bound <= 0x1p-1068) return true;
  for (int k = last == 0 ? 1 : first + 1; k <= count; ++k) {
    const double a = std::fabs(slot[k].score);
    const double charge = c * row_weight[k];
    const bool within_bound = bound <= tolerance * (a + std::fabs(charge));
    const bool within_magnitude = charge > 0 && a <= tolerance * (a + charge);
    if (!within_bound && !within_magnitude) return false;
  }
  return true;
}

// Whether the running sums keep the values of blocks 1..top to within
// 2^-keep_bits of their ranks' own scale, a + |charge|. The blocks of value
// above 0 come first (a block of 0 takes in every later rank); they end at
// rank P, the smallest given a value. Up to P no |R| exceeds the sum W of
// a + |charge| over ranks 1..P, so each rank's two roundings err by at most
// 2^-53 * (|a + R| + |R| + |charge|) <= 2^-53 * 3W, and a block's value
// errs by at most their mean plus the rounding of its own difference, below
// 2^-53 * 4W. Rank P + 1, the first one cleared, holds also where its a
// is so far below its charge that it comes out 0 either way (with charges
// not below 0 no value exceeds the magnitude of its rank); the ranks after
// it as cleared_ranks_hold finds. An error of a few units of the least
// subnormal is the rounding of any arithmetic there. A huge entry ahead of
// smaller ones fails this, as do infinite sums.
bool running_sums_hold(const RowScratch& scratch, int top, int count, const double* row_weight,
                       double c, const RankLeftOut* left_out) {
  constexpr double tolerance = 1.0 / (1 << keep_bits);
  const RANK_SCORE* slot = scratch.entries.data();
  const PoolBlock* blocks = scratch.blocks.data();
  int positive = top;
  if (positive > 0 && blocks[positive].value == 0) --positive;
  if (positive == 0) return cleared_ranks_hold(scratch, 0, 0.0, count, row_weight, c, left_out);
  const int last = blocks[positive].end;
  double scale = 0.0;  // W
  bool charged = false;
  for (int k = 1; k <= last; ++k) {
    const double charge = c * row_weight[k];
    scale += std::fabs(slot[k].score) + std::fabs(charge);
    charged = charged || charge != 0;
  }
  // A row without charges keeps the running sums' rounding, as a row of zero
  // weights always has (every entry comes back as itself up to it). Only a
  // whole row shows that; a solve from candidates leaves it to the full one.
  if (!charged && left_out == nullptr) {
    int k = last + 1;
    while (k <= count && c * row_weight[k] == 0) ++k;
    if (k > count) return true;
  }
  const double error = 0x1p-53 * 4.0 * scale;
  if (!(std::isfinite(error) && std::isfinite(blocks[positive].end_sum))) return false;
  // lowest and highest bound the rank's magnitude.
  auto rank_holds = [&](double lowest, double highest, double charge, bool cleared) {
    return error <= 0x1p-1069 || error <= tolerance * (lowest + std::fabs(charge)) ||
           (cleared && charge > 0 && highest <= tolerance * (lowest + charge));
  };
  const double a = std::fabs(slot[last].score);
  if (!rank_holds(a, a, c * row_weight[last], false)) return false;
  if (last < count) {
    const double next = std::fabs(slot[last + 1].score);
    if (!rank_holds(next, next, c * row_weight[last + 1], true)) return false;
  } else if (left_out != nullptr &&
             !rank_holds(0.0, left_out->magnitude_bound, left_out->charge, true)) {
    return false;
  }
  return cleared_ranks_hold(scratch, last, blocks[positive].end_sum, count, row_weight, c,
                            left_out);
}

// Pools ranks 1..count without the running sums: pool-adjacent-violators in
// which each block keeps the sum of its own z, in long double, so that no
// value is a difference of sums that carry a larger entry, and no sum of
// finite entries overflows. A rank alone keeps z = a - charge as the
// operator forms it. A block's value is at most the z of its last rank (in
// exact arithmetic too), so no value exceeds its entries' magnitudes when
// the charges are not below 0. An infinite entry stays infinite: no later
// block rises above it. Returns the top block.
int pool_by_own_sums(RowScratch& scratch, int count, const double* row_weight, double c) {
  const RANK_SCORE* slot = scratch.entries.data();
  PoolBlock* blocks = scratch.blocks.data();
  if (scratch.own_sum.size() < scratch.blocks.size()) scratch.own_sum.resize(scratch.blocks.size());
  long double* own = scratch.own_sum.data();
  blocks[0] = PoolBlock{0.0, 0.0, 0};
  int top = 0;
  for (int k = 1; k <= count; ++k) {
    const double z = std::fabs(slot[k].score) - c * row_weight[k];
    long double sum = z;
    int start = k;
    // Rank k joins the blocks below whose mean it would otherwise exceed.
    while (top > 0) {
      const int below_start = blocks[top - 1].end + 1;
      const long double below = own[top] / static_cast<long double>(blocks[top].end - below_start + 1);
      if (!(sum / static_cast<long double>(k - start + 1) > below)) break;
      sum += own[top];
      start = below_start;
      --top;
    }
    ++top;
    own[top] = sum;
    const auto mean = static_cast<double>(sum / static_cast<long double>(k - start + 1));
    const double value = mean > 0 ? std::min(mean, z) : 0.0;
    blocks[top] = PoolBlock{value, 0.0, k};
  }
  return top;
}

}  // namespace

void pool_ranks(RowScratch& scratch, int count, const double* row_weight, double c,
                const RankLeftOut* left_out) {
  // NaN entries rank last; they come out +0 and leave the other ranks alone.
  const RANK_SCORE* slot = scratch.entries.data();
  int numbers = count;
  while (numbers > 0 && std::isnan(slot[numbers].score)) --numbers;
  int top = pool_by_running_sums(scratch, numbers, row_weight, c);
  scratch.by_running_sums =
      running_sums_hold(scratch, top, numbers, row_weight, c, numbers < count ? nullptr : left_out);
  if (!scratch.by_running_sums) top = pool_by_own_sums(scratch, numbers, row_weight, c);
  if (numbers < count) {
    PoolBlock* blocks = scratch.blocks.data();
    blocks[top + 1] = PoolBlock{0.0, blocks[top].end_sum, count};
    ++top;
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

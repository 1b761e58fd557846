#include "candidate_row.h"

#include <algorithm>
#include <cmath>

#include "magnitude_sort.h"
#include "row_pooling.h"

namespace {

// The entries gathered into slots 1..count, and the largest magnitude of the
// entries left out.
struct Gathered {
  int count = 0;
  double rest_max = 0.0;
};

// Slightly below the charge of rank g+1, so that an entry sitting exactly on
// that charge is gathered and the entries left out keep a margin below it.
double split_threshold(const RowCharges& charges, int g) {
  constexpr double widen = 1.0 - 0x1p-24;
  return widen * charges.charge(g + 1);
}

void gather_range(const double* y, int from, int to, double tau, RANK_SCORE* slot,
                  Gathered& got) {
  for (int j = from; j <= to; ++j) {
    const double m = std::fabs(y[j]);
    if (m <= tau) {
      got.rest_max = m > got.rest_max ? m : got.rest_max;
    } else {
      slot[++got.count] = RANK_SCORE{y[j], j};  // NaN lands here too
    }
  }
}

Gathered gather_above(const double* y, int n, int i, double tau, RANK_SCORE* slot) {
  Gathered got;
  gather_range(y, 1, i - 1, tau, slot, got);
  gather_range(y, i + 1, n, tau, slot, got);
  return got;
}

bool holds_nan(const RANK_SCORE* slot, int count) {
  for (int p = 1; p <= count; ++p) {
    if (std::isnan(slot[p].score)) return true;
  }
  return false;
}

int count_above(const RANK_SCORE* slot, int count, double tau) {
  int above = 0;
  for (int p = 1; p <= count; ++p) above += std::fabs(slot[p].score) > tau ? 1 : 0;
  return above;
}

// Keeps the slots above tau, in order; the others join the entries left out.
void keep_above(RANK_SCORE* slot, double tau, Gathered& got) {
  int kept = 0;
  for (int p = 1; p <= got.count; ++p) {
    const double m = std::fabs(slot[p].score);
    if (m > tau) {
      slot[++kept] = slot[p];
    } else {
      got.rest_max = std::max(got.rest_max, m);
    }
  }
  got.count = kept;
}

// The largest split g in [lo, hi] at which at least g gathered entries lie
// above the split's threshold; lo is such a split.
int largest_split(const RANK_SCORE* slot, int count, const RowCharges& charges, int lo, int hi) {
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    if (count_above(slot, count, split_threshold(charges, mid)) >= mid) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// Whether every block of value above 0 wins the pooling's test against every
// later rank k whose running sum R[k] is at most peak, the running sum at the
// end of the last such block: L * S - (R[k] - R[start - 1]) stays above 0,
// since L only grows with k and R[k] - R[start - 1] cannot exceed the
// difference taken at peak. The later ranks then join a block of value 0.
bool positive_blocks_hold(const PoolBlock* blocks, int positive) {
  const double peak = blocks[positive].end_sum;
  for (int m = 1; m <= positive; ++m) {
    const PoolBlock& before = blocks[m - 1];
    const double length = static_cast<double>(blocks[positive].end - before.end + 1);
    const double value = blocks[m].value;
    if (!(value > 0 && std::isfinite(value) && std::isfinite(before.end_sum))) return false;
    if (!(length * value > peak - before.end_sum)) return false;
  }
  return std::isfinite(peak);
}

// Whether each rank after the candidates leaves the running sum no higher
// than it found it, whatever order the entries left out come in. Each such
// rank k adds a - T[k] with a <= rest_max and T[k] >= T[count + 1]; a zero
// magnitude adds nothing and the charge is not negative, so the sum cannot
// rise. Otherwise the two roundings of a step add at most about 2^-53 times
// (|a + R| + |a + R - T|); the margin below covers them with room to spare,
// with |R| bounded by |R[count]| plus twice the charges still to come.
bool tail_lowers_sum(int n, int count, double sum, double rest_max, const RowCharges& charges) {
  const double first = charges.charge(count + 1);
  const double last = charges.charge(n - 1);
  if (!(first >= 0 && std::isfinite(last) && std::isfinite(sum))) return false;
  if (rest_max == 0) return true;
  const double remaining = static_cast<double>(n - 1 - count);
  const double sum_bound = std::fabs(sum) + 2.0 * remaining * last;
  const double margin = 0x1p-50 * (3.0 * last + 2.0 * sum_bound) + 0x1p-1060;
  return first - rest_max > margin;
}

// Whether the full operator would leave blocks 1..top as they are and write
// +0 at every rank after count.
bool tail_comes_out_zero(const RowScratch& scratch, int n, int count, double rest_max,
                         const RowCharges& charges) {
  if (count == n - 1) return true;
  const PoolBlock* blocks = scratch.blocks.data();
  int positive = scratch.top;
  if (positive > 0 && blocks[positive].value == 0) --positive;  // one block of 0, on top
  const double sum = blocks[scratch.top].end_sum;
  if (!(sum <= blocks[positive].end_sum)) return false;
  return positive_blocks_hold(blocks, positive) &&
         tail_lowers_sum(n, count, sum, rest_max, charges);
}

}  // namespace

bool rank_weights_nondecreasing(int n, const double* rank_weight) {
  for (int k = 1; k <= n - 1; ++k) {
    if (!std::isfinite(rank_weight[k])) return false;
    if (k > 1 && !(rank_weight[k - 1] <= rank_weight[k])) return false;
  }
  return true;
}

bool row_charges_nondecreasing(const RowCharges& charges) {
  return charges.scale >= 0 && std::isfinite(charges.scale) && charges.c >= 0 &&
         std::isfinite(charges.c);
}

bool solve_from_candidates(RowScratch& scratch, int n, int i, const double* y,
                           const RowCharges& charges, int guess) {
  if (n < 3) return false;
  RANK_SCORE* slot = scratch.entries.data();
  int split = std::clamp(guess - guess / 4 - 1, 0, n - 2);
  Gathered got = gather_above(y, n, i, split_threshold(charges, split), slot);
  if (got.count < split) {
    split = got.count;  // a lower threshold gathers at least as many
    got = gather_above(y, n, i, split_threshold(charges, split), slot);
  }
  if (holds_nan(slot, got.count)) return false;
  if (got.count > 2 * split + 64) {
    split = largest_split(slot, got.count, charges, split, std::min(got.count, n - 2));
    keep_above(slot, split_threshold(charges, split), got);
  }
  sort_by_magnitude(slot + 1, slot + got.count + 1, scratch.sort_buffer);
  for (int k = 1; k <= got.count; ++k) scratch.weight[k] = charges.row_weight(k);
  pool_ranks(scratch, got.count, scratch.weight.data(), charges.c);
  return tail_comes_out_zero(scratch, n, got.count, got.rest_max, charges);
}

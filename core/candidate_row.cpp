#include "candidate_row.h"

#include <algorithm>
#include <cmath>

#include "bit_grid.h"
#include "branch_free.h"
#include "magnitude_sort.h"
#include "row_pooling.h"

namespace degree_prox::detail {

namespace {

// The entries gathered into slots 1..count, and the largest magnitude of the
// entries left out.
struct Gathered {
  int count = 0;
  double rest_max = 0.0;
  int remembered = 0;  // slots 1..remembered: last time's candidates, in last time's order
};

// Slightly below the charge of rank g+1, so that an entry sitting exactly on
// that charge is gathered and the entries left out keep a margin below it.
double split_threshold(const RowCharges& charges, int g) {
  constexpr double widen = 1.0 - 0x1p-24;
  return widen * charges.charge(g + 1);
}

// Gathers entry j if its magnitude is above tau, or else counts it among the
// entries left out. Without branches, since whether an entry is gathered is
// hard to predict: every entry is written to the next free slot, which
// advances only for a gathered one (a NaN is gathered too). slot needs room
// for one slot more.
[[gnu::always_inline]] inline void gather_entry(const double* y, int j, double tau,
                                                RANK_SCORE* slot, int& count,
                                                double& rest_max) {
  const double m = std::fabs(y[j]);
  const bool left_out = m <= tau;
  slot[count + 1] = RANK_SCORE{y[j], j};
  count += left_out ? 0 : 1;
  const double kept = choose(left_out, m, 0.0);
  rest_max = kept > rest_max ? kept : rest_max;
}

void gather_range(const double* y, int from, int to, double tau, RANK_SCORE* slot,
                  Gathered& got) {
  int count = got.count;
  double rest_max = got.rest_max;
  for (int j = from; j <= to; ++j) gather_entry(y, j, tau, slot, count, rest_max);
  got.count = count;
  got.rest_max = rest_max;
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
  int remembered = 0;
  for (int p = 1; p <= got.count; ++p) {
    const double m = std::fabs(slot[p].score);
    if (m > tau) {
      slot[++kept] = slot[p];
      if (p <= got.remembered) remembered = kept;
    } else {
      got.rest_max = std::max(got.rest_max, m);
    }
  }
  got.count = kept;
  got.remembered = remembered;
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
    // Only an infinite value fails here, and it fails the next test too; kept
    // so that the next test sees finite numbers only.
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
  // isfinite(sum) adds only sums of -Inf, whose tail comes out +0 either way;
  // kept so that the margin below is finite.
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

// Puts the gathered candidates in the order of last time, those that are
// new behind them in column order; returns how many were candidates last time.
int place_in_order(RowScratch& scratch, int count, const std::vector<std::uint16_t>& order) {
  RANK_SCORE* slot = scratch.entries.data();
  std::int32_t* slot_of = scratch.slot_of.data();  // column -> slot, 0 when not gathered
  for (int p = 1; p <= count; ++p) slot_of[slot[p].index] = p;
  RANK_SCORE* ordered = scratch.sort_buffer.data();
  int placed = 0;
  auto place = [&](std::int32_t j) {
    if (slot_of[j] == 0) return;
    ordered[placed++] = slot[slot_of[j]];
    slot_of[j] = 0;
  };
  for (const std::uint16_t j : order) place(j);
  const int remembered = placed;
  for (int p = 1; p <= count; ++p) place(slot[p].index);
  std::copy(ordered, ordered + count, slot + 1);
  return remembered;
}

// Remembers the gather for the row's next solve, unless the row has more
// candidates than the plan lets a row remember, or columns beyond 16 bits.
void remember(const RowScratch& scratch, int n, const Gathered& got, CandidateMemory& memory,
              const SolvePlan& plan) {
  constexpr int largest_kept_column = 65535;
  memory.known = n <= largest_kept_column && got.count <= plan.remembered_candidates;
  if (!memory.known) {
    memory.order = std::vector<std::uint16_t>();
    return;
  }
  // The memory keeps its room from one solve of the row to the next, and
  // at least doubles where it grows, up to the most a row may remember: a
  // memory that moved at every change of its size would leave freed blocks
  // in the heap of each thread that solves the row.
  const auto count = static_cast<std::size_t>(got.count);
  if (count > memory.order.capacity()) {
    memory.order.reserve(std::min(std::max(count, 2 * memory.order.capacity()),
                                  static_cast<std::size_t>(plan.remembered_candidates)));
  }
  memory.order.resize(count);
  for (int p = 1; p <= got.count; ++p) {
    memory.order[p - 1] = static_cast<std::uint16_t>(scratch.entries[p].index);
  }
  memory.rest_max = got.rest_max;
}

// Gathers from the remembered candidates and the moved entries alone: every
// other entry is as it was, at most memory.rest_max, so the threshold is
// raised to that bound where it lies below it. The remembered columns come
// first, in their order, then the moved ones that are not among them, by
// column.
void regather(const double* y, int n, const CandidateMemory& memory, const std::uint64_t* moved,
              double split_tau, RowScratch& scratch, Gathered& got) {
  const double tau = std::max(split_tau, memory.rest_max);
  RANK_SCORE* slot = scratch.entries.data();
  std::uint64_t* remembered = scratch.column_bits.data();
  int count = 0;
  double rest_max = memory.rest_max;
  auto consider = [&](int j) { gather_entry(y, j, tau, slot, count, rest_max); };
  for (const std::uint16_t j : memory.order) {
    consider(j);
    remembered[BitGrid::word(j)] |= BitGrid::mask(j);
  }
  const int from_memory = count;
  for (std::size_t w = 0; w <= BitGrid::word(n); ++w) {
    for_each_bit(moved[w] & ~remembered[w], w, consider);
    remembered[w] = 0;
  }
  got = Gathered{count, rest_max, from_memory};
}

// Gathers from the whole row; where fewer entries than the split lie above
// its threshold, from a lower threshold, which gathers at least as many.
Gathered gather_row(const double* y, int n, int i, const RowCharges& charges, int& split,
                    RANK_SCORE* slot) {
  Gathered got = gather_above(y, n, i, split_threshold(charges, split), slot);
  if (got.count < split) {
    split = got.count;
    got = gather_above(y, n, i, split_threshold(charges, split), slot);
  }
  return got;
}

// How the gathered candidates stand before the sort.
enum class Gather { by_column, remembered_first };

// Sorts and pools the gathered candidates and checks the entries left out.
// A regather puts the remembered candidates first, in their order, as the
// sort wants them.
bool solve_gathered(RowScratch& scratch, int n, const RowCharges& charges, int split,
                    Gathered& got, CandidateMemory& memory, Gather gather,
                    const SolvePlan& plan) {
  RANK_SCORE* slot = scratch.entries.data();
  if (holds_nan(slot, got.count)) {
    memory.known = false;  // the row is solved in full; gather it anew next time
    return false;
  }
  if (got.count > 2 * split + plan.overfull_slack) {
    split = largest_split(slot, got.count, charges, split, std::min(got.count, n - 2));
    keep_above(slot, split_threshold(charges, split), got);
  }
  if (memory.known) {
    if (gather == Gather::by_column) {
      got.remembered = place_in_order(scratch, got.count, memory.order);
    }
    sort_known_then_new_by_magnitude(slot + 1, slot + got.remembered + 1, slot + got.count + 1,
                                     scratch.sort_buffer, scratch.sort);
  } else {
    sort_by_magnitude(slot + 1, slot + got.count + 1, scratch.sort_buffer, scratch.sort);
  }
  remember(scratch, n, got, memory, plan);
  for (int k = 1; k <= got.count; ++k) scratch.weight[k] = charges.row_weight(k);
  const RankLeftOut left_out{got.rest_max, got.count < n - 1 ? charges.charge(got.count + 1) : 0.0};
  pool_ranks(scratch, got.count, scratch.weight.data(), charges.c,
             got.count < n - 1 ? &left_out : nullptr);
  if (!scratch.by_running_sums) return false;  // the row's values need the full solve
  return tail_comes_out_zero(scratch, n, got.count, got.rest_max, charges);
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
                           const RowCharges& charges, int guess, CandidateMemory& memory,
                           const std::uint64_t* moved, const SolvePlan& plan) {
  if (n < 3) return false;
  int split = std::clamp(guess - guess / 4 - 1, 0, n - 2);
  Gathered got;
  if (memory.known) {
    regather(y, n, memory, moved, split_threshold(charges, split), scratch, got);
    if (solve_gathered(scratch, n, charges, split, got, memory, Gather::remembered_first, plan)) {
      return true;
    }
  }
  got = gather_row(y, n, i, charges, split, scratch.entries.data());
  return solve_gathered(scratch, n, charges, split, got, memory, Gather::by_column, plan);
}

}  // namespace degree_prox::detail

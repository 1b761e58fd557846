// The row operator against the literal reference, bit for bit, on rows built
// to sit on the margins of the pooling: entries on a charge or one ulp beside
// it behind leading entries whose running sums round the next ones, rows of
// zeros, running sums that overflow or swallow what follows, subnormals,
// infinities and infinite charges, and rows holding NaN.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "margin_rows.h"
#include "rank_score.h"
#include "reference_solver.h"
#include "row_prox.h"

using namespace degree_prox::detail;

namespace {

using core_test::kNaN;
using core_test::kSentinel;
using core_test::same_bits;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr std::int32_t kNoIndex = -77;

// One call: y[1..n], weights at 1..n-1; position 0 (and n for the weights)
// hold NaN, which any read would spread.
struct Row {
  int n = 2;
  int i = 1;
  std::vector<double> y;
  std::vector<double> w;
  std::vector<double> rank_weight;
  double rho = 1.0;
  double scale = 1.0;
};

// " label: v[from] ... v[to]" in hexadecimal, which shows every bit.
std::string hex_list(const char* label, const std::vector<double>& v, int from, int to) {
  std::string out = std::string(" ") + label + ":";
  char buffer[40];
  for (int k = from; k <= to; ++k) {
    std::snprintf(buffer, sizeof buffer, " %a", v[k]);
    out += buffer;
  }
  return out;
}

std::string describe(const Row& r) {
  return "n=" + std::to_string(r.n) + " i=" + std::to_string(r.i) +
         hex_list("rho, scale", {r.rho, r.scale}, 0, 1) + "\n" + hex_list("y", r.y, 1, r.n) + "\n" +
         hex_list("w", r.w, 1, r.n - 1);
}

// What a call wrote: positions 0..n+1 of the row and elements 0..n+1 of the
// row scores, sentinels where nothing may be written.
struct Written {
  std::vector<double> x;
  std::vector<double> score;
  std::vector<std::int32_t> index;
};

Written blank(int n) {
  const auto size = static_cast<std::size_t>(n) + 2;
  return Written{std::vector<double>(size, kSentinel), std::vector<double>(size, kSentinel),
                 std::vector<std::int32_t>(size, kNoIndex)};
}

Written solve(const Row& r, bool scored) {
  Written out = blank(r.n);
  if (!scored) {
    ROW_SCORE(r.n, r.i, out.x.data(), r.y.data(), r.w.data(), r.rho, r.scale);
    return out;
  }
  std::vector<RANK_SCORE> scores(out.score.size(), RANK_SCORE{kSentinel, kNoIndex});
  ROW_SCORE(r.n, r.i, out.x.data(), r.y.data(), r.w.data(), r.rho, r.scale, scores.data(),
            r.rank_weight.data());
  for (std::size_t k = 0; k < scores.size(); ++k) {
    out.score[k] = scores[k].score;
    out.index[k] = scores[k].index;
  }
  return out;
}

Written solve_reference(const Row& r) {
  Written out = blank(r.n);
  std::vector<reference::Score> scores(out.score.size(), reference::Score{kSentinel, kNoIndex});
  reference::row_score(r.n, r.i, out.x, r.y, r.w, r.rho, r.scale, &scores, &r.rank_weight);
  for (std::size_t k = 0; k < scores.size(); ++k) {
    out.score[k] = scores[k].score;
    out.index[k] = scores[k].index;
  }
  return out;
}

// Whether the reference pools the row from its blocks' own sums.
bool pooled_from_own_sums(const Row& r) {
  Written out = blank(r.n);
  bool tied = false;
  bool own_sums = false;
  reference::row_score(r.n, r.i, out.x, r.y, r.w, r.rho, r.scale, nullptr, nullptr, &tied,
                       &own_sums);
  return own_sums;
}

bool same(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!same_bits(a[k], b[k])) return false;
  }
  return a.size() == b.size();
}

// Both public forms give the reference's row; the scored one its row score
// too, and the plain one no score. Returns the reference's result.
Written expect_as_reference(const Row& r) {
  const Written literal = solve_reference(r);
  const Written plain = solve(r, false);
  const Written scored = solve(r, true);
  EXPECT_TRUE(same(plain.x, literal.x)) << "unscored row differs";
  EXPECT_TRUE(same(scored.x, literal.x)) << "scored row differs";
  EXPECT_TRUE(same(scored.score, literal.score)) << "row score differs";
  EXPECT_EQ(scored.index, literal.index);
  EXPECT_TRUE(same(plain.score, blank(r.n).score));
  return literal;
}

Row make_row(int n, int i, std::vector<double> y, std::vector<double> w,
             std::vector<double> rank_weight, double rho, double scale) {
  Row r{n, i, {kNaN}, {kNaN}, {kNaN}, rho, scale};
  r.y.insert(r.y.end(), y.begin(), y.end());
  r.w.insert(r.w.end(), w.begin(), w.end());
  r.rank_weight.insert(r.rank_weight.end(), rank_weight.begin(), rank_weight.end());
  r.w.resize(static_cast<std::size_t>(n) + 1, kNaN);
  r.rank_weight.resize(static_cast<std::size_t>(n) + 1, kNaN);
  return r;
}

// ---------------------------------------------------------------------------
// Random rows with one entry on a charge.

// Rows of the tying family (margin_rows.h) have n >= 6 and growing weights.
Row random_margin_row(std::mt19937_64& gen, margin::Shape shape, bool tying) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double draw = unit(gen);
  const int n = draw < 0.7    ? 6 * tying + 2 + static_cast<int>(unit(gen) * 40)
                : draw < 0.95 ? 42 + static_cast<int>(unit(gen) * 80)
                              : 300 + static_cast<int>(unit(gen) * 40);
  Row r;
  r.n = n;
  r.i = 1 + static_cast<int>(gen() % static_cast<unsigned>(n));
  r.rho = tying ? std::ldexp(1.0, static_cast<int>(gen() % 5) - 2)
                : std::exp(std::log(0.25) + unit(gen) * std::log(16.0));
  r.scale = tying ? margin::dyadic_factor(gen) : 0.5 + 1.5 * unit(gen);
  const double level = tying ? margin::dyadic_factor(gen) : 0.2 + 2.8 * unit(gen);
  r.rank_weight = tying ? margin::tying_rank_weights(n, kNaN)
                        : margin::rank_weights(n, margin::exponent_of(shape, gen), kNaN);
  r.w = r.rank_weight;
  const double c = r.scale / r.rho;
  std::vector<double> charge(static_cast<std::size_t>(n), 0.0);
  for (int k = 1; k < n; ++k) {
    r.w[k] = level * r.rank_weight[k];
    charge[k] = c * r.w[k];
  }
  const margin::Plan plan =
      tying ? margin::tying_plan(n - 1, gen)
            : margin::random_plan(n - 1, shape != margin::Shape::decreasing, gen);
  r.y.assign(static_cast<std::size_t>(n) + 1, kNaN);
  margin::scatter(margin::magnitudes(charge, n - 1, plan, gen), n, r.i, 0.3, gen, r.y.data());
  r.y[r.i] = unit(gen) < 0.1 ? -0.0 : 4.0 * unit(gen) - 1.0;
  return r;
}

TEST(RowMargins, EntriesOnAChargeAndBesideItAsTheReference) {
  std::mt19937_64 gen(515);
  const margin::Shape shapes[] = {margin::Shape::increasing, margin::Shape::flat,
                                  margin::Shape::decreasing, margin::Shape::increasing};
  int lifted = 0;
  int swallowed = 0;
  int own_sums = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const margin::Shape shape = shapes[trial % 4];
    const bool tying = trial % 4 == 3;
    const Row r = random_margin_row(gen, shape, tying);
    SCOPED_TRACE("trial " + std::to_string(trial) + " weights " + margin::name_of(shape) +
                 (tying ? " (tying)\n" : "\n") + describe(r));
    ASSERT_FALSE(margin::has_tie(r.y.data(), r.n, r.i));
    const Written literal = expect_as_reference(r);
    if (::testing::Test::HasFailure()) return;
    own_sums += pooled_from_own_sums(r) ? 1 : 0;
    if (shape == margin::Shape::decreasing) continue;
    const margin::Crossings crossed =
        margin::crossings(r.n, r.i, r.y.data(), literal.x.data(),
                          [&](int rank) { return (r.scale / r.rho) * r.w[rank]; });
    lifted += crossed.lifted;
    swallowed += crossed.swallowed;
  }
  // Where the running sums keep the values, their rounding still moved
  // entries across their charge, by less than it may move a value; the rows
  // whose sums would have moved them further were pooled from their own
  // sums. So the rows do test the margins, and both ways of pooling.
  EXPECT_GT(lifted + swallowed, 10);
  EXPECT_GT(own_sums, 300);
}

// ---------------------------------------------------------------------------
// Rows whose z = a - c * w falls by a few ulps from rank to rank. The running
// sums grow to many times z, so their rounding, far coarser than the steps
// of z, decides whether a rank stays apart from the blocks before it or
// pools with them.

Row ulps_apart_row(std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n = 10 + static_cast<int>(gen() % 190);
  Row r;
  r.n = n;
  r.i = 1 + static_cast<int>(gen() % static_cast<unsigned>(n));
  r.rho = std::ldexp(1.0, static_cast<int>(gen() % 3) - 1);
  r.scale = 1.0;
  // Flat charges up to most of the leading magnitude, or growing ones far
  // below it, whose steps from rank to rank are below the magnitudes' ulp.
  std::vector<double> a(static_cast<std::size_t>(n), 0.0);
  a[1] = std::ldexp(1.0 + unit(gen), static_cast<int>(gen() % 21) - 10);
  const bool flat = gen() % 3 != 0;
  r.rank_weight = margin::rank_weights(n, flat ? 0.0 : 0.25, kNaN);
  const double level = flat ? 0.9 * unit(gen) * a[1] * r.rho : std::ldexp(a[1] * r.rho, -50);
  r.w = r.rank_weight;
  for (int k = 1; k < n; ++k) {
    r.w[k] = level * r.rank_weight[k];
    const int ulps = gen() % 8 == 0 ? 1 + static_cast<int>(gen() % 64)
                                    : 1 + static_cast<int>(gen() % 3);
    if (k > 1) a[k] = margin::step_ulps(a[k - 1], -ulps);
  }
  r.y.assign(static_cast<std::size_t>(n) + 1, kNaN);
  margin::scatter(a, n, r.i, 0.4, gen, r.y.data());
  r.y[r.i] = 1.0;
  return r;
}

TEST(RowMargins, RanksUlpsApartPoolAsTheReference) {
  std::mt19937_64 gen(4242);
  int pooled = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const Row r = ulps_apart_row(gen);
    ASSERT_FALSE(margin::has_tie(r.y.data(), r.n, r.i));
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + describe(r));
    const Written literal = expect_as_reference(r);
    if (::testing::Test::HasFailure()) return;
    // Ranks that were pooled come out with equal magnitudes.
    std::vector<double> out;
    for (int j = 1; j <= r.n; ++j) {
      if (j != r.i && literal.x[j] != 0) out.push_back(std::fabs(literal.x[j]));
    }
    std::sort(out.begin(), out.end());
    if (std::adjacent_find(out.begin(), out.end()) != out.end()) ++pooled;
  }
  EXPECT_GT(pooled, 500);  // the rounding did pool ranks
}

// ---------------------------------------------------------------------------
// Rows whose results follow by hand from the order of operations.

struct SpecialRow {
  const char* name;
  std::vector<double> entries;  // off-diagonal, in column order
  std::vector<double> w;
  double rho;
  double scale;
  // What the operator must write at the entries, in the same order; empty
  // where only the reference says.
  std::vector<double> expected;
};

std::ostream& operator<<(std::ostream& out, const SpecialRow& s) { return out << s.name; }

const double k2p53 = 9007199254740992.0;  // 2^53: the ulp is 2 from here up to 2^54

const SpecialRow kSpecialRows[] = {
    // The running sums round 2^53+2 + 1 - 1 up to 2^53+4, which would give
    // the entry exactly on its charge a value of 2. Their rounding is not
    // within the entries' own scale, so the row is pooled from its own sums:
    // the entry comes out +0.
    {"on_the_charge_rounded_up",
     {k2p53 + 2, 1.0, 0.5, -0.25},
     {0, 1, 1, 1},
     1,
     1,
     {k2p53 + 2, 0.0, 0.0, 0.0}},
    // 2^53 + 1.5 rounds to 2^53+2, and 2^53+2 - 1 ties back to 2^53, which
    // would swallow the entry above its charge; from its own sum it keeps
    // its 0.5.
    {"above_the_charge_swallowed", {k2p53, -1.5, 0.75}, {0, 1, 1}, 1, 1, {k2p53, -0.5, 0.0}},
    // 1e300 - 1e-300 is 1e300, and so is every later running sum, which
    // would swallow every tiny entry above its charge; each keeps a - charge.
    {"huge_lead_swallows_the_rest",
     {1e300, 3e-300, -2e-300, 1.5e-300},
     {1e-300, 1e-300, 1e-300, 1e-300},
     1,
     1,
     {1e300, 3e-300 - 1e-300, -(2e-300 - 1e-300), 1.5e-300 - 1e-300}},
    // 1.5e308 + 1e308 overflows in the running sums, not in the blocks' own
    // sums: every entry is thresholded by its charge of 1.
    {"running_sum_overflows",
     {1.5e308, -1e308, 3, -2, 1, 0},
     {1, 1, 1, 1, 1, 1},
     1,
     1,
     {1.5e308, -1e308, 2.0, -1.0, 0.0, 0.0}},
    // z = (7.5, 0, 2^-1030): the last rank pools with the cleared one to
    // 2^-1031 each, but 7.5 + 2^-1030 is 7.5 in the running sums, which
    // would leave both at 0. From their own sums they keep 2^-1031.
    {"swallowed_behind_a_cleared_rank",
     {7.5, 7.25, -0x1p-1030},
     {0, 7.25, 0},
     1,
     1,
     {7.5, 0x1p-1031, -0x1p-1031}},
    {"near_the_largest_double",
     {1.7976931348623157e308, 1e308, -5e307, 1},
     {1, 2, 3, 4},
     0.5,
     1,
     {}},
    // Multiples of the smallest subnormal add exactly: z = (8, 5, 2, -1, -3).
    {"subnormal_entries_and_charges",
     {9 * kTiny, -7 * kTiny, 5 * kTiny, 3 * kTiny, -2 * kTiny},
     {kTiny, 2 * kTiny, 3 * kTiny, 4 * kTiny, 5 * kTiny},
     1,
     1,
     {8 * kTiny, -5 * kTiny, 2 * kTiny, 0.0, 0.0}},
    {"subnormal_charges_rounded",
     {9 * kTiny, -7 * kTiny, 1e-310, 3 * kTiny},
     {kTiny, 2 * kTiny, 3 * kTiny, 4 * kTiny},
     3,
     1,
     {}},
    {"zeros_increasing_weights", {0.0, -0.0, 0.0, -0.0}, {1, 2, 3, 4}, 1, 1, {0, 0, 0, 0}},
    {"zeros_decreasing_weights", {-0.0, 0.0, -0.0, 0.0}, {4, 3, 2, 1}, 1, 1, {0, 0, 0, 0}},
    {"zeros_zero_weights", {-0.0, 0.0, -0.0}, {0, 0, 0}, 1, 1, {0, 0, 0}},
    {"zeros_behind_numbers",
     {-0.0, 3.0, 0.0, -2.0, -0.0},
     {1, 1.5, 2, 2.5, 3},
     1,
     1,
     {0, 2.0, 0, -0.5, 0}},
    // An infinite entry stays infinite, with its sign, and the others are
    // solved as if it were merely the largest.
    {"plus_infinity", {2, kInf, -1, 0}, {1, 1, 1, 1}, 1, 1, {1.0, kInf, 0.0, 0.0}},
    {"minus_infinity", {-kInf, 2, -1}, {1, 2, 3}, 1, 1, {-kInf, 0.0, 0.0}},
    {"both_infinities", {kInf, 3, -kInf}, {0.5, 1, 2}, 2, 1, {kInf, 2.0, -kInf}},
    // An infinite charge gives its ranks z = -Inf: they come out +0, the
    // ranks before are thresholded as usual.
    {"infinite_charges_behind", {5, -4, 3, 2}, {1, 1, kInf, kInf}, 1, 1, {4, -3, 0, 0}},
    {"all_charges_infinite", {5, -4, 3}, {kInf, kInf, kInf}, 1, 1, {0, 0, 0}},
};

class RowSpecial : public ::testing::TestWithParam<SpecialRow> {};

// With the diagonal first and last, and a rank weight for the score.
TEST_P(RowSpecial, AsTheReferenceAndAsWorkedOut) {
  const SpecialRow& s = GetParam();
  ASSERT_EQ(s.w.size(), s.entries.size());
  const int n = static_cast<int>(s.entries.size()) + 1;
  const std::vector<double> rank_weight(static_cast<std::size_t>(n) - 1, 0.75);
  for (const int i : {1, n}) {
    SCOPED_TRACE("diagonal at " + std::to_string(i));
    std::vector<double> y = s.entries;
    y.insert(y.begin() + (i - 1), -2.5);
    const Row r = make_row(n, i, y, s.w, rank_weight, s.rho, s.scale);
    const Written literal = expect_as_reference(r);
    EXPECT_TRUE(same_bits(literal.x[i], -2.5));
    for (std::size_t k = 0; k < s.expected.size(); ++k) {
      const int j = static_cast<int>(k) + (static_cast<int>(k) + 1 >= i ? 2 : 1);
      EXPECT_TRUE(same_bits(literal.x[j], s.expected[k]))
          << "column " << j << ": " << literal.x[j] << ", worked out " << s.expected[k];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, RowSpecial, ::testing::ValuesIn(kSpecialRows),
                         [](const auto& row_case) { return std::string(row_case.param.name); });

// ---------------------------------------------------------------------------
// Rows holding NaN: every NaN entry comes out +0, the other entries as the
// reference solves them (NaN ranked behind every number and left out of the
// pooling), the diagonal is copied, and nothing outside the row is written.

void expect_nan_entries_cleared(const Row& r, const Written& w, bool scored) {
  for (int j = 1; j <= r.n; ++j) {
    if (j != r.i && std::isnan(r.y[j])) {
      EXPECT_TRUE(same_bits(w.x[j], 0.0)) << "column " << j << ": " << w.x[j];
    }
  }
  EXPECT_TRUE(same_bits(w.x[r.i], r.y[r.i]));
  EXPECT_TRUE(same_bits(w.x[0], kSentinel) && same_bits(w.x[r.n + 1], kSentinel));
  for (int k = 0; k <= r.n + 1; ++k) {
    if (scored && k == r.i) {
      EXPECT_EQ(w.index[k], r.i);
    } else {
      EXPECT_TRUE(same_bits(w.score[k], kSentinel) && w.index[k] == kNoIndex) << "element " << k;
    }
  }
}

TEST(RowMargins, NaNEntriesAreClearedAndTheRestAsTheReference) {
  std::mt19937_64 gen(9090);
  const double payload = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'4321ULL});
  const double nans[] = {kNaN, -kNaN, payload, -payload};
  const double companions[] = {kInf, -kInf, 1.5e308, 1e300, 3 * kTiny, 0.0};
  const margin::Shape shapes[] = {margin::Shape::increasing, margin::Shape::flat,
                                  margin::Shape::decreasing};
  for (int trial = 0; trial < 600; ++trial) {
    Row r = random_margin_row(gen, shapes[trial % 3], trial % 5 == 0);
    // A NaN, and sometimes an infinite, huge or tiny companion, in the row.
    const int count = 1 + static_cast<int>(gen() % 3);
    for (int k = 0; k < count; ++k) {
      const int j = 1 + static_cast<int>(gen() % static_cast<unsigned>(r.n));
      if (j == r.i) continue;
      r.y[j] = k == 0 || gen() % 2 == 0 ? nans[gen() % 4] : companions[gen() % 6];
    }
    if (!std::any_of(r.y.begin() + 1, r.y.end(), [](double v) { return std::isnan(v); })) {
      continue;  // the only NaN landed on the diagonal
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + describe(r));
    expect_as_reference(r);
    for (const bool scored : {false, true}) {
      expect_nan_entries_cleared(r, solve(r, scored), scored);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace

// The row operator against an independent isotonic fit, against the literal
// reference, and on the small rows whose results are known exactly.

#include "row_prox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "isotonic_oracle.h"
#include "rank_score.h"
#include "reference_solver.h"

using namespace degree_prox::detail;

namespace {

using core_test::kNaN;
using core_test::kSentinel;
using core_test::same_bits;
using row_oracle::Expected;
using row_oracle::isotonic_oracle;
using row_oracle::RowCase;

constexpr std::int32_t kIndexSentinel = -99;

// Names the case of a parameterized test in its failure message.
template <class Case>
requires requires(const Case& c) { c.name; }
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

RowCase make_case(int n, int i, std::vector<double> y, std::vector<double> w,
                  std::vector<double> rank_weight, double rho, double weight_scale) {
  // y, w and rank_weight are given from position 1; position 0 and, for the
  // weights, position n hold NaN, which any read of them would spread.
  RowCase row;
  row.n = n;
  row.i = i;
  row.y.assign(1, kSentinel);
  row.y.insert(row.y.end(), y.begin(), y.end());
  row.row_weight.assign(1, kNaN);
  row.row_weight.insert(row.row_weight.end(), w.begin(), w.end());
  row.row_weight.resize(static_cast<std::size_t>(n) + 1, kNaN);
  row.rank_weight.assign(1, kNaN);
  row.rank_weight.insert(row.rank_weight.end(), rank_weight.begin(), rank_weight.end());
  row.rank_weight.resize(static_cast<std::size_t>(n) + 1, kNaN);
  row.row_weight[n] = kNaN;
  row.rank_weight[n] = kNaN;
  row.rho = rho;
  row.weight_scale = weight_scale;
  return row;
}

std::string describe(const RowCase& row) {
  std::string out = "n=" + std::to_string(row.n) + " i=" + std::to_string(row.i);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " rho=%.17g scale=%.17g", row.rho, row.weight_scale);
  out += buffer;
  out += "\n y:";
  for (int j = 1; j <= row.n; ++j) {
    std::snprintf(buffer, sizeof buffer, " %.17g", row.y[j]);
    out += buffer;
  }
  out += "\n w:";
  for (int k = 1; k <= row.n - 1; ++k) {
    std::snprintf(buffer, sizeof buffer, " %.17g", row.row_weight[k]);
    out += buffer;
  }
  return out;
}

// What one call wrote: the row (positions 0..n+1, sentinels outside 1..n) and
// the row-score array (elements 0..n+1).
struct Written {
  std::vector<double> x;
  std::vector<RANK_SCORE> scores;
};

Written blank(int n) {
  return Written{std::vector<double>(static_cast<std::size_t>(n) + 2, kSentinel),
                 std::vector<RANK_SCORE>(static_cast<std::size_t>(n) + 2,
                                         RANK_SCORE{kSentinel, kIndexSentinel})};
}

Written solve_plain(const RowCase& row) {
  Written out = blank(row.n);
  ROW_SCORE(row.n, row.i, out.x.data(), row.y.data(), row.row_weight.data(), row.rho,
            row.weight_scale);
  return out;
}

Written solve_scored(const RowCase& row) {
  Written out = blank(row.n);
  ROW_SCORE(row.n, row.i, out.x.data(), row.y.data(), row.row_weight.data(), row.rho,
            row.weight_scale, out.scores.data(), row.rank_weight.data());
  return out;
}

Written solve_in(RowScratch& scratch, const RowCase& row, bool scored) {
  Written out = blank(row.n);
  ROW_SCORE(scratch, row.n, row.i, out.x.data(), row.y.data(), row.row_weight.data(), row.rho,
            row.weight_scale, scored ? out.scores.data() : nullptr,
            scored ? row.rank_weight.data() : nullptr);
  return out;
}

Written solve_reference(const RowCase& row) {
  Written out = blank(row.n);
  std::vector<reference::Score> scores(static_cast<std::size_t>(row.n) + 2,
                                       reference::Score{kSentinel, kIndexSentinel});
  reference::row_score(row.n, row.i, out.x, row.y, row.row_weight, row.rho, row.weight_scale,
                       &scores, &row.rank_weight);
  for (std::size_t k = 0; k < scores.size(); ++k) {
    out.scores[k] = RANK_SCORE{scores[k].score, scores[k].index};
  }
  return out;
}

bool same_row(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!same_bits(a[k], b[k])) return false;
  }
  return true;
}

bool same_scores(const std::vector<RANK_SCORE>& a, const std::vector<RANK_SCORE>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!same_bits(a[k].score, b[k].score) || a[k].index != b[k].index) return false;
  }
  return true;
}

// Only positions 1..n of the row and element i of the scores may change.
void expect_only_row_written(const Written& w, const RowCase& row, bool scored) {
  EXPECT_TRUE(same_bits(w.x[0], kSentinel)) << "position 0 written";
  EXPECT_TRUE(same_bits(w.x[static_cast<std::size_t>(row.n) + 1], kSentinel))
      << "position n+1 written";
  for (int j = 1; j <= row.n; ++j) {
    EXPECT_FALSE(same_bits(w.x[j], kSentinel)) << "position " << j << " not written";
  }
  for (int k = 0; k <= row.n + 1; ++k) {
    const bool untouched =
        same_bits(w.scores[k].score, kSentinel) && w.scores[k].index == kIndexSentinel;
    if (scored && k == row.i) {
      EXPECT_EQ(w.scores[k].index, row.i);
    } else {
      EXPECT_TRUE(untouched) << "row score element " << k << " written";
    }
  }
}

// ---------------------------------------------------------------------------
// Random rows.

enum class WeightKind { nonincreasing, nondecreasing, equal, zero, mixed };

const char* name_of(WeightKind kind) {
  switch (kind) {
    case WeightKind::nonincreasing:
      return "nonincreasing";
    case WeightKind::nondecreasing:
      return "nondecreasing";
    case WeightKind::equal:
      return "equal";
    case WeightKind::zero:
      return "zero";
    case WeightKind::mixed:
      return "mixed";
  }
  return "?";
}

bool has_magnitude_tie(const std::vector<double>& y, int n, int i) {
  std::set<double> seen;
  for (int j = 1; j <= n; ++j) {
    if (j != i && !seen.insert(std::fabs(y[j])).second) return true;
  }
  return false;
}

RowCase random_row(std::mt19937_64& gen, WeightKind kind) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n =
      unit(gen) < 0.3 ? 1 + static_cast<int>(unit(gen) * 6) : 1 + static_cast<int>(unit(gen) * 40);
  const int i = 1 + static_cast<int>(unit(gen) * n);
  const double magnitude = std::pow(10.0, -3.0 + 6.0 * unit(gen));
  const double negative_share = unit(gen) < 0.15 ? 1.0 : unit(gen);

  // y from position 1, as make_case takes it; padded only for the tie test.
  std::vector<double> y(static_cast<std::size_t>(n));
  std::vector<double> padded(static_cast<std::size_t>(n) + 1, 0.0);
  do {
    for (int j = 1; j <= n; ++j) {
      double v = magnitude * unit(gen);
      if (unit(gen) < negative_share) v = -v;
      y[static_cast<std::size_t>(j) - 1] = v;
      padded[static_cast<std::size_t>(j)] = v;
    }
  } while (has_magnitude_tie(padded, n, i));

  const double rho = std::exp(std::log(0.1) + unit(gen) * std::log(100.0));
  const double weight_scale = unit(gen) < 0.1 ? -0.5 * unit(gen) : 0.1 + 2.9 * unit(gen);
  const double c = weight_scale / rho;
  // Penalties c * w of the order of the entries, so that rows are partly
  // thresholded and partly pooled.
  const double level = magnitude * 1.5 * unit(gen) / std::fabs(c);

  std::vector<double> w(static_cast<std::size_t>(std::max(n - 1, 0)));
  for (double& v : w) v = level * unit(gen);
  switch (kind) {
    case WeightKind::nonincreasing:
      std::sort(w.begin(), w.end(), std::greater<>());
      break;
    case WeightKind::nondecreasing:
      std::sort(w.begin(), w.end());
      break;
    case WeightKind::equal:
      std::fill(w.begin(), w.end(), level * unit(gen));
      break;
    case WeightKind::zero:
      std::fill(w.begin(), w.end(), 0.0);
      break;
    case WeightKind::mixed:
      for (double& v : w) v = level * (2.0 * unit(gen) - 0.7);
      break;
  }
  std::vector<double> rank_weight(w.size());
  for (double& v : rank_weight) v = 2.0 * unit(gen) - 0.2;
  return make_case(n, i, y, w, rank_weight, rho, weight_scale);
}

// ---------------------------------------------------------------------------

void check_against_oracle(const RowCase& row, const Written& w) {
  const Expected expected = isotonic_oracle(row);
  ASSERT_TRUE(same_bits(w.x[row.i], row.y[row.i])) << "diagonal";
  for (int j = 1; j <= row.n; ++j) {
    if (j == row.i) continue;
    ASSERT_NEAR(w.x[j], expected.x[j], expected.tolerance) << "column " << j;
    if (w.x[j] == 0) {
      ASSERT_FALSE(std::signbit(w.x[j])) << "column " << j << " is -0";
    }
  }
  ASSERT_NEAR(w.scores[row.i].score, expected.score, expected.score_tolerance);
  ASSERT_EQ(w.scores[row.i].index, row.i);
}

TEST(RowScoreRandom, MatchesIsotonicFitAndReferenceInEveryForm) {
  std::mt19937_64 gen(20240611);
  // One scratch per order, reused by every row of that order in turn, so that
  // anything left from an earlier row would show.
  std::map<int, RowScratch> scratches;
  const WeightKind kinds[] = {WeightKind::nonincreasing, WeightKind::nondecreasing,
                              WeightKind::equal, WeightKind::zero, WeightKind::mixed};
  int pooled_rows = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const WeightKind kind = kinds[trial % 5];
    const RowCase row = random_row(gen, kind);
    SCOPED_TRACE(std::string("trial ") + std::to_string(trial) + " weights " + name_of(kind) +
                 "\n" + describe(row));
    const RowCase before = row;

    const Written plain = solve_plain(row);
    const Written scored = solve_scored(row);
    RowScratch& scratch = scratches.try_emplace(row.n, row.n).first->second;
    const Written reused_plain = solve_in(scratch, row, false);
    const Written reused_scored = solve_in(scratch, row, true);
    const Written literal = solve_reference(row);

    ASSERT_NO_FATAL_FAILURE(check_against_oracle(row, scored));
    expect_only_row_written(plain, row, false);
    expect_only_row_written(scored, row, true);
    ASSERT_TRUE(same_row(plain.x, scored.x)) << "the two signatures differ";
    ASSERT_TRUE(same_row(plain.x, reused_plain.x)) << "reused scratch differs";
    ASSERT_TRUE(same_row(plain.x, reused_scored.x)) << "reused scratch differs";
    ASSERT_TRUE(same_scores(scored.scores, reused_scored.scores)) << "reused scratch differs";
    ASSERT_TRUE(same_scores(reused_plain.scores, blank(row.n).scores));
    ASSERT_TRUE(same_row(plain.x, literal.x)) << "differs from the reference";
    ASSERT_TRUE(same_scores(scored.scores, literal.scores)) << "differs from the reference";
    ASSERT_TRUE(same_row(row.y, before.y) && same_row(row.row_weight, before.row_weight) &&
                same_row(row.rank_weight, before.rank_weight));

    if (isotonic_oracle(row).pooled) ++pooled_rows;
  }
  // The rows exercise real pooling, not only thresholding.
  EXPECT_GT(pooled_rows, 400);
}

// ---------------------------------------------------------------------------
// Rows whose results are known exactly.

// Solves in both signatures, checks that they agree and that nothing outside
// the row and element i of the scores is written.
Written solve_checked(const RowCase& row) {
  const Written plain = solve_plain(row);
  const Written scored = solve_scored(row);
  expect_only_row_written(plain, row, false);
  expect_only_row_written(scored, row, true);
  EXPECT_TRUE(same_row(plain.x, scored.x));
  return scored;
}

struct SingleEntryCase {
  const char* name;
  int i;
};

class RowScoreOneEntry : public ::testing::TestWithParam<SingleEntryCase> {};

// n = 2, y = -3 off the diagonal, weight 1, rho 2: -2.5; row score 2.5 * 0.7.
TEST_P(RowScoreOneEntry, ThresholdsTheOnlyEntry) {
  const int i = GetParam().i;
  std::vector<double> y = {-3.0, -3.0};
  y[static_cast<std::size_t>(i) - 1] = 7.25;
  const Written w = solve_checked(make_case(2, i, y, {1.0}, {0.7}, 2.0, 1.0));
  const int j = 3 - i;
  EXPECT_EQ(w.x[j], -2.5);
  EXPECT_EQ(w.x[i], 7.25);
  EXPECT_EQ(w.scores[i].score, 1.75);
  EXPECT_EQ(w.scores[i].index, i);
}

INSTANTIATE_TEST_SUITE_P(Rows, RowScoreOneEntry,
                         ::testing::Values(SingleEntryCase{"first", 1}, SingleEntryCase{"last", 2}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// z = (5, -3, 4): the third rank stops the search at the zero-valued block
// and pools with it to 0.5.
TEST(RowScoreExamples, PoolsThroughAZeroValuedBlock) {
  const Written w = solve_checked(
      make_case(4, 4, {12.0, -4.0, 4.0, 3.25}, {7.0, 7.0, 0.0}, {1.0, 2.0, 4.0}, 1.0, 1.0));
  EXPECT_EQ(w.x[1], 5.0);
  EXPECT_EQ(w.x[2], -0.5);
  EXPECT_EQ(w.x[3], 0.5);
  EXPECT_EQ(w.x[4], 3.25);
  EXPECT_EQ(w.scores[4].score, 5.0 * 1.0 + 0.5 * 2.0 + 0.5 * 4.0);
}

// The same row with c = 1 reached as weight_scale / rho = 2 / 2.
TEST(RowScoreExamples, ScaleAndRhoEnterOnlyAsTheirQuotient) {
  const Written w = solve_checked(
      make_case(4, 4, {12.0, -4.0, 4.0, 3.25}, {7.0, 7.0, 0.0}, {1.0, 1.0, 1.0}, 2.0, 2.0));
  EXPECT_EQ(w.x[1], 5.0);
  EXPECT_EQ(w.x[2], -0.5);
  EXPECT_EQ(w.x[3], 0.5);
}

// Equal magnitudes under increasing weights: one entry 1.5, the other 1.
TEST(RowScoreExamples, TieUnderIncreasingWeightsGivesBothValues) {
  const Written w =
      solve_checked(make_case(3, 2, {2.0, 9.0, 2.0}, {0.5, 1.0}, {1.0, 1.0}, 1.0, 1.0));
  EXPECT_EQ(std::min(w.x[1], w.x[3]), 1.0);
  EXPECT_EQ(std::max(w.x[1], w.x[3]), 1.5);
  EXPECT_EQ(w.x[2], 9.0);
}

// Equal magnitudes under equal or decreasing weights: equal results.
TEST(RowScoreExamples, TieUnderDecreasingWeightsGivesEqualValues) {
  const Written w = solve_checked(
      make_case(4, 1, {0.0, 3.0, -3.0, 3.0}, {2.0, 1.0, 0.5}, {1.0, 1.0, 1.0}, 1.0, 1.0));
  // z = (1, 2, 2.5) pools to 5.5 / 3.
  EXPECT_EQ(w.x[2], 5.5 / 3.0);
  EXPECT_EQ(w.x[3], -(5.5 / 3.0));
  EXPECT_EQ(w.x[4], 5.5 / 3.0);
}

// Negative (and negative zero) entries thresholded to zero come back as +0.
TEST(RowScoreExamples, ZeroResultIsPositiveZero) {
  const Written w = solve_checked(make_case(5, 1, {4.0, -1.0, -0.25, -0.0, 0.5},
                                            {2.0, 2.0, 2.0, 2.0}, {1.0, 1.0, 1.0, 1.0}, 1.0, 1.0));
  for (int j = 2; j <= 5; ++j) {
    EXPECT_EQ(w.x[j], 0.0) << j;
    EXPECT_FALSE(std::signbit(w.x[j])) << j;
  }
  EXPECT_FALSE(std::signbit(w.scores[1].score));
}

// The sign rule tests y > 0: a zero entry of either sign is negated. A
// negative weight lifts a zero entry to a nonzero result, which shows it.
struct SignCase {
  const char* name;
  double entry;
  double expected;
};

class RowScoreSignRule : public ::testing::TestWithParam<SignCase> {};

TEST_P(RowScoreSignRule, OnlyPositiveEntriesKeepTheirSign) {
  const SignCase param = GetParam();
  const Written w = solve_checked(make_case(2, 1, {5.0, param.entry}, {-1.0}, {1.0}, 1.0, 1.0));
  EXPECT_TRUE(same_bits(w.x[2], param.expected)) << w.x[2];
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RowScoreSignRule,
    ::testing::Values(SignCase{"positive_zero", 0.0, -1.0}, SignCase{"negative_zero", -0.0, -1.0},
                      SignCase{"smallest_positive", 4.9406564584124654e-324, 1.0},
                      SignCase{"negative", -0.5, -1.5}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct ZeroRowCase {
  const char* name;
  double weight;
};

class RowScoreZeroRow : public ::testing::TestWithParam<ZeroRowCase> {};

TEST_P(RowScoreZeroRow, GivesPositiveZeroEverywhere) {
  const double w = GetParam().weight;
  const Written out =
      solve_checked(make_case(6, 3, {0.0, -0.0, -1.5, -0.0, 0.0, -0.0}, {w, w, w, w, w},
                              {1.0, 1.0, 1.0, 1.0, 1.0}, 0.5, 1.0));
  for (int j = 1; j <= 6; ++j) {
    if (j == 3) continue;
    EXPECT_EQ(out.x[j], 0.0) << j;
    EXPECT_FALSE(std::signbit(out.x[j])) << j;
  }
  EXPECT_TRUE(same_bits(out.x[3], -1.5));
  EXPECT_TRUE(same_bits(out.scores[3].score, 0.0));
}

INSTANTIATE_TEST_SUITE_P(Weights, RowScoreZeroRow,
                         ::testing::Values(ZeroRowCase{"zero", 0.0}, ZeroRowCase{"positive", 1.0}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// n = 1: only the diagonal, and the row score {0, 1}; no weight is read.
TEST(RowScoreExamples, SingleNodeCopiesTheDiagonalOnly) {
  RowCase row = make_case(1, 1, {-2.75}, {}, {}, 1.0, 1.0);
  row.row_weight.assign(4, kNaN);
  row.rank_weight.assign(4, kNaN);
  const Written w = solve_checked(row);
  EXPECT_TRUE(same_bits(w.x[1], -2.75));
  EXPECT_TRUE(same_bits(w.scores[1].score, 0.0));
  EXPECT_EQ(w.scores[1].index, 1);
}

// Equal weights on integer entries: exact soft thresholding by c * w = 1,
// whichever row of the matrix the diagonal sits in.
class RowScoreGather : public ::testing::TestWithParam<int> {};

TEST_P(RowScoreGather, GathersAndWritesEveryOtherColumn) {
  const int i = GetParam();
  const std::vector<double> entries = {5.0, -3.0, 0.5, 8.0, -1.0, 2.0, -7.0};
  const int n = static_cast<int>(entries.size());
  std::vector<double> y = entries;
  y[static_cast<std::size_t>(i) - 1] = 11.0;
  const Written w = solve_checked(
      make_case(n, i, y, std::vector<double>(6, 4.0), std::vector<double>(6, 1.0), 4.0, 1.0));
  double score = 0;
  for (int j = 1; j <= n; ++j) {
    if (j == i) {
      EXPECT_EQ(w.x[j], 11.0);
      continue;
    }
    const double v = y[static_cast<std::size_t>(j) - 1];
    const double magnitude = std::max(0.0, std::fabs(v) - 1.0);
    EXPECT_EQ(w.x[j], v > 0 ? magnitude : 0.0 - magnitude) << "column " << j;
    score += magnitude;
  }
  EXPECT_EQ(w.scores[i].score, score);
}

INSTANTIATE_TEST_SUITE_P(Rows, RowScoreGather, ::testing::Values(1, 4, 7));

// The diagonal is copied bit for bit whatever the weights.
struct DiagonalCase {
  const char* name;
  double diagonal;
  double weight;
};

class RowScoreDiagonal : public ::testing::TestWithParam<DiagonalCase> {};

TEST_P(RowScoreDiagonal, IsCopiedBitForBit) {
  const DiagonalCase param = GetParam();
  for (int i = 1; i <= 4; ++i) {
    std::vector<double> y = {3.0, -2.0, 1.0, 0.25};
    y[static_cast<std::size_t>(i) - 1] = param.diagonal;
    const double w = param.weight;
    const Written out = solve_checked(make_case(4, i, y, {w, w * 2, w * 3}, {1, 1, 1}, 0.5, 1.0));
    EXPECT_TRUE(same_bits(out.x[i], param.diagonal)) << "row " << i;
  }
}

const double kPayloadNaN = std::bit_cast<double>(std::uint64_t{0xFFF8'0000'0000'1234});

INSTANTIATE_TEST_SUITE_P(Values, RowScoreDiagonal,
                         ::testing::Values(DiagonalCase{"negative_zero", -0.0, 1.0},
                                           DiagonalCase{"subnormal", 4.9406564584124654e-324,
                                                        1e300},
                                           DiagonalCase{"huge_weight", 123.456, 1e308},
                                           DiagonalCase{"negative_weight", -7.5, -3.0},
                                           DiagonalCase{"infinite", -HUGE_VAL, 0.0},
                                           DiagonalCase{"nan_payload", kPayloadNaN, 0.5}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// ---------------------------------------------------------------------------
// Rows holding NaN. The NaN entries are placed behind every number before the
// sort, so they take the last ranks; they come out +0, and the numbers ahead
// of them are pooled as if the NaN ranks were not there. With charges not
// below 0 a NaN entry is then solved as a zero entry would be: a zero ranks
// behind every nonzero magnitude, its z = -charge adds no rise to pool, and
// it comes out +0 too.

TEST(RowScoreNaN, NaNEntriesComeOutZeroAndSolveAsZeroEntries) {
  std::mt19937_64 gen(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::map<int, RowScratch> scratches;
  const WeightKind kinds[] = {WeightKind::nonincreasing, WeightKind::nondecreasing,
                              WeightKind::equal, WeightKind::zero};
  int kept_nonzero = 0;
  for (int trial = 0; trial < 600; ++trial) {
    RowCase row = random_row(gen, kinds[trial % 4]);
    if (row.n < 2) continue;
    RowCase zeros = row;
    const int nan_count = 1 + static_cast<int>(unit(gen) * std::min(3, row.n - 1));
    for (int k = 0; k < nan_count; ++k) {
      int j = 1 + static_cast<int>(unit(gen) * row.n);
      if (j == row.i) j = j % row.n + 1;
      row.y[j] = unit(gen) < 0.5 ? kNaN : -kNaN;
      zeros.y[j] = 0.0;
    }
    SCOPED_TRACE(std::string("trial ") + std::to_string(trial) + "\n" + describe(row));
    RowScratch& scratch = scratches.try_emplace(row.n, row.n).first->second;

    RowCase clean = row;
    for (int j = 1; j <= row.n; ++j) {
      if (std::isnan(clean.y[j])) clean.y[j] = 1e-9 * j;
    }
    // Equal magnitudes may sort either way; zeros come out +0 in any order.
    const bool tied = has_magnitude_tie(clean.y, clean.n, clean.i);
    const double c = row.weight_scale / row.rho;
    bool charged = c >= 0;
    for (int k = 1; k < row.n; ++k) charged = charged && c * row.row_weight[k] >= 0;
    const Written first = solve_checked(row);
    const Written reused = solve_in(scratch, row, true);
    ASSERT_TRUE(same_row(first.x, reused.x) && same_scores(first.scores, reused.scores));
    if (!tied && charged) {
      const Written as_zeros = solve_checked(zeros);
      ASSERT_TRUE(same_row(first.x, as_zeros.x)) << "not solved as zero entries";
      ASSERT_TRUE(same_scores(first.scores, as_zeros.scores));
    }
    for (int j = 1; j <= row.n; ++j) {
      if (!std::isnan(row.y[j]) || j == row.i) continue;
      ASSERT_TRUE(same_bits(first.x[j], 0.0)) << "column " << j;
    }
    ASSERT_TRUE(same_bits(first.x[row.i], row.y[row.i]));
    for (int j = 1; j <= row.n; ++j) kept_nonzero += j != row.i && first.x[j] != 0 ? 1 : 0;

    // A clean row afterwards in the same scratch is not disturbed.
    if (tied) continue;
    const Written clean_fresh = solve_scored(clean);
    const Written clean_reused = solve_in(scratch, clean, true);
    ASSERT_TRUE(same_row(clean_fresh.x, clean_reused.x));
    ASSERT_NO_FATAL_FAILURE(check_against_oracle(clean, clean_fresh));
  }
  EXPECT_GT(kept_nonzero, 300);  // the numbers beside the NaN kept their values
}

// A NaN on the diagonal is not an entry of the row: the row is solved as usual.
TEST(RowScoreNaN, NaNOnTheDiagonalOnlyIsCopied) {
  const Written w = solve_checked(
      make_case(4, 2, {12.0, kPayloadNaN, -4.0, 4.0}, {7.0, 7.0, 0.0}, {1.0, 1.0, 1.0}, 1.0, 1.0));
  EXPECT_TRUE(same_bits(w.x[2], kPayloadNaN));
  EXPECT_EQ(w.x[1], 5.0);
  EXPECT_EQ(w.x[3], -0.5);
  EXPECT_EQ(w.x[4], 0.5);
}

// The worked pooling row with one NaN added: ranks 1..3 give (5, 0.5, 0.5)
// as without it, and the NaN at rank 4 comes out +0.
TEST(RowScoreNaN, NaNBehindPooledRanksLeavesThemAlone) {
  const Written w = solve_checked(make_case(5, 5, {12.0, -4.0, kNaN, 4.0, 3.25},
                                            {7.0, 7.0, 0.0, 1.0}, {1.0, 1.0, 1.0, 1.0}, 1.0, 1.0));
  EXPECT_EQ(w.x[1], 5.0);
  EXPECT_EQ(w.x[2], -0.5);
  EXPECT_TRUE(same_bits(w.x[3], 0.0));
  EXPECT_EQ(w.x[4], 0.5);
  EXPECT_EQ(w.x[5], 3.25);
  EXPECT_EQ(w.scores[5].score, 6.0);
}

}  // namespace

#include "node_scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "ranking_inputs.h"

using namespace degree_prox::detail;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Entry 0 of every score array holds this; CAL_SCORE and the ranking must
// leave it alone.
constexpr RANK_SCORE untouched{-123.25, -7};

std::vector<RANK_SCORE> score_array(int n) {
  std::vector<RANK_SCORE> scores(static_cast<std::size_t>(n) + 1, RANK_SCORE{99.0, 99});
  scores[0] = untouched;
  return scores;
}

std::vector<RANK_SCORE> scores_of(const PADDED_MATRIX& m, int n,
                                  const PADDED_VECTOR<double>& weight) {
  auto scores = score_array(n);
  CAL_SCORE(n, m, weight, scores);
  EXPECT_EQ(scores[0].score, untouched.score);
  EXPECT_EQ(scores[0].index, untouched.index);
  return scores;
}

PADDED_MATRIX matrix_of(const std::vector<std::vector<double>>& rows) {
  const int n = static_cast<int>(rows.size());
  PADDED_MATRIX m(n, 0.0);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) m[i][j] = rows[i - 1][j - 1];
  }
  return m;
}

// The plain reading: the off-diagonal magnitudes of row i sorted descending,
// the k-th weighted by weight[k], summed from 0 in that order.
double plain_node_score(const PADDED_MATRIX& m, int n, int i,
                        const PADDED_VECTOR<double>& weight) {
  std::vector<double> magnitude;
  for (int j = 1; j <= n; ++j) {
    if (j != i) magnitude.push_back(std::fabs(m[i][j]));
  }
  std::sort(magnitude.begin(), magnitude.end(), std::greater<double>());
  double score = 0.0;
  for (int k = 1; k <= n - 1; ++k) score = magnitude[k - 1] * weight[k] + score;
  return score;
}

TEST(NodeScore, SingleNodeScoresZero) {
  const auto scores = scores_of(matrix_of({{5.0}}), 1, log_increments(1));
  EXPECT_EQ(scores[1].score, 0.0);
  EXPECT_FALSE(std::signbit(scores[1].score));
  EXPECT_EQ(scores[1].index, 1);
}

TEST(NodeScore, TwoNodesScoreLogTwoTimesTheirOffDiagonalMagnitude) {
  const auto scores = scores_of(matrix_of({{8.0, -3.5}, {7.0, 1.0}}), 2, log_increments(2));
  EXPECT_EQ(scores[1].score, std::log(2.0) * 3.5);
  EXPECT_EQ(scores[2].score, std::log(2.0) * 7.0);
  EXPECT_EQ(scores[1].index, 1);
  EXPECT_EQ(scores[2].index, 2);
}

TEST(NodeScore, ZeroRowScoresZeroWhateverItsDiagonal) {
  const auto scores = scores_of(matrix_of({{1.0, 2.0, 3.0},  //
                                           {-0.0, 1e300, 0.0},
                                           {4.0, 5.0, 6.0}}),
                                3, log_increments(3));
  EXPECT_EQ(scores[2].score, 0.0);
  EXPECT_GT(scores[1].score, 0.0);
}

// A row of -3 and 1 and a row of 3 and -1: 3 * log 2 + 1 * (log 3 - log 2).
TEST(NodeScore, EntriesCountByMagnitude) {
  const auto w = log_increments(3);
  const auto scores = scores_of(matrix_of({{0.0, -3.0, 1.0},  //
                                           {3.0, 0.0, -1.0},
                                           {1.0, 3.0, 0.0}}),
                                3, w);
  const double expected = 1.0 * w[2] + 3.0 * w[1];
  EXPECT_EQ(scores[1].score, expected);
  EXPECT_EQ(scores[2].score, expected);
  EXPECT_EQ(scores[3].score, expected);
}

// Changing column 1 below the diagonal changes the scores of rows 2 and 3,
// never that of node 1.
TEST(NodeScore, FollowsRowsNotColumns) {
  const auto w = log_increments(3);
  auto m = matrix_of({{0.0, 5.0, 0.0},  //
                      {1.0, 0.0, 2.0},
                      {1.0, 2.0, 0.0}});
  const auto before = scores_of(m, 3, w);
  m[2][1] = 9.0;
  m[3][1] = 9.0;
  const auto after = scores_of(m, 3, w);
  EXPECT_EQ(before[1].score, 5.0 * w[1]);
  EXPECT_EQ(after[1].score, 5.0 * w[1]);
  EXPECT_EQ(after[2].score, 2.0 * w[2] + 9.0 * w[1]);
  EXPECT_EQ(after[3].score, 2.0 * w[2] + 9.0 * w[1]);
}

// Small integers make equal magnitudes common; the weights take any sign.
TEST(NodeScore, MatchesPlainSortAndSumOnRandomMatrices) {
  ProblemSource source(20240611);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = source.uniform_int(1, 40);
    const bool ties = trial % 2 == 0;
    const auto m = source.matrix(n, [&] {
      return ties ? static_cast<double>(source.uniform_int(-4, 4)) : source.uniform(-10.0, 10.0);
    });
    auto w = padded_vector<double>(n);
    for (int k = 1; k <= n - 1; ++k) w[k] = trial % 3 == 0 ? source.uniform(-1.0, 2.0)
                                                            : std::log(k + 1.0) - std::log(k);
    const auto scores = scores_of(m, n, w);
    for (int i = 1; i <= n; ++i) {
      ASSERT_EQ(scores[i].score, plain_node_score(m, n, i, w)) << "n " << n << " node " << i;
      ASSERT_EQ(scores[i].index, i);
    }
  }
}

TEST(NodeScore, NaNEntryMakesOnlyItsRowNaN) {
  const auto scores = scores_of(matrix_of({{0.0, nan, 1.0, 2.0},  //
                                           {1.0, 0.0, 3.0, 4.0},
                                           {nan, 2.0, nan, 5.0},
                                           {1.0, 2.0, 3.0, 0.0}}),
                                4, log_increments(4));
  EXPECT_TRUE(std::isnan(scores[1].score));
  EXPECT_TRUE(std::isnan(scores[3].score));
  EXPECT_FALSE(std::isnan(scores[2].score));
  EXPECT_FALSE(std::isnan(scores[4].score));
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// With a weight that is not finite, zero magnitudes count: 0 * Inf and 0 * NaN
// are NaN. Rows of order 4, the diagonal first; the score worked out by hand.
struct NonFiniteWeightCase {
  const char* name;
  std::vector<double> row;
  std::vector<double> weight;  // ranks 1..3
  double expected;
};

const NonFiniteWeightCase kNonFiniteWeightCases[] = {
    // 3 * 1, then 0 * Inf = NaN.
    {"infinite_weight_on_a_zero", {7, 3, 0, -0.0}, {1, inf, 1}, nan},
    {"minus_infinite_weight_on_a_zero", {7, 5, 0, 1}, {1, 1, -inf}, nan},
    {"nan_weight_on_a_zero", {7, 2, 1, 0}, {1, 1, nan}, nan},
    {"infinite_weights_on_a_zero_row", {7, 0, -0.0, 0}, {inf, inf, inf}, nan},
    // 2 * Inf, then two zeros times 1 add +0.
    {"infinite_weight_on_the_largest", {7, 0, -2, 0}, {inf, 1, 1}, inf},
    {"nan_weight_without_zeros", {7, 2, 1, 4}, {1, 1, nan}, nan},
    // Inf * 1 + 1 * 1 is Inf; the zero then adds 0 * Inf = NaN.
    {"infinite_entry_and_weight", {7, -inf, 1, 0}, {1, 1, inf}, nan},
    // Inf * 1 + 1 * 2 + 0.5 * Inf: Inf.
    {"infinite_entry_and_weight_without_zeros", {7, -inf, 1, 0.5}, {1, 2, inf}, inf},
};

TEST(NodeScore, NonFiniteWeightsCountZerosAsWorkedOutAndAsThePlainSum) {
  for (const NonFiniteWeightCase& c : kNonFiniteWeightCases) {
    SCOPED_TRACE(c.name);
    PADDED_MATRIX m(4, 0.0);
    for (int i = 1; i <= 4; ++i) {
      for (int j = 1; j <= 4; ++j) m[i][j] = (i * j) % 3;  // rows 2..4 hold zeros
    }
    for (int j = 1; j <= 4; ++j) m[1][j] = c.row[static_cast<std::size_t>(j) - 1];
    auto w = padded_vector<double>(4, nan);
    std::copy(c.weight.begin(), c.weight.end(), w.begin() + 1);
    const auto scores = scores_of(m, 4, w);
    const double score = scores[1].score;
    EXPECT_TRUE(std::isnan(c.expected) ? std::isnan(score) : same_bits(score, c.expected))
        << score;
    for (int i = 1; i <= 4; ++i) {
      EXPECT_TRUE(same_bits(scores[i].score, plain_node_score(m, 4, i, w)))
          << "node " << i << ": " << scores[i].score;
      EXPECT_EQ(scores[i].index, i);
    }
  }
}

// Weights with an infinite or NaN rank among finite ones, on matrices of
// small integers (zeros common) and infinite entries: the plain sum, bit for
// bit, NaN payloads included, since both take the same steps in order.
TEST(NodeScore, NonFiniteWeightsAndEntriesMatchThePlainSum) {
  ProblemSource source(4711);
  const double specials[] = {inf, -inf, nan};
  int zeros_counted = 0;  // rows whose zeros change the score
  for (int trial = 0; trial < 300; ++trial) {
    const int n = source.uniform_int(2, 30);
    const auto m = source.matrix(n, [&] {
      const int v = source.uniform_int(-3, 3);
      return source.uniform_int(1, 40) == 1 ? (v < 0 ? -inf : inf) : static_cast<double>(v);
    });
    auto w = log_increments(n);
    const int changed = trial % 4 == 0 ? 0 : source.uniform_int(1, 2);
    for (int c = 0; c < changed; ++c) w[source.uniform_int(1, n - 1)] = specials[trial % 3];
    const auto scores = scores_of(m, n, w);
    for (int i = 1; i <= n; ++i) {
      const double plain = plain_node_score(m, n, i, w);
      ASSERT_TRUE(same_bits(scores[i].score, plain))
          << "n " << n << " node " << i << ": " << scores[i].score << ", plainly " << plain;
      // The same row with its zeros moved behind every weight.
      std::vector<double> nonzero;
      for (int j = 1; j <= n; ++j) {
        if (j != i && m[i][j] != 0) nonzero.push_back(std::fabs(m[i][j]));
      }
      std::sort(nonzero.begin(), nonzero.end(), std::greater<double>());
      double without_zeros = 0.0;
      for (std::size_t k = 0; k < nonzero.size(); ++k) {
        without_zeros = nonzero[k] * w[k + 1] + without_zeros;
      }
      zeros_counted += same_bits(plain, without_zeros) ? 0 : 1;
    }
  }
  EXPECT_GT(zeros_counted, 200);
}

TEST(NodeOrder, ComparesPlainScores) {
  const RANK_SCORE two{2.0, 1};
  const RANK_SCORE one{1.0, 2};
  const RANK_SCORE minus_one{-1.0, 3};
  const RANK_SCORE not_a_number{nan, 4};
  EXPECT_TRUE(cmp_score(two, one));
  EXPECT_FALSE(cmp_score(one, two));
  EXPECT_TRUE(cmp_score(one, minus_one));
  EXPECT_FALSE(cmp_score(two, two));
  EXPECT_FALSE(cmp_score(not_a_number, one));
  EXPECT_FALSE(cmp_score(one, not_a_number));

  std::vector<RANK_SCORE> ranking{untouched, minus_one, two, one};
  rank_nodes(3, ranking);
  EXPECT_EQ(ranking[1].index, 1);
  EXPECT_EQ(ranking[2].index, 2);
  EXPECT_EQ(ranking[3].index, 3);
  EXPECT_EQ(ranking[0].index, untouched.index);
}

// Many NaN scores among many ties: the result must be a reordering of the
// input with the numbers first, highest first, and every NaN behind them.
// Without NaN scores it is exactly the plain unstable sort by cmp_score.
TEST(NodeOrder, NaNScoresRankLastAndTheRankingStaysWellDefined) {
  ProblemSource source(77);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = source.uniform_int(0, 300);
    const int nan_percent = trial % 4 == 0 ? 0 : source.uniform_int(1, 100);
    auto ranking = score_array(n);
    for (int i = 1; i <= n; ++i) {
      const bool is_nan = source.uniform_int(1, 100) <= nan_percent;
      ranking[i] = RANK_SCORE{is_nan ? nan : static_cast<double>(source.uniform_int(-5, 5)), i};
    }
    const auto input = ranking;
    rank_nodes(n, ranking);

    ASSERT_EQ(ranking[0].index, untouched.index);
    std::vector<bool> seen(static_cast<std::size_t>(n) + 1, false);
    int numbers = 0;
    for (int i = 1; i <= n; ++i) numbers += std::isnan(input[i].score) ? 0 : 1;
    for (int r = 1; r <= n; ++r) {
      const int node = ranking[r].index;
      ASSERT_TRUE(node >= 1 && node <= n && !seen[node]);
      seen[node] = true;
      const double score = ranking[r].score;
      const double given = input[node].score;
      ASSERT_TRUE(score == given || (std::isnan(score) && std::isnan(given)));
      ASSERT_EQ(std::isnan(score), r > numbers) << "rank " << r;
      if (r > 1 && r <= numbers) {
        ASSERT_GE(ranking[r - 1].score, score);
      }
    }
    if (nan_percent == 0) {
      auto sorted = input;
      std::sort(sorted.begin() + 1, sorted.end(), cmp_score);
      for (int r = 1; r <= n; ++r) {
        ASSERT_EQ(ranking[r].index, sorted[r].index);
      }
    }
  }
}

}  // namespace

#include "weight_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "plain_weight_tables.h"

using namespace degree_prox::detail;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Element 0 of every table holds one of these; no builder may touch it.
constexpr double unused_double = -123.25;
constexpr std::int32_t unused_int = -77;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

PADDED_VECTOR<double> double_table(int n, double fill = 99.5) {
  auto v = padded_vector<double>(n, fill);
  v[0] = unused_double;
  return v;
}

PADDED_VECTOR<std::int32_t> int_table(int n, std::int32_t fill = 99) {
  auto v = padded_vector<std::int32_t>(n, fill);
  v[0] = unused_int;
  return v;
}

PADDED_VECTOR<std::int32_t> padded_ints(const std::vector<std::int32_t>& values) {
  PADDED_VECTOR<std::int32_t> v{unused_int};
  v.insert(v.end(), values.begin(), values.end());
  return v;
}

PADDED_VECTOR<double> padded_doubles(const std::vector<double>& values) {
  PADDED_VECTOR<double> v{unused_double};
  v.insert(v.end(), values.begin(), values.end());
  return v;
}

// The multiplier a node of degree d must get, from the rank weights.
double expected_weight(std::int32_t d, const PADDED_VECTOR<double>& rank_weight) {
  return d == 0 ? 1.1 / rank_weight[1] : 1.0 / rank_weight[d];
}

// ---------------------------------------------------------------------------
// rankprox: worked examples of the degree sequence and their node weights.

struct SequenceCase {
  std::string name;
  int n;
  double alpha;
  int edge_count;
  std::vector<std::int32_t> degrees;
};

std::vector<std::int32_t> repeated(std::vector<std::int32_t> head, int count, std::int32_t value) {
  head.insert(head.end(), static_cast<std::size_t>(count), value);
  return head;
}

const std::vector<SequenceCase> sequence_cases = {
    {"walk_of_n_degrees", 10, 2.0, 15, repeated({8, 4, 4}, 7, 2)},
    {"walk_of_full_table", 10, 2.5, 15, repeated({7, 5}, 8, 2)},
    {"small_edge_count_rounds_to_zero", 10, 2.0, 3, repeated({2, 1, 1}, 7, 0)},
    {"alpha_at_threshold_uses_n", 10, 2.1, 15, repeated({8, 4, 4}, 7, 2)},
    {"alpha_above_threshold_uses_full_table", 10, std::nextafter(2.1, 3.0), 15,
     repeated({9, 5, 4}, 7, 2)},
    // The walk fills 3, 2, 1, 1; the leftover sets slot 5 to 1; 5 is capped at 4.
    {"leftover_fills_last_slot_and_cap", 5, 1.5, 6, {4, 3, 2, 2, 2}},
    // The walk fills 2, 1 and falls just short of the third quantum; with the
    // leftover slot 3 = 1, T = 4 and E2 = 4 give 2, 1, 1 (without it 2, 1, 0).
    {"leftover_after_short_walk", 3, 0.7, 2, {2, 1, 1}},
    // alpha = -30: degree 4 holds nearly all the mass and fills three slots;
    // the masses of 3 and 2 make up the fourth quantum exactly at degree 2,
    // so the walk fills every slot and leaves nothing over. T = 14 and E2 =
    // 16 give 5, capped at 3, and 2 (a walk stopping at three slots would
    // leave slot 4 to the leftover: 1).
    {"strongly_negative_alpha_fills_the_last_slot", 4, -30.0, 8, {3, 3, 3, 2}},
    // alpha = 0: every probability is exactly 1, S = n and the quantum is 1,
    // so the accumulator meets the quantum exactly at each degree and the walk
    // gives n, n-1, ..., 1 with nothing left over. n = 10: T = 55 and E2 = 30;
    // degree c becomes trunc(30c/55 + 0.5).
    {"exact_quantum_at_every_degree", 10, 0.0, 15, {5, 5, 4, 4, 3, 3, 2, 2, 1, 1}},
    // n = 3: the walk gives 3, 2, 1 (T = 6, E2 = 6), and 3 is capped at 2.
    {"exact_quantum_small", 3, 0.0, 3, {2, 2, 1}},
    {"single_node_is_capped_to_zero", 1, 2.0, 0, {0}},
    {"single_node_full_table", 1, 3.0, 0, {0}},
    // Outside the callers' range: the cap is applied before any conversion.
    {"huge_edge_count_is_capped", 10, 2.0, INT_MAX, repeated({}, 10, 9)},
    {"huge_edge_count_single_node", 1, 2.0, INT_MAX, {0}},
    {"negative_edge_count_gives_zeros", 10, 2.0, -15, repeated({}, 10, 0)},
    // p[1] = 1 but every other probability is NaN: no slot fills, T = 0.
    {"nan_alpha_gives_zeros", 10, nan, 15, repeated({}, 10, 0)},
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class DegreeSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(DegreeSequence, MatchesWorkedResult) {
  const SequenceCase& c = GetParam();
  auto target_degree = int_table(c.n);
  rankprox::GENP(c.n, c.alpha, target_degree, c.edge_count);
  EXPECT_EQ(target_degree, padded_ints(c.degrees));
}

TEST_P(DegreeSequence, NodeWeightsFollowDegreesInReverse) {
  const SequenceCase& c = GetParam();
  auto target_degree = padded_ints(c.degrees);
  auto rank_weight = double_table(c.n);
  auto node_weight = double_table(c.n);
  rankprox::TH(c.n, rank_weight);
  rankprox::TG(c.n, target_degree, rank_weight, node_weight);
  for (int j = 1; j <= c.n; ++j) {
    EXPECT_EQ(bits(node_weight[c.n + 1 - j]), bits(expected_weight(c.degrees[j - 1], rank_weight)))
        << "degree slot " << j;
  }
  EXPECT_EQ(bits(node_weight[0]), bits(unused_double));
}

template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& test) {
  return test.param.name;
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, DegreeSequence, testing::ValuesIn(sequence_cases),
                         case_name<SequenceCase>);

TEST(EmptyDegreeSequence, ZeroNodesWriteNothing) {
  for (const double alpha : {2.0, 3.0}) {
    for (const int edge_count : {0, 5}) {
      PADDED_VECTOR<std::int32_t> target_degree{unused_int, 41, 42};
      rankprox::GENP(0, alpha, target_degree, edge_count);
      EXPECT_EQ(target_degree, (PADDED_VECTOR<std::int32_t>{unused_int, 41, 42}))
          << "alpha " << alpha << ", edge_count " << edge_count;
    }
  }
}

// ---------------------------------------------------------------------------
// degprox and flatprox: the given-degree forms.

struct GivenDegreeCase {
  std::string name;
  double exponent;
  std::vector<double> degree_input;
  std::vector<std::int32_t> degrees;
};

const std::vector<GivenDegreeCase> given_degree_cases = {
    {"truncates_toward_zero", 1.5, {2.9, 0.5}, {2, 0}},
    {"whole_degrees_kept", 0.25, {0.0, 1.0, 3.0, 4.0}, {0, 1, 3, 4}},
    {"negative_fraction_is_zero", 2.0, {-0.5, 1.999999, 2.0}, {0, 1, 2}},
    // Outside 0..n: clamped into the range before conversion, NaN to 0.
    {"clamped_into_range", 1.0, {nan, -inf, inf, -1e300, 1e300, 4.5}, {0, 0, 6, 0, 6, 4}},
};

void PrintTo(const GivenDegreeCase& c, std::ostream* os) { *os << c.name; }

class GivenDegree : public testing::TestWithParam<GivenDegreeCase> {};

TEST_P(GivenDegree, DegreesAndNodeWeights) {
  const GivenDegreeCase& c = GetParam();
  const int n = static_cast<int>(c.degrees.size());
  const auto degree_input = padded_doubles(c.degree_input);
  auto target_degree = int_table(n);
  auto rank_weight = double_table(n);
  auto node_weight = double_table(n);
  degprox::GENPP(n, degree_input, target_degree);
  degprox::TH(n, rank_weight, c.exponent);
  degprox::TG(n, target_degree, rank_weight, node_weight);

  EXPECT_EQ(target_degree, padded_ints(c.degrees));
  const auto plain_weight = plain::rank_weights(n, c.exponent);
  for (int j = 1; j <= n; ++j) {
    const std::int32_t d = c.degrees[j - 1];
    const double w = d == 0 ? 1.1 / plain_weight[1] : 1.0 / plain_weight[d];
    EXPECT_EQ(bits(node_weight[j]), bits(w)) << "node " << j;
  }
  EXPECT_EQ(bits(node_weight[0]), bits(unused_double));
  EXPECT_EQ(bits(rank_weight[0]), bits(unused_double));
}

INSTANTIATE_TEST_SUITE_P(Examples, GivenDegree, testing::ValuesIn(given_degree_cases),
                         case_name<GivenDegreeCase>);

TEST(Flat, EveryTableIsOnes) {
  const int n = 5;
  const auto degree_input = padded_doubles({2.9, 0.0, nan, 7.0, -1.0});
  auto target_degree = int_table(n);
  auto rank_weight = double_table(n);
  flatprox::GENPP(n, degree_input, target_degree);
  flatprox::TH(n, rank_weight, 3.0);
  EXPECT_EQ(target_degree, padded_ints({1, 1, 1, 1, 1}));
  EXPECT_EQ(rank_weight, padded_doubles({1.0, 1.0, 1.0, 1.0, 1.0}));
}

TEST(Flat, NodeWeightIsOneForEveryDegree) {
  // Degree 0 would get 1.1 times a weight elsewhere; zero rank weights would
  // give infinities if they were read.
  const auto target_degree = padded_ints({0, 1, 5, 0, 3});
  const auto rank_weight = padded_doubles({0.0, 0.0, 0.0, 0.0, 0.0});
  auto node_weight = double_table(5);
  flatprox::TG(5, target_degree, rank_weight, node_weight);
  EXPECT_EQ(node_weight, padded_doubles({1.0, 1.0, 1.0, 1.0, 1.0}));
}

// ---------------------------------------------------------------------------
// Log tables against the plain formulas, bit for bit.

const std::vector<int> table_sizes = {0, 1, 2, 3, 7, 64, 1000, 25000};

TEST(LogTables, LogIncrementsMatchPlainFormula) {
  for (const int n : table_sizes) {
    auto log_increment = double_table(n);
    rankprox::GENH(n, log_increment);
    const auto plain_increment = plain::log_increments(n);
    for (int k = 1; k < n; ++k) {
      ASSERT_EQ(bits(log_increment[k]), bits(plain_increment[k])) << "n " << n << ", k " << k;
    }
    EXPECT_EQ(bits(log_increment[0]), bits(unused_double));
    if (n >= 1) {
      EXPECT_EQ(log_increment[n], 99.5) << "entry n is not written, n " << n;
    }
  }
}

TEST(LogTables, RankWeightsMatchPlainFormula) {
  for (const int n : table_sizes) {
    auto rank_weight = double_table(n);
    rankprox::TH(n, rank_weight);
    const auto plain_quarter = plain::rank_weights(n, 0.25);
    for (int k = 1; k <= n; ++k) {
      ASSERT_EQ(bits(rank_weight[k]), bits(plain_quarter[k])) << "n " << n << ", k " << k;
    }
    EXPECT_EQ(bits(rank_weight[0]), bits(unused_double));

    for (const double exponent : {0.25, 1.0, 2.7, -0.5, 0.0}) {
      auto given_weight = double_table(n);
      degprox::TH(n, given_weight, exponent);
      const auto plain_weight = plain::rank_weights(n, exponent);
      for (int k = 1; k <= n; ++k) {
        ASSERT_EQ(bits(given_weight[k]), bits(plain_weight[k]))
            << "n " << n << ", exponent " << exponent << ", k " << k;
      }
      EXPECT_EQ(bits(given_weight[0]), bits(unused_double));
    }
  }
}

// ---------------------------------------------------------------------------
// The two layouts of the node weights.

TEST(NodeWeightLayout, RankDrivenIsTheGivenDegreeLayoutReversed) {
  const int n = 6;
  const auto target_degree = padded_ints({3, 0, 1, 6, 2, 0});
  auto rank_weight = double_table(n);
  rankprox::TH(n, rank_weight);
  auto by_node = double_table(n);
  auto by_rank = double_table(n);
  degprox::TG(n, target_degree, rank_weight, by_node);
  rankprox::TG(n, target_degree, rank_weight, by_rank);

  for (int j = 1; j <= n; ++j) {
    EXPECT_EQ(bits(by_node[j]), bits(expected_weight(target_degree[j], rank_weight)))
        << "node " << j;
    EXPECT_EQ(bits(by_rank[n + 1 - j]), bits(by_node[j])) << "node " << j;
  }
  EXPECT_EQ(bits(by_node[0]), bits(unused_double));
  EXPECT_EQ(bits(by_rank[0]), bits(unused_double));
}

}  // namespace

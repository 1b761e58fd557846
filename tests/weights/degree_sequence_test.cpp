// The power-law degree sequence of rankprox against a plain transcription of
// its walk, on random arguments within the callers' range and on node counts
// beyond the probability table's 20000 entries.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "plain_weight_tables.h"
#include "weight_tables.h"

using namespace degree_prox::detail;

namespace {

constexpr std::int32_t unused_int = -77;
// Written after entry n of the degree table; a write past the end shows here.
constexpr std::int32_t canary = -555;
constexpr int canaries = 2;

struct Arguments {
  int n;
  double alpha;
  int edge_count;
};

std::vector<std::int32_t> sequence_with_canaries(const Arguments& a) {
  std::vector<std::int32_t> table(static_cast<std::size_t>(a.n) + 1 + canaries, 31);
  table[0] = unused_int;
  for (int i = 1; i <= canaries; ++i) table[a.n + i] = canary;
  rankprox::GENP(a.n, a.alpha, table, a.edge_count);
  return table;
}

void expect_valid_sequence(const Arguments& a) {
  SCOPED_TRACE(testing::Message() << "n " << a.n << ", alpha " << a.alpha << ", edge_count "
                                  << a.edge_count);
  const auto degree = sequence_with_canaries(a);
  const auto plain_degree = plain::degree_sequence(a.n, a.alpha, a.edge_count);

  EXPECT_EQ(degree[0], unused_int);
  for (int i = 1; i <= canaries; ++i) EXPECT_EQ(degree[a.n + i], canary);
  for (int j = 1; j <= a.n; ++j) {
    ASSERT_EQ(degree[j], plain_degree[j]) << "slot " << j;
    ASSERT_GE(degree[j], 0) << "slot " << j;
    ASSERT_LE(degree[j], a.n - 1) << "slot " << j;
    if (j > 1) {
      ASSERT_LE(degree[j], degree[j - 1]) << "slot " << j;
    }
  }
}

TEST(DegreeSequenceProperties, RandomArgumentsMatchPlainWalk) {
  std::mt19937 generator(20240611);
  std::uniform_int_distribution<int> small_n(1, 40);
  std::uniform_int_distribution<int> larger_n(41, 600);
  std::uniform_real_distribution<double> alpha_range(0.2, 4.0);
  const std::vector<double> threshold_alphas = {2.1, std::nextafter(2.1, 3.0),
                                                std::nextafter(2.1, 0.0), 1.0, 2.0, 3.0};
  std::uniform_int_distribution<std::size_t> threshold_pick(0, threshold_alphas.size() - 1);

  for (int trial = 0; trial < 240; ++trial) {
    Arguments a{};
    a.n = trial % 3 == 0 ? larger_n(generator) : small_n(generator);
    a.alpha = trial % 5 == 0 ? threshold_alphas[threshold_pick(generator)] : alpha_range(generator);
    const long long max_edges = static_cast<long long>(a.n) * (a.n - 1) / 2;
    std::uniform_int_distribution<long long> edges(0, max_edges);
    a.edge_count = trial % 7 == 0 ? 0 : static_cast<int>(edges(generator));
    expect_valid_sequence(a);
    if (HasFatalFailure()) return;
  }
}

// Walks on which the accumulated mass meets the quantum exactly, so that the
// test "mass reaches one quantum" decides slots: alpha = 0 makes every
// probability 1 and the quantum 1; alpha = -1 makes p[k] about k, whose
// running sums meet the quantum S / n exactly for about half of these n.
TEST(DegreeSequenceProperties, ExactQuantumMatchesPlainWalk) {
  for (const double alpha : {0.0, -1.0}) {
    for (int n = 1; n <= 80; ++n) {
      const int most_edges = n * (n - 1) / 2;
      for (const int edge_count : {0, n, most_edges / 3, most_edges}) {
        expect_valid_sequence({n, alpha, edge_count});
        if (HasFatalFailure()) return;
      }
    }
  }
}

// In each of these one slot rescales to exactly half way, k + 0.5 (n = 48:
// the walk puts 27 in slot 12 and sums to T = 756, and 27 * 854 / 756 = 30.5),
// which rounds up only when the product is formed before the division.
TEST(DegreeSequenceProperties, HalfWayRescalingMatchesPlainWalk) {
  const std::vector<Arguments> half_way = {
      {48, 0.62, 427}, {56, 0.808, 285}, {35, 0.28, 588}, {60, 0.68, 1243}, {38, 0.364, 413}};
  for (const Arguments& a : half_way) expect_valid_sequence(a);

  auto degree = padded_vector<std::int32_t>(48);
  rankprox::GENP(48, 0.62, degree, 427);
  EXPECT_EQ(degree[12], 31);
}

// With alpha <= 2.1 the probability table has n entries, more than 20000
// (with alpha = 0 all of them 1, each meeting the quantum exactly); with
// alpha above it the table stays at 20000 and has fewer degrees than nodes.
TEST(DegreeSequenceProperties, NodeCountAboveTableLength) {
  const int n = 25000;
  for (const double alpha : {2.0, 2.1, 1.2, 2.5, 0.0}) {
    for (const int edge_count : {0, 1, 60000, 2000000}) {
      expect_valid_sequence({n, alpha, edge_count});
      if (HasFatalFailure()) return;
    }
  }
}

// The node multipliers by rank position fall from rank n down to rank 1:
// node_weight[n], the weight of the largest degree, is the smallest.
TEST(DegreeSequenceProperties, NodeWeightsNonIncreasingByPosition) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> node_count(1, 200);
  std::uniform_real_distribution<double> alpha_range(0.5, 3.5);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = node_count(generator);
    std::uniform_int_distribution<int> edges(0, n * (n - 1) / 2);
    const int edge_count = edges(generator);
    auto target_degree = padded_vector<std::int32_t>(n);
    auto rank_weight = padded_vector<double>(n);
    auto node_weight = padded_vector<double>(n);
    rankprox::GENP(n, alpha_range(generator), target_degree, edge_count);
    rankprox::TH(n, rank_weight);
    rankprox::TG(n, target_degree, rank_weight, node_weight);
    for (int i = 2; i <= n; ++i) {
      ASSERT_LE(node_weight[i], node_weight[i - 1]) << "n " << n << ", position " << i;
    }
  }
}

}  // namespace

// The rankprox driver against a plain transcription of the whole call: the
// target, the tables, the literal solver, a plain node scoring, the
// re-weighting loop written out, the copy out.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "plain_weight_tables.h"
#include "rank_driven_entry.h"
#include "reference_solver.h"
#include "reweighting_transcription.h"

namespace {

using reference::Matrix;
using reference::Row;

// The arguments of one rankprox call. No degrees are given here: plain_call derives them from n,
// alpha and edge_count.
struct Problem {
  int n;
  std::vector<double> A, B;
  double alpha, rho, beta;
  int edge_count;
};

// Off-diagonal magnitudes of each row, largest first, k-th weighted by weight[k].
void plain_scores(int n, const Matrix& m, const Row& weight, std::vector<RANK_SCORE>& scores) {
  for (int i = 1; i <= n; i++) {
    std::vector<double> magnitudes;
    for (int j = 1; j <= n; j++) {
      if (j != i) magnitudes.push_back(std::fabs(m[i][j]));
    }
    std::sort(magnitudes.begin(), magnitudes.end(), std::greater<double>());
    double score = 0.0;
    // weight counts from 1 and magnitudes from 0, hence k - 1. Off-diagonal entries 0.2 and -0.5
    // give 0.5 * weight[1] + 0.2 * weight[2]. The sum runs from the largest magnitude down, and a
    // different order could round differently. For n = 1 the loop does not run and the score is 0.
    for (int k = 1; k <= n - 1; k++) score = magnitudes[k - 1] * weight[k] + score;
    scores[i] = RANK_SCORE{score, i};
  }
}

// The expected matrix in row-major order, and whether the run met a tie. The test does not compare
// a tied result.
struct PlainOutcome {
  std::vector<double> result;
  bool tied = false;
};

PlainOutcome plain_call(const Problem& p, std::uint32_t seed) {
  const int n = p.n;
  Matrix target(n + 1, Row(n + 1, 0.0));
  Matrix solution(n + 1, Row(n + 1, 0.0));
  const Row log_increment = plain::log_increments(n);
  const std::vector<std::int32_t> degree = plain::degree_sequence(n, p.alpha, p.edge_count);
  const Row rank_weight = plain::rank_weights(n, 0.25);
  Row node_weight(n + 1, 0.0);
  for (int j = 1; j <= n; j++) {
    const int d = degree[j];
    // The degree sequence is laid onto the nodes back to front: for n = 3, degree[1] sets the
    // weight of node 3 and degree[3] that of node 1. As with given degrees, a degree of 0 takes
    // 1.1 / rank_weight[1].
    node_weight[n + 1 - j] = d != 0 ? 1.0 / rank_weight[d] : 1.1 / rank_weight[1];
  }
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) {
      double s = p.A[(i - 1) * n + (j - 1)] + p.B[(i - 1) * n + (j - 1)];
      if (s < 0.0) s = 0.0;
      target[i][j] = s;
    }
  }

  // One solve with the given node weights. It works on the solution matrix captured by reference,
  // so later steps see what the last call left there; target, rank weights and seed are the same
  // in each call. The row scores are converted from index 1 on, as entry 0 is not a node.
  const auto solve = [&](const std::vector<double>& weight, std::vector<RANK_SCORE>& row_scores) {
    std::vector<reference::Score> scores(n + 1);
    reference::dd(reference::Form::ranked, n, solution, target, rank_weight, weight, p.rho,
                  p.beta, &scores, seed);
    for (int i = 1; i <= n; i++) row_scores[i] = RANK_SCORE{scores[i].score, scores[i].index};
  };
  // Scoring weighs by log_increment, not by the rank_weight used in the solve.
  const auto score = [&](const Matrix& m, std::vector<RANK_SCORE>& scores) {
    plain_scores(n, m, log_increment, scores);
  };
  // The loop drives the solve and score callbacks. Once it returns, solution holds the final
  // matrix, so the copy below must come after it.
  const TranscribedRun run = transcribed_adjust(n, solution, target, node_weight, seed, solve, score);

  PlainOutcome outcome{std::vector<double>(static_cast<std::size_t>(n) * n), run.tied};
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) outcome.result[(i - 1) * n + (j - 1)] = solution[i][j];
  }
  return outcome;
}

Problem random_problem(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::uniform_real_distribution<double> noise(-0.2, 0.2);
  const double alphas[] = {1.5, 2.0, 2.5, 3.0};
  const double rhos[] = {0.5, 1.0, 4.0};
  const double betas[] = {0.01, 0.05, 0.2};
  // The edge count lies between 0 and 2 * n, for n = 3 between 0 and 6. The cast keeps the
  // remainder unsigned, like the value from rng.
  Problem p{n, {}, {}, alphas[rng() % 4], rhos[rng() % 3], betas[rng() % 3],
            static_cast<int>(rng() % static_cast<unsigned>(2 * n + 1))};
  for (int k = 0; k < n * n; ++k) {
    p.A.push_back(value(rng));
    p.B.push_back(noise(rng));
  }
  return p;
}

TEST(RankDrivenReference, DriverEqualsThePlainCallBitForBit) {
  std::mt19937 rng(77);
  // Nine sizes with four trials make 36 problems, of which at least 24 must really be compared.
  int compared = 0;
  for (int n : {1, 2, 3, 4, 6, 9, 14, 20, 30}) {
    for (int trial = 0; trial < 4; ++trial) {
      const Problem p = random_problem(rng, n);
      const auto seed = static_cast<std::uint32_t>(rng());
      const PlainOutcome expected = plain_call(p, seed);
      if (expected.tied) continue;  // equal scores: the ranking's order is not defined
      std::vector<double> result(static_cast<std::size_t>(n) * n, -1.0);
      rankprox::Lovasz(p.A.data(), p.B.data(), n, p.alpha, p.rho, p.beta, p.edge_count,
                       result.data(), seed);
      ASSERT_EQ(std::memcmp(result.data(), expected.result.data(), result.size() * sizeof(double)),
                0)
          << "n=" << n << " trial=" << trial;
      ++compared;
    }
  }
  // Most problems have no ties; the comparison must not be skipped wholesale.
  EXPECT_GE(compared, 24);
}

}  // namespace

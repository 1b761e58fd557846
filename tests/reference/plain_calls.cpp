/*
 * Turns the host's flat arrays into one-based matrices, hands them to the reference solver and
 * flattens the solution back. The calls with given degrees share one path: build the weights,
 * solve once, copy out. The rank-driven call derives its weights from a degree sequence and lets
 * the re-weighting loop drive the solver through two callbacks, which share the solution, the
 * target and a count of tied rows.
 */
#include "plain_calls.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "plain_reweighting.h"
#include "plain_weight_tables.h"
#include "reference_solver.h"

namespace plain {

namespace {

using reference::Matrix;
using reference::Row;

// max(0, A + B), column i of the host arrays becoming row i.
Matrix plain_target(const double* A, const double* B, int n) {
  // Row 0 and column 0 are padding, so that indices run from 1 to n as in the weight tables.
  Matrix target(n + 1, Row(n + 1, 0.0));
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) {
      double s = A[(i - 1) * n + (j - 1)] + B[(i - 1) * n + (j - 1)];
      // A NaN sum fails this comparison and stays NaN, and -0 stays -0; std::max could treat them
      // differently.
      if (s < 0.0) s = 0.0;
      target[i][j] = s;
    }
  }
  return target;
}

// Uses the same index mapping as plain_target: with n = 3, solution[2][3] goes to element 5.
std::vector<double> copy_out(const Matrix& solution, int n) {
  std::vector<double> result(static_cast<std::size_t>(n) * n);
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) result[(i - 1) * n + (j - 1)] = solution[i][j];
  }
  return result;
}

// degrees is not read when flat.
std::vector<double> given_degree_call(bool flat, const double* A, const double* B,
                                      const double* degrees, int n, double rho, double beta,
                                      double exponent, std::uint32_t seed, bool* tied) {
  Row rank_weight(n + 1, 1.0);
  Row node_weight(n + 1, 1.0);
  if (!flat) {
    rank_weight = rank_weights(n, exponent);
    for (int j = 1; j <= n; j++) {
      // Truncates toward zero, so 2.9 gives 2 and 0.5 gives 0. The result indexes rank_weight and
      // must lie in 0..n; 0 takes the other formula because rank_weight[0] is only padding, and
      // dividing by its 0.0 would give infinity.
      const int d = static_cast<int>(degrees[j - 1]);
      node_weight[j] = d != 0 ? 1.0 / rank_weight[d] : 1.1 / rank_weight[1];
    }
  }
  // The qualifier is needed: unqualified lookup would stop at this function's own name in the
  // unnamed namespace.
  return plain::given_degree_call(A, B, n, rank_weight, node_weight, rho, beta, seed, tied);
}

// Off-diagonal magnitudes of each row, largest first, k-th weighted by weight[k].
void node_scores(int n, const Matrix& m, const Row& weight, std::vector<reference::Score>& scores) {
  for (int i = 1; i <= n; i++) {
    std::vector<double> magnitudes;
    for (int j = 1; j <= n; j++) {
      if (j != i) magnitudes.push_back(std::fabs(m[i][j]));
    }
    std::sort(magnitudes.begin(), magnitudes.end(), std::greater<double>());
    double score = 0.0;
    // The order of summation fixes the rounding, so it matters for bitwise comparison. With log
    // increments, magnitudes 3 and 1 score 3 log 2 + (log 3 - log 2), about 2.485. For n = 1 there
    // are no magnitudes and the score is 0.
    for (int k = 1; k <= n - 1; k++) score = magnitudes[k - 1] * weight[k] + score;
    scores[i] = reference::Score{score, i};
  }
}

// The degree of rank j goes to node weight n+1-j.
Row rank_driven_node_weights(int n, double alpha, int edge_count, const Row& rank_weight) {
  const std::vector<std::int32_t> degree = degree_sequence(n, alpha, edge_count);
  Row node_weight(n + 1, 0.0);
  for (int j = 1; j <= n; j++) {
    const int d = degree[j];
    // Degrees 2, 2, 1 put 1 / rank_weight[2] in positions 3 and 2, and 1 / rank_weight[1] in
    // position 1.
    node_weight[n + 1 - j] = d != 0 ? 1.0 / rank_weight[d] : 1.1 / rank_weight[1];
  }
  return node_weight;
}

}  // namespace

std::vector<double> given_degree_call(const double* A, const double* B, int n,
                                      const std::vector<double>& rank_weight,
                                      const std::vector<double>& node_weight, double rho,
                                      double beta, std::uint32_t seed, bool* tied) {
  const Matrix target = plain_target(A, B, n);
  Matrix solution(n + 1, Row(n + 1, 0.0));
  const reference::Outcome outcome =
      reference::dd(reference::Form::given_degree, n, solution, target, rank_weight, node_weight,
                    rho, beta, nullptr, seed);
  if (tied != nullptr) *tied = outcome.tied_rows > 0;
  return copy_out(solution, n);
}

std::vector<double> degprox_call(const double* A, const double* B, const double* degrees, int n,
                                 double rho, double beta, double exponent, std::uint32_t seed,
                                 bool* tied) {
  return given_degree_call(false, A, B, degrees, n, rho, beta, exponent, seed, tied);
}

std::vector<double> flatprox_call(const double* A, const double* B, int n, double rho,
                                  double beta, std::uint32_t seed, bool* tied) {
  // The null degrees and the exponent 0.0 are placeholders; the flat branch reads neither.
  return given_degree_call(true, A, B, nullptr, n, rho, beta, 0.0, seed, tied);
}

RankCall rankprox_call(const double* A, const double* B, int n, double alpha, double rho,
                       double beta, int edge_count, std::uint32_t seed) {
  const Matrix target = plain_target(A, B, n);
  Matrix solution(n + 1, Row(n + 1, 0.0));
  const Row log_increment = log_increments(n);
  const Row rank_weight = rank_weights(n, 0.25);
  const Row node_weight = rank_driven_node_weights(n, alpha, edge_count, rank_weight);

  // Summed over all solves, so a tie in an early pass still counts after later ones.
  int tied_rows = 0;
  const auto solve = [&](const Row& weight, std::vector<reference::Score>& row_scores) {
    tied_rows += reference::dd(reference::Form::rank_driven, n, solution, target, rank_weight,
                               weight, rho, beta, &row_scores, seed)
                     .tied_rows;
  };
  const auto score = [&](const Matrix& m, std::vector<reference::Score>& scores) {
    node_scores(n, m, log_increment, scores);
  };
  const TranscribedRun run =
      reweighting_loop<reference::Score>(n, solution, target, node_weight, seed, solve, score);
  return RankCall{copy_out(solution, n), run.tied || tied_rows > 0};
}

}  // namespace plain

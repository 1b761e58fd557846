/*
 * Runs the shared re-weighting loop with DD as its solve step and CAL_SCORE as its scoring step,
 * keeping RANK_SCORE entries as the scores.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "node_scoring.h"
#include "padded.h"
#include "plain_reweighting.h"
#include "rank_score.h"
#include "symmetric_solver.h"

using namespace degree_prox::detail;

// The plain re-weighting loop over the real DD and CAL_SCORE, for comparison
// with ADJUST.
inline TranscribedRun transcribed_adjust(int n, PADDED_MATRIX& solution,
                                         const PADDED_MATRIX& target,
                                         const std::vector<double>& log_increment,
                                         const std::vector<double>& rank_weight,
                                         const std::vector<double>& node_weight, double rho,
                                         double beta, std::uint32_t seed) {
  return reweighting_loop<RANK_SCORE>(
      n, solution, target, node_weight, seed,
      [&](const std::vector<double>& weight, std::vector<RANK_SCORE>& row_scores) {
        // node_weight reaches DD only through the loop, which passes the weight to use for each
        // solve. DD works on the same solution object that the loop holds, and the loop and each
        // DD call get the same seed.
        DD(n, solution, TargetSource(target), rank_weight, weight, rho, beta, row_scores, seed);
      },
      [&](const PADDED_MATRIX& matrix, std::vector<RANK_SCORE>& scores) {
        CAL_SCORE(n, matrix, log_increment, scores);
      });
}

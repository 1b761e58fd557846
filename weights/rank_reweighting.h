#pragma once

#include <vector>

#include "padded.h"
#include "random_draws.h"
#include "seed.h"
#include "solve_control.h"
#include "target_source.h"

namespace degree_prox::detail {

namespace rankprox {

// The state one iteration of ADJUST leaves behind, vectors indexed 1..n.
struct AdjustIteration {
  std::vector<double> dd_weight;        // the node weights this iteration's solve used
  std::vector<double> assigned_weight;  // handed out by the row ranking: the next solve's
  std::vector<double> solution_weight;  // handed out by the solution ranking
  std::vector<double> gap;              // assigned_weight - solution_weight
  std::vector<double> offset_step;      // after this iteration's adaptation
  std::vector<double> score_offset;
  bool agreed = false;   // every node got the same multiplier from both rankings
  bool settled = false;  // the top ranks agreed (always so for n <= 3)
};

// What a caller can watch of ADJUST: the solves and every iteration.
struct AdjustTrace {
  int dd_calls = 0;       // iterations, each one solve, the reused ones included
  int reused_solves = 0;  // of them, solves on the previous one's node weights and seed,
                          // whose result was reused
  std::vector<AdjustIteration> iterations;
};

// The solve stage of rankprox. node_weight holds one multiplier per rank
// position: the node at rank r gets node_weight[n+1-r]. The nodes are ranked
// by their scores on target (log_increment weights) and solved; then, for at
// least two and at most 50 iterations, the nodes are re-ranked by the row
// scores of the solve plus per-node offsets, the solution's own ranking is
// compared with that one, the offsets are pulled toward agreement with
// randomized adaptive steps, and they are solved again, until two settled
// iterations follow each other. Each solve is DD's rank-driven form, through one
// RankDrivenSolves for the whole loop; a solve on the node weights and seed of
// the one before is not made again, its result is reused and its draws
// skipped. solution holds the last solve's result.
// The generator is seeded at entry and again at each solve, with seed, or
// where seed is empty from the clock, read anew each time. The draws come
// from a copy of the generator where it is exact (from rand() itself with
// source process), and on every exit, by an exception too, the process-wide
// generator is settled where the draws stand, as if each had been rand()'s.
// trace, when given, records the iterations. control's interrupt check is
// polled within every solve, and its report receives the last solve's;
// report, when given, how the loop ended.
void ADJUST(int n, PADDED_MATRIX& solution, const TargetSource& target,
            const PADDED_VECTOR<double>& log_increment, const PADDED_VECTOR<double>& rank_weight,
            const PADDED_VECTOR<double>& node_weight, double rho, double beta, Seed seed = {},
            AdjustTrace* trace = nullptr,
            RandomDraws::Source source = RandomDraws::Source::copy_where_exact,
            const SolveControl& control = {}, RankLoopReport* report = nullptr);

}  // namespace rankprox

}  // namespace degree_prox::detail

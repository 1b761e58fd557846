#pragma once

#include <vector>

#include "padded.h"
#include "random_draws.h"
#include "seed.h"
#include "target_source.h"

namespace rankprox {

// The state one iteration of ADJUST leaves behind, vectors indexed 1..n.
struct AdjustIteration {
  std::vector<double> dd_weight;        // the node weights this iteration's DD solved with
  std::vector<double> assigned_weight;  // handed out by the row ranking: the next DD's
  std::vector<double> solution_weight;  // handed out by the solution ranking
  std::vector<double> gap;              // assigned_weight - solution_weight
  std::vector<double> offset_step;      // after this iteration's adaptation
  std::vector<double> score_offset;
  bool agreed = false;   // every node got the same multiplier from both rankings
  bool settled = false;  // the top ranks agreed (always so for n <= 3)
};

// What a caller can watch of ADJUST: the DD calls made and every iteration.
struct AdjustTrace {
  int dd_calls = 0;       // iterations, each one DD solve
  int reused_solves = 0;  // of them, solves on the previous one's node weights and seed,
                          // whose result was reused
  std::vector<AdjustIteration> iterations;
};

// The solve stage of rankprox. node_weight holds one multiplier per rank
// position: the node at rank r gets node_weight[n+1-r]. The nodes are ranked
// by their scores on target (log_increment weights) and solved with DD; then,
// for at least two and at most 50 iterations, the nodes are re-ranked by the
// row scores DD reports plus per-node offsets, the solution's own ranking is
// compared with that one, the offsets are pulled toward agreement with
// randomized adaptive steps, and DD solves again, until two settled
// iterations follow each other. solution holds the last DD call's result.
// The generator is seeded at entry and every DD call gets the same seed;
// empty means the clock. trace, when given, records the iterations. The
// draws come from a copy of the generator where it is exact, or from rand()
// itself with source process.
void ADJUST(int n, PADDED_MATRIX& solution, const TargetSource& target,
            const PADDED_VECTOR<double>& log_increment, const PADDED_VECTOR<double>& rank_weight,
            const PADDED_VECTOR<double>& node_weight, double rho, double beta, Seed seed = {},
            AdjustTrace* trace = nullptr,
            RandomDraws::Source source = RandomDraws::Source::copy_where_exact);

}  // namespace rankprox

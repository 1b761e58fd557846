#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "padded.h"
#include "random_draws.h"
#include "rank_score.h"
#include "seed.h"
#include "solve_control.h"
#include "solve_plan.h"
#include "target_source.h"

namespace degree_prox::detail {

// One pass: builds the weights of every row, (beta * node_weight[i]) *
// rank_weight[k], and solves rows 1..n in turn against working_target.
void NON_SYMMETRIC_OPT(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
                       const PADDED_VECTOR<double>& rank_weight,
                       const PADDED_VECTOR<double>& node_weight, double rho, double beta);

// The same, recording each row's score in row_scores[i] (rank-driven form).
void NON_SYMMETRIC_OPT(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
                       const PADDED_VECTOR<double>& rank_weight,
                       const PADDED_VECTOR<double>& node_weight, double rho, double beta,
                       std::vector<RANK_SCORE>& row_scores);

// The symmetric solve of the given-degree deliverables: passes against a
// working copy of target, moved pair by pair toward agreement by randomized
// dual steps, until every pair agrees within the tolerance or the pass limit
// is reached; each mirrored pair is then averaged. The solution's diagonal
// is the target's, bit for bit. Reseeds the process-wide generator first
// (from the clock unless seed pins it). target is unchanged. Runs by the
// plan chosen for its size, or by the plan given, which must be valid
// (std::invalid_argument otherwise) and gives the same bits. control's
// interrupt check is polled between passes and within them (Interrupted
// leaves the solve), and its report receives what the solve did.
void DD(int n, PADDED_MATRIX& solution, const TargetSource& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, Seed seed = {}, const SolveControl& control = {});
void DD(const SolvePlan& plan, int n, PADDED_MATRIX& solution, const TargetSource& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, Seed seed = {}, const SolveControl& control = {});

// The rank-driven solves of one rank loop: one target, rank weights, rho
// and beta, and solutions into one matrix, for node weights that change
// from solve to solve. Each solve is DD's rank-driven form (below), drawing from
// random as the caller seeded it; the working buffers are kept from one
// solve to the next, and each solve writes its working target from target
// anew, so target must stay valid and unchanged for the solves' lifetime.
// The solves run by the plan chosen for repeated rank-driven solves, or by the
// plan given.
class RankDrivenSolves {
 public:
  RankDrivenSolves(int n, PADDED_MATRIX& solution, const TargetSource& target,
                   const PADDED_VECTOR<double>& rank_weight,
                   const PADDED_VECTOR<double>& first_node_weight, double rho, double beta);
  RankDrivenSolves(const SolvePlan& plan, int n, PADDED_MATRIX& solution,
                   const TargetSource& target, const PADDED_VECTOR<double>& rank_weight,
                   const PADDED_VECTOR<double>& first_node_weight, double rho, double beta);
  ~RankDrivenSolves();
  RankDrivenSolves(const RankDrivenSolves&) = delete;
  RankDrivenSolves& operator=(const RankDrivenSolves&) = delete;

  // Returns the number of its draws; control as for DD.
  std::int64_t solve(const PADDED_VECTOR<double>& node_weight,
                     std::vector<RANK_SCORE>& row_scores, RandomDraws& random,
                     const SolveControl& control = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The rank-driven form: its own constants, and row_scores[1..n] holds the
// row scores of the last pass, with index i at element i. draws, when given,
// receives the number of the generator's draws after its seeding.
void DD(int n, PADDED_MATRIX& solution, const TargetSource& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, std::vector<RANK_SCORE>& row_scores, Seed seed = {},
        std::int64_t* draws = nullptr, const SolveControl& control = {});
void DD(const SolvePlan& plan, int n, PADDED_MATRIX& solution, const TargetSource& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, std::vector<RANK_SCORE>& row_scores, Seed seed = {},
        std::int64_t* draws = nullptr, const SolveControl& control = {});

}  // namespace degree_prox::detail

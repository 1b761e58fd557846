#include "rank_reweighting.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "node_scoring.h"
#include "random_draws.h"
#include "rank_score.h"
#include "seed.h"
#include "symmetric_solver.h"
#include "target_source.h"

namespace degree_prox::detail {

namespace rankprox {
namespace {

constexpr int iteration_limit = 50;

// The working state of one ADJUST call, every vector indexed 1..n.
struct Reweighting {
  explicit Reweighting(int n)
      : row_scores(static_cast<std::size_t>(n) + 1),
        solution_scores(static_cast<std::size_t>(n) + 1),
        assigned_weight(padded_vector<double>(n)),
        solution_weight(padded_vector<double>(n)),
        score_offset(padded_vector<double>(n, 0.0)),
        offset_step(padded_vector<double>(n, 0.5)),
        last_gap(padded_vector<double>(n, 0.0)) {}

  std::vector<RANK_SCORE> row_scores;
  std::vector<RANK_SCORE> solution_scores;
  PADDED_VECTOR<double> assigned_weight;
  PADDED_VECTOR<double> solution_weight;
  PADDED_VECTOR<double> score_offset;
  PADDED_VECTOR<double> offset_step;
  PADDED_VECTOR<double> last_gap;
};

// The node at rank r of a sorted ranking receives node_weight[n+1-r]: the top
// node gets the smallest multiplier.
void hand_out(int n, const std::vector<RANK_SCORE>& ranking,
              const PADDED_VECTOR<double>& node_weight, PADDED_VECTOR<double>& weight) {
  for (int r = 1; r <= n; ++r) weight[ranking[r].index] = node_weight[n + 1 - r];
}

// Row ranking from DD's row scores (in node order) plus the offsets, then the
// ranking of the solution by its node scores.
void rank_both(int n, const PADDED_MATRIX& solution, const PADDED_VECTOR<double>& log_increment,
               const PADDED_VECTOR<double>& node_weight, Reweighting& s, WorkerTeam* team) {
  for (int i = 1; i <= n; ++i) s.row_scores[i].score = s.row_scores[i].score + s.score_offset[i];
  rank_nodes(n, s.row_scores);
  hand_out(n, s.row_scores, node_weight, s.assigned_weight);
  CAL_SCORE(n, solution, log_increment, s.solution_scores, team);
  rank_nodes(n, s.solution_scores);
  hand_out(n, s.solution_scores, node_weight, s.solution_weight);
}

// A step grows while a node's gap keeps its sign and shrinks when it flips;
// no draw when the gap or the previous one is 0 (always so in the first
// iteration) or NaN.
double adapted_step(double step, double t, RandomDraws& random) {
  if (t > 0) return ((random.percent() * 0.005 + 1.0) * 1.3) * step;
  if (t < 0) return step / (random.percent() * 0.005 + 1.0);
  return step;
}

// Moves every node's offset by its gap, nodes in index order. Returns whether
// every node got the same multiplier from both rankings.
bool update_offsets(int n, Reweighting& s, RandomDraws& random) {
  bool agreed = true;
  for (int i = 1; i <= n; ++i) {
    const double g = s.assigned_weight[i] - s.solution_weight[i];
    s.offset_step[i] = adapted_step(s.offset_step[i], g * s.last_gap[i], random);
    s.score_offset[i] = g * s.offset_step[i] + s.score_offset[i];
    s.last_gap[i] = g;
    if (!(s.assigned_weight[i] == s.solution_weight[i])) agreed = false;
  }
  return agreed;
}

// Agreement over the top ranks 1..half-1: the node at rank r of the row
// ranking must receive the same multiplier from the solution ranking as from
// the row ranking (not necessarily be the same node, since equal degrees give
// equal multipliers); a NaN multiplier disagrees. With half <= 1 there is
// nothing to compare and the iteration is settled.
bool settled(int n, const Reweighting& s) {
  const int half = static_cast<int>(n * 0.5);
  for (int r = 1; r <= half - 1; ++r) {
    const int node = s.row_scores[r].index;
    if (!(s.assigned_weight[node] == s.solution_weight[node])) return false;
  }
  return true;
}

// The last solve: a solve on the same node weights with the same seed
// reads nothing else that differs (target, rank weights, rho and beta are
// the ADJUST call's) and so gives the same solution and row scores. The
// solution is still in place, since the later steps of an iteration only
// read it; the row scores are kept here, because those steps rank them in
// place; and the draws are brought to where DD left them by replaying them
// from the seed.
class LastSolve {
 public:
  void solve(RankDrivenSolves& solves, Seed seed, Reweighting& s, RandomDraws& random,
             AdjustTrace* trace, const SolveControl& control) {
    const std::uint32_t used = seed_value(seed);
    random.seed(used);
    if (repeats(s.assigned_weight, used)) {
      s.row_scores = row_scores_;
      random.skip(draws_);
      if (trace) ++trace->reused_solves;
      return;
    }
    draws_ = solves.solve(s.assigned_weight, s.row_scores, random, control);
    weight_ = s.assigned_weight;
    seed_ = used;
    row_scores_ = s.row_scores;
    known_ = true;
  }

 private:
  // Bit for bit, so that -0 and +0 differ and a NaN weight matches its bits.
  bool repeats(const PADDED_VECTOR<double>& weight, std::uint32_t seed) const {
    return known_ && seed == seed_ && weight.size() == weight_.size() &&
           std::memcmp(weight.data(), weight_.data(), weight.size() * sizeof(double)) == 0;
  }

  bool known_ = false;
  PADDED_VECTOR<double> weight_;
  std::uint32_t seed_ = 0;
  std::vector<RANK_SCORE> row_scores_;
  std::int64_t draws_ = 0;
};

AdjustIteration snapshot(const PADDED_VECTOR<double>& dd_weight, const Reweighting& s,
                         bool agreed, bool is_settled) {
  return AdjustIteration{dd_weight,     s.assigned_weight, s.solution_weight, s.last_gap,
                         s.offset_step, s.score_offset,    agreed,            is_settled};
}

}  // namespace

void ADJUST(int n, PADDED_MATRIX& solution, const TargetSource& target,
            const PADDED_VECTOR<double>& log_increment, const PADDED_VECTOR<double>& rank_weight,
            const PADDED_VECTOR<double>& node_weight, double rho, double beta, Seed seed,
            AdjustTrace* trace, RandomDraws::Source source, const SolveControl& control,
            RankLoopReport* report) {
  // Every draw of the loop comes from random, a copy of the generator where
  // it can be (unless source says rand() itself); the process-wide generator
  // is settled on every exit.
  RandomDraws random(source);
  const SettleOnExit settle(random);
  random.seed(seed_value(seed));
  Reweighting s(n);
  // The nodes are first scored on the target itself, written for that into
  // solution, which the first solve overwrites.
  target.write_to(solution, control.team);
  CAL_SCORE(n, solution, log_increment, s.row_scores, control.team);
  rank_nodes(n, s.row_scores);
  hand_out(n, s.row_scores, node_weight, s.assigned_weight);

  bool previous_settled = false;
  RankDrivenSolves solves(n, solution, target, rank_weight, s.assigned_weight, rho, beta);
  LastSolve last;
  for (int iteration = 1;; ++iteration) {
    PADDED_VECTOR<double> dd_weight;
    if (trace) dd_weight = s.assigned_weight;
    last.solve(solves, seed, s, random, trace, control);
    if (trace) ++trace->dd_calls;
    rank_both(n, solution, log_increment, node_weight, s, control.team);
    const bool agreed = update_offsets(n, s, random);
    const bool is_settled = settled(n, s);
    if (trace) trace->iterations.push_back(snapshot(dd_weight, s, agreed, is_settled));
    // Stop after two settled iterations in a row (full agreement counts for the
    // second), or at the limit.
    const bool done = previous_settled && (agreed || is_settled);
    if (done || iteration == iteration_limit) {
      if (report != nullptr) *report = RankLoopReport{iteration, done};
      return;
    }
    previous_settled = is_settled;
  }
}

}  // namespace rankprox

}  // namespace degree_prox::detail

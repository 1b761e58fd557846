#include "symmetric_solver.h"

#include <cmath>
#include <cstdint>

#include "row_prox.h"
#include "solver_forms.h"

namespace {

// The penalty weights of one row at a time, built when the row is solved:
// (beta * node_weight[i]) * rank_weight[k], the first product formed first.
class RowWeights {
 public:
  RowWeights(int n, const PADDED_VECTOR<double>& rank_weight,
             const PADDED_VECTOR<double>& node_weight, double beta)
      : n_(n), rank_weight_(rank_weight), node_weight_(node_weight), beta_(beta),
        weight_(padded_vector<double>(n)) {}

  const double* of_row(int i) {
    const double scale = beta_ * node_weight_[i];
    for (int k = 1; k <= n_ - 1; ++k) weight_[k] = scale * rank_weight_[k];
    return weight_.data();
  }

 private:
  int n_;
  const PADDED_VECTOR<double>& rank_weight_;
  const PADDED_VECTOR<double>& node_weight_;
  double beta_;
  PADDED_VECTOR<double> weight_;
};

// Each row's off-diagonal columns in the rank order of its last solve, from
// which the next pass sorts the row; column order before the first.
PaddedMatrixOf<std::int32_t> column_orders(int n) {
  PaddedMatrixOf<std::int32_t> order(n);
  for (int i = 1; i <= n; ++i) {
    int p = 0;
    for (int j = 1; j <= n; ++j) {
      if (j != i) order[i][++p] = j;
    }
  }
  return order;
}

// What a pass needs beyond its arguments.
struct PassWorkspace {
  PassWorkspace(int n, const PADDED_VECTOR<double>& rank_weight,
                const PADDED_VECTOR<double>& node_weight, double beta)
      : row_weight(n, rank_weight, node_weight, beta), scratch(n), rank_order(column_orders(n)) {}

  RowWeights row_weight;
  RowScratch scratch;
  PaddedMatrixOf<std::int32_t> rank_order;
};

void run_pass(PassWorkspace& work, int n, PADDED_MATRIX& solution,
              const PADDED_MATRIX& working_target, double rho, RANK_SCORE* row_scores,
              const double* rank_weight) {
  for (int i = 1; i <= n; ++i) {
    ROW_SCORE(work.scratch, n, i, solution[i], working_target[i], work.row_weight.of_row(i), rho,
              1.0, row_scores, rank_weight, work.rank_order[i]);
  }
}

// The state of one solve beyond the pass workspace.
struct DualState {
  explicit DualState(const PADDED_MATRIX& target, int n, double initial_step)
      : working_target(target), step_size(n, initial_step), last_sign(n, 0) {}

  PADDED_MATRIX working_target;
  PADDED_MATRIX step_size;
  PaddedMatrixOf<std::int32_t> last_sign;
};

int sign_of(double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

// One sweep over the pairs (i, j), j >= i, rows then columns ascending (the
// order of the draws): adapts each pair's step and moves its two working
// targets by the same amount in opposite directions, the one of the larger
// solution entry down for a positive rho. Returns whether every pair agreed
// within the tolerance.
template <class Form>
bool sweep(DualState& state, int n, const PADDED_MATRIX& solution, double rho) {
  bool converged = true;
  for (int i = 1; i <= n; ++i) {
    double* step = state.step_size[i];
    std::int32_t* last = state.last_sign[i];
    double* target_row = state.working_target[i];
    for (int j = i; j <= n; ++j) {
      const double x = solution[i][j];
      const double y = solution[j][i];
      const double d = x - y;
      if (std::fabs(d) > (std::fabs(y) + std::fabs(x)) * Form::tolerance) converged = false;
      const double p = d * static_cast<double>(last[j]);
      if (p > 0) {
        step[j] = Form::grown(step[j], draw_percent());
      } else if (p < 0) {
        step[j] = Form::shrunk(step[j], draw_percent());
      }
      last[j] = sign_of(d);
      const double a = ((2.0 * step[j]) / rho) * d;
      target_row[j] = target_row[j] - a;
      state.working_target[j][i] = state.working_target[j][i] + a;
    }
  }
  return converged;
}

void average_pairs(int n, PADDED_MATRIX& solution) {
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      const double v = (solution[i][j] + solution[j][i]) * 0.5;
      solution[j][i] = v;
      solution[i][j] = v;
    }
  }
}

template <class Form>
void solve_symmetric(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& target,
                     const PADDED_VECTOR<double>& rank_weight,
                     const PADDED_VECTOR<double>& node_weight, double rho, double beta,
                     RANK_SCORE* row_scores, Seed seed) {
  seed_generator(seed);
  DualState state(target, n, Form::initial_step);
  PassWorkspace work(n, rank_weight, node_weight, beta);
  run_pass(work, n, solution, state.working_target, rho, row_scores, rank_weight.data());
  if (n < 1) return;
  for (int sweeps = 1;; ++sweeps) {
    const bool converged = sweep<Form>(state, n, solution, rho);
    if (converged || sweeps == Form::pass_limit) break;
    run_pass(work, n, solution, state.working_target, rho, row_scores, rank_weight.data());
  }
  average_pairs(n, solution);
}

}  // namespace

void NON_SYMMETRIC_OPT(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
                       const PADDED_VECTOR<double>& rank_weight,
                       const PADDED_VECTOR<double>& node_weight, double rho, double beta) {
  PassWorkspace work(n, rank_weight, node_weight, beta);
  run_pass(work, n, solution, working_target, rho, nullptr, nullptr);
}

void NON_SYMMETRIC_OPT(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
                       const PADDED_VECTOR<double>& rank_weight,
                       const PADDED_VECTOR<double>& node_weight, double rho, double beta,
                       std::vector<RANK_SCORE>& row_scores) {
  PassWorkspace work(n, rank_weight, node_weight, beta);
  run_pass(work, n, solution, working_target, rho, row_scores.data(), rank_weight.data());
}

void DD(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, Seed seed) {
  solve_symmetric<GivenDegreeForm>(n, solution, target, rank_weight, node_weight, rho, beta,
                                   nullptr, seed);
}

void DD(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, std::vector<RANK_SCORE>& row_scores, Seed seed) {
  solve_symmetric<RankForm>(n, solution, target, rank_weight, node_weight, rho, beta,
                            row_scores.data(), seed);
}

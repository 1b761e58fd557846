#include "symmetric_solver.h"

#include <cmath>
#include <cstdint>

#include "bit_grid.h"
#include "candidate_row.h"
#include "pair_steps.h"
#include "row_pooling.h"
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

  double scale(int i) const { return beta_ * node_weight_[i]; }
  const double* of_row(int i) {
    const double s = scale(i);
    for (int k = 1; k <= n_ - 1; ++k) weight_[k] = s * rank_weight_[k];
    return weight_.data();
  }

 private:
  int n_;
  const PADDED_VECTOR<double>& rank_weight_;
  const PADDED_VECTOR<double>& node_weight_;
  double beta_;
  PADDED_VECTOR<double> weight_;
};

int sign_of(double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

// One symmetric solve. The solution's off-diagonal entries that are not
// known to be nonzero hold +0; the sweep visits only the pairs that are
// nonzero or have left their initial state, since every other pair draws
// nothing, keeps its state and moves its working targets by a zero.
//
// Memory: besides the caller's target and solution, the working target (one
// matrix); a bit per cell for the nonzero entries by row and by column and
// for the pairs' stored state and signs; the steps of the stored pairs; and
// scratch of one row. So a call holds three matrices of doubles and, at most,
// steps for every pair (half a matrix) and five bit grids.
template <class Form>
class SymmetricSolve {
 public:
  SymmetricSolve(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& target,
                 const PADDED_VECTOR<double>& rank_weight,
                 const PADDED_VECTOR<double>& node_weight, double rho, double beta,
                 RANK_SCORE* row_scores)
      : n_(n), rho_(rho), rank_weight_(rank_weight), row_scores_(row_scores),
        solution_(solution), working_target_(target), weights_(n, rank_weight, node_weight, beta),
        scratch_(n), by_row_(n), by_column_(n), pairs_(n, Form::initial_step),
        stale_(static_cast<std::size_t>(n) + 1, 1), guess_(static_cast<std::size_t>(n) + 1, 0),
        candidates_(rank_weights_nondecreasing(n, rank_weight.data())),
        every_pair_(!std::isfinite((2.0 * Form::initial_step) / rho)) {
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) solution_[i][j] = 0.0;
    }
  }

  void run() {
    pass();
    if (n_ < 1) return;
    for (int sweeps = 1;; ++sweeps) {
      const bool converged = sweep();
      if (converged || sweeps == Form::pass_limit) break;
      pass();
    }
    average_pairs();
  }

 private:
  // Rows whose working target has not moved since their last solve keep
  // their result; the diagonal is copied on every pass all the same.
  void pass() {
    for (int i = 1; i <= n_; ++i) {
      if (stale_[i]) {
        stale_[i] = 0;
        solve_row(i);
      }
      solution_[i][i] = working_target_[i][i];
    }
  }

  void solve_row(int i) {
    clear_nonzeros(i);
    const double* y = working_target_[i];
    const RowCharges charges{rank_weight_.data(), weights_.scale(i), 1.0 / rho_};
    const bool from_candidates = candidates_ && row_charges_nondecreasing(charges) &&
                                 solve_from_candidates(scratch_, n_, i, y, charges, guess_[i]);
    if (from_candidates) {
      write_pooled(scratch_, solution_[i]);
      if (row_scores_ != nullptr) {
        row_scores_[i] = RANK_SCORE{pooled_row_score(scratch_, rank_weight_.data()), i};
      }
    } else {
      ROW_SCORE(scratch_, n_, i, solution_[i], y, weights_.of_row(i), rho_, 1.0, row_scores_,
                rank_weight_.data());
    }
    record_nonzeros(i);
  }

  void clear_nonzeros(int i) {
    std::uint64_t* bits = by_row_.row(i);
    for (std::size_t w = 0; w < by_row_.words(); ++w) {
      for_each_bit(bits[w], w, [&](int j) {
        solution_[i][j] = 0.0;
        by_column_.clear(j, i);
      });
      bits[w] = 0;
    }
  }

  // The entries of the pooled blocks of nonzero value; every other entry of
  // the row came out +0.
  void record_nonzeros(int i) {
    const PoolBlock* blocks = scratch_.blocks.data();
    int nonzero = 0;
    for (int m = 1; m <= scratch_.top; ++m) {
      if (blocks[m].value == 0) continue;
      for (int p = blocks[m - 1].end + 1; p <= blocks[m].end; ++p) {
        const int j = scratch_.entries[p].index;
        by_row_.set(i, j);
        by_column_.set(j, i);
      }
      nonzero += blocks[m].end - blocks[m - 1].end;
    }
    guess_[i] = nonzero;
  }

  // Columns j > i of row i's pairs to visit in word w.
  std::uint64_t pairs_in_word(int i, std::size_t w) const {
    std::uint64_t bits = by_row_.row(i)[w] | by_column_.row(i)[w];
    if (every_pair_) {
      bits = ~std::uint64_t{0};
    } else {
      bits |= pairs_.stored(i)[w];
    }
    if (w == BitGrid::word(i)) bits &= ~(BitGrid::mask(i) | (BitGrid::mask(i) - 1));
    if (w == BitGrid::word(n_)) bits &= BitGrid::mask(n_) | (BitGrid::mask(n_) - 1);
    return bits;
  }

  // Pairs (i, j), j >= i, rows then columns ascending (the order of the
  // draws): adapts each pair's step and moves its two working targets by the
  // same amount in opposite directions, the one of the larger solution entry
  // down for a positive rho. Returns whether every pair agreed within the
  // tolerance.
  bool sweep() {
    bool converged = true;
    for (int i = 1; i <= n_; ++i) {
      visit_pair(i, i, PairSteps::State{Form::initial_step, 0}, converged);
      list_pairs(i);
      pairs_.begin_row(i);
      const std::size_t count = columns_.size();
      for (std::size_t q = 0; q < count; ++q) {
        if (q + prefetch_distance < count) prefetch_mirror(i, columns_[q + prefetch_distance]);
        const int j = columns_[q];
        pairs_.write(j, visit_pair(i, j, pairs_.read(j), converged));
      }
      pairs_.end_row();
    }
    return converged;
  }

  // The columns of row i's pairs to visit, ascending.
  void list_pairs(int i) {
    columns_.clear();
    for (std::size_t w = BitGrid::word(i); w <= BitGrid::word(n_); ++w) {
      for_each_bit(pairs_in_word(i, w), w, [&](int j) { columns_.push_back(j); });
    }
  }

  // The mirrored entries of a pair lie in other rows, one cache line each:
  // fetch them a few pairs ahead.
  static constexpr std::size_t prefetch_distance = 8;
  void prefetch_mirror(int i, int j) const {
    __builtin_prefetch(&solution_[j][i]);
    __builtin_prefetch(&working_target_[j][i], 1);
  }

  PairSteps::State visit_pair(int i, int j, PairSteps::State s, bool& converged) {
    const double x = solution_[i][j];
    const double y = solution_[j][i];
    const double d = x - y;
    if (std::fabs(d) > (std::fabs(y) + std::fabs(x)) * Form::tolerance) converged = false;
    const double p = d * static_cast<double>(s.sign);
    if (p > 0) {
      s.step = Form::grown(s.step, draw_percent());
    } else if (p < 0) {
      s.step = Form::shrunk(s.step, draw_percent());
    }
    s.sign = sign_of(d);
    const double a = ((2.0 * s.step) / rho_) * d;
    working_target_[i][j] = working_target_[i][j] - a;
    working_target_[j][i] = working_target_[j][i] + a;
    if (!(a == 0)) {
      stale_[i] = 1;
      stale_[j] = 1;
    }
    return s;
  }

  // Every pair that is not two zeros: v = (x + y) * 0.5 into both entries.
  void average_pairs() {
    for (int i = 1; i <= n_; ++i) {
      average(i, i);
      for (std::size_t w = BitGrid::word(i); w <= BitGrid::word(n_); ++w) {
        std::uint64_t bits = by_row_.row(i)[w] | by_column_.row(i)[w];
        if (w == BitGrid::word(i)) bits &= ~(BitGrid::mask(i) | (BitGrid::mask(i) - 1));
        for_each_bit(bits, w, [&](int j) { average(i, j); });
      }
    }
  }

  void average(int i, int j) {
    const double v = (solution_[i][j] + solution_[j][i]) * 0.5;
    solution_[j][i] = v;
    solution_[i][j] = v;
  }

  int n_;
  double rho_;
  const PADDED_VECTOR<double>& rank_weight_;
  RANK_SCORE* row_scores_;
  PADDED_MATRIX& solution_;
  PADDED_MATRIX working_target_;
  RowWeights weights_;
  RowScratch scratch_;
  BitGrid by_row_;     // solution[i][j] != 0 at bit (i, j)
  BitGrid by_column_;  // solution[i][j] != 0 at bit (j, i)
  PairSteps pairs_;
  std::vector<unsigned char> stale_;  // row's working target moved since its last solve
  std::vector<int> guess_;            // row's nonzero count at its last solve
  std::vector<int> columns_;          // the pairs of the row being swept
  bool candidates_;                   // rows may be solved from their candidates
  bool every_pair_;                   // a zero pair would still move its targets
};

void run_pass(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
              const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
              double rho, double beta, RANK_SCORE* row_scores) {
  RowWeights weights(n, rank_weight, node_weight, beta);
  RowScratch scratch(n);
  for (int i = 1; i <= n; ++i) {
    ROW_SCORE(scratch, n, i, solution[i], working_target[i], weights.of_row(i), rho, 1.0,
              row_scores, rank_weight.data());
  }
}

template <class Form>
void solve_symmetric(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& target,
                     const PADDED_VECTOR<double>& rank_weight,
                     const PADDED_VECTOR<double>& node_weight, double rho, double beta,
                     RANK_SCORE* row_scores, Seed seed) {
  seed_generator(seed);
  SymmetricSolve<Form>(n, solution, target, rank_weight, node_weight, rho, beta, row_scores)
      .run();
}

}  // namespace

void NON_SYMMETRIC_OPT(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
                       const PADDED_VECTOR<double>& rank_weight,
                       const PADDED_VECTOR<double>& node_weight, double rho, double beta) {
  run_pass(n, solution, working_target, rank_weight, node_weight, rho, beta, nullptr);
}

void NON_SYMMETRIC_OPT(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
                       const PADDED_VECTOR<double>& rank_weight,
                       const PADDED_VECTOR<double>& node_weight, double rho, double beta,
                       std::vector<RANK_SCORE>& row_scores) {
  run_pass(n, solution, working_target, rank_weight, node_weight, rho, beta, row_scores.data());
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

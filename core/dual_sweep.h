#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_grid.h"
#include "branch_free.h"
#include "dense_pair_steps.h"
#include "nonzero_pattern.h"
#include "padded.h"
#include "pair_state.h"
#include "random_draws.h"
#include "solve_plan.h"
#include "sparse_pair_steps.h"

namespace degree_prox::detail {

// The sweep of the dual decomposition loop: pairs (i, j), j > i, rows then
// columns ascending (the order of the draws). Each pair's step adapts by a
// randomized factor, and its two working targets move by the same amount in
// opposite directions, the one of the larger solution entry down for a
// positive rho.
//
// A pair of two +0 entries whose last sign is 0 draws nothing, keeps its
// step and moves its targets by a zero, which changes at most the sign of a
// zero target; off the diagonal that sign never shows in a solution. Such
// pairs are skipped, unless (2 * step) / rho is not finite, where the zero
// move would be NaN: from the first such step on (or from the start, for
// the initial step), every pair is visited. The diagonal is not a
// mirrored pair: it is never visited, so the working target's diagonal stays
// the target's (an infinite entry would otherwise turn NaN, since its d is
// NaN, and a -0 would turn +0).
//
// The mirrored entries solution[j][i] and working_target[j][i] of row i's
// pairs lie in other rows, a cache line and often a page each. Where the
// plan says so (for matrices that outgrow the cache), rows are swept in
// windows: the mirrored solution entries of a window's pairs are first read
// row by row, and the moves of the mirrored targets are applied row by row
// after the window; neither is read by another pair of the sweep. Otherwise
// each row's pairs are swept in place.
//
// The pairs' states are kept in the store the plan names: every pair's
// (DensePairSteps, in place only) or those that left their initial state
// (SparsePairSteps). Each sweep is one instance per store, chosen once per
// sweep.
template <class Form>
class DualSweep {
 public:
  DualSweep(int n, double rho, const PADDED_MATRIX& solution, PADDED_MATRIX& working_target,
            const NonzeroPattern& nonzero, const SolvePlan& plan)
      : n_(n), rho_(rho), solution_(solution), working_target_(working_target),
        nonzero_(nonzero), windowed_(plan.windowed_sweep), dense_(plan.dense_pair_steps),
        sparse_pairs_(dense_ ? 0 : n, Form::initial_step),
        dense_pairs_(dense_ ? n : 0, Form::initial_step),
        every_pair_(initially_every_pair(rho)), window_pairs_(plan.window_pairs) {}

  // Back to the state of a new solve: every pair initial.
  void reset() {
    sparse_pairs_.reset();
    dense_pairs_.reset();
    every_pair_ = initially_every_pair(rho_);
  }

  // One sweep, drawing from random. Marks in stale the rows, and in moved
  // the entries (both (i, j) and (j, i)), whose working target moved.
  // Returns whether every pair agreed within the tolerance.
  bool run(std::vector<unsigned char>& stale, BitGrid& moved, RandomDraws& random) {
    random_ = &random;
    bool converged = true;
    if (windowed_) {
      sweep_windowed(sparse_pairs_, converged, stale, moved);
    } else if (dense_) {
      sweep_in_place(dense_pairs_, converged, stale, moved);
    } else {
      sweep_in_place(sparse_pairs_, converged, stale, moved);
    }
    return converged;
  }

 private:
  // A visited pair (i, j), i < j: the mirrored solution entry y =
  // solution[j][i], and the move a to add to working_target[j][i].
  struct Mirror {
    double y;
    double a;
    std::int32_t i;
    std::int32_t j;
  };

  // Reads solution row i at ascending columns from its kept nonzero values
  // (any other off-diagonal entry is +0), or from the row itself when the
  // values are not kept.
  class ValueCursor {
   public:
    ValueCursor(const NonzeroPattern::RowValues* kept, const double* row, int from) : row_(row) {
      if (kept == nullptr) return;
      columns_ = kept->columns.data();
      values_ = kept->values.data();
      count_ = kept->columns.size();
      next_ = static_cast<std::size_t>(
          std::lower_bound(kept->columns.begin(), kept->columns.end(), from) -
          kept->columns.begin());
    }
    double at(int column) {
      if (columns_ == nullptr) return row_[column];
      while (next_ < count_ && columns_[next_] < column) ++next_;
      return next_ < count_ && columns_[next_] == column ? values_[next_] : 0.0;
    }

   private:
    const double* row_;
    const std::int32_t* columns_ = nullptr;
    const double* values_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
  };

  // Bits of the columns j > i, in word w, of row i's pairs to visit.
  template <class Pairs>
  std::uint64_t visited(const Pairs& pairs, int i, std::size_t w) const {
    std::uint64_t bits = ~std::uint64_t{0};
    if (!every_pair_) {
      bits = nonzero_.by_row(i)[w] | nonzero_.by_column(i)[w] | pairs.active(i, w);
    }
    if (w == BitGrid::word(i)) bits &= ~BitGrid::through(i);
    if (w == BitGrid::word(n_)) bits &= BitGrid::through(n_);
    return bits;
  }

  // The same pairs seen from row j: bits of the columns c < j, in word w,
  // whose row visits (c, j), restricted to columns first..end-1.
  std::uint64_t mirrored(const SparsePairSteps& pairs, int j, std::size_t w, int first,
                         int end) const {
    std::uint64_t bits = ~std::uint64_t{0};
    if (!every_pair_) {
      bits = nonzero_.by_column(j)[w] | nonzero_.by_row(j)[w] | pairs.active_by_column(j, w);
    }
    const int below = std::min(end, j);  // columns first..below-1
    if (w == BitGrid::word(first)) bits &= ~BitGrid::before(first);
    if (w == BitGrid::word(below)) bits &= BitGrid::before(below);
    return bits;
  }

  void sweep_windowed(SparsePairSteps& pairs, bool& converged, std::vector<unsigned char>& stale,
                      BitGrid& moved) {
    for (int first = 1; first <= n_;) {
      const int end = window_end(pairs, first);
      gather_mirrors(pairs, first, end);
      for (int i = first; i < end; ++i) sweep_row_windowed(pairs, i, first, converged, stale, moved);
      apply_mirror_moves();
      first = end;
    }
  }

  // Rows first..end-1 hold at least one row and, unless one row alone has
  // more, at most window_pairs_ pairs.
  int window_end(const SparsePairSteps& pairs, int first) const {
    std::size_t window = 0;
    int end = first;
    while (end <= n_) {
      std::size_t row_pairs = 0;
      for (std::size_t w = BitGrid::word(end); w <= BitGrid::word(n_); ++w) {
        const std::uint64_t bits = visited(pairs, end, w);
        if (bits != 0) row_pairs += static_cast<std::size_t>(std::popcount(bits));
      }
      if (end > first && window + row_pairs > window_pairs_) break;
      window += row_pairs;
      ++end;
    }
    return end;
  }

  // Reads the mirrored solution entries of the window's pairs row by row,
  // and lists each window row's pairs in ascending columns.
  void gather_mirrors(const SparsePairSteps& pairs, int first, int end) {
    mirrors_.clear();
    row_start_.assign(static_cast<std::size_t>(end - first) + 1, 0);
    for (int j = first + 1; j <= n_; ++j) {
      const int below = std::min(end, j);
      ValueCursor y(nonzero_.values(j), solution_[j], first);
      for (std::size_t w = BitGrid::word(first); w <= BitGrid::word(below); ++w) {
        for_each_bit(mirrored(pairs, j, w, first, end), w, [&](int c) {
          mirrors_.push_back(Mirror{y.at(c), 0.0, c, j});
          ++row_start_[static_cast<std::size_t>(c - first) + 1];
        });
      }
    }
    for (std::size_t r = 1; r < row_start_.size(); ++r) row_start_[r] += row_start_[r - 1];
    in_rows_.resize(mirrors_.size());
    next_.assign(row_start_.begin(), row_start_.end() - 1);
    for (std::size_t q = 0; q < mirrors_.size(); ++q) {
      in_rows_[next_[static_cast<std::size_t>(mirrors_[q].i - first)]++] = q;
    }
  }

  void sweep_row_windowed(SparsePairSteps& pairs, int i, int first, bool& converged,
                          std::vector<unsigned char>& stale, BitGrid& moved) {
    SparsePairSteps::Row row = pairs.open_row(i);
    ValueCursor x(nonzero_.values(i), solution_[i], i + 1);
    const std::size_t column_i = BitGrid::word(i);
    const std::uint64_t bit_i = BitGrid::mask(i);
    bool row_moved = false;
    const auto r = static_cast<std::size_t>(i - first);
    const std::size_t end = row_start_[r + 1];
    for (std::size_t q = row_start_[r]; q < end; ++q) {
      // The working target's row was last read a pass ago: ask for the
      // entries a few pairs ahead.
      if (q + prefetch_ahead < end) {
        __builtin_prefetch(working_target_[i] + mirrors_[in_rows_[q + prefetch_ahead]].j, 1);
      }
      Mirror& m = mirrors_[in_rows_[q]];
      const PairState s = visit(i, m.j, x.at(m.j), m.y, row.read(m.j), converged);
      m.a = last_move_;
      row.write(m.j, s);
      if (!(m.a == 0)) {
        row_moved = true;
        mark_moved(i, m.j, column_i, bit_i, stale, moved);
      }
    }
    if (row_moved) stale[static_cast<std::size_t>(i)] = 1;
    row.close();
  }

  // Every row's pairs read and moved where they lie, for orders whose
  // matrices stay in the cache; the solution rows are read themselves.
  template <class Pairs>
  void sweep_in_place(Pairs& pairs, bool& converged, std::vector<unsigned char>& stale,
                      BitGrid& moved) {
    for (int i = 1; i <= n_; ++i) {
      typename Pairs::Row row = pairs.open_row(i);
      sweep_row_in_place(pairs, row, i, converged, stale, moved);
      row.close();
    }
  }

  template <class Pairs>
  void sweep_row_in_place(const Pairs& pairs, typename Pairs::Row& row, int i, bool& converged,
                          std::vector<unsigned char>& stale, BitGrid& moved) {
    const double* x = solution_[i];
    const std::size_t column_i = BitGrid::word(i);
    const std::uint64_t bit_i = BitGrid::mask(i);
    bool row_moved = false;
    for (std::size_t w = BitGrid::word(i); w <= BitGrid::word(n_); ++w) {
      for_each_bit(visited(pairs, i, w), w, [&](int j) {
        const PairState s = visit(i, j, x[j], solution_[j][i], row.read(j), converged);
        row.write(j, s);
        const double a = last_move_;
        working_target_[j][i] = working_target_[j][i] + a;
        if (!(a == 0)) {
          row_moved = true;
          mark_moved(i, j, column_i, bit_i, stale, moved);
        }
      });
    }
    if (row_moved) stale[static_cast<std::size_t>(i)] = 1;
  }

  // The targets of pair (i, j) moved: row j must be solved again, and both
  // entries are marked for the rows' next gathers. column_i and bit_i locate
  // column i in a bit row.
  static void mark_moved(int i, int j, std::size_t column_i, std::uint64_t bit_i,
                         std::vector<unsigned char>& stale, BitGrid& moved) {
    stale[static_cast<std::size_t>(j)] = 1;
    moved.row(i)[BitGrid::word(j)] |= BitGrid::mask(j);
    moved.row(j)[column_i] |= bit_i;
  }

  // The pair (i, j) with solution entries x = solution[i][j] and y =
  // solution[j][i]: its convergence test, step adaptation and sign; moves
  // working_target[i][j] down by a, leaving a in last_move_.
  PairState visit(int i, int j, double x, double y, PairState s, bool& converged) {
    const double d = x - y;
    // Without a branch: whether a pair agrees is hard to predict.
    converged &= !(std::fabs(d) > (std::fabs(y) + std::fabs(x)) * Form::tolerance);
    const double p = d * static_cast<double>(s.sign);
    // Whether a pair draws is hard to predict: both steps are formed, and
    // the one that applies is chosen without a branch where the draws allow.
    const bool grows = p > 0;
    const bool shrinks = p < 0;
    const double m = random_->percent_if(grows || shrinks);
    const double grown = Form::grown(s.step, m);
    const double shrunk = Form::shrunk(s.step, m);
    s.step = choose(grows, grown, choose(shrinks, shrunk, s.step));
    s.sign = d > 0 ? 1 : (d < 0 ? -1 : 0);
    const double factor = (2.0 * s.step) / rho_;
    if (!std::isfinite(factor)) every_pair_ = true;
    const double a = factor * d;
    working_target_[i][j] = working_target_[i][j] - a;
    last_move_ = a;
    return s;
  }

  // working_target[j][i] + a for the window's pairs, row j by row j.
  void apply_mirror_moves() {
    for (const Mirror& m : mirrors_) {
      working_target_[m.j][m.i] = working_target_[m.j][m.i] + m.a;
    }
  }

  static constexpr std::size_t prefetch_ahead = 6;

  static bool initially_every_pair(double rho) {
    return !std::isfinite((2.0 * Form::initial_step) / rho);
  }

  int n_;
  double rho_;
  const PADDED_MATRIX& solution_;
  PADDED_MATRIX& working_target_;
  const NonzeroPattern& nonzero_;
  bool windowed_;
  bool dense_;
  SparsePairSteps sparse_pairs_;  // unless dense_: the states that are not initial
  DensePairSteps dense_pairs_;    // where dense_: every pair's state
  bool every_pair_;
  std::size_t window_pairs_;
  std::vector<Mirror> mirrors_;        // the window's pairs, by mirrored row j
  std::vector<std::size_t> row_start_;  // row first + r: in_rows_[start[r]..start[r+1])
  std::vector<std::size_t> in_rows_;    // into mirrors_, by row i, then column j
  std::vector<std::size_t> next_;
  double last_move_ = 0.0;
  RandomDraws* random_ = nullptr;  // of the sweep running
};

}  // namespace degree_prox::detail

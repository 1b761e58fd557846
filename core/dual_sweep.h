#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bit_grid.h"
#include "branch_free.h"
#include "dense_pair_steps.h"
#include "nonzero_pattern.h"
#include "padded.h"
#include "pair_state.h"
#include "random_draws.h"
#include "shared_sweep.h"
#include "solve_plan.h"
#include "sparse_pair_steps.h"
#include "sweep_lane.h"
#include "worker_team.h"

namespace degree_prox::detail {

// The sweep of the dual decomposition loop: pairs (i, j), j > i, rows then
// columns ascending (the order of the draws). Each pair's step adapts by a
// randomized factor, and its two working targets move by the same amount in
// opposite directions, the one of the larger solution entry down for a
// positive rho. A pair whose move is not finite (an infinite entry, whose
// difference the convergence test lets pass, or a move that overflows)
// keeps its targets: moving them would turn them NaN or infinite and spread
// infinities of both signs, whose average is NaN.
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
//
// A team's threads share a sweep by rounds of blocks of rows
// (SharedSweep, shared_sweep.h), each block swept here as the shared
// Sweeping says. Sweeps too small to pay for the hand-offs run on the
// calling thread alone.
template <class Form>
class DualSweep {
 public:
  DualSweep(int n, double rho, const PADDED_MATRIX& solution, PADDED_MATRIX& working_target,
            const NonzeroPattern& nonzero, const SolvePlan& plan)
      : n_(n), rho_(rho), solution_(solution), working_target_(working_target),
        nonzero_(nonzero), windowed_(plan.windowed_sweep), dense_(plan.dense_pair_steps),
        sparse_pairs_(dense_ ? 0 : n, Form::initial_step),
        dense_pairs_(dense_ ? n : 0, Form::initial_step),
        every_pair_(initially_every_pair(rho)), window_pairs_(plan.window_pairs),
        prefetch_ahead_(plan.prefetch_ahead), shared_(*this, lists_, plan) {}

  // Back to the state of a new solve: every pair initial.
  void reset() {
    sparse_pairs_.reset();
    dense_pairs_.reset();
    every_pair_ = initially_every_pair(rho_);
  }

  // One sweep, drawing from random, by team's threads where it has more
  // than one, shares its jobs now (share_now) and the sweep is large enough
  // to share; otherwise by the calling thread alone. Marks in stale the
  // rows, and in moved the entries (both (i, j) and (j, i)), whose working
  // target moved. Returns whether every pair agreed within the tolerance.
  bool run(std::vector<unsigned char>& stale, BitGrid& moved, RandomDraws& random,
           WorkerTeam* team = nullptr) {
    if (dense_) return run_on(dense_pairs_, stale, moved, random, team);
    return run_on(sparse_pairs_, stale, moved, random, team);
  }

 private:
  friend class SharedSweep<DualSweep>;

  template <class Pairs>
  bool run_on(Pairs& pairs, std::vector<unsigned char>& stale, BitGrid& moved,
              RandomDraws& random, WorkerTeam* team) {
    if (share_now(team) && shared_.plan_rounds(pairs, *team)) {
      const auto found = shared_.sweep(pairs, stale, moved, random, *team);
      every_pair_ = every_pair_ || found.infinite_factor;
      return found.converged;
    }
    return sweep_alone(stale, moved, random);
  }

  bool sweep_alone(std::vector<unsigned char>& stale, BitGrid& moved, RandomDraws& random) {
    Lane& lane = lane_;
    lane.start(&every_pair_);
    lane.rewritten = &rewritten_.steps;
    lane.draws.use(random);
    if (windowed_) {
      sweep_windowed(sparse_pairs_, lane, stale, moved);
    } else if (dense_) {
      sweep_in_place<Sweeping::alone>(dense_pairs_, lane, 1, n_ + 1, stale, moved);
    } else {
      sweep_in_place<Sweeping::alone>(sparse_pairs_, lane, 1, n_ + 1, stale, moved);
    }
    return lane.converged;
  }

  // What the shared sweep asks of its blocks' sweep.
  int n() const { return n_; }
  bool windowed() const { return windowed_; }

  // One block of a shared round, its pairs listed (in place) or gathered
  // (windowed) in the lane's part of the round's lists.
  template <class Pairs>
  void sweep_block(Pairs& pairs, Lane& lane, std::vector<unsigned char>& stale, BitGrid& moved) {
    if (windowed_) {
      sweep_window<Sweeping::shared>(sparse_pairs_, lane, stale, moved);
    } else {
      sweep_in_place<Sweeping::shared>(pairs, lane, lane.first, lane.end, stale, moved);
    }
  }

  // The half of a visited pair's move and marks that a shared block leaves
  // to the thread that owns the mirrored row j: working_target[j][i] + a,
  // row j to solve again and entry (j, i) moved where a is not 0, and the
  // pair's bit by column where its activity changed (the dense store keeps
  // no bits by column).
  void apply_mirrored(const Mirror& m, std::vector<unsigned char>& stale, BitGrid& moved) {
    const double a = m.move();
    working_target_[m.j][m.i] = working_target_[m.j][m.i] + a;
    if (!(a == 0)) {
      stale[static_cast<std::size_t>(m.j)] = 1;
      moved.row(m.j)[BitGrid::word(m.i)] |= BitGrid::mask(m.i);
    }
    if (m.flipped && !dense_) sparse_pairs_.mark_by_column(m.i, m.j);
  }

  void prefetch_mirrored(const Mirror& m) const {
    __builtin_prefetch(working_target_[m.j] + m.i, 1);
  }

  // How a row's cursor keeps the sparse store's bits by column: itself
  // alone; on a team, the threads that own the mirrored rows, after the
  // round (apply_mirrored).
  template <Sweeping mode>
  static SparsePairSteps::ByColumn by_column() {
    return mode == Sweeping::alone ? SparsePairSteps::ByColumn::set
                                   : SparsePairSteps::ByColumn::deferred;
  }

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
    return within_row(bits, i, w);
  }

  // Of bits of word w, those of the columns i+1..n.
  std::uint64_t within_row(std::uint64_t bits, int i, std::size_t w) const {
    if (w == BitGrid::word(i)) bits &= ~BitGrid::through(i);
    if (w == BitGrid::word(n_)) bits &= BitGrid::through(n_);
    return bits;
  }

  template <class Pairs>
  std::size_t row_pairs(const Pairs& pairs, int i) const {
    std::size_t count = 0;
    for (std::size_t w = BitGrid::word(i); w <= BitGrid::word(n_); ++w) {
      const std::uint64_t bits = visited(pairs, i, w);
      if (bits != 0) count += static_cast<std::size_t>(std::popcount(bits));
    }
    return count;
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

  // The sweep alone in windows of rows, each gathered, swept, and its
  // mirrored moves applied before the next.
  void sweep_windowed(SparsePairSteps& pairs, Lane& lane, std::vector<unsigned char>& stale,
                      BitGrid& moved) {
    for (int first = 1; first <= n_;) {
      lane.first = first;
      lane.end = window_end(pairs, first);
      gather_mirrors(lane);
      sweep_window<Sweeping::alone>(pairs, lane, stale, moved);
      apply_mirror_moves(lane);
      first = lane.end;
    }
  }

  // Rows first..end-1 hold at least one row and, unless one row alone has
  // more, at most window_pairs_ pairs.
  int window_end(const SparsePairSteps& pairs, int first) const {
    std::size_t window = 0;
    int end = first;
    while (end <= n_) {
      const std::size_t pairs_of_row = row_pairs(pairs, end);
      if (end > first && window + pairs_of_row > window_pairs_) break;
      window += pairs_of_row;
      ++end;
    }
    return end;
  }

  // The rows of a window or block whose mirrors are gathered.
  template <Sweeping mode>
  void sweep_window(SparsePairSteps& pairs, Lane& lane, std::vector<unsigned char>& stale,
                    BitGrid& moved) {
    for (int i = lane.first; i < lane.end; ++i) {
      sweep_row_windowed<mode>(pairs, lane, i, stale, moved);
    }
  }

  // Reads the mirrored solution entries of the window's pairs row by row,
  // and lists each window row's pairs in ascending columns.
  void gather_mirrors(Lane& lane) {
    lists_.pairs.clear();
    for (int j = lane.first + 1; j <= n_; ++j) {
      for_each_mirrored(j, lane.first, lane.end, [&](double y, int c) {
        lists_.pairs.push_back(Mirror::gathered(y, c, j));
      });
    }
    lists_.in_rows.resize(lists_.pairs.size());
    lane.by_mirrored_row = lists_.pairs;
    lane.by_row = {};
    lane.in_rows = lists_.in_rows;
    lane.index_by_row();
  }

  // Calls take(y, c) for the pairs (c, j) visited from rows c =
  // first..end-1, c < j, in ascending c, with y = solution[j][c]. Windowed
  // sweeps only: the sparse store's bits by column.
  template <class Take>
  void for_each_mirrored(int j, int first, int end, Take take) const {
    const std::size_t last_word = BitGrid::word(std::min(end, j));
    // Most rows j of a sparse result hold no pair of the window: found
    // from the bits alone, before the row's values are looked up.
    std::uint64_t any = 0;
    for (std::size_t w = BitGrid::word(first); w <= last_word; ++w) {
      any |= mirrored(sparse_pairs_, j, w, first, end);
    }
    if (any == 0) return;
    ValueCursor y(nonzero_.values(j), solution_[j], first);
    for (std::size_t w = BitGrid::word(first); w <= last_word; ++w) {
      for_each_bit(mirrored(sparse_pairs_, j, w, first, end), w,
                   [&](int c) { take(y.at(c), c); });
    }
  }

  template <Sweeping mode>
  void sweep_row_windowed(SparsePairSteps& pairs, Lane& lane, int i,
                          std::vector<unsigned char>& stale, BitGrid& moved) {
    SparsePairSteps::Row row = pairs.open_row(i, *lane.rewritten, by_column<mode>());
    ValueCursor x(nonzero_.values(i), solution_[i], i + 1);
    bool row_moved = false;
    const auto r = static_cast<std::size_t>(i - lane.first);
    const std::size_t end = lane.row_start[r + 1];
    const std::size_t ahead = prefetch_ahead_;
    for (std::size_t q = lane.row_start[r]; q < end; ++q) {
      // The working target's row was last read a pass ago: ask for the
      // entries a few pairs ahead.
      if (q + ahead < end) {
        __builtin_prefetch(working_target_[i] + lane.by_mirrored_row[lane.in_rows[q + ahead]].j,
                           1);
      }
      Mirror& m = lane.by_mirrored_row[lane.in_rows[q]];
      const PairState before = row.read(m.j);
      const PairState s = visit(lane, i, m.j, x.at(m.j), m.entry(), before);
      m.record_move(lane.last_move);
      row.write(m.j, s);
      // Where the bits by column are left to their rows' owners: the pairs
      // whose activity changed.
      if constexpr (mode == Sweeping::shared) {
        if ((before.sign != 0) != (s.sign != 0)) m.flipped = 1;
      }
      if (!(m.move() == 0)) {
        row_moved = true;
        mark_moved<mode>(i, m.j, stale, moved);
      }
    }
    if (row_moved) stale[static_cast<std::size_t>(i)] = 1;
    row.close();
  }

  // Rows first..end-1's pairs read and moved where they lie, for orders
  // whose matrices stay in the cache; the solution rows are read
  // themselves.
  template <Sweeping mode, class Pairs>
  void sweep_in_place(Pairs& pairs, Lane& lane, int first, int end,
                      std::vector<unsigned char>& stale, BitGrid& moved) {
    for (int i = first; i < end; ++i) {
      typename Pairs::Row row = pairs.open_row(i, *lane.rewritten, by_column<mode>());
      sweep_row_in_place<mode>(pairs, row, lane, i, stale, moved);
      row.close();
    }
  }

  // Alone, each pair's mirrored target moves at once; shared, the pair is
  // listed in lane.by_row for the mirrored row's owner. Flattened: left to
  // itself, GCC calls the generator's draw and the cursor's steps out of
  // line, once per visited pair.
  template <Sweeping mode, class Pairs>
  [[gnu::flatten]] void sweep_row_in_place(const Pairs& pairs, typename Pairs::Row& row,
                                           Lane& lane, int i, std::vector<unsigned char>& stale,
                                           BitGrid& moved) {
    const double* x = solution_[i];
    bool row_moved = false;
    for (std::size_t w = BitGrid::word(i); w <= BitGrid::word(n_); ++w) {
      for_each_bit(visited(pairs, i, w), w, [&](int j) {
        const PairState before = row.read(j);
        const PairState s = visit(lane, i, j, x[j], solution_[j][i], before);
        row.write(j, s);
        const double a = lane.last_move;
        if constexpr (mode == Sweeping::alone) {
          working_target_[j][i] = working_target_[j][i] + a;
        } else {
          if (lane.listed == lane.by_row.size()) throw_miscounted_pairs();
          lane.by_row[lane.listed++] = Mirror::moved(a, i, j, (before.sign != 0) != (s.sign != 0));
        }
        if (!(a == 0)) {
          row_moved = true;
          mark_moved<mode>(i, j, stale, moved);
        }
      });
    }
    if (row_moved) stale[static_cast<std::size_t>(i)] = 1;
  }

  // The targets of pair (i, j) moved: row j must be solved again, and both
  // entries are marked for the rows' next gathers (row j's, shared, by the
  // thread that owns row j: see apply_mirrored).
  template <Sweeping mode>
  [[gnu::always_inline]] static void mark_moved(int i, int j, std::vector<unsigned char>& stale,
                                                BitGrid& moved) {
    moved.row(i)[BitGrid::word(j)] |= BitGrid::mask(j);
    if constexpr (mode == Sweeping::alone) {
      stale[static_cast<std::size_t>(j)] = 1;
      moved.row(j)[BitGrid::word(i)] |= BitGrid::mask(i);
    }
  }

  // The pair (i, j) with solution entries x = solution[i][j] and y =
  // solution[j][i]: its convergence test, step adaptation and sign; moves
  // working_target[i][j] down by a, leaving a in lane.last_move.
  [[gnu::always_inline]] PairState visit(Lane& lane, int i, int j, double x, double y,
                                         PairState s) {
    const double d = x - y;
    // Without a branch: whether a pair agrees is hard to predict.
    lane.converged &= !(std::fabs(d) > (std::fabs(y) + std::fabs(x)) * Form::tolerance);
    const double p = d * static_cast<double>(s.sign);
    // Whether a pair draws is hard to predict: both steps are formed, and
    // the one that applies is chosen without a branch where the draws allow.
    const bool grows = p > 0;
    const bool shrinks = p < 0;
    const double m = lane.draws.percent_if(grows || shrinks);
    const double grown = Form::grown(s.step, m);
    const double shrunk = Form::shrunk(s.step, m);
    s.step = choose(grows, grown, choose(shrinks, shrunk, s.step));
    s.sign = d > 0 ? 1 : (d < 0 ? -1 : 0);
    const double factor = (2.0 * s.step) / rho_;
    if (!std::isfinite(factor)) *lane.every_pair = true;
    // A move that is not finite (an infinite entry, an overflow) would turn
    // the pair's targets infinite or NaN: the pair keeps its targets.
    const double move = factor * d;
    const double a = std::isfinite(move) ? move : 0.0;
    working_target_[i][j] = working_target_[i][j] - a;
    lane.last_move = a;
    return s;
  }

  // Whether the pair of entries x and y, whose last sign is sign, draws.
  static bool draws_for(double x, double y, int sign) {
    const double p = (x - y) * static_cast<double>(sign);
    return p > 0 || p < 0;
  }

  // working_target[j][i] + a for the window's pairs, row j by row j.
  void apply_mirror_moves(const Lane& lane) {
    for (const Mirror& m : lane.by_mirrored_row) {
      working_target_[m.j][m.i] = working_target_[m.j][m.i] + m.move();
    }
  }

  // The draws that the lane's block will make, as visit() makes them: one
  // per visited pair whose difference is a nonzero number and whose last
  // sign is not 0. Only pairs of nonzero sign can draw, and those are
  // always visited.
  template <class Pairs>
  std::size_t count_draws(const Pairs& pairs, const Lane& lane) const {
    std::size_t count = 0;
    for (int i = lane.first; i < lane.end; ++i) {
      if (windowed_) {
        ValueCursor x(nonzero_.values(i), solution_[i], i + 1);
        const auto r = static_cast<std::size_t>(i - lane.first);
        for (std::size_t q = lane.row_start[r]; q < lane.row_start[r + 1]; ++q) {
          const Mirror& m = lane.by_mirrored_row[lane.in_rows[q]];
          const int sign = sign_of(pairs, i, m.j);
          if (sign != 0 && draws_for(x.at(m.j), m.entry(), sign)) ++count;
        }
      } else {
        const double* x = solution_[i];
        for (std::size_t w = BitGrid::word(i); w <= BitGrid::word(n_); ++w) {
          for_each_bit(within_row(pairs.active(i, w), i, w), w, [&](int j) {
            if (draws_for(x[j], solution_[j][i], sign_of(pairs, i, j))) ++count;
          });
        }
      }
    }
    return count;
  }

  // The last sign of pair (i, j), i < j.
  template <class Pairs>
  static int sign_of(const Pairs& pairs, int i, int j) {
    if ((pairs.active(i, BitGrid::word(j)) & BitGrid::mask(j)) == 0) return 0;
    return pairs.negative(i, j) ? -1 : 1;
  }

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
  std::size_t prefetch_ahead_;
  Lane lane_;             // the sweep alone's
  Rewritten rewritten_;   // the calling thread's, alone
  MirrorLists lists_;     // a window's pairs alone, a round's shared
  SharedSweep<DualSweep> shared_;
};

}  // namespace degree_prox::detail
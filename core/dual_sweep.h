#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bit_grid.h"
#include "branch_free.h"
#include "dense_pair_steps.h"
#include "draws_ahead.h"
#include "nonzero_pattern.h"
#include "padded.h"
#include "pair_state.h"
#include "random_draws.h"
#include "solve_plan.h"
#include "sparse_pair_steps.h"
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
// A team's threads share a sweep by blocks of rows with about equal numbers
// of pairs, a round of blocks at a time, a few blocks per thread. Only the
// draws are sequential, and whether a pair draws depends only on the last
// pass's solution and the pair's last sign: so each block first counts its
// draws, the calling thread draws the round's numbers in sweep order (from
// the copy of the generator, most of them while the blocks count:
// DrawsAhead), and
// each block is swept with its share of them, mostly by the thread that
// counted it (share_by_home). A block's rows write their own pairs' states
// and working targets; the moves and marks that fall in other rows are
// listed, and made after the round by the threads that own those rows
// (mark_mirrors). A pair's non-finite step factor makes every pair visited
// from the next sweep on, where the sequential sweep starts at the next
// pair: the pairs in between hold two +0 entries and a finite factor, and
// are moved by zeros either way. Sweeps too small to pay for the hand-offs
// run on the calling thread alone.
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
        shared_round_pairs_(plan.shared_round_pairs), blocks_per_thread_(plan.blocks_per_thread),
        round_cells_per_pair_(plan.round_cells_per_pair),
        round_block_pairs_(plan.round_block_pairs), prefetch_ahead_(plan.prefetch_ahead),
        lanes_(1), rewritten_(1), draws_ahead_(plan) {}

  // Back to the state of a new solve: every pair initial.
  void reset() {
    sparse_pairs_.reset();
    dense_pairs_.reset();
    every_pair_ = initially_every_pair(rho_);
  }

  // One sweep, drawing from random, by team's threads where it has more
  // than one and shares its jobs now (share_now). Marks in stale the rows, and in moved the entries (both
  // (i, j) and (j, i)), whose working target moved. Returns whether every
  // pair agreed within the tolerance.
  bool run(std::vector<unsigned char>& stale, BitGrid& moved, RandomDraws& random,
           WorkerTeam* team = nullptr) {
    if (share_now(team)) {
      const std::optional<bool> shared =
          dense_ ? sweep_shared(dense_pairs_, stale, moved, random, *team)
                 : sweep_shared(sparse_pairs_, stale, moved, random, *team);
      if (shared) return *shared;
    }
    Lane& lane = lanes_[0];
    lane.start(&every_pair_);
    lane.rewritten = &rewritten_[0].steps;
    lane.draws.use(random);
    if (windowed_) {
      sweep_windowed(sparse_pairs_, lane, stale, moved);
    } else if (dense_) {
      sweep_in_place(dense_pairs_, lane, 1, n_ + 1, stale, moved);
    } else {
      sweep_in_place(sparse_pairs_, lane, 1, n_ + 1, stale, moved);
    }
    return lane.converged;
  }

 private:
  // Whether the calling thread sweeps alone; a team's threads leave the
  // moves and marks in other blocks' rows to the threads that own those
  // rows (mark_mirrors).
  bool alone() const { return !shared_; }

  SparsePairSteps::ByColumn by_column() const {
    return alone() ? SparsePairSteps::ByColumn::set : SparsePairSteps::ByColumn::deferred;
  }

  // A visited pair (i, j), i < j: the mirrored solution entry y =
  // solution[j][i] until the pair is visited, then the move a to add to
  // working_target[j][i]; in a shared sweep, whether the pair's activity
  // changed, so that its bit by column is set after the round. 16 bytes: a
  // round's lists hold many.
  struct Mirror {
    double y_then_a;
    std::int32_t i;
    std::uint32_t j : 31;
    std::uint32_t flipped : 1;
  };
  static_assert(sizeof(Mirror) == 16);

  static Mirror mirror(double y_then_a, int i, int j, bool flipped = false) {
    return Mirror{y_then_a, i, static_cast<std::uint32_t>(j), flipped ? 1U : 0U};
  }

  // Where a sweep's draws come from: the generator itself, or numbers
  // drawn from it beforehand, in sweep order, each as percent() gives it.
  class Draws {
   public:
    void use(RandomDraws& random) { random_ = &random; }
    void use(const std::uint8_t* drawn) {
      random_ = nullptr;
      next_ = drawn;
    }
    // As RandomDraws::percent_if; a number drawn beforehand is read either
    // way (the numbers end with a spare one).
    double percent_if(bool draw) {
      if (random_ != nullptr) return random_->percent_if(draw);
      const double m = static_cast<double>(*next_);
      next_ += draw ? 1 : 0;
      return m;
    }
    const std::uint8_t* next() const { return next_; }

   private:
    RandomDraws* random_ = nullptr;
    const std::uint8_t* next_ = nullptr;
  };

  // What one block of rows first..end-1 of a sweep works with: its lists
  // and buffers, its draws and its findings. Aligned to a cache line of its
  // own: a thread writes its lane's findings at every pair.
  struct alignas(64) Lane {
    int first = 1;
    int end = 1;
    // The block's pairs and its index of them, its parts of the lists of
    // the window or round (listed_, in_rows_).
    std::span<Mirror> mirrors;           // by mirrored row j (in place: by row i)
    std::span<std::uint32_t> in_rows;    // into mirrors, by row i, then column j
    std::size_t listed = 0;              // in place: the pairs listed so far
    std::vector<std::size_t> row_start;  // row first + r: in_rows[start[r]..start[r+1])
    std::vector<std::size_t> segment;    // mirrors[segment[k]..segment[k+1]): chunk k's
    std::vector<std::size_t> next;
    std::vector<double>* rewritten = nullptr;  // the sweeping thread's (sparse store)
    Draws draws;
    std::size_t draw_count = 0;  // the block's, counted before it is swept
    double last_move = 0.0;
    bool converged = true;
    bool infinite_factor = false;
    bool* every_pair = nullptr;  // set where a step's factor is not finite

    void start(bool* every_pair_flag) {
      converged = true;
      infinite_factor = false;
      every_pair = every_pair_flag;
    }
  };

  // An open row's pair steps (sparse store), one thread's: each on a cache
  // line of its own, as a thread writes its vector at every step it keeps.
  struct alignas(64) Rewritten {
    std::vector<double> steps;
  };

  // The blocks first_block..first_block+count-1 of a sweep, in lanes[0..count).
  struct Round {
    Lane* lanes;
    std::size_t first_block;
    std::size_t count;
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

  void sweep_windowed(SparsePairSteps& pairs, Lane& lane, std::vector<unsigned char>& stale,
                      BitGrid& moved) {
    for (int first = 1; first <= n_;) {
      lane.first = first;
      lane.end = window_end(pairs, first);
      gather_mirrors(pairs, lane);
      sweep_window(pairs, lane, stale, moved);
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

  // The rows of a window whose mirrors are gathered.
  void sweep_window(SparsePairSteps& pairs, Lane& lane, std::vector<unsigned char>& stale,
                    BitGrid& moved) {
    for (int i = lane.first; i < lane.end; ++i) {
      sweep_row_windowed(pairs, lane, i, stale, moved);
    }
    if (alone()) apply_mirror_moves(lane);
  }

  // Reads the mirrored solution entries of the window's pairs row by row,
  // and lists each window row's pairs in ascending columns.
  void gather_mirrors(const SparsePairSteps& pairs, Lane& lane) {
    listed_.clear();
    for (int j = lane.first + 1; j <= n_; ++j) {
      for_each_mirrored(pairs, j, lane.first, lane.end, [&](double y, int c) {
        listed_.push_back(mirror(y, c, j));
      });
    }
    in_rows_.resize(listed_.size());
    lane.mirrors = listed_;
    lane.in_rows = in_rows_;
    index_rows(lane);
  }

  // Calls take(y, c) for the pairs (c, j) visited from rows c =
  // first..end-1, c < j, in ascending c, with y = solution[j][c].
  template <class Take>
  void for_each_mirrored(const SparsePairSteps& pairs, int j, int first, int end,
                         Take take) const {
    const std::size_t last_word = BitGrid::word(std::min(end, j));
    // Most rows j of a sparse result hold no pair of the window: found
    // from the bits alone, before the row's values are looked up.
    std::uint64_t any = 0;
    for (std::size_t w = BitGrid::word(first); w <= last_word; ++w) {
      any |= mirrored(pairs, j, w, first, end);
    }
    if (any == 0) return;
    ValueCursor y(nonzero_.values(j), solution_[j], first);
    for (std::size_t w = BitGrid::word(first); w <= last_word; ++w) {
      for_each_bit(mirrored(pairs, j, w, first, end), w, [&](int c) { take(y.at(c), c); });
    }
  }

  // Lists each of the lane's rows' pairs in ascending columns, from its
  // pairs listed by ascending mirrored row j.
  static void index_rows(Lane& lane) {
    const int first = lane.first;
    lane.row_start.assign(static_cast<std::size_t>(lane.end - first) + 1, 0);
    for (const Mirror& m : lane.mirrors) ++lane.row_start[static_cast<std::size_t>(m.i - first) + 1];
    for (std::size_t r = 1; r < lane.row_start.size(); ++r) {
      lane.row_start[r] += lane.row_start[r - 1];
    }
    lane.next.assign(lane.row_start.begin(), lane.row_start.end() - 1);
    for (std::size_t q = 0; q < lane.mirrors.size(); ++q) {
      lane.in_rows[lane.next[static_cast<std::size_t>(lane.mirrors[q].i - first)]++] =
          static_cast<std::uint32_t>(q);
    }
  }

  // Splits the rows j after the round's first into chunks, a few per
  // thread, each later marked by one thread; chunk_of_ finds a row's.
  void plan_chunks(const Round& round, const WorkerTeam& team) {
    const int first = round.lanes[0].first;
    const auto rows = static_cast<std::size_t>(n_ - first);
    const std::size_t chunks =
        std::max<std::size_t>(std::min(rows, static_cast<std::size_t>(team.size()) * 4), 1);
    chunk_start_.resize(chunks + 1);
    for (std::size_t k = 0; k <= chunks; ++k) {
      chunk_start_[k] = first + 1 + static_cast<int>(rows * k / chunks);
    }
    if (windowed_) return;
    chunk_of_.resize(rows);
    for (std::size_t k = 0; k < chunks; ++k) {
      for (int j = chunk_start_[k]; j < chunk_start_[k + 1]; ++j) {
        chunk_of_[static_cast<std::size_t>(j - first - 1)] = static_cast<std::uint32_t>(k);
      }
    }
  }

  // Calls body(k) for each chunk k of the mirrored rows once, on team's
  // threads, the last chunk first: the rows within the round hold fewer
  // of its pairs than those after it, so the smaller chunks, handed out
  // last, fill the ends of the threads' shares.
  template <class Body>
  void each_mirrored_chunk(WorkerTeam& team, Body body) const {
    const std::size_t chunks = chunk_start_.size() - 1;
    share_chunks(&team, chunks, 1,
                 [&](int, std::size_t k, std::size_t) { body(chunks - 1 - k); });
  }

  // A block swept in place lists its pairs by row i; they are placed by
  // the chunk of their mirrored row j, each chunk's in a segment, as a
  // window's are. The placing swaps the pairs within the list: each pair
  // moves the entry of its own mirrored row once, so their order within a
  // segment does not matter, and no second list is needed.
  void into_chunks(Lane& lane) {
    const std::size_t chunks = chunk_start_.size() - 1;
    const int first = chunk_start_[0] - 1;
    const auto chunk = [&](const Mirror& m) {
      return chunk_of_[static_cast<std::size_t>(m.j - first - 1)];
    };
    lane.segment.assign(chunks + 1, 0);
    for (const Mirror& m : lane.mirrors) ++lane.segment[chunk(m) + 1];
    for (std::size_t k = 1; k <= chunks; ++k) lane.segment[k] += lane.segment[k - 1];
    lane.next.assign(lane.segment.begin(), lane.segment.end() - 1);
    for (std::size_t k = 0; k < chunks; ++k) {
      while (lane.next[k] < lane.segment[k + 1]) {
        Mirror& m = lane.mirrors[lane.next[k]];
        const std::size_t c = chunk(m);
        if (c == k) {
          ++lane.next[k];
        } else {
          std::swap(m, lane.mirrors[lane.next[c]++]);
        }
      }
    }
  }

  // The pairs of a round's blocks, gathered by chunks of the mirrored rows
  // j, each chunk on one thread: every mirrored row is read once a round,
  // not once a block. A first count places each chunk's pairs of each
  // block in a segment of its own, so that each block lists its pairs by
  // ascending j and mark_mirrors() finds each chunk's rows together.
  void gather_round(const Round& round, WorkerTeam& team) {
    const int first = round.lanes[0].first;
    const int end = round.lanes[round.count - 1].end;
    block_of_.resize(static_cast<std::size_t>(end - first));
    for (std::size_t b = 0; b < round.count; ++b) {
      for (int c = round.lanes[b].first; c < round.lanes[b].end; ++c) {
        block_of_[static_cast<std::size_t>(c - first)] = static_cast<std::uint32_t>(b);
      }
    }
    const std::size_t chunks = chunk_start_.size() - 1;
    const std::size_t blocks = round.count;
    places_.assign(chunks * blocks, 0);
    const auto each_chunk = [&](auto per_pair) {
      each_mirrored_chunk(team, [&](std::size_t k) {
        for (int j = chunk_start_[k]; j < chunk_start_[k + 1]; ++j) {
          for_each_mirrored(sparse_pairs_, j, first, end, [&](double y, int c) {
            per_pair(k, j, c, y, block_of_[static_cast<std::size_t>(c - first)]);
          });
        }
      });
    };
    each_chunk([&](std::size_t k, int, int, double, std::size_t b) { ++places_[k * blocks + b]; });
    for (std::size_t b = 0; b < blocks; ++b) {
      Lane& lane = round.lanes[b];
      lane.segment.resize(chunks + 1);
      std::size_t total = 0;
      for (std::size_t k = 0; k < chunks; ++k) {
        lane.segment[k] = total;
        total += std::exchange(places_[k * blocks + b], total);
      }
      lane.segment[chunks] = total;
    }
    list_round(round, [&](std::size_t b) { return round.lanes[b].segment.back(); });
    each_chunk([&](std::size_t k, int j, int c, double y, std::size_t b) {
      round.lanes[b].mirrors[places_[k * blocks + b]++] = mirror(y, c, j);
    });
  }

  void sweep_row_windowed(SparsePairSteps& pairs, Lane& lane, int i,
                          std::vector<unsigned char>& stale, BitGrid& moved) {
    SparsePairSteps::Row row = pairs.open_row(i, *lane.rewritten, by_column());
    ValueCursor x(nonzero_.values(i), solution_[i], i + 1);
    bool row_moved = false;
    const auto r = static_cast<std::size_t>(i - lane.first);
    const std::size_t end = lane.row_start[r + 1];
    const std::size_t ahead = prefetch_ahead_;
    for (std::size_t q = lane.row_start[r]; q < end; ++q) {
      // The working target's row was last read a pass ago: ask for the
      // entries a few pairs ahead.
      if (q + ahead < end) {
        __builtin_prefetch(working_target_[i] + lane.mirrors[lane.in_rows[q + ahead]].j, 1);
      }
      Mirror& m = lane.mirrors[lane.in_rows[q]];
      const PairState before = row.read(m.j);
      const PairState s = visit(lane, i, m.j, x.at(m.j), m.y_then_a, before);
      m.y_then_a = lane.last_move;
      row.write(m.j, s);
      // Where the bits by column are left to their rows' owners: the pairs
      // whose activity changed.
      if (!alone() && (before.sign != 0) != (s.sign != 0)) m.flipped = 1;
      if (!(m.y_then_a == 0)) {
        row_moved = true;
        mark_moved(i, m.j, stale, moved);
      }
    }
    if (row_moved) stale[static_cast<std::size_t>(i)] = 1;
    row.close();
  }

  // Rows first..end-1's pairs read and moved where they lie, for orders
  // whose matrices stay in the cache; the solution rows are read
  // themselves.
  template <class Pairs>
  void sweep_in_place(Pairs& pairs, Lane& lane, int first, int end,
                      std::vector<unsigned char>& stale, BitGrid& moved) {
    for (int i = first; i < end; ++i) {
      typename Pairs::Row row = pairs.open_row(i, *lane.rewritten, by_column());
      sweep_row_in_place(pairs, row, lane, i, stale, moved);
      row.close();
    }
  }

  template <class Pairs>
  void sweep_row_in_place(const Pairs& pairs, typename Pairs::Row& row, Lane& lane, int i,
                          std::vector<unsigned char>& stale, BitGrid& moved) {
    const double* x = solution_[i];
    bool row_moved = false;
    for (std::size_t w = BitGrid::word(i); w <= BitGrid::word(n_); ++w) {
      for_each_bit(visited(pairs, i, w), w, [&](int j) {
        const PairState before = row.read(j);
        const PairState s = visit(lane, i, j, x[j], solution_[j][i], before);
        row.write(j, s);
        const double a = lane.last_move;
        if (alone()) {
          working_target_[j][i] = working_target_[j][i] + a;
        } else {
          if (lane.listed == lane.mirrors.size()) throw_miscounted_pairs();
          lane.mirrors[lane.listed++] = mirror(a, i, j, (before.sign != 0) != (s.sign != 0));
        }
        if (!(a == 0)) {
          row_moved = true;
          mark_moved(i, j, stale, moved);
        }
      });
    }
    if (row_moved) stale[static_cast<std::size_t>(i)] = 1;
  }

  // The targets of pair (i, j) moved: row j must be solved again, and both
  // entries are marked for the rows' next gathers (row j's, on a team, by
  // the thread that owns row j: see mark_mirrors).
  [[gnu::always_inline]] void mark_moved(int i, int j, std::vector<unsigned char>& stale,
                                         BitGrid& moved) const {
    moved.row(i)[BitGrid::word(j)] |= BitGrid::mask(j);
    if (!alone()) return;
    stale[static_cast<std::size_t>(j)] = 1;
    moved.row(j)[BitGrid::word(i)] |= BitGrid::mask(i);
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
    for (const Mirror& m : lane.mirrors) {
      working_target_[m.j][m.i] = working_target_[m.j][m.i] + m.y_then_a;
    }
  }

  // The sweep shared by team's threads (see above), whether every pair
  // agreed; nothing where the sweep is too small to share (see
  // SolvePlan::shared_round_pairs). A round holds a few blocks per thread,
  // handed out as threads free up, each block in a lane of its own until
  // the round ends.
  template <class Pairs>
  std::optional<bool> sweep_shared(Pairs& pairs, std::vector<unsigned char>& stale,
                                   BitGrid& moved, RandomDraws& random, WorkerTeam& team) {
    const std::size_t per_round = static_cast<std::size_t>(team.size()) * blocks_per_thread_;
    if (!plan_blocks(pairs, team, per_round)) return std::nullopt;
    if (lanes_.size() < per_round) lanes_.resize(per_round);
    if (rewritten_.size() < static_cast<std::size_t>(team.size())) {
      rewritten_.resize(static_cast<std::size_t>(team.size()));
    }
    for (Lane& lane : lanes_) lane.start(&lane.infinite_factor);
    shared_ = true;
    const std::size_t blocks = block_start_.size() - 1;
    for (std::size_t first_block = 0; first_block < blocks; first_block += per_round) {
      const Round round{lanes_.data(), first_block, std::min(per_round, blocks - first_block)};
      for (std::size_t b = 0; b < round.count; ++b) {
        round.lanes[b].first = block_start_[first_block + b];
        round.lanes[b].end = block_start_[first_block + b + 1];
      }
      plan_chunks(round, team);
      if (windowed_) {
        gather_round(round, team);
      } else {
        // A block swept in place lists each pair it visits.
        list_round(round, [&](std::size_t b) { return block_pairs_[first_block + b]; });
      }
      // While the others count the blocks' draws, the calling thread first
      // makes about as many numbers as the last round drew.
      bool made_ahead = false;
      share_by_home(
          &team, round.count,
          [&](int, std::size_t b) {
            Lane& lane = round.lanes[b];
            if (windowed_) index_rows(lane);
            lane.draw_count = count_draws(pairs, lane);
          },
          [&] {
            if (!std::exchange(made_ahead, true)) draws_ahead_.make_ahead(random);
          });
      draw_for_round(random, round, made_ahead);
      for_each_lane(team, round, [&](Lane& lane, int worker) {
        lane.rewritten = &rewritten_[static_cast<std::size_t>(worker)].steps;
        const std::uint8_t* expected = lane.draws.next() + lane.draw_count;
        if (windowed_) {
          sweep_window(sparse_pairs_, lane, stale, moved);
        } else {
          sweep_in_place(pairs, lane, lane.first, lane.end, stale, moved);
          if (lane.listed != lane.mirrors.size()) throw_miscounted_pairs();
          into_chunks(lane);
        }
        if (lane.draws.next() != expected) {
          throw std::logic_error("a block of the sweep drew other than it counted");
        }
      });
      mark_mirrors(round, stale, moved, team);
    }
    shared_ = false;
    bool converged = true;
    for (const Lane& lane : lanes_) {
      converged = converged && lane.converged;
      every_pair_ = every_pair_ || lane.infinite_factor;
    }
    return converged;
  }

  [[noreturn]] static void throw_miscounted_pairs() {
    throw std::logic_error("a block of the sweep visited other pairs than it counted");
  }

  // Gives each of the round's lanes b its part of the round's lists, of
  // pairs(b) pairs.
  template <class Pairs>
  void list_round(const Round& round, Pairs pairs) {
    std::size_t total = 0;
    for (std::size_t b = 0; b < round.count; ++b) total += pairs(b);
    listed_.resize(total);
    if (windowed_) in_rows_.resize(total);
    std::size_t offset = 0;
    for (std::size_t b = 0; b < round.count; ++b) {
      Lane& lane = round.lanes[b];
      const std::size_t count = pairs(b);
      lane.mirrors = std::span<Mirror>(listed_).subspan(offset, count);
      if (windowed_) lane.in_rows = std::span<std::uint32_t>(in_rows_).subspan(offset, count);
      lane.listed = 0;
      offset += count;
    }
  }

  // Calls work(lane, worker) for each of the round's lanes once, on team's
  // threads, each lane where it can on the thread that counted its draws,
  // which then finds the block's lists and rows in its cache.
  template <class Work>
  void for_each_lane(WorkerTeam& team, const Round& round, Work work) {
    share_by_home(&team, round.count,
                  [&](int worker, std::size_t b) { work(round.lanes[b], worker); });
  }

  // After a round of blocks, windowed or swept in place: each chunk of the
  // mirrored rows j, on one thread, moves its rows' working targets by the
  // round's pairs, marks the rows whose targets moved and the moved
  // entries, and sets the bits by column of the pairs whose activity
  // changed, all in rows of its own.
  void mark_mirrors(const Round& round, std::vector<unsigned char>& stale, BitGrid& moved,
                    WorkerTeam& team) {
    const auto ahead_by = static_cast<std::ptrdiff_t>(prefetch_ahead_);
    each_mirrored_chunk(team, [&](std::size_t k) {
      for (std::size_t b = 0; b < round.count; ++b) {
        const Lane& lane = round.lanes[b];
        const Mirror* m = lane.mirrors.data() + lane.segment[k];
        const Mirror* const stop = lane.mirrors.data() + lane.segment[k + 1];
        for (; m != stop; ++m) {
          // Each row j's entries lie a row's length apart: asked for ahead.
          if (stop - m > ahead_by) {
            const Mirror& ahead = m[ahead_by];
            __builtin_prefetch(working_target_[ahead.j] + ahead.i, 1);
          }
          mark_mirror(*m, stale, moved);
          // The dense store keeps no bits by column.
          if (m->flipped && !dense_) sparse_pairs_.mark_by_column(m->i, m->j);
        }
      }
    });
  }

  void mark_mirror(const Mirror& m, std::vector<unsigned char>& stale, BitGrid& moved) {
    const double a = m.y_then_a;
    working_target_[m.j][m.i] = working_target_[m.j][m.i] + a;
    if (!(a == 0)) {
      stale[static_cast<std::size_t>(m.j)] = 1;
      moved.row(m.j)[BitGrid::word(m.i)] |= BitGrid::mask(m.i);
    }
  }

  // Splits rows 1..n into blocks of about equal numbers of pairs: whole
  // rounds of per_round blocks, each block of at most about window_pairs_
  // pairs, and fewer where the rounds' lists would take much memory. Block
  // k starts at the first row that the pairs before it reach k / blocks of
  // all pairs: a block holds at most one row more than its share, and no
  // sweep ends with a round of a few blocks that leaves most threads idle.
  // False where the rounds would be too small to share.
  template <class Pairs>
  bool plan_blocks(const Pairs& pairs, WorkerTeam& team, std::size_t per_round) {
    pairs_of_row_.assign(static_cast<std::size_t>(n_) + 1, 0);
    share_evenly(&team, static_cast<std::size_t>(n_), [&](int, std::size_t first,
                                                          std::size_t last) {
      for (auto i = static_cast<int>(first) + 1; i <= static_cast<int>(last); ++i) {
        pairs_of_row_[static_cast<std::size_t>(i)] = row_pairs(pairs, i);
      }
    });
    std::size_t total = 0;
    for (const std::size_t count : pairs_of_row_) total += count;
    // A round's pairs: see SolvePlan::round_cells_per_pair.
    const auto cells = static_cast<std::size_t>(n_ + 1) * static_cast<std::size_t>(n_ + 1);
    const std::size_t round_pairs =
        std::max(per_round * round_block_pairs_, cells / round_cells_per_pair_);
    if (std::min(round_pairs, total) < shared_round_pairs_) return false;
    const std::size_t limit =
        std::max<std::size_t>(std::min(window_pairs_, round_pairs / per_round), 1);
    std::size_t blocks = std::max(per_round, (total + limit - 1) / limit);
    blocks = (blocks + per_round - 1) / per_round * per_round;
    block_start_.assign(1, 1);
    block_pairs_.assign(1, 0);
    std::size_t before = 0;  // the pairs of rows 1..i-1
    for (int i = 1; i <= n_; ++i) {
      const std::size_t made = block_pairs_.size();
      if (made < blocks && i > block_start_.back() && before * blocks >= made * total) {
        block_start_.push_back(i);
        block_pairs_.push_back(0);
      }
      const std::size_t count = pairs_of_row_[static_cast<std::size_t>(i)];
      block_pairs_.back() += count;
      before += count;
    }
    block_start_.push_back(n_ + 1);
    return true;
  }

  // The draws that the lane's block will make: one per visited pair whose
  // difference is a nonzero number and whose last sign is not 0. Only pairs
  // of nonzero sign can draw, and those are always visited.
  template <class Pairs>
  std::size_t count_draws(const Pairs& pairs, const Lane& lane) const {
    std::size_t count = 0;
    for (int i = lane.first; i < lane.end; ++i) {
      if (windowed_) {
        ValueCursor x(nonzero_.values(i), solution_[i], i + 1);
        const auto r = static_cast<std::size_t>(i - lane.first);
        for (std::size_t q = lane.row_start[r]; q < lane.row_start[r + 1]; ++q) {
          const Mirror& m = lane.mirrors[lane.in_rows[q]];
          const int sign = sign_of(pairs, i, m.j);
          if (sign != 0 && draws_for(x.at(m.j), m.y_then_a, sign)) ++count;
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

  // The round's numbers, drawn in sweep order (from those made ahead this
  // round, where made_ahead says there are any), and each lane's share.
  void draw_for_round(RandomDraws& random, const Round& round, bool made_ahead) {
    std::size_t total = 0;
    for (std::size_t b = 0; b < round.count; ++b) total += round.lanes[b].draw_count;
    const std::uint8_t* drawn = draws_ahead_.draw(random, total, made_ahead);
    for (std::size_t b = 0; b < round.count; ++b) {
      round.lanes[b].draws.use(drawn);
      drawn += round.lanes[b].draw_count;
    }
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
  std::size_t shared_round_pairs_;
  std::size_t blocks_per_thread_;
  std::size_t round_cells_per_pair_;
  std::size_t round_block_pairs_;
  std::size_t prefetch_ahead_;
  std::vector<Lane> lanes_;  // one per block of a round; the first for a sweep alone
  std::vector<Rewritten> rewritten_;  // per thread
  // The pairs of the window or round, by lane, and their index by row:
  // every element is written before it is read, so growing them writes
  // nothing.
  std::vector<Mirror, DefaultInitAllocator<Mirror>> listed_;
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> in_rows_;
  bool shared_ = false;  // a team sweeps
  std::vector<std::size_t> pairs_of_row_;
  std::vector<int> block_start_;  // block b: rows block_start_[b]..block_start_[b+1]-1
  std::vector<std::size_t> block_pairs_;  // block b's pairs
  std::vector<std::uint32_t> block_of_;  // a round's row first + r: in block block_of_[r]
  std::vector<int> chunk_start_;  // a round's chunk k: mirrored rows chunk_start_[k]..[k+1]-1
  std::vector<std::size_t> places_;  // chunk k's next place in block b: [k * blocks + b]
  std::vector<std::uint32_t> chunk_of_;  // in place: row first + 1 + r is in chunk chunk_of_[r]
  DrawsAhead draws_ahead_;  // the rounds' numbers
};

}  // namespace degree_prox::detail

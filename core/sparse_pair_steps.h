#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "bit_grid.h"
#include "pair_state.h"

namespace degree_prox::detail {

// The states of the pairs (i, j), i < j, of the dual sweep that have left
// their initial state (the initial step, sign 0): a bit marks them, and row
// i keeps their steps in column order. A pair is active while its sign is
// not 0; its bits by row are the sign bits, and a grid by column marks it
// for the mirrored rows, which the windowed sweep reads.
//
// A row's cursor rewrites the row while the sweep visits its pairs in
// ascending columns, into a buffer of the sweeping thread's. Stored pairs
// that the sweep passes over keep their steps. Rows may be swept by several
// threads at once, each row by one: the bits by column, which rows share,
// are then left for mark_by_column() by the thread that owns their row.
class SparsePairSteps {
 public:
  // How a row's cursor keeps the bits by column: itself, or not at all
  // (other rows are swept at the same time, and the rows that own the bits
  // set them afterwards).
  enum class ByColumn { set, deferred };

  SparsePairSteps(int n, double initial_step)
      : n_(n), initial_(initial_step), stored_(n), positive_(n), negative_(n),
        active_by_column_(n), steps_(static_cast<std::size_t>(n) + 1) {}

  // Every pair back in its initial state; the rows keep their capacity.
  void reset() {
    stored_.clear_all();
    positive_.clear_all();
    negative_.clear_all();
    active_by_column_.clear_all();
    for (std::vector<double>& row : steps_) row.clear();
  }

  // Bits of word w of row i's active pairs; bit c of word w of
  // active_by_column(j): pair (c, j) is active.
  std::uint64_t active(int i, std::size_t w) const {
    return positive_.row(i)[w] | negative_.row(i)[w];
  }
  // Whether the last sign of pair (i, j) is -1.
  bool negative(int i, int j) const { return negative_.test(i, j); }
  std::uint64_t active_by_column(int j, std::size_t w) const {
    return active_by_column_.row(j)[w];
  }

  class Row {
   public:
    [[gnu::always_inline]] PairState read(int j) {
      keep_steps_before(j);
      next_column_ = j + 1;
      const std::size_t w = BitGrid::word(j);
      const std::uint64_t bit = BitGrid::mask(j);
      if ((stored_row_[w] & bit) == 0) return PairState{store_.initial_, 0};
      const int sign =
          (positive_row_[w] & bit) != 0 ? 1 : ((negative_row_[w] & bit) != 0 ? -1 : 0);
      return PairState{*old_steps_++, sign};
    }
    [[gnu::always_inline]] void write(int j, PairState s) {
      const std::size_t w = BitGrid::word(j);
      const std::uint64_t bit = BitGrid::mask(j);
      const bool was_active = ((positive_row_[w] | negative_row_[w]) & bit) != 0;
      assign(positive_row_[w], bit, s.sign > 0);
      assign(negative_row_[w], bit, s.sign < 0);
      if (was_active != (s.sign != 0)) {  // the by-column bit lies far away
        std::uint64_t& word = store_.active_by_column_.row(j)[BitGrid::word(row_)];
        if (by_column_ == ByColumn::set) assign(word, BitGrid::mask(row_), s.sign != 0);
      }
      const bool kept = s.step != store_.initial_ || s.sign != 0;
      assign(stored_row_[w], bit, kept);
      if (kept) rewritten_.push_back(s.step);
    }
    void close() {
      keep_steps_before(store_.n_ + 1);
      store_.steps_[static_cast<std::size_t>(row_)].assign(rewritten_.begin(), rewritten_.end());
    }

   private:
    friend class SparsePairSteps;
    Row(SparsePairSteps& store, int i, std::vector<double>& rewritten, ByColumn by_column)
        : store_(store), row_(i), by_column_(by_column), stored_row_(store.stored_.row(i)),
          positive_row_(store.positive_.row(i)), negative_row_(store.negative_.row(i)),
          old_steps_(store.steps_[static_cast<std::size_t>(i)].data()), rewritten_(rewritten) {
      rewritten_.clear();
    }

    // Carries the steps of the stored pairs in columns next_column_..j-1,
    // which the sweep passed over, into the rewritten row.
    void keep_steps_before(int j) {
      while (next_column_ < j) {
        const std::size_t w = BitGrid::word(next_column_);
        std::uint64_t bits = stored_row_[w] & ~BitGrid::before(next_column_);
        const bool last_word = BitGrid::word(j) == w;
        if (last_word) bits &= BitGrid::before(j);
        if (bits != 0) {
          const int count = std::popcount(bits);
          rewritten_.insert(rewritten_.end(), old_steps_, old_steps_ + count);
          old_steps_ += count;
        }
        next_column_ = last_word ? j : static_cast<int>((w + 1) * 64);
      }
    }

    SparsePairSteps& store_;
    int row_;
    ByColumn by_column_;
    int next_column_ = 0;
    std::uint64_t* stored_row_;
    std::uint64_t* positive_row_;
    std::uint64_t* negative_row_;
    const double* old_steps_;
    std::vector<double>& rewritten_;  // the row's steps, as rewritten
  };

  Row open_row(int i, std::vector<double>& rewritten, ByColumn by_column) {
    return Row(*this, i, rewritten, by_column);
  }

  // Sets the bit by column of pair (c, j) to its activity.
  void mark_by_column(int c, int j) {
    const bool on = (active(c, BitGrid::word(j)) & BitGrid::mask(j)) != 0;
    assign(active_by_column_.row(j)[BitGrid::word(c)], BitGrid::mask(c), on);
  }

 private:
  static void assign(std::uint64_t& word, std::uint64_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
  }


  int n_;
  double initial_;
  BitGrid stored_;
  BitGrid positive_;
  BitGrid negative_;
  BitGrid active_by_column_;
  std::vector<std::vector<double>> steps_;
};

}  // namespace degree_prox::detail

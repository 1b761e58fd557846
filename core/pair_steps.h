#pragma once

#include <cstdint>
#include <vector>

#include "bit_grid.h"

// The step size and last sign of each pair (i, j), i < j, of the dual sweep.
// Only pairs that have left their initial state (the initial step, sign 0)
// are stored: a bit marks them, and row i keeps their steps in column order.
// A sweep rewrites row i while it visits its pairs in ascending columns:
// read(j) gives the pair's state, write(j, ...) its new one.
class PairSteps {
 public:
  struct State {
    double step;
    int sign;
  };

  PairSteps(int n, double initial_step)
      : initial_(initial_step), stored_(n), stored_by_column_(n), positive_(n), negative_(n),
        steps_(static_cast<std::size_t>(n) + 1) {}

  // Bit j of row i: pair (i, j) is stored; of stored_by_column(j): the same.
  const std::uint64_t* stored(int i) const { return stored_.row(i); }
  const std::uint64_t* stored_by_column(int j) const { return stored_by_column_.row(j); }

  void begin_row(int i) {
    row_ = i;
    stored_row_ = stored_.row(i);
    positive_row_ = positive_.row(i);
    negative_row_ = negative_.row(i);
    old_steps_ = steps_[static_cast<std::size_t>(i)].data();
    rewritten_.clear();
  }
  [[gnu::always_inline]] State read(int j) {
    const std::size_t w = BitGrid::word(j);
    const std::uint64_t bit = BitGrid::mask(j);
    if ((stored_row_[w] & bit) == 0) return State{initial_, 0};
    const int sign = (positive_row_[w] & bit) != 0 ? 1 : ((negative_row_[w] & bit) != 0 ? -1 : 0);
    return State{*old_steps_++, sign};
  }
  [[gnu::always_inline]] void write(int j, State s) {
    const std::size_t w = BitGrid::word(j);
    const std::uint64_t bit = BitGrid::mask(j);
    const bool kept = s.step != initial_ || s.sign != 0;
    assign(positive_row_[w], bit, s.sign > 0);
    assign(negative_row_[w], bit, s.sign < 0);
    if (((stored_row_[w] & bit) != 0) != kept) {  // the by-column bit lies far away
      assign(stored_row_[w], bit, kept);
      assign(stored_by_column_.row(j)[BitGrid::word(row_)], BitGrid::mask(row_), kept);
    }
    if (kept) rewritten_.push_back(s.step);
  }
  void end_row() {
    steps_[static_cast<std::size_t>(row_)].assign(rewritten_.begin(), rewritten_.end());
  }

 private:
  static void assign(std::uint64_t& word, std::uint64_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
  }

  double initial_;
  BitGrid stored_;
  BitGrid stored_by_column_;
  BitGrid positive_;
  BitGrid negative_;
  std::vector<std::vector<double>> steps_;
  std::vector<double> rewritten_;
  int row_ = 0;
  std::uint64_t* stored_row_ = nullptr;
  std::uint64_t* positive_row_ = nullptr;
  std::uint64_t* negative_row_ = nullptr;
  const double* old_steps_ = nullptr;
};

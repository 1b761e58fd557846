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
    next_ = 0;
    rewritten_.clear();
  }
  State read(int j) {
    if (!stored_.test(row_, j)) return State{initial_, 0};
    const int sign = positive_.test(row_, j) ? 1 : (negative_.test(row_, j) ? -1 : 0);
    return State{steps_[row_][next_++], sign};
  }
  void write(int j, State s) {
    set_bit(positive_, row_, j, s.sign > 0);
    set_bit(negative_, row_, j, s.sign < 0);
    const bool kept = s.step != initial_ || s.sign != 0;
    set_bit(stored_, row_, j, kept);
    set_bit(stored_by_column_, j, row_, kept);
    if (kept) rewritten_.push_back(s.step);
  }
  void end_row() { steps_[row_].assign(rewritten_.begin(), rewritten_.end()); }

 private:
  static void set_bit(BitGrid& grid, int i, int j, bool on) {
    if (on) {
      grid.set(i, j);
    } else {
      grid.clear(i, j);
    }
  }

  double initial_;
  BitGrid stored_;
  BitGrid stored_by_column_;
  BitGrid positive_;
  BitGrid negative_;
  std::vector<std::vector<double>> steps_;
  std::vector<double> rewritten_;
  int row_ = 0;
  std::size_t next_ = 0;
};

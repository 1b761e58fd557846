#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_grid.h"
#include "pair_state.h"

namespace degree_prox::detail {

// The step size and last sign of every pair (i, j), i < j, of the dual
// sweep, for the in-place sweep of orders whose matrices stay in the cache:
// row i's pairs lie side by side in columns i+1..n, the rows one after
// another (half a matrix of doubles). It keeps no activity by column, so
// the windowed sweep cannot use it. A pair is active while its sign is not 0; its bit by row says
// so. A step is never negative or NaN (it starts positive and is only
// multiplied or divided by positive factors), so the sign bit of the stored
// step holds whether the sign is -1.
class DensePairSteps {
 public:
  DensePairSteps(int n, double initial_step)
      : n_(n), initial_(initial_step), steps_(pair_count(n), initial_step), active_(n) {}

  // Every pair back in its initial state.
  void reset() {
    std::fill(steps_.begin(), steps_.end(), initial_);
    active_.clear_all();
  }

  // Bits of word w of row i's active pairs.
  std::uint64_t active(int i, std::size_t w) const { return active_.row(i)[w]; }
  // Whether the last sign of the active pair (i, j) is -1.
  bool negative(int i, int j) const {
    return std::signbit(steps_[row_start(i) + static_cast<std::size_t>(j - i - 1)]);
  }

  // The pairs of row i, by column j > i, in any order.
  class Row {
   public:
    [[gnu::always_inline]] PairState read(int j) const {
      const double stored = steps_[at(j)];
      const bool active = (active_[BitGrid::word(j)] & BitGrid::mask(j)) != 0;
      const int sign = active ? (std::signbit(stored) ? -1 : 1) : 0;
      return PairState{std::fabs(stored), sign};
    }
    [[gnu::always_inline]] void write(int j, PairState s) {
      steps_[at(j)] = s.sign < 0 ? -s.step : s.step;
      std::uint64_t& word = active_[BitGrid::word(j)];
      const std::uint64_t bit = BitGrid::mask(j);
      word = s.sign != 0 ? (word | bit) : (word & ~bit);
    }
    void close() {}

   private:
    friend class DensePairSteps;
    Row(int i, double* steps, std::uint64_t* active)
        : first_(i + 1), steps_(steps), active_(active) {}
    std::size_t at(int j) const { return static_cast<std::size_t>(j - first_); }

    int first_;
    double* steps_;
    std::uint64_t* active_;
  };

  // Rows own all they write: no buffer is needed, and rows may be swept at
  // the same time.
  template <class ByColumn>
  Row open_row(int i, std::vector<double>& /*rewritten*/, ByColumn /*by_column*/) {
    return Row(i, steps_.data() + row_start(i), active_.row(i));
  }

 private:
  static std::size_t pair_count(int n) {
    const auto m = static_cast<std::size_t>(n);
    return m * (m - (m > 0 ? 1 : 0)) / 2;
  }
  // Rows 1..i-1 hold n-1, n-2, ..., n-i+1 pairs.
  std::size_t row_start(int i) const {
    const auto before = static_cast<std::size_t>(i - 1);
    return before * static_cast<std::size_t>(n_) - before * (before + 1) / 2;
  }

  int n_;
  double initial_;
  std::vector<double> steps_;
  BitGrid active_;
};

}  // namespace degree_prox::detail

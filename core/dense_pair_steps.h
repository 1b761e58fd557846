#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_grid.h"
#include "pair_steps.h"

// The step size and last sign of every pair (i, j), i < j, of the dual
// sweep, for orders whose matrices stay in the cache: row i's pairs lie side
// by side in columns i+1..n, the rows one after another (half a matrix of
// doubles, and a sixteenth for the signs). A pair is active while its sign
// is not 0; its bit by row says so.
class DensePairSteps {
 public:
  DensePairSteps(int n, double initial_step)
      : n_(n), initial_(initial_step),
        steps_(pair_count(n), initial_step), signs_(pair_count(n), 0), active_(n) {}

  // Every pair back in its initial state.
  void reset() {
    std::fill(steps_.begin(), steps_.end(), initial_);
    std::fill(signs_.begin(), signs_.end(), std::int8_t{0});
    active_.clear_all();
  }

  // Bits of word w of row i's active pairs.
  std::uint64_t active(int i, std::size_t w) const { return active_.row(i)[w]; }

  // The pairs of row i, by column j > i.
  class Row {
   public:
    [[gnu::always_inline]] PairSteps::State read(int j) const {
      const std::size_t k = at(j);
      return PairSteps::State{steps_[k], signs_[k]};
    }
    [[gnu::always_inline]] void write(int j, PairSteps::State s) {
      const std::size_t k = at(j);
      steps_[k] = s.step;
      signs_[k] = static_cast<std::int8_t>(s.sign);
      std::uint64_t& word = active_[BitGrid::word(j)];
      const std::uint64_t bit = BitGrid::mask(j);
      word = s.sign != 0 ? (word | bit) : (word & ~bit);
    }

   private:
    friend class DensePairSteps;
    Row(int i, double* steps, std::int8_t* signs, std::uint64_t* active)
        : first_(i + 1), steps_(steps), signs_(signs), active_(active) {}
    std::size_t at(int j) const { return static_cast<std::size_t>(j - first_); }

    int first_;
    double* steps_;
    std::int8_t* signs_;
    std::uint64_t* active_;
  };

  Row row(int i) {
    const std::size_t start = row_start(i);
    return Row(i, steps_.data() + start, signs_.data() + start, active_.row(i));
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
  std::vector<std::int8_t> signs_;
  BitGrid active_;
};

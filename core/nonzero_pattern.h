#pragma once

#include <cstddef>
#include <cstdint>

#include "bit_grid.h"

// Which off-diagonal entries of a solution are nonzero, by row and by column:
// bit (i, j) of by_row and bit (j, i) of by_column for solution[i][j] != 0.
class NonzeroPattern {
 public:
  explicit NonzeroPattern(int n) : by_row_(n), by_column_(n) {}

  const std::uint64_t* by_row(int i) const { return by_row_.row(i); }
  const std::uint64_t* by_column(int i) const { return by_column_.row(i); }
  std::size_t words() const { return by_row_.words(); }

  void add(int i, int j) {
    by_row_.set(i, j);
    by_column_.set(j, i);
  }

  // Writes +0 to row i's nonzero entries and forgets them.
  void clear_row(int i, double* solution_row) {
    std::uint64_t* bits = by_row_.row(i);
    for (std::size_t w = 0; w < words(); ++w) {
      for_each_bit(bits[w], w, [&](int j) {
        solution_row[j] = 0.0;
        by_column_.clear(j, i);
      });
      bits[w] = 0;
    }
  }

 private:
  BitGrid by_row_;
  BitGrid by_column_;
};

#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace degree_prox::detail {

// One bit per cell of an (n+1) x (n+1) grid, indexed like a padded matrix;
// each row is a run of 64-bit words, column j in word j / 64.
class BitGrid {
 public:
  explicit BitGrid(int n)
      : words_(static_cast<std::size_t>(n) / 64 + 1),
        bits_(words_ * (static_cast<std::size_t>(n) + 1), 0) {}

  std::size_t words() const { return words_; }
  std::uint64_t* row(int i) { return bits_.data() + static_cast<std::size_t>(i) * words_; }
  const std::uint64_t* row(int i) const {
    return bits_.data() + static_cast<std::size_t>(i) * words_;
  }

  void clear_all() { std::fill(bits_.begin(), bits_.end(), 0); }
  bool test(int i, int j) const { return (row(i)[word(j)] & mask(j)) != 0; }
  void set(int i, int j) { row(i)[word(j)] |= mask(j); }
  void clear(int i, int j) { row(i)[word(j)] &= ~mask(j); }

  static std::size_t word(int j) { return static_cast<std::size_t>(j) / 64; }
  static std::uint64_t mask(int j) { return std::uint64_t{1} << (static_cast<unsigned>(j) % 64); }
  // The bits of word(j) for the columns before j, and for those up to j.
  static std::uint64_t before(int j) { return mask(j) - 1; }
  static std::uint64_t through(int j) { return mask(j) | before(j); }

 private:
  std::size_t words_;
  std::vector<std::uint64_t> bits_;
};

// Calls visit(j) for every set bit of word w, in ascending column order.
template <class Visit>
void for_each_bit(std::uint64_t bits, std::size_t w, Visit visit) {
  while (bits != 0) {
    visit(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    bits &= bits - 1;
  }
}

}  // namespace degree_prox::detail

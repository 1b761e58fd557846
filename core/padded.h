#pragma once

#include <cstddef>
#include <vector>

namespace degree_prox::detail {

// Matrices and vectors indexed from 1, as the solver's formulas are written.
// A padded matrix of order n holds (n+1) x (n+1) elements; row 0 and column 0
// carry no data. The rows live in one contiguous block, and m[i] points at the
// n+1 elements of row i, so a row can be handed on by itself.
template <class T>
class PaddedMatrixOf {
 public:
  explicit PaddedMatrixOf(int n, T fill = T{})
      : width_(static_cast<std::size_t>(n) + 1), cells_(width_ * width_, fill) {}

  T* operator[](int i) { return cells_.data() + static_cast<std::size_t>(i) * width_; }
  const T* operator[](int i) const {
    return cells_.data() + static_cast<std::size_t>(i) * width_;
  }

  void fill(T value) { cells_.assign(cells_.size(), value); }
  std::size_t width() const { return width_; }

 private:
  std::size_t width_;
  std::vector<T> cells_;
};

using PADDED_MATRIX = PaddedMatrixOf<double>;

// n+1 elements; element 0 carries no data.
template <class T>
using PADDED_VECTOR = std::vector<T>;

template <class T>
PADDED_VECTOR<T> padded_vector(int n, T fill = T{}) {
  return PADDED_VECTOR<T>(static_cast<std::size_t>(n) + 1, fill);
}

}  // namespace degree_prox::detail

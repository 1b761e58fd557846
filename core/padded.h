#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace degree_prox::detail {

// Matrices and vectors indexed from 1, as the solver's formulas are written.

// An allocator whose elements made without a value are default-initialized,
// for doubles: left unwritten. A matrix that is written in full anyway is
// then not zeroed first; its pages are first touched where it is written,
// by each writing thread.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  explicit DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(*this, at, std::forward<Args>(args)...);
  }
};

// Asks a matrix to leave its elements unwritten: its user writes every one
// it reads.
struct Unwritten {};

// A padded matrix of order n holds (n+1) x (n+1) elements; row 0 and column 0
// carry no data. The rows live in one contiguous block, and m[i] points at the
// n+1 elements of row i, so a row can be handed on by itself.
template <class T>
class PaddedMatrixOf {
 public:
  explicit PaddedMatrixOf(int n, T fill = T{})
      : width_(static_cast<std::size_t>(n) + 1), cells_(width_ * width_, fill) {}
  PaddedMatrixOf(int n, Unwritten)
      : width_(static_cast<std::size_t>(n) + 1), cells_(width_ * width_) {}

  T* operator[](int i) { return cells_.data() + static_cast<std::size_t>(i) * width_; }
  const T* operator[](int i) const {
    return cells_.data() + static_cast<std::size_t>(i) * width_;
  }

  void fill(T value) { cells_.assign(cells_.size(), value); }
  std::size_t width() const { return width_; }

 private:
  std::size_t width_;
  std::vector<T, DefaultInitAllocator<T>> cells_;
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

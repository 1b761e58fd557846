#pragma once

// Helpers shared by the core tests: bit comparison, conversion between the
// reference storage and the production matrices, and the generator position.

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "padded.h"
#include "reference_solver.h"

using namespace degree_prox::detail;

namespace core_test {

inline constexpr double kSentinel = -8765.4321;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline PADDED_MATRIX to_padded(const reference::Matrix& m) {
  const int n = static_cast<int>(m.size()) - 1;
  PADDED_MATRIX out(n);
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) out[i][j] = m[i][j];
  }
  return out;
}

// Every element, row 0 and column 0 included.
inline bool same_bits(const PADDED_MATRIX& a, const reference::Matrix& b) {
  const int n = static_cast<int>(b.size()) - 1;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      if (!same_bits(a[i][j], b[i][j])) return false;
    }
  }
  return true;
}

inline bool same_bits(const PADDED_MATRIX& a, const PADDED_MATRIX& b, int n) {
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      if (!same_bits(a[i][j], b[i][j])) return false;
    }
  }
  return true;
}

// The next few numbers of the process-wide generator; consumes them.
using Draws = std::array<int, 4>;

inline Draws next_draws() {
  Draws out{};
  for (int& v : out) v = std::rand();
  return out;
}

// What next_draws() returns after srand(seed) and `skipped` draws.
inline Draws draws_after(std::uint32_t seed, int skipped) {
  std::srand(seed);
  for (int k = 0; k < skipped; ++k) static_cast<void>(std::rand());
  return next_draws();
}

}  // namespace core_test

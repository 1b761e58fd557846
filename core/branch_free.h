#pragma once

#include <bit>
#include <cstdint>

namespace degree_prox::detail {

// a where pick holds, otherwise b, bit for bit and without a branch. The
// compilers often turn a conditional choice between doubles into a jump,
// which costs dearly where the condition is hard to predict.
[[gnu::always_inline]] inline double choose(bool pick, double a, double b) {
  const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(pick);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                               (std::bit_cast<std::uint64_t>(b) & ~mask));
}

}  // namespace degree_prox::detail

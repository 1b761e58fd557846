#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

// The seed of the process-wide generator is the C++ API's degree_prox::Seed,
// defined once, in degree_prox.h. Empty means the calendar time in whole
// seconds, read when the solver starts; a value pins it, so that a call is
// reproducible.
#include "degree_prox.h"

namespace degree_prox::detail {

// The seed a solve starting now uses.
inline std::uint32_t seed_value(Seed seed) {
  return seed ? *seed : static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace degree_prox::detail

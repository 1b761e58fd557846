#pragma once

#include <cstdint>
#include <ctime>

// The seed of the process-wide generator is degree_prox::Seed. Empty means
// the calendar time in whole seconds, read when the solver starts; a value
// pins it, so that a call is reproducible.
#include "seed_and_errors.h"

namespace degree_prox::detail {

// The seed a solve starting now uses.
inline std::uint32_t seed_value(Seed seed) {
  return seed ? *seed : static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace degree_prox::detail

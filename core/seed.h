#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

// The seed of the process-wide generator. Empty means the calendar time in
// whole seconds, read when the solver starts; a value pins it, so that a call
// is reproducible.
using Seed = std::optional<std::uint32_t>;

// The seed a solve starting now uses.
inline std::uint32_t seed_value(Seed seed) {
  return seed ? *seed : static_cast<std::uint32_t>(std::time(nullptr));
}


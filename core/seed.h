#pragma once

#include <cstdint>
#include <cstdlib>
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

inline void seed_generator(Seed seed) { std::srand(seed_value(seed)); }

// One draw of the step adaptations: rand() % 100 as a double.
inline double draw_percent() { return static_cast<double>(std::rand() % 100); }

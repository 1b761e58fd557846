#include "random_draws.h"

#include <algorithm>

namespace degree_prox::detail {

namespace {

// The numbers each seeding compares: two turns of the 31 words and more.
constexpr int checked_draws = 80;

}  // namespace

// As srand seeds it: a seed of 0 counts as 1; taken as a signed 32-bit word,
// it is the first word, and each next one is 16807 times the one before
// modulo 2^31 - 1 (in Schrage's form, which does not overflow); then 310
// numbers are drawn and dropped.
RandomDraws::Copy::Copy(std::uint32_t seed) {
  auto word = static_cast<std::int32_t>(seed == 0 ? 1u : seed);
  words_[0] = static_cast<std::uint32_t>(word);
  for (int k = 1; k < degree; ++k) {
    const std::int32_t high = word / 127773;
    const std::int32_t low = word % 127773;
    word = 16807 * low - 2836 * high;
    if (word < 0) word += 2147483647;
    words_[k] = static_cast<std::uint32_t>(word);
  }
  for (int d = 0; d < 10 * degree; ++d) next();
}

void RandomDraws::seed(std::uint32_t seed) {
  std::srand(seed);
  drawn_ = 0;
  copying_ = false;
  if (source_ == Source::process) return;
  const Copy copy(seed);
  Copy check = copy;
  for (int d = 0; d < checked_draws; ++d) {
    if (check.next() != std::rand()) {
      std::srand(seed);  // not this library's generator: draw from rand()
      return;
    }
  }
  // Back to the seed: the copy's draws are caught up from there.
  std::srand(seed);
  copy_ = copy;
  copying_ = true;
  caught_up_ = 0;
}

void RandomDraws::catch_up(std::int64_t most) noexcept {
  if (!copying_) return;
  const std::int64_t count = std::min(most, drawn_ - caught_up_);
  for (std::int64_t d = 0; d < count; ++d) std::rand();
  caught_up_ += count > 0 ? count : 0;
}

}  // namespace degree_prox::detail

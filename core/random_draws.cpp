#include "random_draws.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace degree_prox::detail {

namespace {

// The numbers each seeding compares: two turns of the 31 words and more.
constexpr int checked_draws = 80;

// A state of the C library's generator as setstate takes it: a word that
// gives the kind of generator (3, the additive one of 31 words) plus 5 times
// the place of the rear word, then the 31 words.
constexpr std::int32_t additive_kind = 3;
constexpr std::int32_t kinds = 5;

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

// The generator runs on the state given to setstate until the next call, so
// the copy's state is placed first and then copied into the generator's own
// buffer (the one setstate hands back, of 32 words for this kind), which is
// placed again. Where the C library refuses the copy's state, it keeps its
// own; where it refuses its own buffer thus rewritten, the buffer gets back
// the bytes that the library itself wrote and is placed as it was.
bool RandomDraws::Copy::place_in_process() const noexcept {
  std::array<std::int32_t, degree + 1> state{};
  state[0] = additive_kind + kinds * rear_;
  std::copy(words_.begin(), words_.end(), state.begin() + 1);
  char* const own = setstate(reinterpret_cast<char*>(state.data()));
  if (own == nullptr) return false;
  std::array<char, sizeof state> saved{};
  std::memcpy(saved.data(), own, sizeof state);
  std::memcpy(own, state.data(), sizeof state);
  if (setstate(own) != nullptr) return true;
  std::memcpy(own, saved.data(), sizeof state);
  setstate(own);
  return false;
}

void RandomDraws::seed(std::uint32_t seed) {
  std::srand(seed);
  drawn_ = 0;
  copying_ = false;
  placing_ = false;
  if (source_ == Source::process) return;
  const Copy copy(seed);
  Copy check = copy;
  for (int d = 0; d < checked_draws; ++d) {
    if (check.next() != std::rand()) {
      std::srand(seed);  // not this library's generator: draw from rand()
      return;
    }
  }
  copy_ = copy;
  copying_ = true;
  caught_up_ = 0;
  // Whether placing a state gives the copy's numbers: the checked copy,
  // placed, must give the next ones.
  if (source_ == Source::copy_where_exact && check.place_in_process()) {
    placing_ = true;
    for (int d = 0; d < checked_draws && placing_; ++d) placing_ = check.next() == std::rand();
  }
  // Back to the seed: the copy's draws are placed or caught up from there.
  std::srand(seed);
}

void RandomDraws::skip(std::int64_t count) {
  if (!copying_) {
    for (std::int64_t d = 0; d < count; ++d) next();
    return;
  }
  if (count <= 0) return;
  copy_.run(static_cast<std::size_t>(count), [](std::int32_t) {});
  drawn_ += count;
}

void RandomDraws::percents(std::uint8_t* out, std::size_t count) {
  if (!copying_) {
    for (std::size_t k = 0; k < count; ++k) out[k] = percent_of(next());
    return;
  }
  copy_.run(count, [&](std::int32_t number) { *out++ = percent_of(number); });
  drawn_ += static_cast<std::int64_t>(count);
}

void RandomDraws::start_ahead(Ahead& ahead) const {
  ahead.marks_.clear();
  ahead.end_ = copy_;
  ahead.made_ = 0;
}

void RandomDraws::make_ahead(Ahead& ahead, std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    const std::size_t into_mark = ahead.made_ % ahead.mark_every_;
    if (into_mark == 0) ahead.marks_.push_back(ahead.end_);
    const std::size_t now = std::min(count, ahead.mark_every_ - into_mark);
    ahead.end_.run(now, [&](std::int32_t number) { *out++ = percent_of(number); });
    ahead.made_ += now;
    count -= now;
  }
}

void RandomDraws::take_ahead(const Ahead& ahead, std::size_t used) {
  if (used > ahead.made_) throw std::logic_error("more numbers were drawn than were made ahead");
  if (used == 0) return;
  if (used == ahead.made_) {
    copy_ = ahead.end_;
  } else {
    copy_ = ahead.marks_[used / ahead.mark_every_];
    copy_.run(used % ahead.mark_every_, [](std::int32_t) {});
  }
  drawn_ += static_cast<std::int64_t>(used);
}

void RandomDraws::settle() noexcept {
  if (!copying_) return;
  if (placing_ && copy_.place_in_process()) {
    caught_up_ = drawn_;
    return;
  }
  placing_ = false;
  catch_up(drawn_);
}

void RandomDraws::catch_up(std::int64_t most) noexcept {
  if (!copying_ || placing_) return;
  const std::int64_t count = std::min(most, drawn_ - caught_up_);
  for (std::int64_t d = 0; d < count; ++d) std::rand();
  caught_up_ += count > 0 ? count : 0;
}

}  // namespace degree_prox::detail

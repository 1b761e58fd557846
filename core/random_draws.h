#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

// The random draws of the dual sweeps and of the rank loop, all from the
// process-wide generator of the C library: srand to seed it, rand to draw.
//
// rand() takes a lock on every call, and a rank loop draws millions of
// numbers between its first seeding and its end. So a RandomDraws of the
// copying kind draws from a copy of the generator instead, where the copy is
// known to give rand()'s numbers: the additive feedback generator of the GNU
// C library, which each seeding checks against rand() itself, falling back
// to rand() where they differ. settle() then brings the process-wide
// generator to where the draws stand, as if every draw had been rand()'s.
class RandomDraws {
 public:
  enum class Source { process, copy_where_exact };

  explicit RandomDraws(Source source = Source::process) : source_(source) {}

  // srand(seed); the draws continue from there.
  void seed(std::uint32_t seed);

  // rand() % 100, as a double.
  double percent() { return static_cast<double>(next() % 100); }

  // Draws count numbers and drops them.
  void skip(std::int64_t count) {
    for (std::int64_t d = 0; d < count; ++d) next();
  }

  // Whether the draws come from the copy.
  bool copying() const { return copying_; }

  // The process-wide generator stands where the draws do: seeded with the
  // last seed and then drawn from as many times as these draws were since.
  void settle() const;

 private:
  // The generator of the GNU C library's rand(): 31 words, each new one the
  // sum of the words 31 and 3 places back, the output that sum without its
  // lowest bit.
  class Copy {
   public:
    explicit Copy(std::uint32_t seed);
    std::int32_t next() {
      const std::uint32_t sum = words_[front_] += words_[rear_];
      front_ = front_ + 1 == degree ? 0 : front_ + 1;
      rear_ = rear_ + 1 == degree ? 0 : rear_ + 1;
      return static_cast<std::int32_t>(sum >> 1);
    }

   private:
    static constexpr int degree = 31;
    std::array<std::uint32_t, degree> words_{};
    int front_ = 3;
    int rear_ = 0;
  };

  std::int32_t next();

  Source source_;
  bool copying_ = false;
  Copy copy_{1};
  std::uint32_t seed_ = 1;
  std::int64_t drawn_ = 0;  // since the last seeding
};

inline std::int32_t RandomDraws::next() {
  ++drawn_;
  return copying_ ? copy_.next() : static_cast<std::int32_t>(std::rand());
}

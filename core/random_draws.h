#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace degree_prox::detail {

// The random draws of the dual sweeps and of the rank loop, all from the
// process-wide generator of the C library: srand to seed it, rand to draw.
//
// rand() takes a lock on every call, and a rank loop draws millions of
// numbers between its first seeding and its end. So a RandomDraws of the
// copying kind draws from a copy of the generator instead, where the copy is
// known to give rand()'s numbers: the additive feedback generator of the GNU
// C library, which each seeding checks against rand() itself, falling back
// to rand() where they differ. settle() then brings the process-wide
// generator to where the draws stand, as if every draw had been rand()'s:
// it writes the copy's words into the generator's state through setstate,
// where each seeding has found that this gives the copy's numbers, and
// otherwise draws from rand() as many times as the copy did, work that
// catch_up() does in part beforehand, where a caller has time.
class RandomDraws {
 public:
  // rand() itself; a copy where exact; or a copy that settles by drawing
  // from rand() even where the state could be placed, as it does where the
  // C library will not take the copy's state.
  enum class Source { process, copy_where_exact, copy_without_placing };

  explicit RandomDraws(Source source = Source::process) : source_(source) {}

  // srand(seed); the draws continue from there.
  void seed(std::uint32_t seed);

  // rand() % 100, as a double.
  double percent() { return static_cast<double>(percent_of(next())); }

  // percent() if draw, otherwise no draw. The copy reads its next number
  // either way and draws it without a branch on draw, which is hard to
  // predict in a sweep; from rand() itself, 0 when nothing is drawn.
  double percent_if(bool draw) {
    if (!copying_) return draw ? percent() : 0.0;
    const double m = static_cast<double>(percent_of(copy_.peek()));
    copy_.advance_if(draw);
    drawn_ += draw ? 1 : 0;
    return m;
  }

  // Draws count numbers and drops them.
  void skip(std::int64_t count);

  // count draws of percent() into out, as integers; from the copy, many at
  // a time.
  void percents(std::uint8_t* out, std::size_t count);

  // The copy's numbers from a draw on, made ahead of knowing how many of
  // them the draws will take: start_ahead() at the present draw, then
  // make_ahead() as often as wanted, then take_ahead() for those drawn.
  // Only while copying.
  class Ahead;
  void start_ahead(Ahead& ahead) const;
  // Makes the stream's next count numbers, as percent() gives them, into
  // out.
  static void make_ahead(Ahead& ahead, std::uint8_t* out, std::size_t count);
  // The stream's first used numbers, at most those made, are drawn.
  void take_ahead(const Ahead& ahead, std::size_t used);

  // The numbers drawn since the last seeding.
  std::int64_t drawn() const { return drawn_; }

  // Whether the draws come from the copy.
  bool copying() const { return copying_; }
  // Whether settle() writes the copy's state into the process-wide
  // generator, rather than drawing from rand() to catch up.
  bool places_state() const { return placing_; }

  // The process-wide generator stands where the draws do: seeded with the
  // last seed and then drawn from as many times as these draws were since.
  void settle() noexcept;

  // Draws from rand() up to most of the copy's draws that the process-wide
  // generator has not caught up with, so that a caller can spread that
  // work; nothing where settle() places the state, or for draws from rand()
  // itself. The generator is left to these draws between seeding and
  // settling.
  void catch_up(std::int64_t most) noexcept;

 private:
  // A number of the generator as a percent draw gives it.
  static std::uint8_t percent_of(std::int32_t number) {
    return static_cast<std::uint8_t>(number % 100);
  }

  // The generator of the GNU C library's rand(): 31 words, each new one the
  // sum of the words 31 and 3 places back, the output that sum without its
  // lowest bit.
  class Copy {
   public:
    explicit Copy(std::uint32_t seed);
    std::int32_t next() {
      const std::int32_t number = peek();
      advance_if(true);
      return number;
    }
    std::int32_t peek() const {
      return static_cast<std::int32_t>((words_[front_] + words_[rear_]) >> 1);
    }
    void advance_if(bool on) {
      const std::uint32_t sum = words_[front_] + words_[rear_];
      words_[front_] = on ? sum : words_[front_];
      const int step = on ? 1 : 0;
      front_ = front_ + step == degree ? 0 : front_ + step;
      rear_ = rear_ + step == degree ? 0 : rear_ + step;
    }
    // The next count numbers, each handed to take(number), many at a time:
    // the words in order of age in a straight buffer, each new one the sum
    // of those 31 and 3 places back, without the ring's wrapping.
    template <class Take>
    void run(std::size_t count, Take take);

    // Makes the process-wide generator this copy, as setstate takes a
    // state of the C library's: the kind of generator and the place of the
    // rear word, then the words. False, with the generator as it was, where
    // the C library refuses it.
    bool place_in_process() const noexcept;

   private:
    static constexpr int degree = 31;
    std::array<std::uint32_t, degree> words_{};
    int front_ = 3;
    int rear_ = 0;
  };

  std::int32_t next();

 public:
  class Ahead {
   public:
    // Keeps the stream's state every mark_every numbers (at least 1):
    // taking up the stream after a count of them runs through fewer than
    // mark_every numbers from the last mark.
    explicit Ahead(std::size_t mark_every) : mark_every_(mark_every) {}

    std::size_t made() const { return made_; }

   private:
    friend class RandomDraws;
    std::size_t mark_every_;
    std::vector<Copy> marks_;  // the stream at numbers 0, mark_every, 2 mark_every...
    Copy end_{1};              // after the numbers made
    std::size_t made_ = 0;
  };

 private:
  Source source_;
  bool copying_ = false;
  bool placing_ = false;  // settle() places the copy's state
  Copy copy_{1};
  std::int64_t drawn_ = 0;      // since the last seeding
  std::int64_t caught_up_ = 0;  // of them, drawn from rand() too
};

// Settles the draws when it goes out of scope, so that the process-wide
// generator stands where they do however a solve is left, by an exception
// too.
class SettleOnExit {
 public:
  explicit SettleOnExit(RandomDraws& random) : random_(random) {}
  ~SettleOnExit() { random_.settle(); }
  SettleOnExit(const SettleOnExit&) = delete;
  SettleOnExit& operator=(const SettleOnExit&) = delete;

 private:
  RandomDraws& random_;
};

template <class Take>
void RandomDraws::Copy::run(std::size_t count, Take take) {
  constexpr std::size_t batch = 256;
  std::array<std::uint32_t, degree + batch> line{};
  for (int u = 0; u < degree; ++u) {
    line[static_cast<std::size_t>(u)] = words_[(front_ + u) % degree];
  }
  while (count > 0) {
    const std::size_t now = count < batch ? count : batch;
    for (std::size_t t = degree; t < degree + now; ++t) {
      line[t] = line[t - degree] + line[t - 3];
      take(static_cast<std::int32_t>(line[t] >> 1));
    }
    std::copy(line.begin() + static_cast<std::ptrdiff_t>(now),
              line.begin() + static_cast<std::ptrdiff_t>(now + degree), line.begin());
    count -= now;
  }
  std::copy(line.begin(), line.begin() + degree, words_.begin());
  front_ = 0;
  rear_ = degree - 3;
}

inline std::int32_t RandomDraws::next() {
  ++drawn_;
  return copying_ ? copy_.next() : static_cast<std::int32_t>(std::rand());
}

}  // namespace degree_prox::detail

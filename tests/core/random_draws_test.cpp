// The draws of the solver against rand() itself: the same numbers, and the
// process-wide generator where rand() alone would have left it.

#include "random_draws.h"
#include "solve_plan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace degree_prox::detail;

namespace {

// Seeds at both ends of the range and of the signed range, and clock-like ones.
constexpr std::uint32_t kSeeds[] = {0u,          1u,          7u,          2147483646u,
                                    2147483647u, 2147483648u, 4294967295u, 1766620800u,
                                    123456789u};

std::vector<int> rand_percents(std::uint32_t seed, int count) {
  std::srand(seed);
  std::vector<int> out;
  for (int k = 0; k < count; ++k) out.push_back(std::rand() % 100);
  return out;
}

// Draws count numbers, skipping some on the way, and checks them against
// rand() and then where settle() leaves the process-wide generator.
void expect_as_rand(RandomDraws& random, std::uint32_t seed, int count) {
  const std::vector<int> expected = rand_percents(seed, count + count / 2 + 1);
  random.seed(seed);
  int at = 0;
  for (int k = 0; k < count; ++k) {
    if (k % 100 == 99) {
      random.skip(k % 7);
      at += k % 7;
    }
    ASSERT_EQ(static_cast<int>(random.percent()), expected[static_cast<std::size_t>(at)])
        << "draw " << at;
    ++at;
  }
  random.settle();
  const int next = std::rand() % 100;
  EXPECT_EQ(next, expected[static_cast<std::size_t>(at)]) << "after settle";
}

TEST(RandomDraws, CopyGivesRandsNumbersAndSettlesTheGenerator) {
  for (const std::uint32_t seed : kSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomDraws random(RandomDraws::Source::copy_where_exact);
    expect_as_rand(random, seed, 200000);
#ifdef __GLIBC__
    EXPECT_TRUE(random.copying()) << "the copy should match this C library's rand()";
    EXPECT_TRUE(random.places_state()) << "this C library should take the copy's state";
#endif
  }
}

TEST(RandomDraws, CopyWithoutPlacingSettlesByDrawing) {
  for (const std::uint32_t seed : {0u, 2147483648u, 1766620800u}) {
    RandomDraws random(RandomDraws::Source::copy_without_placing);
    expect_as_rand(random, seed, 20000);
    EXPECT_FALSE(random.places_state());
  }
}

TEST(RandomDraws, ProcessSourceDrawsFromRand) {
  for (const std::uint32_t seed : {3u, 2147483648u}) {
    RandomDraws random;
    expect_as_rand(random, seed, 5000);
    EXPECT_FALSE(random.copying());
  }
}

// Numbers drawn many at a time, and skipped, between single draws: the same
// as rand()'s, from the copy as from rand() itself, in runs that end inside,
// at and across the generator's turns of 31 words and its batches.
TEST(RandomDraws, ManyAtATimeAsOneByOne) {
  for (const auto source : {RandomDraws::Source::copy_where_exact, RandomDraws::Source::process}) {
    const std::vector<int> expected = rand_percents(77, 40000);
    RandomDraws random(source);
    random.seed(77);
    std::size_t at = 0;
    for (const std::size_t count : {0, 1, 2, 30, 31, 32, 255, 256, 257, 1000, 6000}) {
      SCOPED_TRACE("run of " + std::to_string(count));
      std::vector<std::uint8_t> run(count);
      random.percents(run.data(), count);
      for (std::size_t k = 0; k < count; ++k) {
        ASSERT_EQ(run[k], expected[at + k]) << "draw " << at + k;
      }
      at += count;
      ASSERT_EQ(static_cast<int>(random.percent()), expected[at]);
      ++at;
      random.skip(static_cast<std::int64_t>(count));
      at += count;
      ASSERT_EQ(static_cast<int>(random.percent()), expected[at]);
      ++at;
    }
    EXPECT_EQ(random.drawn(), static_cast<std::int64_t>(at));
    random.settle();
    EXPECT_EQ(std::rand() % 100, expected[at]) << "after settle";
  }
}

// Numbers made ahead in pieces, of which some are then taken: they are the
// draws that come next, and the draws go on after those taken, wherever
// that falls among the stream's marks.
TEST(RandomDraws, NumbersMadeAheadAreTheNextDraws) {
  const std::vector<int> expected = rand_percents(31, 6000);
  const std::vector<std::size_t> pieces = {0, 1, 254, 1, 1, 256, 700};
  for (const std::size_t used : {std::size_t{0}, std::size_t{1}, std::size_t{255},
                                 std::size_t{256}, std::size_t{257}, std::size_t{511},
                                 std::size_t{512}, std::size_t{1000}, std::size_t{1213}}) {
    SCOPED_TRACE("taken " + std::to_string(used));
    RandomDraws random(RandomDraws::Source::copy_where_exact);
    random.seed(31);
    random.skip(100);
    RandomDraws::Ahead ahead(SolvePlan{}.draw_mark_every);
    random.start_ahead(ahead);
    std::vector<std::uint8_t> made;
    for (const std::size_t piece : pieces) {
      const std::size_t from = made.size();
      made.resize(from + piece);
      RandomDraws::make_ahead(ahead, made.data() + from, piece);
    }
    ASSERT_EQ(ahead.made(), made.size());
    for (std::size_t k = 0; k < made.size(); ++k) ASSERT_EQ(made[k], expected[100 + k]) << k;
    random.take_ahead(ahead, used);
    EXPECT_EQ(random.drawn(), static_cast<std::int64_t>(100 + used));
    EXPECT_EQ(static_cast<int>(random.percent()), expected[100 + used]);
    random.settle();
    EXPECT_EQ(std::rand() % 100, expected[100 + used + 1]) << "after settle";
  }
}

TEST(RandomDraws, TakingMoreThanWasMadeAheadIsAnError) {
  RandomDraws random(RandomDraws::Source::copy_where_exact);
  random.seed(3);
  RandomDraws::Ahead ahead(SolvePlan{}.draw_mark_every);
  random.start_ahead(ahead);
  std::vector<std::uint8_t> made(10);
  RandomDraws::make_ahead(ahead, made.data(), made.size());
  EXPECT_THROW(random.take_ahead(ahead, 11), std::logic_error);
  EXPECT_EQ(random.drawn(), 0);
}

// A seeding forgets the draws before it, settled or not: the draws after it
// and where settle() leaves the generator are a fresh generator's, also
// where settling draws from rand() to catch up.
TEST(RandomDraws, ReseedingStartsOver) {
  struct Case {
    const char* what;
    RandomDraws::Source source;
    bool settled;  // the draws before the seeding were settled
  };
  const Case cases[] = {
      {"copy, placed, not settled", RandomDraws::Source::copy_where_exact, false},
      {"copy, placed, settled", RandomDraws::Source::copy_where_exact, true},
      {"copy, drawn to, not settled", RandomDraws::Source::copy_without_placing, false},
      {"copy, drawn to, settled", RandomDraws::Source::copy_without_placing, true},
      {"rand() itself, settled", RandomDraws::Source::process, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RandomDraws random(c.source);
    random.seed(11);
    random.skip(1234);
    if (c.settled) random.settle();
    expect_as_rand(random, 12, 3000);
    expect_as_rand(random, 11, 3000);
  }
}

#ifdef __GLIBC__
// A host that switched rand() to another generator: the check at seeding
// finds the copy different, and the draws come from rand().
TEST(RandomDraws, FallsBackToRandForAnotherGenerator) {
  std::array<char, 256> state{};
  char* previous = initstate(5, state.data(), state.size());
  RandomDraws random(RandomDraws::Source::copy_where_exact);
  expect_as_rand(random, 5, 5000);
  EXPECT_FALSE(random.copying());
  EXPECT_FALSE(random.places_state());
  setstate(previous);
}

// A host that runs rand() on a state buffer of its own, of the library's
// usual kind: the copy's state is placed in that buffer, which stays the one
// in use, and the buffer's bytes beyond the generator's are left alone.
TEST(RandomDraws, PlacesTheStateInTheHostsOwnBuffer) {
  std::array<char, 160> state{};
  state.fill('x');
  char* previous = initstate(9, state.data(), 128);
  for (const int count : {0, 1, 30, 31, 32, 4000}) {
    SCOPED_TRACE("draws " + std::to_string(count));
    RandomDraws random(RandomDraws::Source::copy_where_exact);
    expect_as_rand(random, 17, count);
    EXPECT_TRUE(random.places_state());
  }
  EXPECT_EQ(setstate(previous), state.data()) << "the host's buffer should still be in use";
  for (std::size_t k = 128; k < state.size(); ++k) ASSERT_EQ(state[k], 'x') << "byte " << k;
}

// Draws that were caught up in part before settling, whether the state is
// then placed or drawn to: the generator stands where the draws do, not
// after them and the caught-up ones.
TEST(RandomDraws, CatchingUpBeforeSettlingDrawsNothingTwice) {
  const std::vector<int> expected = rand_percents(21, 3001);
  for (const auto source :
       {RandomDraws::Source::copy_where_exact, RandomDraws::Source::copy_without_placing}) {
    RandomDraws random(source);
    random.seed(21);
    random.skip(1000);
    random.catch_up(600);
    random.skip(2000);
    random.settle();
    EXPECT_EQ(std::rand() % 100, expected[3000]) << "places " << random.places_state();
  }
}
#endif

}  // namespace

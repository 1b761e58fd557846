// The rounds' numbers of a shared sweep against rand() itself: whether they
// were made ahead or not, too few or too many of them, each round's numbers
// are the next draws, and the process-wide generator ends where rand()
// alone would have left it.

#include "draws_ahead.h"
#include "random_draws.h"
#include "solve_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

using namespace degree_prox::detail;

namespace {

// Reseeds the process-wide generator and leaves it `count` draws further on, so a caller that
// needs its own position must seed again afterwards.
std::vector<int> rand_percents(std::uint32_t seed, std::size_t count) {
  std::srand(seed);
  std::vector<int> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(std::rand() % 100);
  return out;
}

struct Source {
  std::string name;
  RandomDraws::Source source;
};

// How many numbers to make ahead, set against the last round's count. As the cases below label
// them, a share of 1 with no slack doubles that count, while a share of 1000000 adds nothing to
// rounds this small.
struct Guess {
  std::string name;
  std::size_t share;
  std::size_t slack;
  std::size_t mark_every;
};

struct Rounds {
  std::string name;
  std::vector<std::size_t> totals;
  // Indexed by the same round number as totals, so both lists must have the same length.
  std::vector<bool> made_ahead;  // per round
};

// Runs each source with each guess and each list of rounds, 48 combinations, each from the same
// seed with fresh objects.
TEST(DrawsAhead, EachRoundsNumbersAreTheNextDrawsAndTheGeneratorEndsAsRandsWould) {
  const std::vector<Source> sources{
      {"rand() itself", RandomDraws::Source::process},
      {"the copy", RandomDraws::Source::copy_where_exact},
      {"the copy, settled by drawing", RandomDraws::Source::copy_without_placing}};
  const SolvePlan chosen;
  // Guesses above and below the rounds' counts, and marks at every number.
  const std::vector<Guess> guesses{
      {"the plan's", chosen.draws_ahead_share, chosen.draws_ahead_slack, chosen.draw_mark_every},
      {"twice the last round, marks at every number", 1, 0, 1},
      {"the last round exactly, marks every 7", 1000000, 0, 7},
      {"a few over the last round", 4, 3, 5}};
  const std::vector<Rounds> rounds{
      {"growing and shrinking, made ahead", {1, 300, 40, 2000, 2000, 10, 600, 0, 5},
       {true, true, true, true, true, true, true, true, true}},
      {"the same, never made ahead", {1, 300, 40, 2000, 2000, 10, 600, 0, 5},
       {false, false, false, false, false, false, false, false, false}},
      {"made ahead every other round", {700, 0, 3, 3, 1500, 64, 65, 1},
       {true, false, true, false, true, false, true, false}},
      {"none drawn", {0, 0, 0}, {true, false, true}}};
  constexpr std::uint32_t seed = 20240103u;
  for (const Source& source : sources) {
    for (const Guess& guess : guesses) {
      for (const Rounds& run : rounds) {
        SCOPED_TRACE(source.name + ", guess " + guess.name + ", rounds " + run.name);
        SolvePlan plan;
        plan.draws_ahead_share = guess.share;
        plan.draws_ahead_slack = guess.slack;
        plan.draw_mark_every = guess.mark_every;
        const std::size_t all =
            std::accumulate(run.totals.begin(), run.totals.end(), std::size_t{0});
        // One number more than the rounds use: the last is what rand() must return after settle().
        // This has to come before random.seed(), because it moves the generator that settle() is
        // checked against.
        const std::vector<int> expected = rand_percents(seed, all + 1);
        RandomDraws random(source.source);
        random.seed(seed);
        DrawsAhead draws(plan);
        // Runs on across rounds: with totals 700, 0, 3, the third round starts at expected[700].
        std::size_t at = 0;
        for (std::size_t r = 0; r < run.totals.size(); ++r) {
          const std::size_t total = run.totals[r];
          // The round's total is not passed here, so the amount made can fall short of it or
          // exceed it.
          if (run.made_ahead[r]) draws.make_ahead(random);
          const std::uint8_t* drawn = draws.draw(random, total, run.made_ahead[r]);
          for (std::size_t k = 0; k < total; ++k, ++at) {
            ASSERT_EQ(static_cast<int>(drawn[k]), expected[at])
                << "round " << r << ", number " << k;
          }
          // Holds for an empty round too, so draw() must return a readable element even when total
          // is 0.
          ASSERT_EQ(drawn[total], 0) << "round " << r << ": the spare number";
          // Counts only the numbers handed out to rounds, not the surplus made ahead.
          ASSERT_EQ(random.drawn(), static_cast<std::int64_t>(at)) << "round " << r;
        }
        // Must precede the direct rand() call, which continues from the position settled here;
        // `at` now equals `all`.
        random.settle();
        EXPECT_EQ(std::rand() % 100, expected[at]) << "after settle";
      }
    }
  }
}

}  // namespace

#include "rank_reweighting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "failing_allocations.h"
#include "random_draws.h"
#include "ranking_inputs.h"
#include "reweighting_transcription.h"
#include "symmetric_solver.h"
#include "worker_team.h"

using namespace degree_prox::detail;

namespace {

struct Problem {
  int n = 0;
  PADDED_MATRIX target{0};
  PADDED_VECTOR<double> log_increment;
  PADDED_VECTOR<double> rank_weight;
  PADDED_VECTOR<double> node_weight;
  double rho = 1.0;
  double beta = 0.1;
  std::uint32_t seed = 1;
};

// A clipped, non-symmetric target with a random diagonal, the tables of a
// random degree sequence, and a pinned seed.
Problem random_problem(ProblemSource& source, int n) {
  Problem p;
  p.n = n;
  p.target = source.matrix(n, [&] { return std::max(0.0, source.uniform(-0.3, 1.0)); });
  p.log_increment = log_increments(n);
  p.rank_weight = rank_weights(n);
  p.node_weight = rank_multipliers(source.degrees(n), p.rank_weight);
  p.rho = source.uniform(0.5, 3.0);
  p.beta = source.uniform(0.02, 1.0);
  p.seed = static_cast<std::uint32_t>(source.uniform_int(0, 1 << 30));
  return p;
}

struct Outcome {
  PADDED_MATRIX solution{0};
  rankprox::AdjustTrace trace;
  int next_draw = 0;  // the generator's next number after the call
};

Outcome run_adjust(const Problem& p) {
  Outcome out;
  out.solution = PADDED_MATRIX(p.n, -1.0);
  rankprox::ADJUST(p.n, out.solution, TargetSource(p.target), p.log_increment, p.rank_weight,
                   p.node_weight, p.rho, p.beta, p.seed, &out.trace);
  out.next_draw = std::rand();
  return out;
}

void expect_same_matrix(const PADDED_MATRIX& a, const PADDED_MATRIX& b, int n) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) ASSERT_EQ(a[i][j], b[i][j]) << "entry " << i << ", " << j;
  }
}

// Whether step == grown(previous, u) for some draw u = 0..99, and likewise
// for shrinking.
bool grown_by_some_draw(double previous, double step) {
  for (int u = 0; u < 100; ++u) {
    if (step == ((u * 0.005 + 1.0) * 1.3) * previous) return true;
  }
  return false;
}
bool shrunk_by_some_draw(double previous, double step) {
  for (int u = 0; u < 100; ++u) {
    if (step == previous / (u * 0.005 + 1.0)) return true;
  }
  return false;
}

TEST(Adjust, FirstIterationKeepsEveryStepAndMovesOffsetsByHalfTheGap) {
  ProblemSource source(11);
  for (int trial = 0; trial < 20; ++trial) {
    const Problem p = random_problem(source, source.uniform_int(4, 20));
    const auto out = run_adjust(p);
    const auto& first = out.trace.iterations.at(0);
    for (int i = 1; i <= p.n; ++i) {
      const double gap = first.assigned_weight[i] - first.solution_weight[i];
      EXPECT_EQ(first.gap[i], gap);
      EXPECT_EQ(first.offset_step[i], 0.5);
      EXPECT_EQ(first.score_offset[i], 0.5 * gap);
    }
  }
}

TEST(Adjust, UpToThreeNodesSolveExactlyTwice) {
  ProblemSource source(12);
  for (int n = 0; n <= 3; ++n) {
    for (int trial = 0; trial < 10; ++trial) {
      const auto out = run_adjust(random_problem(source, n));
      EXPECT_EQ(out.trace.dd_calls, 2) << "n " << n;
      ASSERT_EQ(out.trace.iterations.size(), 2u);
      EXPECT_TRUE(out.trace.iterations[0].settled);
      EXPECT_TRUE(out.trace.iterations[1].settled);
    }
  }
}

// Larger problems under heavier penalties often keep re-ranking; the limit
// must stop them at exactly 50 solves.
TEST(Adjust, NeverSolvesMoreThanFiftyTimes) {
  ProblemSource source(13);
  int at_limit = 0;
  for (int trial = 0; trial < 40; ++trial) {
    Problem p = random_problem(source, source.uniform_int(20, 29));
    p.beta = source.uniform(0.5, 2.0);
    const auto out = run_adjust(p);
    ASSERT_GE(out.trace.dd_calls, 2);
    ASSERT_LE(out.trace.dd_calls, 50);
    ASSERT_EQ(out.trace.iterations.size(), static_cast<std::size_t>(out.trace.dd_calls));
    if (out.trace.dd_calls == 50) ++at_limit;
  }
  EXPECT_GT(at_limit, 0);
}

// A NaN multiplier for the top rank: whichever node holds that rank gets NaN
// from the row ranking, so rank 1 never agrees and no iteration settles. The
// NaN gaps and offsets that follow must not upset the rankings.
TEST(Adjust, NaNTopMultiplierRunsToTheLimit) {
  ProblemSource source(13);
  Problem p = random_problem(source, 8);
  p.node_weight[p.n] = std::numeric_limits<double>::quiet_NaN();
  const auto out = run_adjust(p);
  EXPECT_EQ(out.trace.dd_calls, 50);
  for (const auto& iteration : out.trace.iterations) EXPECT_FALSE(iteration.settled);
}

// The weights of the last DD call are the ones the second last iteration
// handed out; a fresh DD with them and the same seed reproduces the result.
TEST(Adjust, ReturnsTheSolutionOfTheLastSolve) {
  ProblemSource source(14);
  for (int trial = 0; trial < 20; ++trial) {
    const Problem p = random_problem(source, source.uniform_int(1, 25));
    const auto out = run_adjust(p);
    const auto& iterations = out.trace.iterations;
    ASSERT_GE(iterations.size(), 2u);
    const auto& weight = iterations[iterations.size() - 2].assigned_weight;

    PADDED_MATRIX direct(p.n, -2.0);
    std::vector<RANK_SCORE> row_scores(static_cast<std::size_t>(p.n) + 1);
    DD(p.n, direct, TargetSource(p.target), p.rank_weight, weight, p.rho, p.beta, row_scores,
       p.seed);
    expect_same_matrix(out.solution, direct, p.n);
  }
}

// From the second iteration on: a gap that keeps its sign multiplies the step
// by (u * 0.005 + 1) * 1.3 for a draw u, one that flips divides it by
// u * 0.005 + 1, and otherwise the step stays. The offset moves by gap * step.
TEST(Adjust, StepsGrowWhileGapsKeepTheirSignAndShrinkWhenTheyFlip) {
  ProblemSource source(15);
  int kept = 0;
  int flipped = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const auto out = run_adjust(random_problem(source, source.uniform_int(4, 30)));
    const auto& it = out.trace.iterations;
    for (std::size_t k = 1; k < it.size(); ++k) {
      for (int i = 1; i < static_cast<int>(it[k].gap.size()); ++i) {
        const double before = it[k - 1].offset_step[i];
        const double after = it[k].offset_step[i];
        const double t = it[k].gap[i] * it[k - 1].gap[i];
        if (t > 0) {
          ++kept;
          EXPECT_GE(after, 1.3 * before);
          EXPECT_TRUE(grown_by_some_draw(before, after));
        } else if (t < 0) {
          ++flipped;
          EXPECT_LE(after, before);
          EXPECT_TRUE(shrunk_by_some_draw(before, after));
        } else {
          EXPECT_EQ(after, before);
        }
        EXPECT_EQ(it[k].score_offset[i], it[k].gap[i] * after + it[k - 1].score_offset[i]);
      }
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(flipped, 0);
}

// ADJUST against the plain transcription, bit for bit: the solution, the
// number of solves, the final offsets and steps, and where the generator
// stands afterwards (which counts the draws). Problems whose rankings meet
// equal scores are left out, since the order of ties is not defined. The
// transcription solves every iteration; ADJUST reuses the result of a solve
// on the previous iteration's node weights, and some problems here do that.
TEST(Adjust, MatchesPlainTranscription) {
  ProblemSource source(16);
  int compared = 0;
  int reused = 0;
  int longest = 0;
  int at_limit = 0;
  constexpr int trials = 120;
  for (int trial = 0; trial < trials; ++trial) {
    const Problem p = random_problem(source, source.uniform_int(1, 30));
    PADDED_MATRIX expected(p.n, -3.0);
    const auto run = transcribed_adjust(p.n, expected, p.target, p.log_increment, p.rank_weight,
                                        p.node_weight, p.rho, p.beta, p.seed);
    const int expected_draw = std::rand();
    if (run.tied) continue;
    ++compared;

    const auto out = run_adjust(p);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << p.n);
    ASSERT_EQ(out.trace.dd_calls, run.dd_calls);
    ASSERT_GE(out.trace.dd_calls, 2);
    ASSERT_LE(out.trace.dd_calls, 50);
    longest = std::max(longest, run.dd_calls);
    if (run.dd_calls == 50) ++at_limit;
    expect_same_matrix(out.solution, expected, p.n);
    const auto& last = out.trace.iterations.back();
    for (int i = 1; i <= p.n; ++i) {
      ASSERT_EQ(last.score_offset[i], run.score_offset[i]);
      ASSERT_EQ(last.offset_step[i], run.offset_step[i]);
    }
    EXPECT_EQ(out.next_draw, expected_draw);
    reused += out.trace.reused_solves;
  }
  EXPECT_GE(compared, trials * 3 / 4);
  EXPECT_GT(reused, 0) << "no problem repeats a solve";
  EXPECT_GT(longest, 2);
  EXPECT_GT(at_limit, 0);
}

// ADJUST with the allocation numbered fail_at and all later ones failing
// (none with fail_at 0), drawing from source.
struct FailedAdjust {
  bool failed = false;           // std::bad_alloc came out of ADJUST
  std::int64_t allocations = 0;  // asked for during the call
  int solves = 0;                // made before it ended
  int next_draw = 0;             // the generator's next number after the call
};

FailedAdjust adjust_failing_at(const Problem& p, std::int64_t fail_at, RandomDraws::Source source) {
  FailedAdjust out;
  PADDED_MATRIX solution(p.n, -1.0);
  const TargetSource target(p.target);
  rankprox::AdjustTrace trace;
  std::srand(7);  // not ADJUST's seed: the generator starts elsewhere
  {
    const FailingAllocations failing(fail_at);
    try {
      rankprox::ADJUST(p.n, solution, target, p.log_increment, p.rank_weight, p.node_weight, p.rho,
                       p.beta, p.seed, &trace, source);
    } catch (const std::bad_alloc&) {
      out.failed = true;
    }
    out.allocations = failing.count();
  }
  out.solves = trace.dd_calls;
  out.next_draw = std::rand();
  return out;
}

// An allocation failing part-way through ADJUST leaves the process-wide
// generator where the loop's draws stood: the next rand() is the one that
// ADJUST drawing from rand() itself leaves, with the same allocation failing.
// Each allocation of the call fails in turn, from the first to the last.
TEST(Adjust, FailedAllocationLeavesTheGeneratorWhereTheDrawsStood) {
  RandomDraws probe(RandomDraws::Source::copy_where_exact);
  probe.seed(1);
  if (!probe.copying()) GTEST_SKIP() << "no copy of this C library's rand()";
  ProblemSource source(29);
  int most_solves = 0;
  for (int trial = 0; trial < 8; ++trial) {
    Problem p = random_problem(source, source.uniform_int(10, 20));
    p.beta = source.uniform(0.5, 2.0);
    const FailedAdjust whole = adjust_failing_at(p, 0, RandomDraws::Source::copy_where_exact);
    ASSERT_FALSE(whole.failed);
    for (std::int64_t fail_at = 1; fail_at <= whole.allocations; ++fail_at) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", allocation " << fail_at << " of "
                                      << whole.allocations);
      const FailedAdjust copy =
          adjust_failing_at(p, fail_at, RandomDraws::Source::copy_where_exact);
      const FailedAdjust process = adjust_failing_at(p, fail_at, RandomDraws::Source::process);
      ASSERT_TRUE(copy.failed);
      ASSERT_TRUE(process.failed);
      ASSERT_EQ(copy.solves, process.solves);
      EXPECT_EQ(copy.next_draw, process.next_draw);
      most_solves = std::max(most_solves, copy.solves);
    }
  }
  EXPECT_GT(most_solves, 2) << "no allocation fails after the draws of several solves";
}

// The whole loop on a team of threads: the solutions, every iteration's
// weights and the generator afterwards as on the calling thread alone.
TEST(Adjust, OnATeamAsAlone) {
  ProblemSource source(404);
  WorkerTeam team(3);
  for (int trial = 0; trial < 6; ++trial) {
    const Problem p = random_problem(source, source.uniform_int(20, 90));
    const Outcome alone = run_adjust(p);
    Outcome shared;
    shared.solution = PADDED_MATRIX(p.n, -1.0);
    SolveControl control;
    control.team = &team;
    rankprox::ADJUST(p.n, shared.solution, TargetSource(p.target), p.log_increment,
                     p.rank_weight, p.node_weight, p.rho, p.beta, p.seed, &shared.trace,
                     RandomDraws::Source::copy_where_exact, control);
    shared.next_draw = std::rand();
    SCOPED_TRACE("trial " + std::to_string(trial) + ", n = " + std::to_string(p.n));
    expect_same_matrix(shared.solution, alone.solution, p.n);
    ASSERT_EQ(shared.trace.iterations.size(), alone.trace.iterations.size());
    for (std::size_t k = 0; k < alone.trace.iterations.size(); ++k) {
      EXPECT_EQ(shared.trace.iterations[k].assigned_weight,
                alone.trace.iterations[k].assigned_weight);
    }
    EXPECT_EQ(shared.next_draw, alone.next_draw);
  }
}

// An allocation failing in any thread of a team, at every point of the
// call in turn, comes out of ADJUST on the calling thread as
// std::bad_alloc; the team then solves as before.
TEST(Adjust, FailedAllocationOnATeamComesOutOnTheCallingThread) {
  ProblemSource source(505);
  const Problem p = random_problem(source, 40);
  const Outcome alone = run_adjust(p);
  WorkerTeam team(4);
  SolveControl control;
  control.team = &team;
  const auto adjust = [&](PADDED_MATRIX& solution) {
    rankprox::ADJUST(p.n, solution, TargetSource(p.target), p.log_increment, p.rank_weight,
                     p.node_weight, p.rho, p.beta, p.seed, nullptr,
                     RandomDraws::Source::copy_where_exact, control);
  };
  std::int64_t allocations = 0;
  {
    PADDED_MATRIX solution(p.n);
    const FailingAllocations counting(0);
    adjust(solution);
    allocations = counting.count();
  }
  ASSERT_GT(allocations, 10);
  const std::int64_t step = std::max<std::int64_t>(1, allocations / 60);
  for (std::int64_t fail_at = 1; fail_at <= allocations; fail_at += step) {
    SCOPED_TRACE("allocation " + std::to_string(fail_at) + " of " + std::to_string(allocations));
    PADDED_MATRIX solution(p.n);
    bool failed = false;
    {
      const FailingAllocations failing(fail_at);
      try {
        adjust(solution);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    }
    // The threads allocate in no fixed order, so the last few numbers may
    // not be reached on a run.
    if (fail_at < allocations * 9 / 10) {
      EXPECT_TRUE(failed);
    }
  }
  PADDED_MATRIX again(p.n, -1.0);
  adjust(again);
  expect_same_matrix(again, alone.solution, p.n);
}

}  // namespace

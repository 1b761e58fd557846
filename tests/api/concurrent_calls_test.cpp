// Calls of the C++ API side by side: threads that call the operators at
// once, each with its own problems and seeds, get the bits of the same calls
// made one after the other, and the process-wide generator is left where
// one of the last calls alone leaves it. Calls of a few dozen nodes run on
// the calling thread alone at the plan's grain; those on teams are made at
// a grain of one cell, through the call the API makes (detail::solve).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api_calls.h"
#include "degree_prox.h"
#include "detail_calls.h"
#include "usable_cores.h"

namespace {

// Every deliverable of the list.
const auto kOperators = degree_prox::detail::all_deliverables();

// A problem of about 60 nodes, its result mostly zero, whose bits depend on
// the draws (alone() checks that they do).
Problem problem_of(Operator op, int n, std::uint32_t seed) {
  std::mt19937_64 gen(seed);
  Problem p = uniform_problem(op, n, gen);
  std::uniform_real_distribution<double> noise(-0.1, 0.1);
  for (double& b : p.B) b = noise(gen);
  for (int i = 0; i < n; ++i) p.degrees.push_back((5 * i + static_cast<int>(seed)) % 12);
  p.beta = 0.6;
  p.edge_count = 4 * n;
  p.seed = seed;
  return p;
}

// Caller t's problems, one of each operator, starting from a different one
// for each caller so that different operators run side by side.
std::vector<Problem> problems_of_caller(int t, int solve_threads) {
  std::vector<Problem> out;
  const int count = static_cast<int>(kOperators.size());
  for (int k = 0; k < count; ++k) {
    const Operator op = kOperators[static_cast<std::size_t>((t + k) % count)];
    const auto seed = static_cast<std::uint32_t>(100 * t + 10 * k + 5);
    Problem p = problem_of(op, 56 + 2 * t + k, seed);
    p.threads = solve_threads;
    out.push_back(std::move(p));
  }
  return out;
}

// The process-wide generator's next numbers.
std::vector<int> next_draws() {
  std::vector<int> out(4);
  for (int& v : out) v = std::rand();
  return out;
}

// The call's solution: through the API, or where p asks for more than one
// thread, at a grain of one cell so that it runs on a team.
std::vector<double> solution_of(const Problem& p) {
  if (p.threads == 1) return api_result(p, options_of(p)).solution;
  DetailSolved solved = detail_solve(p, p.threads, 1);
  EXPECT_EQ(solved.report.threads,
            std::min(p.threads, degree_prox::detail::process_cpus::usable()));
  return std::move(solved.solution);
}

// What a call alone gives: its solution, and where it leaves the generator.
struct Alone {
  std::vector<double> solution;
  std::vector<int> draws_after;
};

// A call that took another call's numbers would go unseen if the result
// did not depend on them: another seed must change it.
Alone alone(const Problem& p) {
  Alone out;
  out.solution = solution_of(p);
  out.draws_after = next_draws();
  Problem reseeded = p;
  ++reseeded.seed;
  EXPECT_FALSE(same_bits(solution_of(reseeded), out.solution))
      << name_of(p.op) << " seed " << p.seed;
  return out;
}

// What one caller saw: its calls that differed from the same call alone.
struct CallerLog {
  int differing = 0;
  std::string first;
};

void run_caller(const std::vector<Problem>& problems, const std::vector<Alone>& expected,
                int rounds, std::latch& start, CallerLog& log) {
  start.arrive_and_wait();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < problems.size(); ++k) {
      const Problem& p = problems[k];
      std::string difference;
      try {
        const std::vector<double> got = solution_of(p);
        if (!same_bits(got, expected[k].solution)) {
          difference = first_difference(got, expected[k].solution);
        }
      } catch (const std::exception& error) {
        difference = std::string("threw ") + error.what();
      }
      if (difference.empty()) continue;
      if (log.differing++ == 0) {
        log.first = "round " + std::to_string(round) + ", " + name_of(p.op) + " seed " +
                    std::to_string(p.seed) + ": " + difference;
      }
    }
  }
}

struct Case {
  int callers;
  int solve_threads;  // Options::threads of every call (above 1: on a team)
  int rounds;         // each caller makes 3 calls a round
};

TEST(ConcurrentCalls, EachCallGivesItsSerialBits) {
  const Case cases[] = {{2, 1, 24}, {4, 1, 8}, {2, 2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.callers) + " callers of " + std::to_string(c.solve_threads) +
                 " thread(s)");
    std::vector<std::vector<Problem>> problems;
    std::vector<std::vector<Alone>> expected;
    for (int t = 0; t < c.callers; ++t) {
      problems.push_back(problems_of_caller(t, c.solve_threads));
      expected.emplace_back();
      for (const Problem& p : problems.back()) expected.back().push_back(alone(p));
    }
    std::vector<CallerLog> logs(static_cast<std::size_t>(c.callers));
    {
      std::latch start(c.callers);
      std::vector<std::jthread> callers;
      for (std::size_t t = 0; t < logs.size(); ++t) {
        callers.emplace_back(run_caller, std::cref(problems[t]), std::cref(expected[t]),
                             c.rounds, std::ref(start), std::ref(logs[t]));
      }
    }
    for (std::size_t t = 0; t < logs.size(); ++t) {
      EXPECT_EQ(logs[t].differing, 0) << "caller " << t << " of " << 3 * c.rounds
                                      << " calls, first at " << logs[t].first;
    }
    // The last call to end settles the generator as it would alone.
    const std::vector<int> after = next_draws();
    bool left_by_a_last_call = false;
    for (const std::vector<Alone>& caller : expected) {
      left_by_a_last_call = left_by_a_last_call || caller.back().draws_after == after;
    }
    EXPECT_TRUE(left_by_a_last_call);
  }
}

}  // namespace

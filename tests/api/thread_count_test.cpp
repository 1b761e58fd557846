// The threads a call takes: as many as asked at most, no more than its work
// warrants (one per grain of the solve plan) nor than the cores the process
// may use, and its report says how many; the bits are those of one thread
// in every case. Through the C++ API, through the plug-ins' second result
// and through the call that both make (detail::solve) at a grain of the
// test's.
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_calls.h"
#include "degree_prox.h"
#include "detail_calls.h"
#include "../support/narrowed_affinity.h"
#include "usable_cores.h"

namespace {

namespace process_cpus = degree_prox::detail::process_cpus;

// Every deliverable of the list.
const auto kOperators = degree_prox::detail::all_deliverables();

// A problem whose result holds zeros and nonzeros.
Problem mixed_problem(Operator op, int n) {
  std::mt19937_64 gen(23);
  Problem p = uniform_problem(op, n, gen);
  std::uniform_real_distribution<double> unit(0.0, 0.1);
  for (double& b : p.B) b = unit(gen);
  p.degrees.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) p.degrees[static_cast<std::size_t>(i)] = std::min((7 * i) % 40, n);
  p.beta = 0.5;
  p.edge_count = 10 * n;
  p.seed = 31;
  return p;
}

// The plug-in's second result's field threads, or -1.
double plugin_threads(const Problem& p, std::vector<double>* solution = nullptr) {
  const mexhost::CallResult r = plugin_result(p, 2);
  EXPECT_TRUE(r.ok) << r.identifier << " " << r.message;
  if (!r.ok || r.outputs.size() < 2) return -1;
  if (solution != nullptr) *solution = mexhost::values(*r.outputs[0]);
  const mxArray* f = mexhost::field(*r.outputs[1], "threads");
  EXPECT_NE(f, nullptr);
  return f == nullptr ? -1 : mexhost::values(*f).at(0);
}


// A call of a few dozen nodes takes no thread but the calling one, whatever
// it is given; its report says so, through every front end.
TEST(ThreadCount, SmallCallsRunOnTheCallingThreadAlone) {
  for (const Operator op : kOperators) {
    Problem p = mixed_problem(op, 60);
    const degree_prox::Result one = api_result(p, options_of(p));
    EXPECT_EQ(one.info.threads, 1);
    for (const int threads : {2, 8, 0}) {
      SCOPED_TRACE(name_of(op) + ", threads " + std::to_string(threads));
      p.threads = threads;
      const degree_prox::Result many = api_result(p, options_of(p));
      EXPECT_EQ(many.info.threads, 1);
      EXPECT_TRUE(same_bits(many.solution, one.solution));
      std::vector<double> host;
      EXPECT_EQ(plugin_threads(p, &host), 1.0);
      EXPECT_TRUE(same_bits(host, one.solution));
    }
  }
}

// At a grain of one cell, every call is big enough: it takes the count it
// is given, capped to the cores the process may use, and 0 takes those
// cores; at two CPUs of affinity (taskset -c 0,1), at most two.
TEST(ThreadCount, AtATinyGrainACallTakesTheAskedCountCappedToTheCores) {
  for (const Operator op : kOperators) {
    const Problem p = mixed_problem(op, rank_driven(op) ? 50 : 70);
    const DetailSolved one = detail_solve(p, 1, 1);
    EXPECT_EQ(one.report.threads, 1);
    EXPECT_TRUE(same_bits(one.solution, api_result(p, options_of(p)).solution));
    const int usable = process_cpus::usable();
    for (const int threads : {2, 3, 8, 0}) {
      SCOPED_TRACE(name_of(op) + ", threads " + std::to_string(threads) + ", " +
                   std::to_string(usable) + " usable cores");
      const DetailSolved many = detail_solve(p, threads, 1);
      EXPECT_EQ(many.report.threads, threads == 0 ? std::min(usable, 256)
                                                  : std::min(threads, usable));
      EXPECT_TRUE(same_bits(many.solution, one.solution))
          << first_difference(many.solution, one.solution);
      EXPECT_TRUE(same_bits({many.report.last_solve.largest_disagreement},
                            {one.report.last_solve.largest_disagreement}));
      EXPECT_EQ(many.report.last_solve.passes, one.report.last_solve.passes);
      EXPECT_EQ(many.report.rank_loop.iterations, one.report.rank_loop.iterations);
    }
    {
      const NarrowedAffinity two(2);
      ASSERT_TRUE(two.ok());
      const int pinned = process_cpus::usable();
      ASSERT_LE(pinned, 2);
      for (const int threads : {2, 8, 0}) {
        SCOPED_TRACE(name_of(op) + ", pinned to " + std::to_string(pinned) + " CPUs, threads " +
                     std::to_string(threads));
        const DetailSolved many = detail_solve(p, threads, 1);
        EXPECT_EQ(many.report.threads, pinned);
        EXPECT_TRUE(same_bits(many.solution, one.solution));
      }
    }
  }
}

// The work caps the count: a call of k grains takes at most k threads, and
// 0 takes min(cores, k).
TEST(ThreadCount, ACallTakesNoMoreThreadsThanItsGrainsOfWork) {
  for (const Operator op : kOperators) {
    const Problem p = mixed_problem(op, rank_driven(op) ? 50 : 70);
    const std::size_t work = degree_prox::detail::call_work(p.n, form_of(op));
    const DetailSolved one = detail_solve(p, 1, std::nullopt);
    const int usable = process_cpus::usable();
    for (const std::size_t grains : {1, 2, 3, 5}) {
      for (const int threads : {4, 0}) {
        SCOPED_TRACE(name_of(op) + ", " + std::to_string(grains) + " grains of work, threads " +
                     std::to_string(threads));
        const DetailSolved many = detail_solve(p, threads, work / grains);
        const int ceiling = threads == 0 ? 256 : threads;
        EXPECT_EQ(many.report.threads,
                  std::max(1, std::min({ceiling, usable, static_cast<int>(grains)})));
        EXPECT_TRUE(same_bits(many.solution, one.solution));
      }
    }
  }
}

// At the plan's own grain, a call of two grains and more shares its work:
// the smallest flatprox call that does, through the API and the plug-in.
TEST(ThreadCount, AtThePlansGrainACallOfTwoGrainsTakesTwoThreads) {
  const std::size_t grain = degree_prox::detail::SolvePlan{}.thread_grain;
  const int n = static_cast<int>(std::ceil(std::sqrt(2.0 * static_cast<double>(grain))));
  ASSERT_GE(degree_prox::detail::call_work(n, form_of(operators::flatprox)), 2 * grain);
  ASSERT_LT(degree_prox::detail::call_work(n, form_of(operators::flatprox)), 3 * grain);
  Problem p = mixed_problem(operators::flatprox, n);
  const degree_prox::Result one = api_result(p, options_of(p));
  EXPECT_EQ(one.info.threads, 1);
  const int usable = process_cpus::usable();
  for (const int threads : {2, 8, 0}) {
    SCOPED_TRACE("n = " + std::to_string(n) + ", threads " + std::to_string(threads));
    p.threads = threads;
    const degree_prox::Result many = api_result(p, options_of(p));
    EXPECT_EQ(many.info.threads, std::min(2, usable));
    EXPECT_TRUE(same_bits(many.solution, one.solution));
    std::vector<double> host;
    EXPECT_EQ(plugin_threads(p, &host), std::min(2, usable));
    EXPECT_TRUE(same_bits(host, one.solution));
  }
}

}  // namespace

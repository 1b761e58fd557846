// The C++ API's options: the result with its info against the plug-ins'
// [X, info] through the stand-in host, the same bits at every thread count,
// a call stopped by its cancel check, and the messages in C++ terms.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_calls.h"
#include "degree_prox.h"

namespace {

// Tests what Options changes in a call and what Info reports about it. The tests build repeatable
// problems from fixed generator seeds, call the API, and compare the outcome with a second route:
// the overload that takes a seed, the plug-in's outputs, or the same call at one thread or without
// a stop. Solutions are compared by bits, so no rounding difference is tolerated. Apart from the
// message test, they loop over the whole deliverable list, so a new deliverable joins them by
// being listed. The starting problem gives each node the degree 3, or n when n is smaller, which
// keeps degrees within 0..n for the tests to alter.
Problem problem_of(Operator op, int n) {
  std::mt19937_64 gen(91);
  Problem p = uniform_problem(op, n, gen);
  p.degrees.assign(static_cast<std::size_t>(n), n < 3 ? n : 3.0);
  p.beta = 0.5;
  p.edge_count = 2 * n;
  p.seed = 12;
  return p;
}

// A missing field reads as -1.0 instead of ending the test, and an empty one throws from at(0).
// host_report reads iterations for every operator, but the value is compared for rank-driven ones
// alone.
double field_value(const mxArray& info, const char* name) {
  const mxArray* f = mexhost::field(info, name);
  return f == nullptr ? -1.0 : mexhost::values(*f).at(0);
}

// Every deliverable of the list.
const auto kOperators = degree_prox::detail::all_deliverables();

// The result's solution is the seeded call's, through the API and through
// the plug-in.
TEST(Options, ResultIsTheSeededCallsSolution) {
  for (const Operator op : kOperators) {
    for (const int n : {1, 9, 60}) {
      SCOPED_TRACE(name_of(op) + " n = " + std::to_string(n));
      const Problem p = problem_of(op, n);
      degree_prox::Options options;
      options.seed = p.seed;
      const degree_prox::Result result = api_result(p, options);
      // p.threads is 1, so this call takes the overload with a plain seed, a different API entry
      // from the one with options above.
      EXPECT_TRUE(same_bits(result.solution, ::api_result(p)));
      const mexhost::CallResult host = plugin_result(p);
      // Ends the test here, because the next line reads an output that a failed call need not
      // have.
      ASSERT_TRUE(host.ok) << host.identifier << " " << host.message;
      EXPECT_TRUE(same_bits(result.solution, mexhost::values(*host.outputs[0])));
    }
  }
}

// The plug-in's report of a problem, read from its second result.
struct HostReport {
  double passes, converged, largest, disagreeing, gap, iterations, threads;
  std::string stop;
};

HostReport host_report(const Problem& p) {
  const mexhost::CallResult r = plugin_result(p, 2);
  EXPECT_TRUE(r.ok) << r.identifier << " " << r.message;
  // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded
  // above and a zeroed report goes back to the caller.
  if (!r.ok || r.outputs.size() < 2) return {};
  const mxArray& info = *r.outputs[1];
  // The values must follow the member order of HostReport; two swapped doubles would still
  // compile.
  HostReport out{field_value(info, "passes"),
                 field_value(info, "converged"),
                 field_value(info, "largest_disagreement"),
                 field_value(info, "disagreeing_pairs"),
                 field_value(info, "largest_gap"),
                 field_value(info, "iterations"),
                 field_value(info, "threads"),
                 ""};
  // Without the field, stop stays empty and matches neither of the two words the test expects.
  if (const mxArray* stop = mexhost::field(info, "stop")) out.stop = mexhost::text(*stop);
  return out;
}

TEST(Options, InfoIsThePluginsReport) {
  for (const Operator op : kOperators) {
    for (const int n : {2, 30, 80}) {
      SCOPED_TRACE(name_of(op) + " n = " + std::to_string(n));
      const Problem p = problem_of(op, n);
      degree_prox::Options options;
      options.seed = p.seed;
      const degree_prox::Info info = api_result(p, options).info;
      const HostReport host = host_report(p);
      EXPECT_EQ(info.passes, host.passes);
      EXPECT_EQ(info.converged ? 1.0 : 0.0, host.converged);
      EXPECT_TRUE(same_bits({info.largest_disagreement}, {host.largest}));
      EXPECT_EQ(static_cast<double>(info.disagreeing_pairs), host.disagreeing);
      EXPECT_TRUE(same_bits({info.largest_gap}, {host.gap}));
      EXPECT_EQ(info.threads, host.threads);
      if (rank_driven(op)) {
        EXPECT_EQ(info.iterations, host.iterations);
        EXPECT_EQ(info.settled ? "settled" : "iterationLimit", host.stop);
      } else {
        // Operators that are not rank-driven must leave these two at zero and false; the host's
        // fields are not consulted for them.
        EXPECT_EQ(info.iterations, 0);
        EXPECT_FALSE(info.settled);
      }
    }
  }
}

// The warnings in Info are those the plug-in raises, in order and word for
// word: NaN targets, and a rankprox edge_count above the pairs.
TEST(Options, InfoWarnsAsThePluginDoes) {
  for (const Operator op : kOperators) {
    SCOPED_TRACE(name_of(op));
    Problem p = problem_of(op, 8);
    // With n = 8, index 9 is row 1, column 1, so a diagonal entry counts as well. Index 20 is row
    // 2, column 4, where neither input is NaN but Inf + -Inf is. Together they make the 2 entries
    // the message must name.
    p.A[9] = std::nan("");
    p.B[20] = -std::numeric_limits<double>::infinity();
    p.A[20] = std::numeric_limits<double>::infinity();
    // Eight nodes have 8 * 7 / 2 = 28 pairs, so 29 is the first count above them and brings the
    // second warning.
    if (rank_driven(op)) p.edge_count = 29;
    degree_prox::Options options;
    options.seed = p.seed;
    const degree_prox::Info info = api_result(p, options).info;
    const mexhost::CallResult host = plugin_result(p);
    ASSERT_TRUE(host.ok) << host.identifier << " " << host.message;
    // Both sizes must be settled before the loop, which indexes the two lists side by side.
    ASSERT_EQ(info.warnings.size(), rank_driven(op) ? 2u : 1u);
    ASSERT_EQ(host.warnings.size(), info.warnings.size());
    for (std::size_t k = 0; k < info.warnings.size(); ++k) {
      EXPECT_EQ(name_of(op) + ":" + info.warnings[k].mnemonic, host.warnings[k].identifier);
      EXPECT_EQ(info.warnings[k].message, host.warnings[k].message);
    }
    EXPECT_EQ(info.warnings[0].mnemonic, "nanTarget");
    EXPECT_NE(info.warnings[0].message.find("holds 2 NaN entries"), std::string::npos);
  }
}

// A problem whose results hold many zero and many nonzero entries, large
// enough for the work to be shared.
Problem mixed_problem(Operator op, int n) {
  Problem p = problem_of(op, n);
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> unit(0.0, 0.1);
  for (double& b : p.B) b = unit(gen);
  // Degrees cycle through 0..39, for example 35 at i = 5 and 42 % 40 = 2 at i = 6. The cap at n
  // keeps them valid for small n, and problem_of has already sized the vector.
  for (int i = 0; i < n; ++i) p.degrees[static_cast<std::size_t>(i)] = std::min((7 * i) % 40, n);
  p.edge_count = 10 * n;
  return p;
}

// Leaves out threads, which may differ between the calls being compared, and the warnings.
bool same_info(const degree_prox::Info& x, const degree_prox::Info& y) {
  return x.passes == y.passes && x.converged == y.converged &&
         same_bits({x.largest_disagreement}, {y.largest_disagreement}) &&
         x.disagreeing_pairs == y.disagreeing_pairs &&
         same_bits({x.largest_gap}, {y.largest_gap}) &&
         x.iterations == y.iterations && x.settled == y.settled;
}

// Every thread count gives the one-thread solution and info, through the API
// and through the plug-in's 'Threads'.
TEST(Options, EveryThreadCountGivesTheOneThreadBits) {
  for (const Operator op : kOperators) {
    const int n = rank_driven(op) ? 100 : 150;
    Problem p = mixed_problem(op, n);
    const degree_prox::Result one = api_result(p, options_of(p));
    std::size_t zeros = 0;
    // Counts zeros off the diagonal, so the share is taken over n * (n - 1) cells, 22350 for n =
    // 150. Matching bits would prove little if nearly all cells, or hardly any, were zero.
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) zeros += i != j && one.solution[i * n + j] == 0.0;
    }
    const double share = static_cast<double>(zeros) / (n * (n - 1.0));
    EXPECT_GT(share, 0.1) << name_of(op);
    EXPECT_LT(share, 0.9) << name_of(op);
    for (const int threads : {2, 3, 0}) {
      SCOPED_TRACE(name_of(op) + ", threads " + std::to_string(threads));
      // Nothing else in p changes, and the reference result was taken before the loop at one
      // thread. A value other than 1 also makes plugin_result append the 'Threads' pair.
      p.threads = threads;
      const degree_prox::Result many = api_result(p, options_of(p));
      EXPECT_TRUE(same_bits(many.solution, one.solution))
          << first_difference(many.solution, one.solution);
      EXPECT_TRUE(same_info(many.info, one.info));
      const mexhost::CallResult host = plugin_result(p);
      ASSERT_TRUE(host.ok) << host.identifier << " " << host.message;
      EXPECT_TRUE(same_bits(mexhost::values(*host.outputs[0]), one.solution));
    }
  }
}

TEST(Options, CancelStopsTheCallAndTheNextCallRunsAsBefore) {
  for (const Operator op : kOperators) {
    const Problem p = problem_of(op, 120);
    degree_prox::Options options;
    options.seed = p.seed;
    long polls = 0;
    // A check that never stops the call, used to count how often it is polled.
    options.cancel = [&polls] {
      ++polls;
      return false;
    };
    const std::vector<double> plain = api_result(p, options).solution;
    const long total = polls;
    // Keeps total / 3 at 1 or more. A stop point of 0 would still fire at the first poll, leaving
    // polls at 1 and failing the count below.
    ASSERT_GE(total, 4) << name_of(op);
    for (const long at : {1L, total / 3, total}) {
      SCOPED_TRACE(name_of(op) + ", cancel at poll " + std::to_string(at) + " of " +
                   std::to_string(total));
      polls = 0;
      // The check stays true from poll number at onwards, so the equality below also shows that
      // the call does not poll again once told to stop.
      options.cancel = [&polls, at] { return ++polls >= at; };
      EXPECT_THROW(api_result(p, options), degree_prox::Interrupted);
      EXPECT_EQ(polls, at);
      // The same options without a check must give the solution of the uncancelled call, so a
      // stopped call may leave nothing behind that alters the next one.
      options.cancel = nullptr;
      EXPECT_TRUE(same_bits(api_result(p, options).solution, plain));
    }
  }
}

// Messages in C++ terms: elements indexed from 0, integer counts without a
// word on fractions.
TEST(Options, MessagesInCppTerms) {
  struct Case {
    Operator op;
    int n;
    void (*change)(Problem&);
    const char* mnemonic;
    const char* message;
  };
  const Case cases[] = {
      {operators::degprox, 10, [](Problem& p) { p.degrees[2] = 25; }, "badDegree",
       "degrees[2] = 25 is outside 0..n = 10"},
      {operators::flatprox, 3, [](Problem& p) { p.n = -1; }, "badNodeCount",
       "n must be a finite number from 0 to 46340 (n*n must fit a 32-bit length)"},
      {operators::rankprox, 3, [](Problem& p) { p.A.resize(1); }, "tooShort",
       "A holds 1 value, at least 9 are needed"},
      {operators::rankprox, 3, [](Problem& p) { p.threads = 300; }, "badThreads",
       "threads must be a whole number from 0 (every core) to 256, got 300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The arrays are built for c.n before the change. That is why shrinking A to one value at n =
    // 3 reports 1 value against 3 * 3 = 9 needed.
    Problem p = problem_of(c.op, c.n);
    c.change(p);
    try {
      ::api_result(p);
      // Reached when nothing was thrown; it records the failure and lets the remaining cases run.
      ADD_FAILURE() << "no error";
    } catch (const degree_prox::ArgumentError& e) {
      EXPECT_STREQ(e.mnemonic(), c.mnemonic);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace

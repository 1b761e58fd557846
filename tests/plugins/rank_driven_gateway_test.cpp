// The rank-driven plug-ins of the list (rankprox) through the stand-in host:
// the bad-input table, the layout of the result, truncation of n and
// edge_count, and the seed argument against the plain transcription of the
// whole call.
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plain_calls.h"
#include "plugin_call.h"

namespace {

using namespace mexhost;
// Used to show which check catches a NaN: n reports badNodeCount, rho badRho, edge_count badCount
// and alpha notFinite.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Argument positions for Call::set, which counts from 1, hence A = 1 and SEED = 8. The order must
// follow the push_back order in valid_call(). They are positions only: in a call such as set(A,
// ... p.A), the second A is the matrix of the problem.
enum { A = 1, B, N, ALPHA, RHO, BETA, EDGES, SEED };

// A valid call on a 4-node problem, seeded.
Call valid_call() {
  // All eight arguments are present, the optional seed last, so popping one leaves a legal call
  // without a seed and pushing one makes a call with too many. The fixed seed also lets two calls
  // be compared bit for bit.
  Call c;
  c.args.push_back(double_matrix(4, 4, {1.0, 0.9, 0.3, 0.5, 0.9, 1.0, 0.2, 0.8, 0.3, 0.2, 1.0,
                                        0.4, 0.5, 0.8, 0.4, 1.0}));
  c.args.push_back(double_matrix(4, 4, std::vector<double>(16, 0.05)));
  c.args.push_back(scalar(4));
  c.args.push_back(scalar(2.5));
  c.args.push_back(scalar(1.0));
  c.args.push_back(scalar(0.3));
  c.args.push_back(scalar(3));
  c.args.push_back(scalar(99));
  return c;
}

// The rank-driven plug-ins of the list (rankprox).
std::vector<std::string> rank_driven_plugins() {
  std::vector<std::string> names;
  for (const degree_prox::detail::Deliverable* d : degree_prox::detail::all_deliverables()) {
    // Filtering by family lets the tests follow the list; a new rank-driven plug-in also needs a
    // branch in plain_rank_driven().
    if (d->family == degree_prox::detail::Family::rank_driven) names.emplace_back(d->name);
  }
  return names;
}

// The other tests loop over this list and would pass without checking anything if it were empty.
TEST(RankDrivenGateway, TheListHoldsTheFamily) {
  EXPECT_FALSE(rank_driven_plugins().empty()) << "no rank-driven plug-in left to test";
}

// A change to a valid call and the mnemonic expected from it. A single error is enough here, since
// the expectation does not depend on the plug-in.
struct BadCase {
  const char* what;
  std::function<void(Call&)> change;
  const char* error;  // nullptr: the call succeeds
};

// The rows change arguments by name through the enum, and each starts from a fresh valid call, so
// a row needs to state only its own departure from it.
const std::vector<BadCase>& bad_cases() {
  // An edge_count of 2147483647 is accepted and 2147483648 is not, so the limit is that of a
  // signed 32-bit integer and not the 6 node pairs of this problem. The count is truncated before
  // its sign is judged: -0.5 becomes 0 and passes, -1 fails. A call that requests no result must
  // still succeed, and expect_outcome() then looks for one output all the same.
  static const std::vector<BadCase> cases = {
      {"six arguments", [](Call& c) { c.args.resize(6); }, "nargin"},
      {"nine arguments", [](Call& c) { c.args.push_back(scalar(1)); }, "nargin"},
      {"seven arguments, no seed", [](Call& c) { c.args.pop_back(); }, nullptr},
      {"three results", [](Call& c) { c.nlhs = 3; }, "nargout"},
      {"no result requested", [](Call& c) { c.nlhs = 0; }, nullptr},
      {"A int32", [](Call& c) { c.set(A, numeric_matrix(mxINT32_CLASS, 4, 4, std::vector<double>(16, 1))); },
       "notRealDouble"},
      {"B sparse", [](Call& c) { c.set(B, sparse_matrix(4, 4, std::vector<double>(16, 1))); },
       "notRealDouble"},
      {"B complex",
       [](Call& c) { c.set(B, complex_matrix(4, 4, std::vector<double>(16, 1), std::vector<double>(16, 1))); },
       "notRealDouble"},
      {"A a struct", [](Call& c) { c.set(A, struct_array()); }, "notRealDouble"},
      {"n a vector", [](Call& c) { c.set(N, double_matrix(2, 1, {4, 4})); }, "notScalar"},
      {"alpha logical", [](Call& c) { c.set(ALPHA, numeric_matrix(mxLOGICAL_CLASS, 1, 1, {1})); },
       "notScalar"},
      {"edge_count a cell", [](Call& c) { c.set(EDGES, cell_array()); }, "notScalar"},
      {"n NaN", [](Call& c) { c.set(N, scalar(nan)); }, "badNodeCount"},
      {"n negative", [](Call& c) { c.set(N, scalar(-2)); }, "badNodeCount"},
      {"n squared beyond 32 bits", [](Call& c) { c.set(N, scalar(1e6)); }, "badNodeCount"},
      {"n 5 for 4-by-4 A", [](Call& c) { c.set(N, scalar(5)); }, "tooShort"},
      {"B too short", [](Call& c) { c.set(B, double_matrix(3, 3, std::vector<double>(9, 0))); },
       "tooShort"},
      {"alpha NaN", [](Call& c) { c.set(ALPHA, scalar(nan)); }, "notFinite"},
      {"alpha infinite", [](Call& c) { c.set(ALPHA, scalar(inf)); }, "notFinite"},
      {"rho zero", [](Call& c) { c.set(RHO, scalar(0)); }, "badRho"},
      {"rho NaN", [](Call& c) { c.set(RHO, scalar(nan)); }, "badRho"},
      {"rho negative", [](Call& c) { c.set(RHO, scalar(-0.5)); }, "badRho"},
      {"rho -0", [](Call& c) { c.set(RHO, scalar(-0.0)); }, "badRho"},
      {"beta infinite", [](Call& c) { c.set(BETA, scalar(-inf)); }, "notFinite"},
      {"beta negative", [](Call& c) { c.set(BETA, scalar(-1)); }, "badBeta"},
      {"edge_count NaN", [](Call& c) { c.set(EDGES, scalar(nan)); }, "badCount"},
      {"edge_count negative", [](Call& c) { c.set(EDGES, scalar(-1)); }, "badCount"},
      {"edge_count 2^31", [](Call& c) { c.set(EDGES, scalar(2147483648.0)); }, "badCount"},
      {"edge_count 2^31 - 1", [](Call& c) { c.set(EDGES, scalar(2147483647.0)); }, nullptr},
      {"edge_count -0.5 counts as 0", [](Call& c) { c.set(EDGES, scalar(-0.5)); }, nullptr},
      {"seed fractional", [](Call& c) { c.set(SEED, scalar(0.25)); }, "badSeed"},
      {"seed infinite", [](Call& c) { c.set(SEED, scalar(inf)); }, "badSeed"},
      {"A holds NaN", [](Call& c) { c.set(A, double_matrix(4, 4, std::vector<double>(16, nan))); },
       nullptr},
  };
  // The static table outlives the call, so handing out a reference is valid.
  return cases;
}

TEST(RankDrivenGateway, BadInputTable) {
  for (const std::string& name : rank_driven_plugins()) {
    for (const BadCase& bad : bad_cases()) {
      // Built inside the loop because the change modifies it in place, in some rows even its
      // number of arguments.
      Call call = valid_call();
      bad.change(call);
      expect_outcome(name, bad.what, bad.error, call.run(name));
    }
  }
}

// Only the matrices and n are emptied. The edge_count of 3 stays and must not be an error,
// although a problem without nodes has no edges.
TEST(RankDrivenGateway, EmptyProblemGivesZeroByOne) {
  for (const std::string& name : rank_driven_plugins()) {
    Call call = valid_call();
    call.set(A, empty_double());
    call.set(B, empty_double());
    call.set(N, scalar(0));
    const auto result = call.run(name);
    ASSERT_TRUE(result.ok) << name << ": " << result.identifier;
    EXPECT_EQ(mxGetM(result.outputs[0].get()), 0u) << name;
    EXPECT_EQ(mxGetN(result.outputs[0].get()), 1u) << name;
  }
}

// With one node there is no pair to solve for, and the result is the diagonal entry alone: A + B,
// or zero where the sum is negative.
TEST(RankDrivenGateway, SingleNodeIsClippedSum) {
  for (const std::string& name : rank_driven_plugins()) {
    Call call = valid_call();
    call.set(A, scalar(0.75));
    call.set(B, scalar(-2.0));
    call.set(N, scalar(1));
    // 0.75 - 2.0 = -1.25 is clipped to 0.
    EXPECT_EQ(result_values(call.run(name)), std::vector<double>{0.0}) << name;
    // The same call can be run again with only B replaced, as running it leaves its arguments
    // alone; 0.75 + 0.5 gives 1.25 exactly.
    call.set(B, scalar(0.5));
    EXPECT_EQ(result_values(call.run(name)), std::vector<double>{1.25}) << name;
  }
}

// A is deliberately not symmetric. The diagonal sums are 1.5 + 0.25 = 1.75 and -3.0 + 1.0 = -2.0,
// the latter clipped to 0, and the two off-diagonal results must be equal although their inputs
// are 0.2 and 0.9.
TEST(RankDrivenGateway, TwoNodeLayoutAndClippedDiagonal) {
  for (const std::string& name : rank_driven_plugins()) {
    Call call = valid_call();
    call.set(A, double_matrix(2, 2, {1.5, 0.2, 0.9, -3.0}));
    call.set(B, double_matrix(2, 2, {0.25, 0.0, 0.0, 1.0}));
    call.set(N, scalar(2));
    const auto x = result_values(call.run(name));
    // Fatal, because a failed call gives an empty vector and the lines below index it.
    ASSERT_EQ(x.size(), 4u) << name;
    EXPECT_EQ(x[0], 1.75) << name;
    EXPECT_EQ(x[3], 0.0) << name;
    EXPECT_EQ(x[1], x[2]) << name;
  }
}

// 4.9 must act as 4 and 3.7 as 3, the values of the unchanged call. Rounding to nearest would give
// 5 nodes, too many for a 4-by-4 A, and 4 edges.
TEST(RankDrivenGateway, CountsAreTruncatedTowardZero) {
  for (const std::string& name : rank_driven_plugins()) {
    Call whole = valid_call();
    Call fractional = valid_call();
    fractional.set(N, scalar(4.9));
    fractional.set(EDGES, scalar(3.7));
    const auto expected = result_values(whole.run(name));
    const auto got = result_values(fractional.run(name));
    // The size is asserted first because same_bits() finds two empty vectors equal, which is what
    // two failed calls would return.
    ASSERT_EQ(got.size(), 16u) << name;
    EXPECT_TRUE(same_bits(got, expected)) << name;
  }
}

// An 8-node problem with a beta low enough that the step draws matter (the
// seed test checks that two seeds give two results).
struct SeededProblem {
  int n = 8;
  std::vector<double> A, B;
  double alpha = 2.5, rho = 1.0, beta = 0.1;
  // 12 of the 28 node pairs that 8 nodes have.
  int edge_count = 12;
};

SeededProblem seeded_problem() {
  SeededProblem p;
  // A fixed generator seed, separate from the seed argument that the test varies.
  std::mt19937 rng(4712);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::uniform_real_distribution<double> noise(-0.3, 0.3);
  // Both matrices draw in turn from one generator, so the order of the two lines is part of the
  // problem's definition; another order gives other data, for which ties and the effect of the
  // seed would have to be checked afresh.
  for (int k = 0; k < p.n * p.n; ++k) {
    p.A.push_back(value(rng));
    p.B.push_back(noise(rng));
  }
  return p;
}

// All eight positions are overwritten, so none of the 4-node values survives. A new argument added
// to valid_call() would need a line here too, or it would keep its value from the small problem.
Call seeded_call(const SeededProblem& p, std::uint32_t seed) {
  Call call = valid_call();
  call.set(A, double_matrix(p.n, p.n, p.A));
  call.set(B, double_matrix(p.n, p.n, p.B));
  call.set(N, scalar(p.n));
  call.set(ALPHA, scalar(p.alpha));
  call.set(RHO, scalar(p.rho));
  call.set(BETA, scalar(p.beta));
  call.set(EDGES, scalar(p.edge_count));
  // The conversion to double is exact for every 32-bit seed.
  call.set(SEED, scalar(static_cast<double>(seed)));
  return call;
}

// The plain transcription of each rank-driven plug-in of the list, by name;
// one without fails the test that needs it.
plain::RankCall plain_rank_driven(const std::string& name, const SeededProblem& p,
                                  std::uint32_t seed) {
  if (name == "rankprox") {
    return plain::rankprox_call(p.A.data(), p.B.data(), p.n, p.alpha, p.rho, p.beta,
                                p.edge_count, seed);
  }
  ADD_FAILURE() << name << " has no plain transcription in plain_rank_driven()";
  // Reporting a tie makes the caller's assertion stop the test, so the empty result is never
  // compared.
  return {{}, true};
}

// A seeded call gives the plain transcription's result for that seed, bit
// for bit, whatever the clock reads. On this problem two seeds give two
// results, so a call that ignored the seed could not match both.
TEST(RankDrivenGateway, SeedGivesThePlainResultOfThatSeed) {
  const SeededProblem p = seeded_problem();
  for (const std::string& name : rank_driven_plugins()) {
    std::vector<std::vector<double>> plain_results;
    // The seeds cover both ends of the accepted range. The first two are the ones compared after
    // the loop, so their order matters.
    for (const std::uint32_t seed : {0u, 6u, 4294967295u}) {
      const plain::RankCall expected = plain_rank_driven(name, p, seed);
      // With a tie more than one result would be correct, and a comparison bit for bit would prove
      // nothing.
      ASSERT_FALSE(expected.tied) << name << ", seed " << seed << ": a tie leaves the result open";
      EXPECT_TRUE(same_bits(result_values(seeded_call(p, seed).run(name)), expected.result))
          << name << ", seed " << seed;
      plain_results.push_back(expected.result);
    }
    // Without a difference between seeds 0 and 6, a plug-in that ignored its seed could pass the
    // comparisons above.
    EXPECT_FALSE(same_bits(plain_results[0], plain_results[1]))
        << name << ": seeds 0 and 6 give one result; the draws do not matter here";
  }
}

}  // namespace

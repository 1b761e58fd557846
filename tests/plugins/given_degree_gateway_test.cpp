// degprox and flatprox through the stand-in host: the bad-input table, the
// layout of the result, and the seed argument against the plain
// transcription of the whole call.
#include <cmath>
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

using mexhost::ArrayPtr;
// Inside this namespace the constant hides the C library function nan, which cmath may also
// declare globally, so the table can write plain nan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The table uses both signs, inf for n and the exponent and -inf for rho.
constexpr double inf = std::numeric_limits<double>::infinity();

// A valid call on a 3-node problem.
Call valid_call() {
  // The positions are A, B, degrees, an unused slot, n, rho, beta and exponent, counted from 1.
  // The optional ninth argument, the seed, is left out, so a test that appends one value has
  // passed a seed, and a test that appends two has passed one argument too many.
  Call c;
  c.args.push_back(mexhost::double_matrix(3, 3, {0.1, 0.9, 0.3, 0.5, 1.0, 0.2, 0.8, 0.4, 2.0}));
  c.args.push_back(mexhost::double_matrix(3, 3, {0.0, -0.2, 0.1, 0.0, 0.0, 0.3, -0.1, 0.0, 0.0}));
  c.args.push_back(mexhost::double_matrix(3, 1, {1.0, 2.0, 0.0}));
  c.args.push_back(mexhost::empty_double());
  c.args.push_back(mexhost::scalar(3));
  c.args.push_back(mexhost::scalar(1.0));
  c.args.push_back(mexhost::scalar(0.4));
  c.args.push_back(mexhost::scalar(1.0));
  return c;
}

// Positions count from 1, as in the argument order of the plug-in: set(c, 5, ...) replaces n,
// which lies at args[4]. The position must already exist, because Call::set uses at(), which
// throws beyond the end; a seed is therefore appended, not set.
void set(Call& c, int position, ArrayPtr value) { c.set(position, std::move(value)); }

// The lookup is dereferenced unchecked, so the name must be one of the list. The callers take
// theirs from given_degree_plugins(), which reads the same list.
const degree_prox::detail::Deliverable& plugin_of(const std::string& name) {
  return *degree_prox::detail::deliverable_named(name);
}

// The given-degree plug-ins of the list (degprox, flatprox).
std::vector<std::string> given_degree_plugins() {
  std::vector<std::string> names;
  for (const degree_prox::detail::Deliverable* d : degree_prox::detail::all_deliverables()) {
    // Selecting by family rather than by name brings a new given-degree plug-in under every test
    // here without an edit, except that plain_given_degree() needs a branch for it.
    if (d->family == degree_prox::detail::Family::given_degree) names.emplace_back(d->name);
  }
  return names;
}

// One row of the table: a change applied to a valid call, and the error mnemonic it must lead to.
// There are two expectations because some plug-ins of the family never look at the values of the
// degrees and the exponent.
struct BadCase {
  const char* what;
  std::function<void(Call&)> change;
  const char* judged_error;    // degrees and exponent judged (degprox); nullptr: succeeds
  const char* unjudged_error;  // neither read (flatprox)
};


// The two error columns differ only where a value of the degrees or the exponent is at fault, such
// as a degree of 4 for n = 3. A wrong type or a short array there is an error in both columns:
// logical degrees give notRealDouble and two degrees give tooShort even where the values are not
// read.
const std::vector<BadCase>& bad_cases() {
  using namespace mexhost;
  // Many rows stand in pairs on both sides of a limit. 46341 squared is 2147488281, above the
  // largest signed 32-bit value 2147483647, so n is refused; 46340 squared is 2147395600, which
  // passes that check and fails on the 9 values of A. Counts are truncated before they are judged,
  // so a degree of -0.5 becomes 0 and is accepted while -1 is not. A seed must be whole, and
  // 4294967295 is the last one accepted.
  static const std::vector<BadCase> cases = {
      {"seven arguments", [](Call& c) { c.args.pop_back(); }, "nargin", "nargin"},
      {"ten arguments",
       [](Call& c) {
         c.args.push_back(scalar(1));
         c.args.push_back(scalar(1));
       },
       "nargin", "nargin"},
      {"three results", [](Call& c) { c.nlhs = 3; }, "nargout", "nargout"},
      {"A int32", [](Call& c) { set(c, 1, numeric_matrix(mxINT32_CLASS, 3, 3, std::vector<double>(9, 1))); },
       "notRealDouble", "notRealDouble"},
      {"B complex",
       [](Call& c) { set(c, 2, complex_matrix(3, 3, std::vector<double>(9, 1), std::vector<double>(9, 1))); },
       "notRealDouble", "notRealDouble"},
      {"A sparse", [](Call& c) { set(c, 1, sparse_matrix(3, 3, std::vector<double>(9, 1))); },
       "notRealDouble", "notRealDouble"},
      {"degrees logical",
       [](Call& c) { set(c, 3, numeric_matrix(mxLOGICAL_CLASS, 3, 1, {1, 1, 0})); },
       "notRealDouble", "notRealDouble"},
      {"degrees a cell", [](Call& c) { set(c, 3, cell_array()); }, "notRealDouble",
       "notRealDouble"},
      {"unused a cell", [](Call& c) { set(c, 4, cell_array()); }, nullptr, nullptr},
      {"n a vector", [](Call& c) { set(c, 5, double_matrix(1, 2, {3, 3})); }, "notScalar",
       "notScalar"},
      {"n empty", [](Call& c) { set(c, 5, empty_double()); }, "notScalar", "notScalar"},
      {"rho a char", [](Call& c) { set(c, 6, numeric_matrix(mxCHAR_CLASS, 1, 1, {49})); },
       "notScalar", "notScalar"},
      {"beta complex", [](Call& c) { set(c, 7, complex_matrix(1, 1, {1}, {1})); }, "notScalar",
       "notScalar"},
      {"exponent a cell", [](Call& c) { set(c, 8, cell_array()); }, "notScalar", "notScalar"},
      {"n int32 scalar", [](Call& c) { set(c, 5, numeric_matrix(mxINT32_CLASS, 1, 1, {3})); },
       nullptr, nullptr},
      {"n NaN", [](Call& c) { set(c, 5, scalar(nan)); }, "badNodeCount", "badNodeCount"},
      {"n infinite", [](Call& c) { set(c, 5, scalar(inf)); }, "badNodeCount", "badNodeCount"},
      {"n negative", [](Call& c) { set(c, 5, scalar(-1)); }, "badNodeCount", "badNodeCount"},
      {"n squared beyond 32 bits", [](Call& c) { set(c, 5, scalar(46341)); }, "badNodeCount",
       "badNodeCount"},
      {"n largest, arrays short", [](Call& c) { set(c, 5, scalar(46340)); }, "tooShort",
       "tooShort"},
      {"n 3.9 counts as 3", [](Call& c) { set(c, 5, scalar(3.9)); }, nullptr, nullptr},
      {"n 4 for 3-by-3 A", [](Call& c) { set(c, 5, scalar(4)); }, "tooShort", "tooShort"},
      {"two degrees", [](Call& c) { set(c, 3, double_matrix(2, 1, {1, 1})); }, "tooShort",
       "tooShort"},
      {"B holds 8 values",
       [](Call& c) { set(c, 2, double_matrix(8, 1, std::vector<double>(8, 0))); }, "tooShort",
       "tooShort"},
      {"rho zero", [](Call& c) { set(c, 6, scalar(0)); }, "badRho", "badRho"},
      {"rho NaN", [](Call& c) { set(c, 6, scalar(nan)); }, "badRho", "badRho"},
      {"rho infinite", [](Call& c) { set(c, 6, scalar(-inf)); }, "badRho", "badRho"},
      {"rho negative", [](Call& c) { set(c, 6, scalar(-2)); }, "badRho", "badRho"},
      {"rho -0", [](Call& c) { set(c, 6, scalar(-0.0)); }, "badRho", "badRho"},
      {"rho the smallest negative", [](Call& c) { set(c, 6, scalar(-4.9e-324)); }, "badRho",
       "badRho"},
      {"rho the smallest positive", [](Call& c) { set(c, 6, scalar(4.9e-324)); }, nullptr,
       nullptr},
      {"beta NaN", [](Call& c) { set(c, 7, scalar(nan)); }, "notFinite", "notFinite"},
      {"beta negative", [](Call& c) { set(c, 7, scalar(-1)); }, "badBeta", "badBeta"},
      {"exponent infinite", [](Call& c) { set(c, 8, scalar(inf)); }, "notFinite", nullptr},
      {"degree above n", [](Call& c) { set(c, 3, double_matrix(3, 1, {1, 4, 0})); }, "badDegree",
       nullptr},
      {"degree 3.9 counts as 3", [](Call& c) { set(c, 3, double_matrix(3, 1, {1, 3.9, 0})); },
       nullptr, nullptr},
      {"degree -1", [](Call& c) { set(c, 3, double_matrix(3, 1, {-1, 1, 0})); }, "badDegree",
       nullptr},
      {"degree -0.5 counts as 0", [](Call& c) { set(c, 3, double_matrix(3, 1, {-0.5, 1, 0})); },
       nullptr, nullptr},
      {"degree NaN", [](Call& c) { set(c, 3, double_matrix(3, 1, {1, nan, 0})); }, "badDegree",
       nullptr},
      // The last of the n degrees is checked as well.
      {"last degree above n", [](Call& c) { set(c, 3, double_matrix(3, 1, {1, 2, 4})); },
       "badDegree", nullptr},
      {"last degree -1", [](Call& c) { set(c, 3, double_matrix(3, 1, {1, 2, -1})); }, "badDegree",
       nullptr},
      {"last degree NaN", [](Call& c) { set(c, 3, double_matrix(3, 1, {1, 2, nan})); },
       "badDegree", nullptr},
      {"last degree n", [](Call& c) { set(c, 3, double_matrix(3, 1, {1, 2, 3})); }, nullptr,
       nullptr},
      {"degree beyond n unread",
       [](Call& c) { set(c, 3, double_matrix(4, 1, {1, 2, 0, 99})); }, nullptr, nullptr},
      {"seed negative", [](Call& c) { c.args.push_back(scalar(-1)); }, "badSeed", "badSeed"},
      {"seed 2^32", [](Call& c) { c.args.push_back(scalar(4294967296.0)); }, "badSeed",
       "badSeed"},
      {"seed fractional", [](Call& c) { c.args.push_back(scalar(1.5)); }, "badSeed", "badSeed"},
      {"seed NaN", [](Call& c) { c.args.push_back(scalar(nan)); }, "badSeed", "badSeed"},
      {"seed a vector", [](Call& c) { c.args.push_back(double_matrix(1, 2, {1, 2})); },
       "notScalar", "notScalar"},
      {"seed 2^32 - 1", [](Call& c) { c.args.push_back(scalar(4294967295.0)); }, nullptr,
       nullptr},
      {"A holds NaN and infinity",
       [](Call& c) { set(c, 1, double_matrix(3, 3, {nan, 1, inf, 1, -inf, 0, nan, 2, 1})); },
       nullptr, nullptr},
  };
  // The table is a function-local static, built at the first call, so the reference stays valid
  // for every later caller.
  return cases;
}

// Each plug-in is run against each row, and a mismatch does not end the loop, so one run reports
// all the rows that differ.
TEST(GivenDegreeGateway, BadInputTable) {
  for (const std::string& name : given_degree_plugins()) {
    for (const BadCase& bad : bad_cases()) {
      // The call is built anew for each row: a change edits it in place, and a reused call would
      // carry the fault of one row into the next.
      Call call = valid_call();
      bad.change(call);
      // degrees_matter picks the column. For an infinite exponent this expects notFinite from a
      // plug-in that judges the exponent and success from one that does not.
      const char* expected = plugin_of(name).degrees_matter ? bad.judged_error : bad.unjudged_error;
      expect_outcome(name, bad.what, expected, call.run(name));
    }
  }
}

// For n = 3 the result must be 9-by-1, a single column and not a 3-by-3 matrix.
TEST(GivenDegreeGateway, ResultIsColumnOfNSquared) {
  for (const std::string& name : given_degree_plugins()) {
    Call call = valid_call();
    const auto result = call.run(name);
    // This is fatal because the next lines index outputs, which a failed call does not fill.
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(mxGetM(result.outputs[0].get()), 9u);
    EXPECT_EQ(mxGetN(result.outputs[0].get()), 1u);
  }
}

// With n = 0 the arrays need no elements, so empty ones are long enough and the call must succeed.
// The result keeps its column shape, 0-by-1 rather than 0-by-0.
TEST(GivenDegreeGateway, EmptyProblemGivesZeroByOne) {
  for (const std::string& name : given_degree_plugins()) {
    Call call = valid_call();
    set(call, 1, mexhost::empty_double());
    set(call, 2, mexhost::empty_double());
    set(call, 3, mexhost::empty_double());
    set(call, 5, mexhost::scalar(0));
    const auto result = call.run(name);
    ASSERT_TRUE(result.ok) << result.identifier;
    EXPECT_EQ(mxGetM(result.outputs[0].get()), 0u);
    EXPECT_EQ(mxGetN(result.outputs[0].get()), 1u);
  }
}

// An 8-node problem with a beta low enough that the step draws matter (the
// seed test checks that two seeds give two results).
struct SeededProblem {
  // The arrays must agree with n: A and B hold n * n = 64 values each and degrees holds 8.
  // seeded_problem() fills them.
  int n = 8;
  std::vector<double> A, B, degrees;
  double rho = 1.0, beta = 0.1, exponent = 1.0;
};

SeededProblem seeded_problem() {
  SeededProblem p;
  // The fixed generator seed makes the problem the same on each run with a given standard library.
  // It is unrelated to the seed argument of the plug-in, which the test varies separately.
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::uniform_real_distribution<double> noise(-0.3, 0.3);
  // A and B take turns drawing from one generator, so swapping the two lines or adding a draw
  // changes the whole problem. The test would then have to show again that it has no ties and that
  // its seeds give different results.
  for (int k = 0; k < p.n * p.n; ++k) {
    p.A.push_back(value(rng));
    p.B.push_back(noise(rng));
  }
  // The remainder by n + 1 = 9 lies in 0 to 8, which is exactly the range of degrees accepted for
  // n = 8, both ends included. The cast keeps the values whole, so truncation plays no part.
  for (int i = 0; i < p.n; ++i) p.degrees.push_back(static_cast<double>(rng() % (p.n + 1)));
  return p;
}

// Replaces every argument of the 3-node call except the unused fourth, then appends the seed as
// the ninth. n has to change together with the arrays, or the lengths and the node count would
// disagree.
Call seeded_call(const SeededProblem& p, std::uint32_t seed) {
  Call c = valid_call();
  set(c, 1, mexhost::double_matrix(p.n, p.n, p.A));
  set(c, 2, mexhost::double_matrix(p.n, p.n, p.B));
  set(c, 3, mexhost::double_matrix(p.n, 1, p.degrees));
  set(c, 5, mexhost::scalar(p.n));
  set(c, 6, mexhost::scalar(p.rho));
  set(c, 7, mexhost::scalar(p.beta));
  set(c, 8, mexhost::scalar(p.exponent));
  // A double holds every 32-bit unsigned value exactly, so even 4294967295 arrives unrounded.
  c.args.push_back(mexhost::scalar(static_cast<double>(seed)));
  return c;
}

// A seeded call gives the plain transcription's result for that seed, bit
// for bit, whatever the clock reads; the problem is one where two seeds give
// two results, so a call that ignored the seed could not match both.
// The plain transcription of each given-degree plug-in of the list, by
// name; one without fails the test that needs it.
std::vector<double> plain_given_degree(const std::string& name, const SeededProblem& p,
                                       std::uint32_t seed, bool* tied) {
  // On a known name the transcription also reports through tied whether a tie was met, in which
  // case its result is not the only correct one.
  if (name == "degprox") {
    return plain::degprox_call(p.A.data(), p.B.data(), p.degrees.data(), p.n, p.rho, p.beta,
                               p.exponent, seed, tied);
  }
  // The degrees and the exponent are not passed on, in line with the table's column for plug-ins
  // that read neither.
  if (name == "flatprox") {
    return plain::flatprox_call(p.A.data(), p.B.data(), p.n, p.rho, p.beta, seed, tied);
  }
  // The failure is recorded without leaving the function, and tied is not written. The caller's
  // initial true then ends the test.
  ADD_FAILURE() << name << " has no plain transcription in plain_given_degree()";
  return {};
}

TEST(GivenDegreeGateway, SeedGivesThePlainResultOfThatSeed) {
  const SeededProblem p = seeded_problem();
  // The two ends of the accepted range and one value between them. The order matters, since the
  // last check compares the first two results.
  const std::uint32_t seeds[] = {0u, 6u, 4294967295u};
  for (const std::string& name : given_degree_plugins()) {
    std::vector<std::vector<double>> plain_results;
    for (const std::uint32_t seed : seeds) {
      // Starts as true so that a plug-in without a transcription, which never writes it, stops at
      // the assertion below instead of being compared with an empty result.
      bool tied = true;
      const std::vector<double> expected = plain_given_degree(name, p, seed, &tied);
      ASSERT_FALSE(tied) << name << ", seed " << seed << ": a tie leaves the result open";
      // The comparison is of bytes, so a difference in the last bit or in the sign of a zero
      // fails.
      EXPECT_TRUE(same_bits(result_values(seeded_call(p, seed).run(name)), expected))
          << name << ", seed " << seed;
      plain_results.push_back(expected);
    }
    // Guards the test itself: if both seeds gave the same values, the matches above would not show
    // that the seed is used.
    EXPECT_FALSE(same_bits(plain_results[0], plain_results[1]))
        << name << ": seeds 0 and 6 give one result; the draws do not matter here";
  }
}

TEST(GivenDegreeGateway, TwoNodeLayoutAndClippedDiagonal) {
  // Host column i becomes target row i; the result holds (s11, s12, s12, s22).
  for (const std::string& name : given_degree_plugins()) {
    // Only the arguments tied to the size are replaced; rho, beta and the exponent stay those of
    // the 3-node call.
    Call call = valid_call();
    set(call, 1, mexhost::double_matrix(2, 2, {1.5, 0.2, 0.9, -3.0}));
    set(call, 2, mexhost::double_matrix(2, 2, {0.25, 0.0, 0.0, 1.0}));
    set(call, 3, mexhost::double_matrix(2, 1, {1, 1}));
    set(call, 5, mexhost::scalar(2));
    const auto x = result_values(call.run(name));
    // A failed call yields an empty vector, so the size is asserted before any element is read.
    ASSERT_EQ(x.size(), 4u);
    // The first diagonal entry is the sum of A and B there, 1.5 + 0.25. These values are exact in
    // binary, so equality needs no tolerance.
    EXPECT_EQ(x[0], 1.75);
    // The second diagonal sum is -3.0 + 1.0 = -2.0, which is clipped to zero.
    EXPECT_EQ(x[3], 0.0);
    // The off-diagonal inputs 0.2 and 0.9 differ, so equal results show that the solution is
    // symmetric even for an A that is not.
    EXPECT_EQ(x[1], x[2]);
  }
}

}  // namespace

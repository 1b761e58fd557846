// The C++ API's argument rules: every ArgumentError it raises, with the
// argument named at the start of the message, and the plug-in raising the
// same mnemonic for the same values; calls on the edge of the rules succeed
// with the plug-in's bits.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_calls.h"

namespace {

// Checks which values a call accepts, by a table of rows and one parameterized test that runs
// them. Each row takes a small valid problem, applies its change and sends the result first
// through the plug-in host and then through the C++ API. A row without a mnemonic must succeed on
// both sides with the same bits; a row with one must fail on both sides under that mnemonic. The
// plug-in reports failure in its result, while the API throws, so the test reads the two outcomes
// differently.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The smallest positive double, so the nearest value above zero: rho is accepted here while 0 and
// -0 are refused.
constexpr double subnormal = std::numeric_limits<double>::denorm_min();

// A valid call on a 3-node problem.
Problem valid(Operator op) {
  Problem p;
  p.op = op;
  p.n = 3;
  // Row-major, so row 0 of A + B is 0.1, 0.7, 0.4 and its last row is 0.7, 0.4, 2.0.
  p.A = {0.1, 0.9, 0.3, 0.5, 1.0, 0.2, 0.8, 0.4, 2.0};
  p.B = {0.0, -0.2, 0.1, 0.0, 0.0, 0.3, -0.1, 0.0, 0.0};
  p.degrees = {1.0, 2.0, 0.0};
  p.exponent = 1.0;
  p.rho = 1.0;
  p.beta = 0.3;
  p.alpha = 2.5;
  // Three nodes make 3 * 2 / 2 = 3 pairs, so the count reaches the number of pairs without passing
  // it.
  p.edge_count = 3;
  p.seed = 5;
  return p;
}

// A row states how it departs from the problem that valid() builds for its operator. The argument
// is read when a mnemonic is given, so succeeding rows leave it empty.
struct RuleCase {
  const char* what;
  Operator op;
  std::function<void(Problem&)> change;
  const char* mnemonic;  // nullptr: the call succeeds
  const char* argument;  // the name the message starts with
};

// gtest prints a parameter through this operator; without it, a failing row would show up as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const RuleCase& c) {
  return out << name_of(c.op) << ": " << c.what;
}

const Operator deg = operators::degprox;
const Operator flat = operators::flatprox;
const Operator rank = operators::rankprox;

// Resizes the arrays together with n, so that a row can change n without also causing a length
// error. n must not be negative, because the cast would turn it into a huge size. For n = 0 all
// three arrays end up empty.
void set_n(Problem& p, int n) {
  const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  p.n = n;
  p.A.assign(cells, 0.5);
  p.B.assign(cells, 0.0);
  p.degrees.assign(static_cast<std::size_t>(n), 0.0);
}

const std::vector<RuleCase>& cases() {
  // 46340 is the largest n whose square fits a signed 32-bit integer: 46340 * 46340 = 2147395600,
  // while 46341 * 46341 = 2147488281 exceeds 2147483647. Rows that assign n directly keep the
  // 9-value arrays, so n = 46340 is caught as a length error without allocating a matrix. The
  // edge_count 2^32 + 3 would become a valid 3 if it were cut to 32 bits before the check.
  static const std::vector<RuleCase> table = {
      // n, then the lengths of A, B and the degrees.
      {"n negative", deg, [](Problem& p) { p.n = -1; }, "badNodeCount", "n"},
      {"n 46341", deg, [](Problem& p) { p.n = 46341; }, "badNodeCount", "n"},
      {"n 46340 passes to the length of A", deg, [](Problem& p) { p.n = 46340; }, "tooShort",
       "A"},
      {"n negative", flat, [](Problem& p) { p.n = -1; }, "badNodeCount", "n"},
      {"n 46341", flat, [](Problem& p) { p.n = 46341; }, "badNodeCount", "n"},
      {"n negative", rank, [](Problem& p) { p.n = -7; }, "badNodeCount", "n"},
      {"n 46341", rank, [](Problem& p) { p.n = 46341; }, "badNodeCount", "n"},
      {"n 0, nothing given", deg, [](Problem& p) { set_n(p, 0); }, nullptr, ""},
      {"n 0, nothing given", flat, [](Problem& p) { set_n(p, 0); }, nullptr, ""},
      {"n 0, nothing given", rank, [](Problem& p) { set_n(p, 0); }, nullptr, ""},
      {"A one short", deg, [](Problem& p) { p.A.pop_back(); }, "tooShort", "A"},
      {"B one short", deg, [](Problem& p) { p.B.pop_back(); }, "tooShort", "B"},
      {"degrees one short", deg, [](Problem& p) { p.degrees.pop_back(); }, "tooShort",
       "degrees"},
      {"A one short", flat, [](Problem& p) { p.A.pop_back(); }, "tooShort", "A"},
      {"B one short", flat, [](Problem& p) { p.B.pop_back(); }, "tooShort", "B"},
      {"A one short", rank, [](Problem& p) { p.A.pop_back(); }, "tooShort", "A"},
      {"B empty", rank, [](Problem& p) { p.B.clear(); }, "tooShort", "B"},
      {"A, B and degrees one longer", deg,
       [](Problem& p) {
         // The surplus elements would be bad if they counted, such as the degree of -5, so success
         // means that just the first 9 cells and 3 degrees matter. With 10 values, host_array
         // passes A and B as 10-by-1 columns instead of 3-by-3 matrices.
         p.A.push_back(nan);
         p.B.push_back(nan);
         p.degrees.push_back(-5.0);
       },
       nullptr, ""},
      // rho.
      {"rho 0", deg, [](Problem& p) { p.rho = 0.0; }, "badRho", "rho"},
      {"rho -0", deg, [](Problem& p) { p.rho = -0.0; }, "badRho", "rho"},
      {"rho -1", deg, [](Problem& p) { p.rho = -1.0; }, "badRho", "rho"},
      {"rho NaN", deg, [](Problem& p) { p.rho = nan; }, "badRho", "rho"},
      {"rho +Inf", deg, [](Problem& p) { p.rho = inf; }, "badRho", "rho"},
      {"rho smallest subnormal", deg, [](Problem& p) { p.rho = subnormal; }, nullptr, ""},
      {"rho -1", flat, [](Problem& p) { p.rho = -1.0; }, "badRho", "rho"},
      {"rho 0", flat, [](Problem& p) { p.rho = 0.0; }, "badRho", "rho"},
      {"rho +Inf", flat, [](Problem& p) { p.rho = inf; }, "badRho", "rho"},
      {"rho -1", rank, [](Problem& p) { p.rho = -1.0; }, "badRho", "rho"},
      {"rho NaN", rank, [](Problem& p) { p.rho = nan; }, "badRho", "rho"},
      // beta, exponent, alpha.
      {"beta NaN", deg, [](Problem& p) { p.beta = nan; }, "notFinite", "beta"},
      {"beta -Inf", flat, [](Problem& p) { p.beta = -inf; }, "notFinite", "beta"},
      {"beta +Inf", rank, [](Problem& p) { p.beta = inf; }, "notFinite", "beta"},
      {"beta negative", flat, [](Problem& p) { p.beta = -0.3; }, "badBeta", "beta"},
      {"beta the smallest negative", rank, [](Problem& p) { p.beta = -4.9e-324; }, "badBeta",
       "beta"},
      {"beta -0", deg, [](Problem& p) { p.beta = -0.0; }, nullptr, ""},
      {"exponent +Inf", deg, [](Problem& p) { p.exponent = inf; }, "notFinite", "exponent"},
      {"exponent NaN", deg, [](Problem& p) { p.exponent = nan; }, "notFinite", "exponent"},
      {"exponent NaN has no effect", flat, [](Problem& p) { p.exponent = nan; }, nullptr, ""},
      {"alpha NaN", rank, [](Problem& p) { p.alpha = nan; }, "notFinite", "alpha"},
      {"alpha -Inf", rank, [](Problem& p) { p.alpha = -inf; }, "notFinite", "alpha"},
      // The degrees truncate toward zero into 0..n.
      {"degree -1", deg, [](Problem& p) { p.degrees[1] = -1.0; }, "badDegree", "degrees"},
      {"degree n + 1", deg, [](Problem& p) { p.degrees[2] = 4.0; }, "badDegree", "degrees"},
      {"degree NaN", deg, [](Problem& p) { p.degrees[0] = nan; }, "badDegree", "degrees"},
      {"degree +Inf", deg, [](Problem& p) { p.degrees[0] = inf; }, "badDegree", "degrees"},
      {"degrees n + 0.9 and -0.9", deg,
       [](Problem& p) {
         // With n = 3, 3.9 truncates to 3 and -0.9 to 0, the two ends of the allowed range.
         p.degrees[0] = 3.9;
         p.degrees[1] = -0.9;
       },
       nullptr, ""},
      {"degrees out of range have no effect", flat,
       [](Problem& p) { p.degrees = {-4.0, nan, 99.0}; }, nullptr, ""},
      // edge_count, from 0 to 2^31 - 1.
      {"edge_count -1", rank, [](Problem& p) { p.edge_count = -1; }, "badCount", "edge_count"},
      {"edge_count 2^31", rank, [](Problem& p) { p.edge_count = std::int64_t{1} << 31; },
       "badCount", "edge_count"},
      {"edge_count 2^32 + 3", rank, [](Problem& p) { p.edge_count = (std::int64_t{1} << 32) + 3; },
       "badCount", "edge_count"},
      {"edge_count largest 64-bit", rank,
       [](Problem& p) { p.edge_count = std::numeric_limits<std::int64_t>::max(); }, "badCount",
       "edge_count"},
      {"edge_count 2^31 - 1", rank, [](Problem& p) { p.edge_count = (std::int64_t{1} << 31) - 1; },
       nullptr, ""},
      {"edge_count 0", rank, [](Problem& p) { p.edge_count = 0; }, nullptr, ""},
      // threads, from 0 (every core) to 256; the values before it come first.
      {"threads -1", deg, [](Problem& p) { p.threads = -1; }, "badThreads", "threads"},
      {"threads 257", flat, [](Problem& p) { p.threads = 257; }, "badThreads", "threads"},
      {"threads lowest int", rank,
       [](Problem& p) { p.threads = std::numeric_limits<int>::min(); }, "badThreads", "threads"},
      {"threads -1 after rho 0", deg,
       [](Problem& p) {
         p.threads = -1;
         p.rho = 0.0;
       },
       "badRho", "rho"},
      {"threads 0", deg, [](Problem& p) { p.threads = 0; }, nullptr, ""},
      {"threads 3", flat, [](Problem& p) { p.threads = 3; }, nullptr, ""},
      {"threads 256", rank, [](Problem& p) { p.threads = 256; }, nullptr, ""},
  };
  return table;
}

class ArgumentRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ArgumentRules, SameOutcomeAsPlugin) {
  const RuleCase& c = GetParam();
  Problem p = valid(c.op);
  // The change works on a fresh problem, so no row can affect another.
  c.change(p);
  const mexhost::CallResult host = plugin_result(p);
  if (c.mnemonic == nullptr) {
    // If the call throws, x stays empty. For the rows with n = 0 an empty x is also the right
    // answer, so there the no-throw check is the one that tells.
    std::vector<double> x;
    EXPECT_NO_THROW(x = api_result(p));
    EXPECT_TRUE(same_bits(x, result_values(host))) << first_difference(x, result_values(host));
    return;
  }
  bool raised = false;
  try {
    // Rows that set threads to something other than 1 reach the overload with Options here; the
    // rest take the one with a plain seed.
    api_result(p);
  } catch (const degree_prox::ArgumentError& error) {
    raised = true;
    EXPECT_STREQ(error.mnemonic(), c.mnemonic);
    const std::string message = error.what();
    // An element is named as C++ indexes it: degrees[i].
    const std::string named = std::string(c.argument) + (c.mnemonic == std::string("badDegree") ? "[" : " ");
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test. The space or bracket that closes the name keeps "n " from matching a longer word that
    // begins with n.
    EXPECT_EQ(message.rfind(named, 0), 0u) << message;
  }
  EXPECT_TRUE(raised) << "no ArgumentError";
  // Placed after the catch, so the plug-in's outcome is checked even when the API raised nothing.
  EXPECT_FALSE(host.ok);
  EXPECT_EQ(host.identifier, name_of(c.op) + ":" + c.mnemonic);
}

// Each row carries its own operator, so the suite covers the three operators that the rows name.
INSTANTIATE_TEST_SUITE_P(AllOperators, ArgumentRules, ::testing::ValuesIn(cases()));

}  // namespace

// What a user meets at the plug-ins through the stand-in host, for each
// deliverable: warnings where a shape is read other than it looks, the
// messages of the checks, the second result's report, and a call stopped by
// the host's interrupt.
#include <cmath>
#include <limits>
#include <utility>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mex_loader.h"
#include "plugin_call.h"

namespace {

using mexhost::ArrayPtr;

struct Deliverable {
  const char* name;
  bool rank_driven;
  bool degrees_matter;
};

// Every deliverable of the list, in its order.
const std::vector<Deliverable> kDeliverables = [] {
  std::vector<Deliverable> all;
  for (const degree_prox::detail::Deliverable* d : degree_prox::detail::all_deliverables()) {
    all.push_back({d->name, d->family == degree_prox::detail::Family::rank_driven,
                   d->degrees_matter});
  }
  return all;
}();

std::vector<double> uniform(std::size_t count, double scale, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> v(count);
  for (double& x : v) x = scale * unit(gen);
  return v;
}

// A call of n nodes on random data, with A and B of the given shapes (their
// rows * cols values are the same first n * n values whatever the shape).
Call call_of(const Deliverable& d, int n, mwSize a_rows, mwSize a_cols, std::size_t degrees = 0) {
  const auto cells = static_cast<std::size_t>(a_rows) * static_cast<std::size_t>(a_cols);
  Call c;
  c.args.push_back(mexhost::double_matrix(a_rows, a_cols, uniform(cells, 1.0, 5)));
  c.args.push_back(mexhost::double_matrix(n, n, uniform(static_cast<std::size_t>(n) * n, 0.1, 6)));
  if (!d.rank_driven) {
    const std::size_t held = degrees == 0 ? static_cast<std::size_t>(n) : degrees;
    c.args.push_back(mexhost::double_matrix(static_cast<mwSize>(held), 1,
                                            std::vector<double>(held, n < 2 ? n : 2.0)));
    c.args.push_back(mexhost::empty_double());
    c.args.push_back(mexhost::scalar(n));
    c.args.push_back(mexhost::scalar(1.0));
    c.args.push_back(mexhost::scalar(0.6));
    c.args.push_back(mexhost::scalar(1.0));
  } else {
    c.args.push_back(mexhost::scalar(n));
    c.args.push_back(mexhost::scalar(2.5));
    c.args.push_back(mexhost::scalar(1.0));
    c.args.push_back(mexhost::scalar(0.6));
    c.args.push_back(mexhost::scalar(2 * n));
  }
  c.args.push_back(mexhost::scalar(77));
  return c;
}

std::vector<std::string> warning_ids(const mexhost::CallResult& r) {
  std::vector<std::string> ids;
  for (const mexhost::Warning& w : r.warnings) ids.push_back(w.identifier);
  return ids;
}

// ---------------------------------------------------------------------------
// Shapes: an n-by-n matrix or a vector of n*n values is read as it looks;
// any other shape holding at least n*n values is read all the same, by its
// first n*n values in column order, with a warning; so is a degree vector
// longer than n, where the degrees matter. The result never changes.

TEST(FrontEnd, ShapesReadOtherThanTheyLookWarnAndReadTheSameValues) {
  struct Shape {
    const char* what;
    mwSize rows, cols;
    std::size_t degrees;   // 0: n
    bool square_warning;   // notSquare for A
    bool degree_warning;   // longDegrees, where degrees matter
  };
  const int n = 10;
  const Shape shapes[] = {{"n-by-n", 10, 10, 0, false, false},
                          {"a column of n*n", 100, 1, 0, false, false},
                          {"a row of n*n", 1, 100, 0, false, false},
                          {"n-by-(n+2)", 10, 12, 0, true, false},
                          {"(n+2)-by-n", 12, 10, 0, true, false},
                          {"a column longer than n*n", 120, 1, 0, true, false},
                          {"degrees longer than n", 10, 10, 12, false, true}};
  for (const Deliverable& d : kDeliverables) {
    const std::vector<double> plain = result_values(call_of(d, n, 10, 10).run(d.name));
    for (const Shape& s : shapes) {
      if (s.degrees != 0 && d.rank_driven) continue;
      SCOPED_TRACE(std::string(d.name) + ", A " + s.what);
      const mexhost::CallResult r = call_of(d, n, s.rows, s.cols, s.degrees).run(d.name);
      ASSERT_TRUE(r.ok) << r.identifier << " " << r.message;
      std::vector<std::string> expected;
      if (s.square_warning) expected.push_back(std::string(d.name) + ":notSquare");
      if (s.degree_warning && d.degrees_matter) {
        expected.push_back(std::string(d.name) + ":longDegrees");
      }
      EXPECT_EQ(warning_ids(r), expected);
      for (const mexhost::Warning& w : r.warnings) {
        EXPECT_NE(w.message.find("argument"), std::string::npos) << w.message;
      }
      EXPECT_TRUE(same_bits(result_values(r), plain));
    }
  }
}

// A warning names the shape and what is read instead.
TEST(FrontEnd, WarningsSayWhatIsRead) {
  const mexhost::CallResult r = call_of(kDeliverables[0], 10, 10, 12, 12).run("degprox");
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0].message,
            "argument 1 (A) is 10-by-12: its first 100 values are read in column order as an "
            "n-by-n matrix, n = 10");
  EXPECT_EQ(r.warnings[1].message,
            "argument 3 (degrees) holds 12 values: only the first n = 10 are read");
}

// Data a call solves but warns of, once a call: the target's NaN entries
// (a NaN in A or B, or Inf + -Inf), counted, the diagonal's too; and a
// rankprox edge_count above the n*(n-1)/2 pairs. The result is the one the
// call gives anyway.
TEST(FrontEnd, NaNTargetsAndEdgeCountsAbovePairsWarnOnceACall) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  using Cells = std::vector<std::pair<std::size_t, double>>;
  struct Case {
    const char* what;
    Cells a, b;
    int nan_entries;
  };
  const Case cases[] = {
      {"no NaN", {{3, inf}, {4, -inf}}, {}, 0},
      {"one NaN in A", {{3, nan}}, {}, 1},
      {"NaN in both at one cell, one in B, Inf + -Inf, one on the diagonal",
       {{3, nan}, {11, inf}, {0, nan}},
       {{3, nan}, {20, nan}, {11, -inf}},
       4}};
  const int n = 10;
  for (const Deliverable& d : kDeliverables) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.name) + ", " + c.what);
      Call call = call_of(d, n, n, n);
      for (const auto& [k, v] : c.a) mxGetPr(call.args[0].get())[k] = v;
      for (const auto& [k, v] : c.b) mxGetPr(call.args[1].get())[k] = v;
      const mexhost::CallResult r = call.run(d.name);
      ASSERT_TRUE(r.ok) << r.identifier << " " << r.message;
      if (c.nan_entries == 0) {
        EXPECT_TRUE(r.warnings.empty());
        continue;
      }
      ASSERT_EQ(warning_ids(r), std::vector<std::string>{std::string(d.name) + ":nanTarget"});
      const std::string count = std::to_string(c.nan_entries) +
                                (c.nan_entries == 1 ? " NaN entry " : " NaN entries ");
      EXPECT_NE(r.warnings[0].message.find("holds " + count), std::string::npos)
          << r.warnings[0].message;
    }
    if (!d.rank_driven) continue;
    for (const int edges : {45, 46, 1000000}) {
      SCOPED_TRACE("edge_count " + std::to_string(edges));
      Call call = call_of(d, n, n, n);
      call.set(7, mexhost::scalar(edges));
      const mexhost::CallResult r = call.run(d.name);
      ASSERT_TRUE(r.ok) << r.identifier << " " << r.message;
      if (edges == 45) {
        EXPECT_TRUE(r.warnings.empty());
      } else {
        ASSERT_EQ(warning_ids(r), std::vector<std::string>{"rankprox:edgeCountAbovePairs"});
        EXPECT_EQ(r.warnings[0].message,
                  "edge_count = " + std::to_string(edges) +
                      " is above the 45 pairs that n = 10 nodes have: the degree sequence "
                      "scaled to sum to 2*edge_count has each degree capped at n - 1, and "
                      "sums to less");
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Messages in the caller's terms.

TEST(FrontEnd, MessagesNameTheCallersElementsAndCounts) {
  struct Case {
    const char* what;
    int position;
    ArrayPtr (*value)();
    const char* identifier;
    const char* message;
  };
  const Case cases[] = {
      {"a degree above n", 3,
       [] {
         std::vector<double> d(10, 2.0);
         d[2] = 25;
         return mexhost::double_matrix(10, 1, d);
       },
       "degprox:badDegree", "degrees(3) = 25 is outside 0..n = 10"},
      {"a negative degree", 3,
       [] {
         std::vector<double> d(10, 2.0);
         d[9] = -1.5;
         return mexhost::double_matrix(10, 1, d);
       },
       "degprox:badDegree", "degrees(10) = -1.5 is outside 0..n = 10"},
      {"one value of A", 1, [] { return mexhost::scalar(1.0); }, "degprox:tooShort",
       "argument 1 (A) holds 1 value, at least 100 are needed"},
      {"A single", 1,
       [] { return mexhost::numeric_matrix(mxSINGLE_CLASS, 10, 10, std::vector<double>(100)); },
       "degprox:notRealDouble",
       "argument 1 (A) must be a real, dense double array: pass double(full(A))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call call = call_of(kDeliverables[0], 10, 10, 10);
    call.set(c.position, c.value());
    const mexhost::CallResult r = call.run("degprox");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.identifier, c.identifier);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(r.warnings.empty());
  }
}

// ---------------------------------------------------------------------------
// Options after the positional arguments: 'Threads' and 'Seed' as
// name-value pairs, in any order and any case.

// An argument of a call's tail: a char row for text, a double scalar for a
// number, or an array a function makes.
struct Arg {
  Arg(const char* text) : make([text] { return mexhost::char_row(text); }) {}
  Arg(double value) : make([value] { return mexhost::scalar(value); }) {}
  Arg(int value) : Arg(static_cast<double>(value)) {}
  Arg(ArrayPtr (*array)()) : make(array) {}
  std::function<ArrayPtr()> make;
};

// The call of n nodes with no seed, then the tail.
Call with_tail(const Deliverable& d, int n, const std::vector<Arg>& tail) {
  Call c = call_of(d, n, n, n);
  c.args.pop_back();
  for (const Arg& a : tail) c.args.push_back(a.make());
  return c;
}

// The same with degrees from 0 to 39 (rankprox: 10 * n edges) and a lower
// beta: a result of many zero and many nonzero entries.
Call mixed_call(const Deliverable& d, int n, const std::vector<Arg>& tail) {
  Call c = with_tail(d, n, tail);
  if (!d.rank_driven) {
    std::vector<double> degrees(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) degrees[static_cast<std::size_t>(i)] = (i * 7) % 40;
    c.set(3, mexhost::double_matrix(n, 1, degrees));
    c.set(7, mexhost::scalar(0.5));
  } else {
    c.set(6, mexhost::scalar(0.5));
    c.set(7, mexhost::scalar(10 * n));
  }
  return c;
}

// The report's fields as numbers (stop: 1 for settled).
std::vector<double> report_numbers(const mxArray& info) {
  std::vector<double> numbers;
  for (const std::string& name : mexhost::field_names(info)) {
    const mxArray& f = *mexhost::field(info, name);
    numbers.push_back(mexhost::is_char(f) ? (mexhost::text(f) == "settled" ? 1.0 : 0.0)
                                          : mexhost::values(f).at(0));
  }
  return numbers;
}

// Off-diagonal zeros among the n*n values, as a share of the n*(n-1).
double zero_share(const std::vector<double>& x, int n) {
  std::size_t zeros = 0;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) zeros += i != j && x[static_cast<std::size_t>(j) * n + i] == 0.0;
  }
  return static_cast<double>(zeros) / (static_cast<double>(n) * (n - 1));
}

// The seed by name is the seed by position, and every thread count gives the
// one-thread bits, the report included. The problem is large enough for the
// work to be shared, with zero and nonzero entries, and one whose result
// moves with the seed, so that a seed left unread could not match.
TEST(FrontEnd, OptionsGiveThePositionalSeedsBits) {
  struct Form {
    const char* what;
    std::vector<Arg> tail;
  };
  const Form forms[] = {
      {"'Seed', 77", {"Seed", 77}},
      {"'seed', 77", {"seed", 77}},
      {"'SEED', uint32 77",
       {"SEED", +[] { return mexhost::numeric_matrix(mxUINT32_CLASS, 1, 1, {77}); }}},
      {"77, 'Threads', 1", {77, "Threads", 1}},
      {"77, 'Threads', 2", {77, "Threads", 2}},
      {"77, 'threads', 3", {77, "threads", 3}},
      {"77, 'Threads', 0 (every core)", {77, "Threads", 0}},
      {"'Threads', 2, 'Seed', 77", {"Threads", 2, "Seed", 77}},
      {"'Seed', 77, 'THREADS', int8 3",
       {"Seed", 77, "THREADS", +[] { return mexhost::numeric_matrix(mxINT8_CLASS, 1, 1, {3}); }}},
  };
  for (const Deliverable& d : kDeliverables) {
    const int n = d.rank_driven ? 100 : 150;
    Call positional = mixed_call(d, n, {77});
    positional.nlhs = 2;
    const mexhost::CallResult plain = positional.run(d.name);
    ASSERT_TRUE(plain.ok) << plain.identifier << " " << plain.message;
    const std::vector<double> x = mexhost::values(*plain.outputs[0]);
    const double zeros = zero_share(x, n);
    EXPECT_GT(zeros, 0.1) << d.name;
    EXPECT_LT(zeros, 0.9) << d.name;
    EXPECT_FALSE(same_bits(result_values(mixed_call(d, n, {"Seed", 78}).run(d.name)), x))
        << d.name << ": seeds 77 and 78 give one result; the seed checks are insensitive";
    for (const Form& f : forms) {
      SCOPED_TRACE(std::string(d.name) + ", " + f.what);
      Call call = mixed_call(d, n, f.tail);
      call.nlhs = 2;
      const mexhost::CallResult r = call.run(d.name);
      ASSERT_TRUE(r.ok) << r.identifier << " " << r.message;
      EXPECT_TRUE(same_bits(mexhost::values(*r.outputs[0]), x));
      EXPECT_TRUE(same_bits(report_numbers(*r.outputs[1]), report_numbers(*plain.outputs[1])));
    }
  }
}

// Each wrong form of the options, and the order of the checks: counts, the
// options' form, classes, then values.
TEST(FrontEnd, OptionErrorsHaveTheirIdentifiers) {
  struct Case {
    const char* what;
    std::vector<Arg> tail;
    const char* mnemonic;  // nullptr: the call succeeds
    int nlhs = 1;
  };
  using mexhost::numeric_matrix;
  const Case cases[] = {
      {"an unknown name", {"Thread", 2}, "unknownOption"},
      // A name must be an option's whole name: neither a part of it nor more.
      {"the start of 'Seed'", {"se", 1}, "unknownOption"},
      {"'Seed' and a letter more", {"Seeds", 1}, "unknownOption"},
      {"'Threads' and a letter more", {"Threadss", 2}, "unknownOption"},
      {"an empty name", {"", 2}, "unknownOption"},
      {"a name longer than the text read",
       {"ThreadsThreadsThreadsThreadsThreadsThreadsThreadsThreadsThreadsThreads", 2},
       "unknownOption"},
      {"a name without a value", {"Threads"}, "noOptionValue"},
      {"the seed, then a name without a value", {7, "Threads"}, "noOptionValue"},
      {"a number where a name stands", {"Threads", 2, 5}, "notOptionName"},
      {"a cell where a name stands", {"Seed", 1, +[] { return mexhost::cell_array(); }},
       "notOptionName"},
      {"a two-row char name",
       {+[] { return numeric_matrix(mxCHAR_CLASS, 2, 1, {84, 84}); }, 2}, "notOptionName"},
      {"'Threads' twice", {"Threads", 2, "Threads", 2}, "repeatedOption"},
      {"'threads' and 'THREADS'", {"threads", 2, "THREADS", 3}, "repeatedOption"},
      {"'Seed' twice", {"Seed", 1, "Seed", 2}, "repeatedOption"},
      {"the seed by position and by name", {7, "Seed", 7}, "seedTwice"},
      {"the seed by position, then 'seed' after 'Threads'", {7, "Threads", 2, "seed", 7},
       "seedTwice"},
      {"two numbers before the options", {7, 7, "Threads", 2}, "nargin"},
      {"'Threads' a vector", {"Threads", +[] { return mexhost::double_matrix(1, 2, {1, 2}); }},
       "notScalar"},
      {"'Threads' a char", {"Threads", "2"}, "notScalar"},
      {"'Threads' complex", {"Threads", +[] { return mexhost::complex_matrix(1, 1, {2}, {1}); }},
       "notScalar"},
      {"'Threads' logical",
       {"Threads", +[] { return numeric_matrix(mxLOGICAL_CLASS, 1, 1, {1}); }}, "notScalar"},
      {"'Seed' a cell", {"Seed", +[] { return mexhost::cell_array(); }}, "notScalar"},
      {"'Threads' 2.5", {"Threads", 2.5}, "badThreads"},
      {"'Threads' -1", {"Threads", -1}, "badThreads"},
      {"'Threads' 257", {"Threads", 257}, "badThreads"},
      {"'Threads' 2^40", {"Threads", 1099511627776.0}, "badThreads"},
      {"'Threads' NaN", {"Threads", std::nan("")}, "badThreads"},
      {"'Threads' Inf", {"Threads", INFINITY}, "badThreads"},
      {"'Threads' -Inf", {"Threads", -INFINITY}, "badThreads"},
      {"'Seed' 1.5", {"Seed", 1.5}, "badSeed"},
      {"'Seed' -1", {"Seed", -1}, "badSeed"},
      {"'Seed' 2^32", {"Seed", 4294967296.0}, "badSeed"},
      {"'Threads' 256", {7, "Threads", 256}, nullptr},
      {"'Threads' -0", {7, "Threads", -0.0}, nullptr},
      {"'Threads' uint8 4", {7, "Threads", +[] { return numeric_matrix(mxUINT8_CLASS, 1, 1, {4}); }},
       nullptr},
      {"'Seed' 2^32 - 1", {"Seed", 4294967295.0}, nullptr},
      // Counts come first, then the options' form, then classes, then values:
      // the seed's before the thread count's.
      {"three results and a name without a value", {"Threads"}, "nargout", 3},
      {"an unknown name after a bad class", {+[] { return mexhost::cell_array(); }, "Thread", 2},
       "unknownOption"},
      {"'Threads' a vector and 'Seed' 1.5",
       {"Seed", 1.5, "Threads", +[] { return mexhost::double_matrix(1, 2, {1, 2}); }},
       "notScalar"},
      {"'Threads' 2.5 before 'Seed' 1.5", {"Threads", 2.5, "Seed", 1.5}, "badSeed"},
  };
  for (const Deliverable& d : kDeliverables) {
    for (const Case& c : cases) {
      Call call = with_tail(d, 12, c.tail);
      call.nlhs = c.nlhs;
      expect_outcome(d.name, c.what, c.mnemonic, call.run(d.name));
    }
  }
}

// A class or value error among the positional arguments comes before a bad
// option value.
TEST(FrontEnd, PositionalArgumentsAreCheckedBeforeTheOptions) {
  struct Case {
    const char* what;
    int position;  // 1-based, replaced by value
    double value;
    std::vector<Arg> tail;
    const char* mnemonic;
  };
  const Case cases[] = {
      {"rho 0 and 'Threads' 2.5", 6, 0.0, {"Threads", 2.5}, "badRho"},
      {"rho 0 and 'Seed' -1", 6, 0.0, {"Seed", -1}, "badRho"},
      {"n NaN and 'Threads' a char", 5, std::nan(""), {"Threads", "2"}, "notScalar"},
  };
  const Deliverable& d = kDeliverables[0];
  for (const Case& c : cases) {
    Call call = with_tail(d, 12, c.tail);
    call.set(c.position, mexhost::scalar(c.value));
    expect_outcome(d.name, c.what, c.mnemonic, call.run(d.name));
  }
}

// The messages of the options, in the caller's terms.
TEST(FrontEnd, OptionMessagesNameTheArgument) {
  struct Case {
    std::vector<Arg> tail;
    const char* identifier;
    const char* message;
  };
  const Case cases[] = {
      {{"Threads", 2.5},
       "degprox:badThreads",
       "argument 10 (Threads) must be a whole number from 0 (every core) to 256, got 2.5"},
      {{7, "Threads", std::nan("")},
       "degprox:badThreads",
       "argument 11 (Threads) must be a whole number from 0 (every core) to 256, got NaN"},
      {{"Threads", 2, "Seed", -1},
       "degprox:badSeed",
       "argument 12 (Seed) must be a whole number from 0 to 4294967295, got -1"},
      {{"Seed", 0.5},
       "degprox:badSeed",
       "argument 10 (Seed) must be a whole number from 0 to 4294967295, got 0.5"},
      {{7, "threads", +[] { return mexhost::empty_double(); }},
       "degprox:notScalar",
       "argument 11 (Threads) must be a real numeric scalar"},
      {{"Thread", 2},
       "degprox:unknownOption",
       "argument 9 ('Thread') is not an option: the options are 'Threads' and 'Seed'"},
      {{7, "Threads"},
       "degprox:noOptionValue",
       "argument 10 ('Threads') names an option but no value follows it"},
      {{"Seed", 1, 2},
       "degprox:notOptionName",
       "argument 11 must be an option name, 'Threads' or 'Seed', as a char row"},
      {{"threads", 2, "Threads", 3},
       "degprox:repeatedOption",
       "argument 11 ('Threads') gives 'Threads' again, after argument 9"},
      {{7, "seed", 7},
       "degprox:seedTwice",
       "argument 10 ('seed') gives the seed again, after argument 9 (seed)"},
      {{7, 7, "Threads", 2},
       "degprox:nargin",
       "expects 8 arguments and an optional seed, then the options 'Threads' and 'Seed' as "
       "name-value pairs, got 10 before the first option name"},
  };
  for (const Case& c : cases) {
    const mexhost::CallResult r = with_tail(kDeliverables[0], 10, c.tail).run("degprox");
    ASSERT_FALSE(r.ok) << c.message;
    EXPECT_EQ(r.identifier, c.identifier);
    EXPECT_EQ(r.message, c.message);
  }
  Call short_call = with_tail(kDeliverables[2], 10, {});
  short_call.args.pop_back();
  const mexhost::CallResult r = short_call.run("rankprox");
  EXPECT_EQ(r.identifier, "rankprox:nargin");
  EXPECT_EQ(r.message,
            "expects 7 arguments and an optional seed, then the options 'Threads' and 'Seed' as "
            "name-value pairs, got 6");
}

// ---------------------------------------------------------------------------
// The report: [X, info] = plugin(...). The first result is the one a call
// with one result gives; the report's fields fit each other and the
// tolerance.

double number(const mxArray& info, const char* name) {
  const mxArray* f = mexhost::field(info, name);
  EXPECT_NE(f, nullptr) << name;
  return f == nullptr ? std::nan("") : mexhost::values(*f).at(0);
}

TEST(FrontEnd, TheSecondResultReportsTheSolve) {
  for (const Deliverable& d : kDeliverables) {
    for (const int n : {0, 1, 12, 40}) {
      SCOPED_TRACE(std::string(d.name) + " n = " + std::to_string(n));
      Call one = call_of(d, n, n, n);
      const std::vector<double> alone = result_values(one.run(d.name));
      Call two = call_of(d, n, n, n);
      two.nlhs = 2;
      const mexhost::CallResult r = two.run(d.name);
      ASSERT_TRUE(r.ok) << r.identifier << " " << r.message;
      ASSERT_EQ(r.outputs.size(), 2u);
      EXPECT_TRUE(same_bits(mexhost::values(*r.outputs[0]), alone));
      const mxArray& info = *r.outputs[1];
      std::vector<std::string> names = {"passes",          "converged",
                                        "largest_disagreement", "disagreeing_pairs",
                                        "largest_gap",     "threads"};
      if (d.rank_driven) {
        names.push_back("iterations");
        names.push_back("stop");
      }
      EXPECT_EQ(mexhost::field_names(info), names);
      EXPECT_EQ(number(info, "threads"), 1);  // one asked (the default)
      const double passes = number(info, "passes");
      const double limit = d.rank_driven ? 30 : 50;
      EXPECT_GE(passes, 1);
      EXPECT_LE(passes, limit);
      const mxArray* converged = mexhost::field(info, "converged");
      ASSERT_NE(converged, nullptr);
      EXPECT_TRUE(mxIsLogical(converged));
      const bool met = mexhost::values(*converged).at(0) != 0;
      if (passes < limit) {
        EXPECT_TRUE(met);
      }
      const double largest = number(info, "largest_disagreement");
      EXPECT_EQ(met, largest <= (d.rank_driven ? 0.005 : 0.0005)) << largest;
      const double disagreeing = number(info, "disagreeing_pairs");
      EXPECT_EQ(met, disagreeing == 0) << disagreeing;
      EXPECT_LE(disagreeing, n * (n - 1) / 2);
      EXPECT_GE(number(info, "largest_gap"), 0.0);
      if (n <= 1) {
        EXPECT_EQ(largest, 0.0);
        EXPECT_EQ(number(info, "largest_gap"), 0.0);
      }
      if (d.rank_driven) {
        const double iterations = number(info, "iterations");
        EXPECT_GE(iterations, 2);
        EXPECT_LE(iterations, 50);
        const std::string stop = mexhost::text(*mexhost::field(info, "stop"));
        EXPECT_EQ(stop, iterations == 50 ? "iterationLimit" : "settled");
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The host's interrupt (Ctrl-C), polled between passes and within them: the
// call stops with <plugin>:interrupted wherever it comes, and the next call
// runs as if none had come.

class Interrupt : public ::testing::Test {
 protected:
  void TearDown() override { mexhost::clear_interrupt(); }
};

TEST_F(Interrupt, StopsTheCallWhereverItComes) {
  for (const Deliverable& d : kDeliverables) {
    const int n = 150;
    mexhost::clear_interrupt();
    const std::vector<double> plain = result_values(call_of(d, n, n, n).run(d.name));
    mexhost::clear_interrupt();
    ASSERT_TRUE(call_of(d, n, n, n).run(d.name).ok);
    const long polls = mexhost::interrupt_polls();
    // Every pass polls at least once, and rows within it too.
    EXPECT_GE(polls, 2 * 3) << d.name;
    for (const long after : {0L, 1L, polls / 2, polls - 1}) {
      SCOPED_TRACE(std::string(d.name) + ", interrupt after " + std::to_string(after) +
                   " of " + std::to_string(polls) + " polls");
      mexhost::interrupt_after_polls(after);
      const mexhost::CallResult r = call_of(d, n, n, n).run(d.name);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.identifier, std::string(d.name) + ":interrupted");
      EXPECT_EQ(mexhost::interrupt_polls(), after + 1);
      mexhost::clear_interrupt();
      EXPECT_TRUE(same_bits(result_values(call_of(d, n, n, n).run(d.name)), plain));
    }
    // An interrupt after the call's last poll leaves it alone.
    mexhost::interrupt_after_polls(polls);
    EXPECT_TRUE(same_bits(result_values(call_of(d, n, n, n).run(d.name)), plain));
  }
}

}  // namespace

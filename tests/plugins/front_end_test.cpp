// What a user meets at the plug-ins through the stand-in host, for each
// deliverable: warnings where a shape is read other than it looks, the
// messages of the checks, the second result's report, and a call stopped by
// the host's interrupt.
#include <cmath>
#include <cstdint>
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
  bool ranked;
  bool degrees_matter;
};

const Deliverable kDeliverables[] = {
    {"degprox", false, true}, {"flatprox", false, false}, {"rankprox", true, false}};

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
  if (!d.ranked) {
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
      if (s.degrees != 0 && d.ranked) continue;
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
      std::vector<std::string> names = {"passes", "converged", "largest_disagreement"};
      if (d.ranked) {
        names.push_back("iterations");
        names.push_back("stop");
      }
      EXPECT_EQ(mexhost::field_names(info), names);
      const double passes = number(info, "passes");
      const double limit = d.ranked ? 30 : 50;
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
      EXPECT_EQ(met, largest <= (d.ranked ? 0.005 : 0.0005)) << largest;
      if (n <= 1) {
        EXPECT_EQ(largest, 0.0);
      }
      if (d.ranked) {
        const double iterations = number(info, "iterations");
        EXPECT_GE(iterations, 2);
        EXPECT_LE(iterations, 50);
        const std::string stop = mexhost::text(*mexhost::field(info, "stop"));
        EXPECT_TRUE(stop == "settled" || (stop == "iterationLimit" && iterations == 50)) << stop;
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

// The C++ API against the plug-ins in the stand-in host: the same bits for the
// same inputs and seed on random problems of all three operators, the
// row-major reading of A and B, and the clock as the default seed.
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_calls.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Kind {
  std::string name;
  Operator op;
  std::vector<int> sizes;
  double special_rate;  // share of the entries of A and B set to NaN, +Inf, -Inf or -0
  int extra_values;     // A and B hold n * n + extra_values, the degrees n + extra_values
};

std::ostream& operator<<(std::ostream& out, const Kind& kind) { return out << kind.name; }

// Three kinds of problem for each deliverable of the list: plain, with
// special values, and with longer buffers than the call reads.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = [] {
    std::vector<Kind> all;
    for (const Operator op : degree_prox::detail::all_deliverables()) {
      const std::string name = op->name;
      const bool rank = rank_driven(op);
      all.push_back({name, op,
                     rank ? std::vector<int>{0, 1, 2, 3, 5, 8, 13, 24}
                          : std::vector<int>{0, 1, 2, 3, 5, 8, 13, 21, 40},
                     0.0, 0});
      all.push_back({name + "_special_values", op,
                     rank ? std::vector<int>{1, 2, 3, 5, 8} : std::vector<int>{1, 2, 3, 5, 8, 13},
                     0.08, 0});
      all.push_back({name + "_long_buffers", op, {0, 1, 2, 4, 7}, 0.0, 5});
    }
    return all;
  }();
  return table;
}

double uniform(std::mt19937_64& rng, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(rng);
}

std::vector<double> random_matrix(std::mt19937_64& rng, std::size_t count, double low,
                                  double high, double special_rate) {
  static constexpr double specials[] = {nan, inf, -inf, -0.0};
  std::vector<double> m(count);
  for (double& v : m) {
    v = uniform(rng, low, high);
    if (uniform(rng, 0.0, 1.0) < special_rate) v = specials[rng() % 4];
  }
  return m;
}

// Parameters spread so that a swap of any two of them shows: results from
// nearly empty to nearly full, a beta of 0, a negative exponent, and fractional
// degrees from -0.99 to n + 0.99, which truncate into 0..n.
Problem random_problem(const Kind& kind, int n, std::mt19937_64& rng) {
  const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const auto extra = static_cast<std::size_t>(kind.extra_values);
  Problem p;
  p.op = kind.op;
  p.n = n;
  p.A = random_matrix(rng, cells + extra, 0.0, 1.0, kind.special_rate);
  p.B = random_matrix(rng, cells + extra, -0.5, 0.5, kind.special_rate);
  for (std::size_t i = 0; i < static_cast<std::size_t>(n) + extra; ++i) {
    p.degrees.push_back(uniform(rng, -0.99, n + 0.99));
  }
  // beta / rho, the charge of a row, against targets of mean 0.5.
  static constexpr double charges[] = {0.05, 0.5, 1.2, 0.0};
  p.exponent = uniform(rng, -1.0, 2.0);
  p.rho = uniform(rng, 0.25, 4.0);
  p.beta = p.rho * charges[rng() % 4] * uniform(rng, 0.5, 1.5);
  p.alpha = uniform(rng, 1.5, 3.5);
  p.edge_count = static_cast<std::int64_t>(rng() % (cells + 1));
  p.seed = static_cast<std::uint32_t>(rng());
  return p;
}

class RandomProblems : public ::testing::TestWithParam<Kind> {};

TEST_P(RandomProblems, SameBitsAsPlugin) {
  const Kind& kind = GetParam();
  std::mt19937_64 rng(std::hash<std::string>{}(kind.name));
  constexpr int trials_per_size = 8;
  int zeros = 0;
  int nonzeros = 0;
  for (int n : kind.sizes) {
    for (int trial = 0; trial < trials_per_size; ++trial) {
      const Problem p = random_problem(kind, n, rng);
      const std::vector<double> x = api_result(p);
      const std::vector<double> expected = result_values(plugin_result(p));
      ASSERT_EQ(x.size(), static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
      EXPECT_TRUE(same_bits(x, expected))
          << "n = " << n << ", trial " << trial << ", seed " << p.seed << ": first difference at "
          << first_difference(x, expected);
      // The call by name, as a front end that defines its calls from the
      // list makes it.
      const std::vector<double> by_name =
          degree_prox::call_operator(p.op->name, operator_values(p), options_of(p)).solution;
      EXPECT_TRUE(same_bits(by_name, expected))
          << "by name: n = " << n << ", trial " << trial << ": first difference at "
          << first_difference(by_name, expected);
      for (int k = 0; k < n * n; ++k) {
        if (k / n == k % n) continue;
        ++(x[k] == 0.0 ? zeros : nonzeros);
      }
    }
  }
  // The problems must reach both outcomes of the row solves, or agreement
  // would say little.
  const double share = static_cast<double>(nonzeros) / (zeros + nonzeros);
  EXPECT_GT(share, 0.1);
  EXPECT_LT(share, 0.9);
}

INSTANTIATE_TEST_SUITE_P(AllOperators, RandomProblems, ::testing::ValuesIn(kinds()),
                         [](const auto& test_case) { return test_case.param.name; });

// The public list is the descriptors' list, in its order, each operator
// reading what its family does; a name not on it is refused.
TEST(OperatorList, IsTheDeliverablesList) {
  const auto list = degree_prox::operators();
  const auto deliverables = degree_prox::detail::all_deliverables();
  ASSERT_EQ(list.size(), deliverables.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Operator d = deliverables[k];
    SCOPED_TRACE(d->name);
    EXPECT_STREQ(list[k].name, d->name);
    EXPECT_EQ(list[k].rank_driven, rank_driven(d));
    EXPECT_EQ(list[k].reads_degrees, d->degrees_matter);
  }
  const degree_prox::OperatorValues none;
  EXPECT_THROW(degree_prox::call_operator("noprox", none, {}), std::invalid_argument);
  EXPECT_THROW(degree_prox::call_operator("", none, {}), std::invalid_argument);
}

// A NaN of A comes out +0 at its own entry of the target and leaves the rest
// of its row alone: the pair that holds it is pulled toward that +0 by the
// dual loop, and every other pair is solved as without it (for flatprox,
// soft thresholded: its mean less beta / rho). The C++ API and the
// plug-in agree bit for bit, with the NaN on either side of the diagonal.
struct NaNCase {
  Operator op;
  bool soft_threshold;
};

// Whether the deliverable soft thresholds by beta / rho (every weight 1):
// its own row for each of the list, the test failing for one without.
std::optional<bool> soft_thresholds(Operator op) {
  static const std::map<std::string, bool> rows = {
      {"degprox", false}, {"flatprox", true}, {"rankprox", false}};
  const auto row = rows.find(op->name);
  if (row == rows.end()) return std::nullopt;
  return row->second;
}

std::vector<NaNCase> nan_cases() {
  std::vector<NaNCase> cases;
  for (const Operator op : degree_prox::detail::all_deliverables()) {
    cases.push_back({op, soft_thresholds(op).value_or(false)});
  }
  return cases;
}

std::ostream& operator<<(std::ostream& out, const NaNCase& c) { return out << name_of(c.op); }

class NaNEntry : public ::testing::TestWithParam<NaNCase> {};

Problem nan_at_0_1(Operator op) {
  Problem p;
  p.op = op;
  p.n = 3;
  p.A = {1.0, nan, 0.9,  //
         0.8, 1.0, 0.7,  //
         0.6, 0.5, 1.0};
  p.B.assign(9, 0.0);
  p.degrees = {1, 1, 1};
  p.rho = 1.0;
  p.beta = 0.1;
  p.edge_count = 3;
  p.seed = 7;
  return p;
}

std::vector<double> transposed(const std::vector<double>& m, int n) {
  std::vector<double> t(m.size());
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) t[i * n + j] = m[j * n + i];
  }
  return t;
}

void expect_nan_pair_only(const Problem& p, bool soft_threshold, const std::string& what) {
  const int n = p.n;
  const std::vector<double> x = api_result(p);
  ASSERT_EQ(x.size(), 9u);
  EXPECT_TRUE(same_bits(x, result_values(plugin_result(p)))) << what;
  for (int j = 0; j < n; ++j) EXPECT_EQ(x[j * n + j], 1.0) << what << ", diagonal " << j;
  const double nan_pair = x[0 * n + 1];
  EXPECT_EQ(nan_pair, x[1 * n + 0]) << what;
  for (const auto& [u, v] : {std::pair{0, 2}, std::pair{1, 2}}) {
    EXPECT_EQ(x[u * n + v], x[v * n + u]) << what;
    EXPECT_GT(x[u * n + v], nan_pair + 0.2) << what << ", pair (" << u << ", " << v << ")";
    if (soft_threshold) {
      const double mean = (p.A[u * n + v] + p.A[v * n + u]) / 2.0;
      EXPECT_NEAR(x[u * n + v], mean - p.beta / p.rho, 2e-3) << what;
    }
  }
  EXPECT_GE(nan_pair, 0.0) << what;
  EXPECT_LT(nan_pair, 0.4) << what;
}

TEST_P(NaNEntry, ComesOutZeroAndLeavesItsRowAlone) {
  const NaNCase& c = GetParam();
  ASSERT_TRUE(soft_thresholds(c.op).has_value())
      << name_of(c.op) << " has no row in soft_thresholds()";
  Problem p = nan_at_0_1(c.op);
  expect_nan_pair_only(p, c.soft_threshold, "NaN at A(0, 1)");
  p.A = transposed(p.A, p.n);
  expect_nan_pair_only(p, c.soft_threshold, "NaN at A(1, 0)");
}

INSTANTIATE_TEST_SUITE_P(AllOperators, NaNEntry,
                         ::testing::ValuesIn(nan_cases()),
                         [](const auto& test_case) { return name_of(test_case.param.op); });

// Without a seed a call seeds from the calendar second it starts in.
TEST(DefaultSeed, IsTheClock) {
  std::mt19937_64 rng(20260);
  Problem p = random_problem(kinds().front(), 8, rng);
  const auto call = [&p](degree_prox::Seed seed) {
    return degree_prox::degprox(p.n, p.A, p.B, p.degrees, p.rho, p.beta, p.exponent, seed);
  };
  ASSERT_FALSE(same_bits(call(1u), call(2u))) << "the problem must depend on the seed";
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const std::vector<double> x = call({});
    if (std::time(nullptr) != before) continue;  // the second changed during the call
    EXPECT_TRUE(same_bits(x, call(static_cast<std::uint32_t>(before))));
    return;
  }
  FAIL() << "no call finished within the second it started in";
}

}  // namespace

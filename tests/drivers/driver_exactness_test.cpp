// The three drivers against the plain transcriptions of their whole calls
// (plain_calls.h), bit for bit: on problems whose results run from nearly
// empty to full, with n from 0 to 100 and negative exponents; on infinite
// data where the transcription can follow (a solve of one pass); and, since
// the transcription cannot sort a row holding NaN, on NaN data through the
// rule that such a row comes out +0 off the diagonal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "given_degree.h"
#include "plain_calls.h"
#include "rank_driven.h"
#include "solve_plan.h"
#include "worker_team.h"

using namespace degree_prox::detail;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUnwritten = -4321.5;

enum class Driver { degprox, flatprox, rankprox };

const char* name_of(Driver d) {
  return d == Driver::degprox ? "degprox" : d == Driver::flatprox ? "flatprox" : "rankprox";
}

std::ostream& operator<<(std::ostream& out, Driver d) { return out << name_of(d); }

// One problem, with the arguments of all three drivers.
struct Call {
  int n = 0;
  std::vector<double> A, B, degrees;
  double rho = 1.0;
  double beta = 1.0;
  double exponent = 1.0;
  double alpha = 2.0;
  int edge_count = 0;
  std::uint32_t seed = 1;
};

Call blank_call(int n) {
  Call c;
  c.n = n;
  const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  c.A.assign(cells, 0.0);
  c.B.assign(cells, 0.0);
  c.degrees.assign(static_cast<std::size_t>(n), 1.0);
  return c;
}

std::string describe(Driver d, const Call& c) {
  return std::string(name_of(d)) + " n=" + std::to_string(c.n) + " rho=" + std::to_string(c.rho) +
         " beta=" + std::to_string(c.beta) + " exponent=" + std::to_string(c.exponent) +
         " seed=" + std::to_string(c.seed);
}

// The driver's n*n results; the element after them must stay unwritten.
// The driver's result, on the calling thread alone or on a team.
std::vector<double> run(Driver d, const Call& c, WorkerTeam* team = nullptr) {
  std::vector<double> out(c.A.size() + 1, kUnwritten);
  SolveControl control;
  control.team = team;
  switch (d) {
    case Driver::degprox:
      given_degree::Lovasz(degprox_tables, c.A.data(), c.B.data(), c.degrees.data(), nullptr, c.n,
                           c.rho, c.beta, out.data(), c.exponent, c.seed, control);
      break;
    case Driver::flatprox:
      given_degree::Lovasz(flatprox_tables, c.A.data(), c.B.data(), c.degrees.data(), nullptr,
                           c.n, c.rho, c.beta, out.data(), c.exponent, c.seed, control);
      break;
    case Driver::rankprox:
      rankprox::Lovasz(c.A.data(), c.B.data(), c.n, c.alpha, c.rho, c.beta, c.edge_count,
                       out.data(), c.seed, control);
      break;
  }
  EXPECT_EQ(out.back(), kUnwritten) << "written past the result";
  out.pop_back();
  return out;
}

// The plain call's result; tied when its ranking met equal scores.
plain::RankCall plain_result(Driver d, const Call& c) {
  switch (d) {
    case Driver::degprox:
      return {plain::degprox_call(c.A.data(), c.B.data(), c.degrees.data(), c.n, c.rho, c.beta,
                                  c.exponent, c.seed),
              false};
    case Driver::flatprox:
      return {plain::flatprox_call(c.A.data(), c.B.data(), c.n, c.rho, c.beta, c.seed), false};
    case Driver::rankprox:
      // The transcription needs a node; with none, nothing is written.
      if (c.n == 0) return {};
      return plain::rankprox_call(c.A.data(), c.B.data(), c.n, c.alpha, c.rho, c.beta, c.edge_count,
                                  c.seed);
  }
  return {};
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

// Where the two differ first, for the failure message.
std::string first_difference(const std::vector<double>& x, const std::vector<double>& y, int n) {
  for (std::size_t p = 0; p < std::min(x.size(), y.size()); ++p) {
    if (std::memcmp(&x[p], &y[p], sizeof(double)) != 0) {
      return "result(" + std::to_string(p % n + 1) + ", " + std::to_string(p / n + 1) +
             "): " + std::to_string(x[p]) + " vs " + std::to_string(y[p]);
    }
  }
  return "sizes " + std::to_string(x.size()) + " and " + std::to_string(y.size());
}

// ---------------------------------------------------------------------------
// Random problems. A + B spreads over [0, level * beta / rho], so that a
// level just above 1 leaves few entries above a flat charge and a level of
// 20 nearly all; degprox's charges scale with its node and rank weights.

// rho is never twice the initial step (2 in degprox and flatprox, 4 in
// rankprox): the first sweep would then move each entry whose mirror is 0
// onto its charge, where equal entries may come out unequal, in an order
// that is not defined (the solver tests build such ties on purpose).
Call random_call(int n, double level, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Call c = blank_call(n);
  const double rhos[] = {0.5, 1.0, 3.0};
  const double betas[] = {0.05, 0.3, 1.0};
  const double exponents[] = {0.5, 1.0, 2.0, -0.5, -1.0};
  const double alphas[] = {1.5, 2.0, 2.5, 3.0};
  c.rho = rhos[gen() % 3];
  c.beta = betas[gen() % 3];
  c.exponent = exponents[gen() % 5];
  c.alpha = alphas[gen() % 4];
  c.edge_count = static_cast<int>(gen() % static_cast<unsigned>(2 * n + 1));
  c.seed = static_cast<std::uint32_t>(gen());
  const double top = level * c.beta / c.rho;
  for (std::size_t k = 0; k < c.A.size(); ++k) {
    c.A[k] = top * unit(gen);
    c.B[k] = 0.2 * top * (unit(gen) - 0.6);  // sometimes below zero: clipped
  }
  for (double& d : c.degrees) d = std::floor(unit(gen) * (n + 1)) + 0.5 * unit(gen);
  return c;
}

double off_diagonal_density(const std::vector<double>& x, int n) {
  int nonzero = 0;
  for (int p = 0; p < n * n; ++p) nonzero += p % (n + 1) != 0 && x[p] != 0;
  return n > 1 ? static_cast<double>(nonzero) / (n * (n - 1)) : 0.0;
}

TEST(DriverExactness, RandomProblemsOfEveryDensityAsThePlainCalls) {
  std::mt19937_64 gen(8080);
  const Driver drivers[] = {Driver::degprox, Driver::flatprox, Driver::rankprox};
  double sparsest = 1.0;
  double densest = 0.0;
  int compared = 0;
  int tied = 0;
  for (const Driver d : drivers) {
    const int largest = d == Driver::rankprox ? 40 : 100;
    for (const int n : {0, 1, 2, 3, 9, 24, 40, 60, 100}) {
      if (n > largest) continue;
      for (const double level : {1.03, 1.3, 3.0, 20.0}) {
        const Call c = random_call(n, level, gen);
        SCOPED_TRACE(describe(d, c) + " level=" + std::to_string(level));
        const plain::RankCall expected = plain_result(d, c);
        if (expected.tied) {
          ++tied;  // equal scores: the ranking's order is not defined
          continue;
        }
        const std::vector<double> result = run(d, c);
        ASSERT_TRUE(same_bits(result, expected.result))
            << first_difference(result, expected.result, n);
        ++compared;
        if (n >= 24) {
          sparsest = std::min(sparsest, off_diagonal_density(result, n));
          densest = std::max(densest, off_diagonal_density(result, n));
        }
      }
    }
  }
  EXPECT_GT(compared, 3 * tied);
  EXPECT_LT(sparsest, 0.05);
  EXPECT_GT(densest, 0.9);
}

// ---------------------------------------------------------------------------
// From large_order on, the plug-ins take the windowed sweep with sparse pair
// steps, and keep a sparse solution's nonzero values in lists by row until
// they outgrow an eighth of the cells. Calls of each driver at that size:
// degprox stays sparse in one call and fills past the eighth in the other;
// rankprox's rank loop solves a planted graph again and again with reused
// buffers (on uniform data its plain call would take minutes).

// Uniform A in [0, 1) and B in [-0.05, 0.05).
Call uniform_call(int n, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Call c = blank_call(n);
  for (double& a : c.A) a = unit(gen);
  for (double& b : c.B) b = 0.1 * (unit(gen) - 0.5);
  for (double& d : c.degrees) d = 5.0 + std::floor(11.0 * unit(gen));
  return c;
}

// Symmetric edges of weight 20 to 30, about 40 / sqrt(i) at node i, over
// noise in [0, 0.2).
Call planted_call(int n, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Call c = blank_call(n);
  for (double& a : c.A) a = 0.2 * unit(gen);
  const auto at = [n](int i, int j) { return static_cast<std::size_t>(j) * n + i; };
  for (int i = 0; i < n; ++i) {
    const int edges = 1 + static_cast<int>(40.0 / std::sqrt(i + 1.0));
    for (int e = 0; e < edges; ++e) {
      const int j = static_cast<int>(gen() % static_cast<std::uint64_t>(n));
      if (j != i) c.A[at(i, j)] = c.A[at(j, i)] = 20.0 * (1.0 + 0.5 * unit(gen));
    }
  }
  return c;
}

// At the large order, where the sweep runs in windows, kept values and all;
// a team of three threads gives the same bits.
TEST(DriverExactness, CallsAtTheLargeOrderAsThePlainCalls) {
  WorkerTeam team(3);
  struct Large {
    Driver driver;
    Call (*make)(int, std::mt19937_64&);
    double beta;
    double low, high;  // the density the call must reach
  };
  const int n = large_order;
  ASSERT_TRUE(chosen_plan(n, SolveForm::given_degree, false).windowed_sweep);
  ASSERT_TRUE(chosen_plan(n, SolveForm::rank_driven, true).windowed_sweep);
  for (const Large& large : {Large{Driver::degprox, uniform_call, 0.8, 0.005, 0.03},
                             Large{Driver::degprox, uniform_call, 0.35, 0.13, 0.2},
                             Large{Driver::flatprox, uniform_call, 0.9, 0.005, 0.05},
                             Large{Driver::rankprox, planted_call, 0.5, 0.002, 0.05}}) {
    std::mt19937_64 gen(2024);
    Call c = large.make(n, gen);
    c.beta = large.beta;
    c.alpha = 2.5;
    c.edge_count = 5 * n;
    c.seed = 7;
    SCOPED_TRACE(describe(large.driver, c));
    const std::vector<double> result = run(large.driver, c);
    const double density = off_diagonal_density(result, n);
    EXPECT_GT(density, large.low);
    EXPECT_LT(density, large.high);
    const plain::RankCall expected = plain_result(large.driver, c);
    ASSERT_FALSE(expected.tied) << "the plain call met tied scores";
    ASSERT_TRUE(same_bits(result, expected.result)) << first_difference(result, expected.result, n);
    const std::vector<double> shared = run(large.driver, c, &team);
    EXPECT_TRUE(same_bits(shared, result)) << first_difference(shared, result, n);
  }
}

// ---------------------------------------------------------------------------
// Infinite data. Symmetric exact eighths under flat charges of 1 solve
// exactly and alike in both rows of a pair; +Inf stays infinite and the rest
// of its row is thresholded as usual, and an infinite pair passes the
// tolerance test, so the solve is one pass. A = -Inf clips to 0.

TEST(DriverExactness, InfiniteDataInAOnePassSolveAsThePlainCall) {
  const int n = 9;
  Call c = blank_call(n);
  c.seed = 99;
  const auto at = [n](int i, int j) { return static_cast<std::size_t>((j - 1) * n + (i - 1)); };
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) c.A[at(i, j)] = (i * j + i + j) / 8.0;
  }
  for (const auto& [i, j, a] : {std::tuple{2, 5, kInf}, {3, 7, -kInf}, {6, 6, kInf}}) {
    c.A[at(i, j)] = c.A[at(j, i)] = a;
  }
  c.B[at(1, 4)] = c.B[at(4, 1)] = -1.0;
  const std::vector<double> result = run(Driver::flatprox, c);
  const plain::RankCall expected = plain_result(Driver::flatprox, c);
  EXPECT_TRUE(same_bits(result, expected.result)) << first_difference(result, expected.result, n);
  EXPECT_EQ(result[at(2, 5)], kInf);
  EXPECT_EQ(result[at(2, 3)], (6 + 2 + 3) / 8.0 - 1.0);
  EXPECT_EQ(result[at(3, 7)], 0.0);
  EXPECT_EQ(result[at(1, 9)], (9 + 1 + 9) / 8.0 - 1.0);
}

// Pairs whose entries differ by an infinity or by nearly the largest double:
// their move is not finite (an infinite difference, or one that overflows),
// so they keep their targets and the final average of the pair gives
// flatprox's answer, soft thresholding of the pair's mean; an infinite entry
// stays infinite and nothing turns NaN. The other pairs solve as usual, and
// the call follows the plain transcription over all fifty passes.
TEST(DriverExactness, PairsApartByAnInfinityOrAnOverflowKeepTheirTargets) {
  std::mt19937_64 gen(33);
  const int n = 12;
  Call c = random_call(n, 1.0, gen);
  std::fill(c.B.begin(), c.B.end(), 0.0);
  c.beta = 0.1;
  c.rho = 1.0;
  const auto at = [n](int i, int j) { return static_cast<std::size_t>((j - 1) * n + (i - 1)); };
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) c.A[at(j, i)] = c.A[at(i, j)] = std::fabs(c.A[at(i, j)]);
  }
  c.A[at(1, 2)] = 1e308;
  c.A[at(3, 4)] = kInf;
  c.A[at(6, 5)] = 1.5e308;
  c.A[at(7, 8)] = c.A[at(8, 7)] = kInf;
  const std::vector<double> result = run(Driver::flatprox, c);
  const plain::RankCall expected = plain_result(Driver::flatprox, c);
  EXPECT_TRUE(same_bits(result, expected.result)) << first_difference(result, expected.result, n);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (i == j) continue;
      const double mean = c.A[at(i, j)] * 0.5 + c.A[at(j, i)] * 0.5;
      const double x = result[at(i, j)];
      if (std::isinf(mean)) {
        EXPECT_EQ(x, kInf) << i << ", " << j;
      } else {
        EXPECT_NEAR(x, std::max(0.0, mean - 0.1), 1e-12 * (1 + mean)) << i << ", " << j;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// NaN data. A NaN of the target (NaN in A or B, or Inf - Inf) comes out +0
// at its entry, and the rest of its row is solved as without it: with NaN in
// both entries of some pairs, the call follows the plain transcription, which
// ranks NaN behind every number, pass by pass.

class DriverNaN : public ::testing::TestWithParam<Driver> {};

TEST_P(DriverNaN, NaNPairsComeOutZeroAndTheRestAsThePlainCall) {
  std::mt19937_64 gen(31);
  for (const int n : {2, 5, 30}) {
    Call c = random_call(n, 3.0, gen);
    const auto at = [n](int i, int j) { return static_cast<std::size_t>((j - 1) * n + (i - 1)); };
    for (int i = 1; i <= n; i += 2) {
      const int j = i % n + 1;
      if (i % 3 == 0) {
        c.A[at(i, j)] = c.A[at(j, i)] = kInf;
        c.B[at(i, j)] = c.B[at(j, i)] = -kInf;
      } else {
        (i % 3 == 1 ? c.A : c.B)[at(i, j)] = kNaN;
        (i % 3 == 1 ? c.A : c.B)[at(j, i)] = kNaN;
      }
    }
    SCOPED_TRACE(describe(GetParam(), c));
    const std::vector<double> result = run(GetParam(), c);
    const plain::RankCall expected = plain_result(GetParam(), c);
    EXPECT_TRUE(same_bits(result, expected.result)) << first_difference(result, expected.result, n);
    constexpr double zero = 0.0;
    int kept = 0;
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        const double s = c.A[at(i, j)] + c.B[at(i, j)];
        if (i != j && std::isnan(s)) {
          EXPECT_EQ(std::memcmp(&result[at(i, j)], &zero, sizeof(double)), 0) << i << ", " << j;
        }
        kept += i != j && !std::isnan(s) && result[at(i, j)] != 0 ? 1 : 0;
      }
    }
    if (n == 30) {
      EXPECT_GT(kept, 100);  // the other entries of those rows kept their values
    }
  }
}

// With NaN in some rows and infinities in others the solve runs many passes
// the transcription cannot follow; the call finishes with a symmetric
// result, keeping every finite diagonal entry.
TEST_P(DriverNaN, SomeRowsHoldingNaNOrInfinityFinishSymmetric) {
  std::mt19937_64 gen(32);
  for (const int n : {4, 25}) {
    Call c = random_call(n, 2.0, gen);
    c.A[1] = kNaN;
    c.A[2 * n + 3] = kInf;
    c.B[static_cast<std::size_t>(n) * n - 2] = kInf;
    c.A[static_cast<std::size_t>(n) + 3] = -kInf;
    SCOPED_TRACE(describe(GetParam(), c));
    const std::vector<double> result = run(GetParam(), c);
    for (int i = 0; i < n; ++i) {
      const double s = c.A[i * (n + 1)] + c.B[i * (n + 1)];
      EXPECT_EQ(result[i * (n + 1)], s < 0.0 ? 0.0 : s) << "diagonal " << i + 1;
      for (int j = i + 1; j < n; ++j) {
        EXPECT_EQ(std::memcmp(&result[i * n + j], &result[j * n + i], sizeof(double)), 0)
            << "(" << i + 1 << ", " << j + 1 << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverNaN,
                         ::testing::Values(Driver::degprox, Driver::flatprox, Driver::rankprox),
                         [](const auto& driver) { return std::string(name_of(driver.param)); });

}  // namespace

// The drivers of degprox and flatprox, called without a host.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "given_degree.h"

using namespace degree_prox::detail;
using degree_prox::Seed;

namespace {

using Driver = decltype(&degprox::Lovasz);

// The arguments of one driver call. A and B hold n * n entries, degrees and unused n each, and
// unused goes in as the fourth argument. A test that lists only the first five members gets rho 1,
// beta 0.3 and exponent 1.
struct Problem {
  int n;
  std::vector<double> A, B, degrees, unused;
  double rho = 1.0, beta = 0.3, exponent = 1.0;
};

// The same n and seed give the same problem again. Entries run from -1 to 2, so that some sums of
// A and B fall below zero and the clipping gets exercised; degrees are whole and may be 0 or n.
Problem random_problem(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-1.0, 2.0);
  std::uniform_int_distribution<int> degree(0, n);
  Problem p{n, {}, {}, {}, {}};
  for (int k = 0; k < n * n; ++k) {
    p.A.push_back(value(rng));
    p.B.push_back(value(rng));
  }
  for (int i = 0; i < n; ++i) {
    p.degrees.push_back(degree(rng));
    p.unused.push_back(value(rng));
  }
  return p;
}

std::vector<double> solve(Driver driver, const Problem& p, Seed seed = 7u) {
  // The fill value -99 makes an entry that the driver leaves unwritten stand out. For n = 0 the
  // vector is empty.
  std::vector<double> result(static_cast<std::size_t>(p.n) * p.n, -99.0);
  driver(p.A.data(), p.B.data(), p.degrees.data(), p.unused.data(), p.n, p.rho, p.beta,
         result.data(), p.exponent, seed);
  return result;
}

// Comparing bytes is stricter than ==, since it tells -0.0 from 0.0. The sizes are compared first
// so that memcmp cannot read past the shorter vector.
bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

class GivenDegreeDriver : public ::testing::TestWithParam<Driver> {};

TEST_P(GivenDegreeDriver, SingleNodeIsClippedSum) {
  // 1.25 + 2.5 = 3.75 must come back unchanged, and -4 + 1 = -3 must become 0. The sums are exact
  // in binary, so equality is a fair test.
  for (const auto& [a, b] : {std::pair{1.25, 2.5}, {-4.0, 1.0}}) {
    Problem p{1, {a}, {b}, {1.0}, {0.0}};
    EXPECT_EQ(solve(GetParam(), p), std::vector<double>{std::max(0.0, a + b)});
  }
}

TEST_P(GivenDegreeDriver, EmptyProblemRuns) {
  Problem p{0, {}, {}, {}, {}};
  EXPECT_TRUE(solve(GetParam(), p).empty());
}

TEST_P(GivenDegreeDriver, SymmetricWithClippedDiagonal) {
  for (int n : {2, 3, 7, 16}) {
    const Problem p = random_problem(n, 100u + static_cast<unsigned>(n));
    const auto x = solve(GetParam(), p);
    for (int i = 0; i < n; ++i) {
      // The diagonal position i * n + i is the same in row-major and column-major order. rho and
      // beta do not enter the expected value: a diagonal entry is clipped but not shrunk.
      const double diagonal = p.A[i * n + i] + p.B[i * n + i];
      EXPECT_EQ(x[i * n + i], diagonal < 0 ? 0.0 : diagonal) << "n=" << n << " i=" << i;
      for (int j = 0; j < n; ++j) EXPECT_EQ(x[i * n + j], x[j * n + i]);
    }
  }
}

TEST_P(GivenDegreeDriver, SeedMakesCallsReproducible) {
  const Problem p = random_problem(12, 5u);
  EXPECT_TRUE(same_bits(solve(GetParam(), p, 31u), solve(GetParam(), p, 31u)));
}

TEST_P(GivenDegreeDriver, FourthArgumentHasNoEffect) {
  Problem p = random_problem(9, 11u);
  const auto before = solve(GetParam(), p);
  // Changes the sign and the scale, so that a driver reading these values would have little chance
  // of giving the same bits.
  for (double& v : p.unused) v = -v * 1e6;
  EXPECT_TRUE(same_bits(before, solve(GetParam(), p)));
}

// Runs every TEST_P above once for each driver, which works because both share the signature that
// Driver takes from degprox.
INSTANTIATE_TEST_SUITE_P(Deliverables, GivenDegreeDriver,
                         ::testing::Values(&degprox::Lovasz, &flatprox::Lovasz));

TEST(FlatproxDriver, DegreesAndExponentHaveNoEffect) {
  Problem p = random_problem(10, 21u);
  const auto before = solve(&flatprox::Lovasz, p);
  // With n = 10 this keeps each degree within 0 to 10 and changes all but a degree of 5.
  for (double& d : p.degrees) d = 10 - d;
  p.exponent = -3.5;
  EXPECT_TRUE(same_bits(before, solve(&flatprox::Lovasz, p)));
}

TEST(FlatproxDriver, IsSoftThresholdingWhenRowsAgree) {
  // A symmetric target: every row is soft-thresholded by beta / rho, the
  // mirrored entries agree at once and the average changes nothing.
  const int n = 4;
  Problem p{n, std::vector<double>(16), std::vector<double>(16, 0.0), std::vector<double>(4, 1.0),
            std::vector<double>(4, 0.0)};
  // The threshold is 0.5 / 2 = 0.25. Entry (0, 1) is 0.25 * 2 = 0.5 and must shrink to 0.25; entry
  // (2, 3) is 1.5 and must become 1.25. All values are multiples of 0.25, so the exact comparison
  // below holds without rounding error.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) p.A[i * n + j] = (i == j) ? 5.0 : 0.25 * (i + j + 1);
  }
  p.rho = 2.0;
  p.beta = 0.5;
  const auto x = solve(&flatprox::Lovasz, p);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double expected = (i == j) ? 5.0 : std::max(0.0, p.A[i * n + j] - 0.25);
      EXPECT_EQ(x[i * n + j], expected) << i << "," << j;
    }
  }
}

TEST(DegproxDriver, DegreesAreTruncatedTowardZero) {
  Problem p = random_problem(8, 41u);
  p.degrees = {2.0, 0.0, 3.0, 1.0, 5.0, 0.0, 8.0, 4.0};
  const auto whole = solve(&degprox::Lovasz, p);
  // Each value truncates to the one above: 2.7 to 2, 8.5 to 8, -0.5 to 0. Rounding down would turn
  // -0.5 into -1, and rounding to nearest would turn 2.7 into 3.
  p.degrees = {2.7, -0.5, 3.999, 1.5, 5.01, 0.9, 8.5, 4.2};
  EXPECT_TRUE(same_bits(whole, solve(&degprox::Lovasz, p)));
}

TEST(DegproxDriver, DegreesAndExponentMatter) {
  const Problem p = random_problem(8, 43u);
  Problem other = p;
  other.exponent = 2.0;
  EXPECT_FALSE(same_bits(solve(&degprox::Lovasz, p), solve(&degprox::Lovasz, other)));
  other = p;
  // Every degree changes, and stays within 0 to n since n is 8.
  for (double& d : other.degrees) d = (d == 0) ? 8 : 0;
  EXPECT_FALSE(same_bits(solve(&degprox::Lovasz, p), solve(&degprox::Lovasz, other)));
}

}  // namespace

// degprox and flatprox drivers against the plain transcription of the whole
// call (plain_calls.h), bit for bit.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "given_degree.h"
#include "plain_calls.h"

using namespace degree_prox::detail;

namespace {

struct Problem {
  int n;
  std::vector<double> A, B, degrees;
  double rho, beta, exponent;
};

std::vector<double> plain_call(bool flat, const Problem& p, std::uint32_t seed,
                               bool* tied = nullptr) {
  if (flat) return plain::flatprox_call(p.A.data(), p.B.data(), p.n, p.rho, p.beta, seed, tied);
  return plain::degprox_call(p.A.data(), p.B.data(), p.degrees.data(), p.n, p.rho, p.beta,
                             p.exponent, seed, tied);
}

Problem random_problem(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::uniform_real_distribution<double> noise(-0.3, 0.3);
  std::uniform_int_distribution<int> degree(0, n);
  const double rhos[] = {0.5, 1.0, 3.0};
  const double betas[] = {0.02, 0.2, 1.0};
  const double exponents[] = {1.0, 2.0, 0.5, -1.0};
  Problem p{n, {}, {}, {}, rhos[rng() % 3], betas[rng() % 3], exponents[rng() % 4]};
  for (int k = 0; k < n * n; ++k) {
    p.A.push_back(value(rng));
    p.B.push_back(noise(rng));
  }
  for (int i = 0; i < n; ++i) p.degrees.push_back(degree(rng) + 0.5 * value(rng) * (i % 2));
  return p;
}

TEST(GivenDegreeReference, DriversEqualThePlainCallBitForBit) {
  std::mt19937 rng(2024);
  for (int n : {1, 2, 3, 5, 8, 13, 21, 30}) {
    for (int trial = 0; trial < 6; ++trial) {
      const Problem p = random_problem(rng, n);
      const auto seed = static_cast<std::uint32_t>(rng());
      for (bool flat : {false, true}) {
        std::vector<double> result(static_cast<std::size_t>(n) * n, -1.0);
        const auto Lovasz = flat ? &flatprox::Lovasz : &degprox::Lovasz;
        Lovasz(p.A.data(), p.B.data(), p.degrees.data(), nullptr, n, p.rho, p.beta,
               result.data(), p.exponent, seed);
        const std::vector<double> expected = plain_call(flat, p, seed);
        ASSERT_EQ(std::memcmp(result.data(), expected.data(), result.size() * sizeof(double)), 0)
            << (flat ? "flatprox" : "degprox") << " n=" << n << " trial=" << trial;
      }
    }
  }
}

// The plain call reports a tie where entries of equal magnitude in a row fall
// into blocks of different value, so that the order of the sort decides
// which column gets which value, and only there. Row 1 holds its two
// off-diagonal entries; degree 1 everywhere, so with rising rank weights the
// second-ranked entry of a row is shrunk more than the first.
TEST(GivenDegreeReference, PlainCallReportsTiesAcrossBlocks) {
  struct Case {
    const char* name;
    bool flat;
    double entry_12, entry_13, beta;
    bool tied;
  };
  const Case cases[] = {
      {"equal, rising weights", false, 0.5, 0.5, 0.1, true},
      {"equal, flat weights pool them", true, 0.5, 0.5, 0.1, false},
      {"equal, both cleared", false, 0.05, 0.05, 1.0, false},
      {"distinct", false, 0.45, 0.5, 0.1, false},
  };
  for (const Case& c : cases) {
    const Problem p{3,
                    {0.9, c.entry_12, c.entry_13, 0.31, 0.8, 0.17, 0.23, 0.11, 0.7},
                    std::vector<double>(9, 0.0),
                    {1.0, 1.0, 1.0},
                    1.0,
                    c.beta,
                    1.0};
    bool tied = !c.tied;
    plain_call(c.flat, p, 5u, &tied);
    EXPECT_EQ(tied, c.tied) << c.name;
  }
}

}  // namespace

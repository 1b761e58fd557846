// The rankprox driver against the plain transcription of the whole call
// (plain_calls.h), bit for bit.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "plain_calls.h"
#include "rank_driven.h"

using namespace degree_prox::detail;

namespace {

struct Problem {
  int n;
  std::vector<double> A, B;
  double alpha, rho, beta;
  int edge_count;
};

Problem random_problem(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::uniform_real_distribution<double> noise(-0.2, 0.2);
  const double alphas[] = {1.5, 2.0, 2.5, 3.0};
  const double rhos[] = {0.5, 1.0, 4.0};
  const double betas[] = {0.01, 0.05, 0.2};
  Problem p{n, {}, {}, alphas[rng() % 4], rhos[rng() % 3], betas[rng() % 3],
            static_cast<int>(rng() % static_cast<unsigned>(2 * n + 1))};
  for (int k = 0; k < n * n; ++k) {
    p.A.push_back(value(rng));
    p.B.push_back(noise(rng));
  }
  return p;
}

TEST(RankDrivenReference, DriverEqualsThePlainCallBitForBit) {
  std::mt19937 rng(77);
  int compared = 0;
  for (int n : {1, 2, 3, 4, 6, 9, 14, 20, 30}) {
    for (int trial = 0; trial < 4; ++trial) {
      const Problem p = random_problem(rng, n);
      const auto seed = static_cast<std::uint32_t>(rng());
      const plain::RankCall expected = plain::rankprox_call(
          p.A.data(), p.B.data(), n, p.alpha, p.rho, p.beta, p.edge_count, seed);
      if (expected.tied) continue;  // equal scores: the ranking's order is not defined
      std::vector<double> result(static_cast<std::size_t>(n) * n, -1.0);
      rankprox::Lovasz(p.A.data(), p.B.data(), n, p.alpha, p.rho, p.beta, p.edge_count,
                       result.data(), seed);
      ASSERT_EQ(std::memcmp(result.data(), expected.result.data(), result.size() * sizeof(double)),
                0)
          << "n=" << n << " trial=" << trial;
      ++compared;
    }
  }
  // Most problems have no ties; the comparison must not be skipped wholesale.
  EXPECT_GE(compared, 24);
}

// Besides equal node scores, the plain call reports entries of equal
// magnitude in a row that fall into blocks of different value (the rank
// weights rise, so the second-ranked entry is shrunk more). Row 1 holds the
// two off-diagonal entries.
TEST(RankDrivenReference, PlainCallReportsTiesAcrossBlocks) {
  struct Case {
    const char* name;
    double entry_12, entry_13;
    bool tied;
  };
  const Case cases[] = {{"equal", 0.5, 0.5, true}, {"distinct", 0.45, 0.5, false}};
  for (const Case& c : cases) {
    const std::vector<double> A{0.9, c.entry_12, c.entry_13, 0.31, 0.8, 0.17, 0.23, 0.11, 0.7};
    const std::vector<double> B(9, 0.0);
    const plain::RankCall call = plain::rankprox_call(A.data(), B.data(), 3, 2.0, 1.0, 0.1, 3, 5u);
    EXPECT_EQ(call.tied, c.tied) << c.name;
  }
}

}  // namespace

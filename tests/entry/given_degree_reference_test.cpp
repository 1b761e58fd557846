// degprox and flatprox drivers against a plain transcription of the whole
// call: the target, the tables, the literal solver, the copy out.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "given_degree_entry.h"
#include "plain_weight_tables.h"
#include "reference_solver.h"

namespace {

struct Problem {
  int n;
  std::vector<double> A, B, degrees;
  double rho, beta, exponent;
};

// Builds the expected result step by step: clipped target, weights, solver, then the copy from
// 1-based matrices to a 0-based row-major vector. The seed must be the one given to the driver, or
// the two runs are not comparable.
std::vector<double> plain_call(bool flat, const Problem& p, std::uint32_t seed) {
  const int n = p.n;
  // One extra row and column, because indices run from 1 to n; row 0 and column 0 stay zero.
  reference::Matrix target(n + 1, reference::Row(n + 1, 0.0));
  reference::Matrix solution(n + 1, reference::Row(n + 1, 0.0));
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) {
      double s = p.A[(i - 1) * n + (j - 1)] + p.B[(i - 1) * n + (j - 1)];
      if (s < 0.0) s = 0.0;
      target[i][j] = s;
    }
  }
  // These ones are what the flat form solves with; the degrees and the exponent are then not read
  // at all.
  reference::Row rank_weight(n + 1, 1.0);
  reference::Row node_weight(n + 1, 1.0);
  if (!flat) {
    rank_weight = plain::rank_weights(n, p.exponent);
    for (int j = 1; j <= n; j++) {
      // The cast drops the fraction, so 2.4 counts as 2. The result is an index into rank_weight
      // and must lie within 0 to n. Degree 0 has no rank of its own and takes 1.1 /
      // rank_weight[1], slightly more than the weight of degree 1.
      const int d = static_cast<int>(p.degrees[j - 1]);
      node_weight[j] = d != 0 ? 1.0 / rank_weight[d] : 1.1 / rank_weight[1];
    }
  }
  reference::dd(reference::Form::given_degree, n, solution, target, rank_weight, node_weight,
                p.rho, p.beta, nullptr, seed);
  std::vector<double> result(static_cast<std::size_t>(n) * n);
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) result[(i - 1) * n + (j - 1)] = solution[i][j];
  }
  return result;
}

Problem random_problem(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::uniform_real_distribution<double> noise(-0.3, 0.3);
  std::uniform_int_distribution<int> degree(0, n);
  const double rhos[] = {0.5, 1.0, 3.0};
  const double betas[] = {0.02, 0.2, 1.0};
  const double exponents[] = {1.0, 2.0, 0.5, -1.0};
  // Braces evaluate their elements from left to right, so the three draws from rng come in a fixed
  // order and a seed gives the same problems each time.
  Problem p{n, {}, {}, {}, rhos[rng() % 3], betas[rng() % 3], exponents[rng() % 4]};
  for (int k = 0; k < n * n; ++k) {
    p.A.push_back(value(rng));
    p.B.push_back(noise(rng));
  }
  // Nodes with odd i get a fraction below 0.5 on top of a whole degree, which makes the truncation
  // matter; even a degree of n stays n once truncated. The fraction is drawn for even i too and
  // then multiplied by zero.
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
        // Compares bits, so a difference in the last place or in the sign of a zero fails. ASSERT
        // ends the test at the first mismatch, and the message names the problem.
        ASSERT_EQ(std::memcmp(result.data(), expected.data(), result.size() * sizeof(double)), 0)
            << (flat ? "flatprox" : "degprox") << " n=" << n << " trial=" << trial;
      }
    }
  }
}

}  // namespace

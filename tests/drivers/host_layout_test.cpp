// The layout across the host boundary and the clipping of the target.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "host_layout.h"

using namespace degree_prox::detail;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FillTarget, HostColumnBecomesTargetRow) {
  const int n = 3;
  // Column major: position p is host row p % n + 1, column p / n + 1.
  std::vector<double> A(9), B(9, 0.0);
  // For p = 5 this is column 2, row 3, so A[5] = 23. The target must hold it at [2][3], where the
  // loop below expects 10 * 2 + 3.
  for (int p = 0; p < 9; ++p) A[p] = 10.0 * (p / n + 1) + (p % n + 1);  // 10 * column + row
  // Starting from -7 shows that fill_target itself zeroes row 0 and column 0, rather than finding
  // zeros there.
  PADDED_MATRIX target(n, -7.0);
  fill_target(n, A.data(), B.data(), target);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) EXPECT_EQ(target[i][j], 10.0 * i + j) << i << "," << j;
  }
  for (int k = 0; k <= n; ++k) {
    EXPECT_EQ(target[0][k], 0.0);
    EXPECT_EQ(target[k][0], 0.0);
  }
}

TEST(FillTarget, ClipsOnlySumsBelowZero) {
  struct Case {
    double a, b;
    double expected;
    bool negative_zero;
  };
  // Only a sum that compares below zero is replaced. -0.0 does not, so it keeps its sign, and
  // neither does NaN, which passes through.
  const Case cases[] = {
      {1.5, -2.0, 0.0, false},  {-1e-300, 0.0, 0.0, false}, {2.0, 3.0, 5.0, false},
      {-0.0, -0.0, -0.0, true}, {nan, 1.0, nan, false},     {-INFINITY, 1.0, 0.0, false},
  };
  for (const Case& c : cases) {
    PADDED_MATRIX target(1);
    fill_target(1, &c.a, &c.b, target);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(target[1][1])) << c.a << " + " << c.b;
    } else {
      EXPECT_EQ(target[1][1], c.expected) << c.a << " + " << c.b;
      // -0.0 == 0.0 holds, so the sign of a zero needs this check of its own.
      EXPECT_EQ(std::signbit(target[1][1]), c.negative_zero) << c.a << " + " << c.b;
    }
  }
}

TEST(CopySolutionOut, RowMajorPositions) {
  const int n = 3;
  PADDED_MATRIX solution(n);
  for (int i = 1; i <= n; ++i) {
    // The entry [2][3] = 23 must land at position (2 - 1) * 3 + 2 = 5 of the result.
    for (int j = 1; j <= n; ++j) solution[i][j] = 10.0 * i + j;
  }
  std::vector<double> result(9, -1.0);
  copy_solution_out(n, solution, result.data());
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) EXPECT_EQ(result[(i - 1) * n + (j - 1)], 10.0 * i + j);
  }
}

TEST(CopySolutionOut, NothingForEmptyProblem) {
  PADDED_MATRIX solution(0);
  // A copy that wrote even one element for n = 0 would overwrite this value.
  double sentinel = 42.0;
  copy_solution_out(0, solution, &sentinel);
  EXPECT_EQ(sentinel, 42.0);
}

}  // namespace

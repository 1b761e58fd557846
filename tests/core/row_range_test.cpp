// The row operator on rows whose magnitudes span a wide range, against an
// independent slow oracle of the same problem: the least-squares
// nonincreasing fit of z[k] = a[k] - charge[k] by its min-max formula,
// f[k] = min over s <= k of max over e >= k of the mean of z[s..e], each mean
// summed from its own entries in long double, then clipped at 0. No running
// sum carries a larger entry into a smaller one's mean. Weights of every
// deliverable's shape: degprox's log(k+1)^exponent growing and shrinking,
// rankprox's log(k+1)^0.25 (with its row score) and flatprox's flat ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "rank_score.h"
#include "row_pooling.h"
#include "row_prox.h"

using namespace degree_prox::detail;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct RangeRow {
  int n = 2;
  int i = 1;
  std::vector<double> y;            // n+1, y[0] unused
  std::vector<double> row_weight;   // n+1, ranks 1..n-1
  std::vector<double> rank_weight;  // n+1, ranks 1..n-1, for the row score
  double rho = 1.0;
  double scale = 1.0;  // weight_scale

  double charge(int k) const { return (scale / rho) * row_weight[k]; }
};

// The columns of the off-diagonal entries, largest magnitude first (the
// rows hold no ties).
std::vector<int> ranked_columns(const RangeRow& r) {
  std::vector<int> columns;
  for (int j = 1; j <= r.n; ++j) {
    if (j != r.i) columns.push_back(j);
  }
  std::sort(columns.begin(), columns.end(),
            [&](int a, int b) { return std::fabs(r.y[a]) > std::fabs(r.y[b]); });
  return columns;
}

// max(0, f[k]) for ranks k = 1..n-1 (index k - 1).
std::vector<long double> min_max_fit(const RangeRow& r, const std::vector<int>& columns) {
  const int m = r.n - 1;
  std::vector<long double> z(static_cast<std::size_t>(m));
  for (int k = 1; k <= m; ++k) {
    z[k - 1] = static_cast<long double>(std::fabs(r.y[columns[k - 1]])) -
               static_cast<long double>(r.charge(k));
  }
  std::vector<long double> fit(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) {
    long double lowest = kInf;
    for (int s = 0; s <= k; ++s) {
      long double highest = -kInf;
      for (int e = k; e < m; ++e) {
        long double sum = 0;
        for (int p = s; p <= e; ++p) sum += z[p];
        highest = std::max(highest, sum / static_cast<long double>(e - s + 1));
      }
      lowest = std::min(lowest, highest);
    }
    fit[k] = std::max(0.0L, lowest);
  }
  return fit;
}

// A magnitude of about 10^[-span, span], now and then one of the huge ones.
double random_magnitude(std::mt19937_64& gen, double span) {
  static constexpr double huge[] = {1e8, 1e12, 1e16, 1e17, 1e100, 1e300, 9e307, kInf};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  if (gen() % 6 == 0) return huge[gen() % 8];
  return std::pow(10.0, span * (2.0 * unit(gen) - 1.0));
}

enum class Shape { growing, shrinking, ranked, flat };

const char* name_of(Shape s) {
  switch (s) {
    case Shape::growing:
      return "degprox, exponent 1";
    case Shape::shrinking:
      return "degprox, exponent -0.5";
    case Shape::ranked:
      return "rankprox";
    case Shape::flat:
      return "flatprox";
  }
  return "?";
}

double rank_weight_of(Shape s, int k) {
  const double log_k = std::log(k + 1.0);
  switch (s) {
    case Shape::growing:
      return log_k;
    case Shape::shrinking:
      return std::pow(log_k, -0.5);
    case Shape::ranked:
      return std::pow(log_k, 0.25);
    case Shape::flat:
      return 1.0;
  }
  return 1.0;
}

// Distinct magnitudes, signs mixed, the diagonal anywhere; the charges are
// beta * node weight * rank weight, as a pass builds them.
RangeRow random_range_row(std::mt19937_64& gen, Shape shape) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  RangeRow r;
  r.n = 3 + static_cast<int>(gen() % 16);
  r.i = 1 + static_cast<int>(gen() % static_cast<unsigned>(r.n));
  r.rho = std::pow(10.0, 2.0 * unit(gen) - 1.0);
  r.scale = 1.0;
  const double span = gen() % 2 == 0 ? 3.0 : 8.0;
  const double level = 0.1 + 2.0 * unit(gen);  // beta * node weight
  r.y.assign(static_cast<std::size_t>(r.n) + 1, 0.0);
  r.row_weight.assign(static_cast<std::size_t>(r.n) + 1, 0.0);
  r.rank_weight.assign(static_cast<std::size_t>(r.n) + 1, 0.0);
  std::vector<double> used;
  for (int j = 1; j <= r.n; ++j) {
    double a = random_magnitude(gen, span);
    while (std::find(used.begin(), used.end(), a) != used.end()) {
      a = std::pow(10.0, span * (2.0 * unit(gen) - 1.0));
    }
    used.push_back(a);
    r.y[j] = gen() % 2 == 0 ? a : -a;
  }
  r.y[r.i] = 2.5;
  for (int k = 1; k < r.n; ++k) {
    r.rank_weight[k] = rank_weight_of(shape, k);
    r.row_weight[k] = level * r.rank_weight[k];
  }
  return r;
}

std::string describe(const RangeRow& r) {
  std::string out = "n=" + std::to_string(r.n) + " i=" + std::to_string(r.i) +
                    " rho=" + std::to_string(r.rho) + "\n y:";
  char buffer[40];
  for (int j = 1; j <= r.n; ++j) {
    std::snprintf(buffer, sizeof buffer, " %.17g", r.y[j]);
    out += buffer;
  }
  return out;
}

TEST(RowRange, MatchesTheMinMaxFitOnWideRanges) {
  std::mt19937_64 gen(6061);
  const Shape shapes[] = {Shape::growing, Shape::shrinking, Shape::ranked, Shape::flat};
  int by_running_sums = 0;
  int by_own_sums = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const Shape shape = shapes[trial % 4];
    const RangeRow r = random_range_row(gen, shape);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", " + name_of(shape) + "\n" + describe(r));
    const std::vector<int> columns = ranked_columns(r);
    const std::vector<long double> fit = min_max_fit(r, columns);

    RowScratch scratch(r.n);
    std::vector<double> x(static_cast<std::size_t>(r.n) + 1, -7.0);
    std::vector<RANK_SCORE> scores(static_cast<std::size_t>(r.n) + 1);
    ROW_SCORE(scratch, r.n, r.i, x.data(), r.y.data(), r.row_weight.data(), r.rho, r.scale,
              scores.data(), r.rank_weight.data());
    ++(scratch.by_running_sums ? by_running_sums : by_own_sums);

    ASSERT_EQ(x[r.i], r.y[r.i]);
    long double score = 0;
    long double score_scale = 0;
    for (int k = 1; k < r.n; ++k) {
      const int j = columns[k - 1];
      const double a = std::fabs(r.y[j]);
      const long double want = fit[k - 1];
      EXPECT_EQ(std::signbit(x[j]), r.y[j] < 0 && x[j] != 0) << "column " << j;
      // Within 2^-24 of the rank's own scale, a + |charge|, which is what
      // the running sums are kept to (with room), and of the value itself.
      const long double own = a + std::fabs(r.charge(k)) + want;
      if (std::isinf(a)) {
        EXPECT_EQ(std::fabs(x[j]), kInf) << "column " << j;
      } else {
        EXPECT_LE(std::fabs(std::fabs(x[j]) - want), 0x1p-24L * own)
            << "rank " << k << ", column " << j << ": " << x[j] << " where the fit gives "
            << static_cast<double>(want);
        // A shrinkage: no entry exceeds the magnitude of its target.
        EXPECT_LE(std::fabs(x[j]), a) << "column " << j;
      }
      score += r.rank_weight[k] * want;
      score_scale += r.rank_weight[k] * own;
    }
    if (std::isfinite(static_cast<double>(score))) {
      EXPECT_LE(std::fabs(scores[r.i].score - score), 0x1p-24L * score_scale) << "row score";
    }
    if (::testing::Test::HasFailure()) return;
  }
  // Both ways of pooling were met.
  EXPECT_GT(by_running_sums, 500);
  EXPECT_GT(by_own_sums, 500);
}

// One huge entry beside entries of 0.9
// under flat charges of 0.1 gives 0.8 at every 0.9, to the last bit, up to
// the largest double, and the infinite entry stays infinite.
TEST(RowRange, OneHugeEntryLeavesTheOthersExact) {
  for (const double big : {1e8, 1e12, 1e16, 1e17, 1e100, 9e307, 1.7976931348623157e308, kInf}) {
    SCOPED_TRACE(big);
    const int n = 5;
    const std::vector<double> y = {0.0, 0.9, big, 0.0, -0.9, 0.9};
    const std::vector<double> w(n + 1, 0.1);
    std::vector<double> x(n + 1, -7.0);
    ROW_SCORE(n, 3, x.data(), y.data(), w.data(), 1.0, 1.0);
    EXPECT_EQ(x[1], 0.9 - 0.1);
    EXPECT_EQ(x[2], std::isinf(big) ? kInf : big - 0.1);
    EXPECT_EQ(x[3], 0.0);
    EXPECT_EQ(x[4], -(0.9 - 0.1));
    EXPECT_EQ(x[5], 0.9 - 0.1);
  }
}

}  // namespace

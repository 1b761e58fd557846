// The plug-ins through the stand-in host on hostile numbers: the result is
// symmetric bit for bit (NaN mirrors NaN), its diagonal is the target's bit
// for bit (-0, +-Inf and NaN included), and two huge finite entries of a
// mirrored pair average to a finite value. flatprox on symmetric targets
// that mix ranges of magnitude is soft thresholding entry by entry.
#include <cctype>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostile_problems.h"
#include "plugin_call.h"
#include "solution_properties.h"

namespace hostile {
void PrintTo(const HostileCall& c, std::ostream* os) { *os << c.label; }
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.label; }
}  // namespace hostile

namespace {

using hostile::order;

std::vector<double> call(const hostile::HostileCall& c) {
  Call host_call;
  for (const hostile::Arg& a : c.args) {
    host_call.args.push_back(mexhost::double_matrix(a.rows, a.cols, a.values));
  }
  return result_values(host_call.run(c.plugin));
}

class HostileNumbers : public ::testing::TestWithParam<hostile::HostileCall> {};

TEST_P(HostileNumbers, DiagonalIsTheTargetsAndTheResultSymmetric) {
  const hostile::HostileCall& c = GetParam();
  const std::vector<double> x = call(c);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(order * order));
  EXPECT_EQ(solution_fault(order, c.args[0].values.data(), c.args[1].values.data(), x.data()), "");
}

// With rho = 1 and a small beta the huge pairs keep nearly all of their
// value; their average must not overflow.
TEST(HostileNumbers, HugePairsStayFinite) {
  for (const hostile::HostileCall& c : hostile::hostile_calls()) {
    if (c.label.find("rho 1e-310") != std::string::npos) continue;  // every step infinite
    SCOPED_TRACE(c.label);
    const std::vector<double> x = call(c);
    ASSERT_EQ(x.size(), static_cast<std::size_t>(order * order));
    auto at = [&](int i, int j) { return x[(i - 1) + (j - 1) * order]; };
    EXPECT_TRUE(std::isfinite(at(1, 2)) && at(1, 2) > 1.79e308) << at(1, 2);
    EXPECT_TRUE(std::isfinite(at(3, 4)) && at(3, 4) > 1.79e308) << at(3, 4);
    EXPECT_TRUE(at(5, 6) > 1.18e308 && at(5, 6) < 1.21e308) << at(5, 6);
  }
}

template <class Case>
std::string label_of(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char ch : info.param.label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Plugins, HostileNumbers, ::testing::ValuesIn(hostile::hostile_calls()),
                         label_of<hostile::HostileCall>);

// flatprox on a symmetric target is soft thresholding, entry by entry,
// whatever else its row holds: max(0, t - 0.1) within 4 ulps of the exact
// difference (t - 0.1 in double, which is correctly rounded), an infinite
// entry infinite, a NaN +0, the diagonal the target's.
class SoftThreshold : public ::testing::TestWithParam<hostile::RangeCase> {};

TEST_P(SoftThreshold, EveryEntryIsItsOwnTargetLessBeta) {
  const hostile::RangeCase& c = GetParam();
  const int n = c.order;
  const std::vector<double> x = call(hostile::range_call(c));
  ASSERT_EQ(x.size(), static_cast<std::size_t>(n * n));
  for (int p = 0; p < n * n; ++p) {
    const double t = c.A[p];
    if (p % (n + 1) == 0) {
      EXPECT_EQ(std::memcmp(&x[p], &t, sizeof t), 0) << "diagonal " << p;
    } else if (std::isnan(t)) {
      EXPECT_TRUE(x[p] == 0.0 && !std::signbit(x[p])) << "element " << p << ": " << x[p];
    } else if (std::isinf(t)) {
      EXPECT_EQ(x[p], t) << "element " << p;
    } else {
      const double want = t - 0.1;
      EXPECT_LE(std::fabs(x[p] - want), 4 * (std::nextafter(want, HUGE_VAL) - want))
          << "element " << p << ": " << x[p] << " where soft thresholding gives " << want;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, SoftThreshold, ::testing::ValuesIn(hostile::range_cases()),
                         label_of<hostile::RangeCase>);

}  // namespace

// The plug-ins through the stand-in host on hostile numbers: the result is
// symmetric bit for bit (NaN mirrors NaN), its diagonal is the target's bit
// for bit (-0, +-Inf and NaN included), and two huge finite entries of a
// mirrored pair average to a finite value.
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostile_problems.h"
#include "plugin_call.h"
#include "solution_properties.h"

namespace hostile {
void PrintTo(const HostileCall& c, std::ostream* os) { *os << c.label; }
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

std::string label_of(const ::testing::TestParamInfo<hostile::HostileCall>& info) {
  std::string name;
  for (const char ch : info.param.label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Plugins, HostileNumbers, ::testing::ValuesIn(hostile::hostile_calls()),
                         label_of);

}  // namespace

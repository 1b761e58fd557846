// The plug-ins through the stand-in host on hostile numbers: the result is
// symmetric bit for bit (NaN mirrors NaN), its diagonal is the target's bit
// for bit (-0, +-Inf and NaN included), and two huge finite entries of a
// mirrored pair average to a finite value.
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostile_problems.h"
#include "mex_loader.h"

namespace hostile {
void PrintTo(const HostileCall& c, std::ostream* os) { *os << c.label; }
}  // namespace hostile

namespace {

using hostile::order;

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::vector<double> call(const hostile::HostileCall& c) {
  const mexhost::Plugin plugin(std::string(PLUGIN_DIR) + "/" + c.plugin + ".mexa64");
  std::vector<mexhost::ArrayPtr> owned;
  std::vector<const mxArray*> raw;
  for (const hostile::Arg& a : c.args) {
    owned.push_back(mexhost::double_matrix(a.rows, a.cols, a.values));
    raw.push_back(owned.back().get());
  }
  const mexhost::CallResult result = plugin.call(1, raw);
  EXPECT_TRUE(result.ok) << result.identifier << " " << result.message;
  return result.ok ? mexhost::values(*result.outputs.at(0)) : std::vector<double>{};
}

class HostileNumbers : public ::testing::TestWithParam<hostile::HostileCall> {};

TEST_P(HostileNumbers, DiagonalIsTheTargetsAndTheResultSymmetric) {
  const hostile::HostileCall& c = GetParam();
  const std::vector<double> x = call(c);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(order * order));
  auto at = [&](int i, int j) { return x[(i - 1) + (j - 1) * order]; };
  for (int i = 1; i <= order; ++i) {
    EXPECT_TRUE(same_bits(at(i, i), hostile::target_entry(c.args, i, i)))
        << "diagonal " << i << ": " << at(i, i);
    for (int j = i + 1; j <= order; ++j) {
      EXPECT_TRUE(same_bits(at(i, j), at(j, i))) << i << "," << j;
    }
  }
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

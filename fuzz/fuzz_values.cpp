/*
 * Turns fuzz bytes into doubles that mix ordinary magnitudes with extreme and special ones.
 * fill_values reads a pattern, a scale and a seed, expands them through SplitMix into as many
 * values as asked, then overwrites up to 15 cells through edge_value. The order of the reads is
 * the input format, so changing it changes what stored inputs decode to.
 */
#include "fuzz_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using limits = std::numeric_limits<double>;

const std::array<double, 40> edge_values = {
    0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-3, 10.0, 0.1, 3.0,
    limits::quiet_NaN(), -limits::quiet_NaN(),
    std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'1234}),
    std::bit_cast<double>(std::uint64_t{0x7FF0'0000'0000'0001}),  // signalling
    limits::infinity(), -limits::infinity(),
    limits::max(), -limits::max(), limits::min(), -limits::min(),
    limits::denorm_min(), -limits::denorm_min(), 2.5e-310, -2.5e-310,
    1e300, -1e300, 1e-300, 1e154, 1e-154, 0x1p+1023,
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0,
    4294967295.0, 4294967296.0, 46340.0, 46341.0, 0.9999999999999999, -0.5};

constexpr int first_quarter = static_cast<int>(edge_values.size());
// The code byte splits into 0 to 39 for the table, 40 to 104 for quarters and 105 to 255 for a raw
// double.
constexpr int first_raw = first_quarter + 65;  // quarters -8 .. 8

double scale_of(std::uint8_t code) {
  const int e = static_cast<std::int8_t>(code);
  // Codes beyond 100 either way are stretched to reach the ends of the double range: 101 gives
  // 2^808, 127 gives 2^1016 and -128 gives 2^-1024.
  const int exponent = std::abs(e) > 100 ? std::clamp(e * 8, -1024, 1016) : e;
  return std::ldexp(1.0, exponent);
}

double pattern_value(int pattern, double scale, double edge, SplitMix& gen) {
  const double sign = gen.next() & 1 ? -1.0 : 1.0;
  switch (pattern) {
    case 0:
      return scale * gen.unit();
    case 1:
      return sign * scale * gen.unit();
    case 2:
      return sign * scale * static_cast<double>(gen.next() % 8);
    case 3:
      return edge;
    default:
      return sign * scale * std::ldexp(1.0 + gen.unit(), static_cast<int>(gen.next() % 81) - 40);
  }
}

}  // namespace

std::uint64_t SplitMix::next() {
  state_ += 0x9E37'79B9'7F4A'7C15;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9;
  z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EB;
  return z ^ (z >> 31);
}

double edge_value(ByteReader& in) {
  const int code = in.byte();
  if (code < first_quarter) return edge_values[static_cast<std::size_t>(code)];
  // Code 40 gives -8, 72 gives 0 and 104 gives 8.
  if (code < first_raw) return (code - first_quarter - 32) * 0.25;
  return in.raw_double();
}

std::vector<double> fill_values(ByteReader& in, std::size_t count) {
  const int pattern = in.byte() % 5;
  const double scale = scale_of(in.byte());
  const double edge = pattern == 3 ? edge_value(in) : 0.0;
  SplitMix gen(in.u32());
  std::vector<double> values(count);
  for (double& v : values) v = pattern_value(pattern, scale, edge, gen);
  const int overrides = in.byte() % 16;
  // The test of count matters because below(0) returns 0, which is no valid cell of an empty
  // vector.
  for (int k = 0; k < overrides && count > 0; ++k) {
    const auto cell = static_cast<std::size_t>(in.below(static_cast<int>(count)));
    values[cell] = edge_value(in);
  }
  return values;
}

// flatprox on a symmetric target T = max(0, A + B), any mix of magnitudes
// in a row: zeros of either sign, subnormals, ordinary numbers, entries on
// the charge c = beta/rho or a few ulps either side, 1e8, 1e16, 1e100,
// 9e307-class values, the largest doubles, +Inf, NaN, negative numbers
// (which clip to 0), magnitudes anywhere in the range and raw bit patterns.
// flatprox charges every rank c, so each row is soft thresholding by c, and
// the two rows of a pair agree: every off-diagonal result must be
// max(0, T_ij - c), within 2^-26 * (T_ij + c) (the row operator's promise)
// and a few units of the least subnormal (its floor, 2^-1069, and the
// rounding of the pair's average); +Inf where T_ij is +Inf; +0 where T_ij is
// NaN; never negative nor -0. The diagonal is the target's bit for bit and
// the result exactly symmetric (solution_properties.h).
//
// Input: n (one byte, 0 .. 64, small ones more often); rho and beta, a byte
// each, from lists of valid values (rho finite and above 0, beta finite and
// above 0, beta/rho finite); the call's seed (four bytes); the layout
// (one byte: T in A with B all +0, T in B with A all +0, or the upper
// triangle in A and its mirror in B, the other entry +0, so that each sum
// is exact); the seed of the values' generator (four bytes); then a code
// byte for each diagonal entry, and for each entry (i, j) of the upper
// triangle, column by column, the code of a raw bit pattern followed by its
// eight bytes. A code's low four bits pick the kind of number, its high
// four bits a variant.

#include "soft_threshold_check.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "check.h"
#include "fuzz_values.h"
#include "solution_properties.h"

namespace {

using limits = std::numeric_limits<double>;

constexpr int largest_n = 64;
// The operator's floor for a row (2^-1069) and the rounding of the average.
constexpr long double subnormal_floor = 0x1p-1068L;
constexpr long double relative_tolerance = 0x1p-26L;

const std::array<double, 8> rho_values = {1.0, 0.5, 2.0, 10.0, 0.1, 1e-3, 1e3, 3.0};
// beta above 0: without charges a row keeps the running sums' rounding, as
// the operator defines it for zero weights.
const std::array<double, 16> beta_values = {0.1,  0.2, 0.05,  0.5,   1.0,    0.01,
                                            0.3,  2.5, 1e8,   1e16,  1e100,  1e300,
                                            2e-300, 1e-300, 0.9, 3.0};

enum class Layout { in_a, in_b, mirrored };

struct ThresholdCase {
  int n = 0;
  double rho = 1.0;
  double beta = 0.0;
  double charge = 0.0;  // beta / rho, every rank's charge
  std::uint32_t seed = 0;
  std::vector<double> A;  // n*n, column-major
  std::vector<double> B;
};

std::size_t at(int n, int i, int j) {
  return static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i);
}

// Steps from v by count ulps, up for count > 0, down for count < 0.
double ulps_from(double v, int count) {
  const double toward = count > 0 ? limits::infinity() : -limits::infinity();
  for (int k = 0; k < std::abs(count); ++k) v = std::nextafter(v, toward);
  return v;
}

// base itself for variant 0, else base * (1 + u) for a u in [0, 1).
double near(double base, int variant, SplitMix& gen) {
  return variant == 0 ? base : base * (1.0 + gen.unit());
}

double nan_of(int variant) {
  switch (variant % 3) {
    case 0:
      return limits::quiet_NaN();
    case 1:
      return -limits::quiet_NaN();
    default:
      return std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'1234});
  }
}

double negative_huge(int variant) {
  const std::array<double, 4> values = {-1e16, -limits::max(), -limits::infinity(), -1e300};
  return values[static_cast<std::size_t>(variant % 4)];
}

// The number of a code; raw bit patterns read their eight bytes.
double entry_value(int code, ByteReader& in, SplitMix& gen, double charge) {
  const int variant = code >> 4;
  switch (code & 15) {
    case 0:
      return variant % 2 == 0 ? 0.0 : -0.0;
    case 1:
      return limits::denorm_min() * static_cast<double>(1 + gen.next() % (std::uint64_t{1} << 52));
    case 2:
      return 2.0 * gen.unit();
    case 3:
      return (variant + 1) * 0.125;  // ties, some on the usual charges
    case 4:
      return ulps_from(charge, variant - 8);
    case 5:
      return near(1e8, variant, gen);
    case 6:
      return near(1e16, variant, gen);
    case 7:
      return near(1e100, variant, gen);
    case 8:
      return 9e307 + variant * 5e306;
    case 9:
      return ulps_from(limits::max(), -variant);
    case 10:
      return limits::infinity();
    case 11:
      return nan_of(variant);
    case 12:
      return -2.0 * gen.unit() - 1e-3;
    case 13:
      return negative_huge(variant);
    case 14:
      return std::ldexp(1.0 + gen.unit(), static_cast<int>(gen.next() % 2046) - 1022);
    default:
      return in.raw_double();
  }
}

int node_count(ByteReader& in) {
  const int code = in.byte();
  return code * code * largest_n / (255 * 255);
}

// Puts T_ij (and T_ji) into A and B as the layout says.
void place(ThresholdCase& c, Layout layout, int i, int j, double value) {
  const int n = c.n;
  std::vector<double>& upper = layout == Layout::in_b ? c.B : c.A;
  std::vector<double>& lower = layout == Layout::in_a ? c.A : c.B;
  upper[at(n, i, j)] = value;
  lower[at(n, j, i)] = value;
}

ThresholdCase decode(ByteReader& in) {
  ThresholdCase c;
  c.n = node_count(in);
  c.rho = rho_values[static_cast<std::size_t>(in.byte() % rho_values.size())];
  c.beta = beta_values[static_cast<std::size_t>(in.byte() % beta_values.size())];
  c.charge = c.beta / c.rho;
  c.seed = in.u32();
  const auto layout = static_cast<Layout>(in.byte() % 3);
  SplitMix gen(in.u32());
  const std::size_t cells = static_cast<std::size_t>(c.n) * static_cast<std::size_t>(c.n);
  c.A.assign(cells, 0.0);
  c.B.assign(cells, 0.0);
  for (int i = 0; i < c.n; ++i) c.A[at(c.n, i, i)] = entry_value(in.byte(), in, gen, c.charge);
  for (int j = 1; j < c.n; ++j) {
    for (int i = 0; i < j; ++i) place(c, layout, i, j, entry_value(in.byte(), in, gen, c.charge));
  }
  return c;
}

// T_ij as the solver forms it: A + B, raised to +0 where it compares below 0.
double target(const ThresholdCase& c, int i, int j) {
  const double s = c.A[at(c.n, i, j)] + c.B[at(c.n, i, j)];
  return s < 0.0 ? 0.0 : s;
}

std::string describe(const ThresholdCase& c, int row) {
  char text[200];
  std::snprintf(text, sizeof text,
                "flatprox soft threshold, n = %d, rho = %.17g, beta = %.17g, seed = %u", c.n, c.rho,
                c.beta, c.seed);
  std::string out = text;
  if (c.n <= 8 && row >= 0) {
    out += "\n  target row " + std::to_string(row + 1) + ":";
    for (int j = 0; j < c.n; ++j) {
      std::snprintf(text, sizeof text, " %.17g", target(c, row, j));
      out += text;
    }
  }
  return out + "\n  ";
}

void fail_entry(const ThresholdCase& c, int i, int j, double got, double want) {
  char text[240];
  std::snprintf(text, sizeof text,
                "entry (%d, %d) is %.17g where soft thresholding gives %.17g (target %.17g)", i + 1,
                j + 1, got, want, target(c, i, j));
  fail(describe(c, i) + text);
}

void check_entry(const ThresholdCase& c, int i, int j, double got) {
  const double t = target(c, i, j);
  const bool positive_zero = std::bit_cast<std::uint64_t>(got) == 0;
  if (std::isnan(t)) {
    if (!positive_zero) fail_entry(c, i, j, got, 0.0);
    return;
  }
  if (std::isinf(t)) {
    if (got != t) fail_entry(c, i, j, got, t);
    return;
  }
  const long double exact = static_cast<long double>(t) - c.charge;
  const long double want = exact > 0 ? exact : 0.0L;
  const long double tolerance =
      relative_tolerance * (static_cast<long double>(t) + c.charge) + subnormal_floor;
  const bool close = std::fabs(static_cast<long double>(got) - want) <= tolerance;
  if (!close || std::signbit(got)) {
    fail_entry(c, i, j, got, static_cast<double>(want));
  }
}

mexhost::CallResult call(const mexhost::Plugin& flatprox, const ThresholdCase& c) {
  const auto n = static_cast<mwSize>(c.n);
  const std::vector<double> degrees(static_cast<std::size_t>(c.n), 1.0);  // not read
  std::vector<mexhost::ArrayPtr> args;
  args.push_back(mexhost::double_matrix(n, n, c.A));
  args.push_back(mexhost::double_matrix(n, n, c.B));
  args.push_back(mexhost::double_matrix(n, 1, degrees));
  args.push_back(mexhost::empty_double());
  args.push_back(mexhost::scalar(c.n));
  args.push_back(mexhost::scalar(c.rho));
  args.push_back(mexhost::scalar(c.beta));
  args.push_back(mexhost::scalar(1.0));  // the exponent, not used
  args.push_back(mexhost::scalar(c.seed));
  std::vector<const mxArray*> raw;
  for (const mexhost::ArrayPtr& a : args) raw.push_back(a.get());
  return flatprox.call(1, raw);
}

}  // namespace

void check_soft_threshold(ByteReader& in, const mexhost::Plugin& flatprox) {
  const ThresholdCase c = decode(in);
  const mexhost::CallResult result = call(flatprox, c);
  if (!result.ok) fail(describe(c, -1) + "error " + result.identifier + ": " + result.message);
  const std::vector<double> x = mexhost::values(*result.outputs.at(0));
  if (x.size() != c.A.size()) fail(describe(c, -1) + "result of other than n*n values");
  const std::string fault = solution_fault(c.n, c.A.data(), c.B.data(), x.data());
  if (!fault.empty()) fail(describe(c, -1) + fault);
  for (int j = 0; j < c.n; ++j) {
    for (int i = 0; i < c.n; ++i) {
      if (i != j) check_entry(c, i, j, x[at(c.n, i, j)]);
    }
  }
}

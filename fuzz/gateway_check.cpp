// gateway_fuzz: every plug-in of the list (all_deliverables) called through
// the stand-in host with argument lists decoded from the input (two routes
// in four); the same
// numbers through the C++ API (api/degree_prox.h, one route in four); and
// the drivers called directly with the numbers unchecked, any rho, beta,
// exponent, alpha, edge count or degree (one route in four). A quarter of
// the inputs, those whose first byte is 128 .. 191, take instead the
// soft-threshold route (soft_threshold_check.cpp): flatprox on a symmetric
// target of any mix of magnitudes, each result against soft thresholding.
//
// Input: the plug-in and the route (any other first byte); the number of results requested (mostly
// 1, else 0 or 2); the argument count (mostly with a seed, else without one,
// one short, one over, or any); n, 0 .. 64, small ones more often; then,
// argument by argument, a kind byte (mostly the expected array, else another
// class, complex, sparse, one value short, one value over, or empty) and the
// values: A and B from fill_values, degrees as whole numbers 0 .. n with edge
// values mixed in, and scalars near their usual values or edge values. The n
// argument is mostly n, else n + 0.75, n + 1, n - 1 or an edge value. The
// API and the driver take the same values; what they need beyond them (a
// seed where the decoded one is none, an edge count outside the 32-bit
// range) comes from the bytes that follow.
//
// A call that succeeds returns one real double (n*n)-by-1 column, n the
// truncated n argument, that is exactly symmetric (mirrored entries equal bit
// for bit, or both NaN) and whose diagonal is the target's, s = A(i,i) +
// B(i,i) raised to +0 where it compares below zero (NaN and -0 stay), bit for
// bit; with the seed pinned, a second call gives the same bits. A call that
// fails raises "<plug-in>:<mnemonic>" with one of the documented mnemonics
// other than outOfMemory and internal, which no problem of this size may
// give, and a message. The C++ API either throws its ArgumentError with one
// of those mnemonics or returns n*n values with the same symmetry and
// diagonal. A driver call writes exactly n*n values, with the same symmetry
// and diagonal.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "check.h"
#include "degree_prox.h"
#include "fuzz_values.h"
#include "given_degree.h"
#include "mex_loader.h"
#include "operator_call.h"
#include "rank_driven.h"
#include "soft_threshold_check.h"
#include "solution_properties.h"

using namespace degree_prox::detail;
using degree_prox::OperatorValues;
using degree_prox::Seed;

namespace {

constexpr int largest_n = 64;
// Calls whose result is compared with a second call's.
constexpr int largest_repeated_n = 16;
const double canary = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'CAFE'F00D});

// Past a deliverable's arguments: any values, of any shape.
constexpr std::optional<Role> extra;

std::span<const Deliverable* const> plugins() { return all_deliverables(); }

// The place of the plug-in called name in the list.
int position_of_plugin(std::string_view name) {
  const auto list = plugins();
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (name == list[k]->name) return static_cast<int>(k);
  }
  fail(std::string("no plug-in ") + std::string(name));
  return 0;
}

const Deliverable& plugin_of(int plugin) { return *plugins()[static_cast<std::size_t>(plugin)]; }

const mexhost::Plugin& loaded(int plugin) {
  static const std::vector<mexhost::Plugin> all = [] {
    std::vector<mexhost::Plugin> loads;
    for (const Deliverable* d : plugins()) {
      loads.emplace_back(std::string(PLUGIN_DIR "/") + d->name + ".mexa64");
    }
    return loads;
  }();
  return all[static_cast<std::size_t>(plugin)];
}

bool documented_failure(const std::string& mnemonic) {
  static const std::array<const char*, 18> mnemonics = {
      "nargin",        "nargout",       "notRealDouble",  "notScalar", "badNodeCount",
      "tooShort",      "badRho",        "badBeta",        "notFinite", "badDegree", "badCount",
      "badSeed",       "badThreads",    "notOptionName",  "unknownOption",
      "noOptionValue", "repeatedOption", "seedTwice"};
  return std::find(mnemonics.begin(), mnemonics.end(), mnemonic) != mnemonics.end();
}

// One decoded argument: its values and the array made of them.
struct Argument {
  std::vector<double> values;
  mexhost::ArrayPtr array;
};

enum class Route { host, api, driver };

struct GatewayCase {
  int plugin = 0;
  Route route = Route::host;
  int nlhs = 1;
  int n = 0;
  std::vector<Argument> args;
};

// The 0-based position of the case's argument of that role.
std::size_t at(const GatewayCase& c, Role role) {
  return static_cast<std::size_t>(position_of(plugin_of(c.plugin), role));
}

double pick(ByteReader& in, const std::array<double, 5>& usual) {
  const int code = in.byte();
  return code < 160 ? usual[static_cast<std::size_t>(code % 5)] : edge_value(in);
}

std::vector<double> degrees(ByteReader& in, int n) {
  if (in.byte() % 4 == 3) return fill_values(in, static_cast<std::size_t>(n));
  SplitMix gen(in.u32());
  std::vector<double> d(static_cast<std::size_t>(n));
  for (double& v : d) v = static_cast<double>(gen.next() % static_cast<std::uint64_t>(n + 1));
  const int overrides = in.byte() % 4;
  for (int k = 0; k < overrides && n > 0; ++k) {
    d[static_cast<std::size_t>(in.below(n))] = edge_value(in);
  }
  return d;
}

double node_count_value(ByteReader& in, int n) {
  const int code = in.byte() % 16;
  if (code < 10) return n;
  if (code == 10) return n + 0.75;
  if (code == 11) return n + 1;
  if (code == 12) return n - 1;
  return edge_value(in);
}

std::vector<double> usual_values(std::optional<Role> role, ByteReader& in, int n) {
  const double dn = n;
  switch (role.value_or(Role::unused)) {
    case Role::A:
    case Role::B:
      return fill_values(in, static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    case Role::degrees:
      return degrees(in, n);
    case Role::unused:
    case Role::threads:
      return fill_values(in, static_cast<std::size_t>(in.byte() % 5));
    case Role::n:
      return {node_count_value(in, n)};
    case Role::rho:
      return {pick(in, {1.0, 0.5, 2.0, 10.0, 0.1})};
    case Role::beta:
      return {pick(in, {0.2, 0.05, 0.5, 1.0, 0.01})};
    case Role::exponent:
      return {pick(in, {1.0, 0.5, 2.0, -1.0, 0.0})};
    case Role::alpha:
      return {pick(in, {2.5, 2.0, 1.5, 3.0, 2.1})};
    case Role::edge_count:
      return {pick(in, {dn, 2 * dn, 4 * dn, dn * (dn - 1) / 2, 0.0})};
    case Role::seed:
      return {in.byte() < 224 ? static_cast<double>(in.u32()) : edge_value(in)};
  }
  return {};
}

// The array of the argument's usual shape: n-by-n, n-by-1, 1-by-1 or a row.
mexhost::ArrayPtr usual_array(std::optional<Role> role, int n, const std::vector<double>& v) {
  const auto count = static_cast<mwSize>(v.size());
  if (role == Role::A || role == Role::B) return mexhost::double_matrix(n, n, v);
  if (role == Role::degrees) return mexhost::double_matrix(n, 1, v);
  return mexhost::double_matrix(1, count, v);
}

mexhost::ArrayPtr other_class(ByteReader& in, const std::vector<double>& v) {
  const auto count = static_cast<mwSize>(v.size());
  const std::array<mxClassID, 6> numeric = {mxINT32_CLASS, mxSINGLE_CLASS, mxLOGICAL_CLASS,
                                            mxCHAR_CLASS,  mxUINT8_CLASS,  mxINT64_CLASS};
  const int code = in.byte() % 8;
  if (code == 6) return mexhost::cell_array();
  if (code == 7) return mexhost::struct_array();
  return mexhost::numeric_matrix(numeric[static_cast<std::size_t>(code)], 1, count, v);
}

Argument decode_argument(std::optional<Role> role, ByteReader& in, int n) {
  const int kind = in.byte() % 16;
  Argument arg;
  arg.values = usual_values(role, in, n);
  std::vector<double>& v = arg.values;
  const auto count = static_cast<mwSize>(v.size());
  switch (kind) {
    case 10:
      arg.array = other_class(in, v);
      break;
    case 11:
      arg.array = mexhost::complex_matrix(1, count, v, std::vector<double>(v.size(), 1.0));
      break;
    case 12:
      arg.array = mexhost::sparse_matrix(1, count, v);
      break;
    case 13:
      if (!v.empty()) v.pop_back();
      arg.array = mexhost::double_matrix(static_cast<mwSize>(v.size()), 1, v);
      break;
    case 14:
      v.push_back(edge_value(in));
      arg.array = mexhost::double_matrix(1, static_cast<mwSize>(v.size()), v);
      break;
    case 15:
      v.clear();
      arg.array = mexhost::empty_double();
      break;
    default:
      arg.array = usual_array(role, n, v);
  }
  return arg;
}

int argument_count(ByteReader& in, int required) {
  const int code = in.byte() % 8;
  if (code < 4) return required + 1;
  if (code == 4) return required;
  if (code == 5) return required - 1;
  if (code == 6) return required + 2;
  return in.byte() % (required + 3);
}

GatewayCase decode(ByteReader& in, int head) {
  GatewayCase c;
  const int plugin_count = static_cast<int>(plugins().size());
  c.plugin = head % plugin_count;
  const std::array<Route, 4> routes = {Route::host, Route::host, Route::api, Route::driver};
  c.route = routes[static_cast<std::size_t>((head / plugin_count) % 4)];
  const int nlhs_code = in.byte() % 8;
  c.nlhs = nlhs_code == 6 ? 0 : nlhs_code == 7 ? 2 : 1;
  const std::span<const degree_prox::detail::Argument> roles = plugin_of(c.plugin).arguments;
  const int count = argument_count(in, static_cast<int>(roles.size()) - 1);
  // Small problems mostly, since a call costs about n^3: half of them have
  // n <= 16, and n = 64 needs the largest byte.
  const int code = in.byte();
  c.n = code * code * largest_n / (255 * 255);
  for (int k = 0; k < count; ++k) {
    const std::optional<Role> role =
        k < static_cast<int>(roles.size()) ? roles[static_cast<std::size_t>(k)].role : extra;
    c.args.push_back(decode_argument(role, in, c.n));
  }
  return c;
}

std::string describe(const GatewayCase& c) {
  return std::string(plugin_of(c.plugin).name) + " with " +
         std::to_string(c.args.size()) + " arguments, n = " + std::to_string(c.n) +
         (c.route == Route::api ? " (C++ API)" : c.route == Route::driver ? " (driver)" : "") +
         ": ";
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The diagonal and the symmetry of an n-by-n result, column-major.
void check_solution(const std::string& where, int n, const std::vector<double>& A,
                    const std::vector<double>& B, const double* x) {
  const std::string fault = solution_fault(n, A.data(), B.data(), x);
  if (!fault.empty()) fail(where + fault);
}

mexhost::CallResult call(const GatewayCase& c) {
  std::vector<const mxArray*> raw;
  for (const Argument& a : c.args) raw.push_back(a.array.get());
  return loaded(c.plugin).call(c.nlhs, raw);
}

void check_failure(const GatewayCase& c, const mexhost::CallResult& result) {
  const std::string prefix = std::string(plugin_of(c.plugin).name) + ":";
  const std::string& id = result.identifier;
  if (id.rfind(prefix, 0) != 0 || !documented_failure(id.substr(prefix.size()))) {
    fail(describe(c) + "error " + id + ": " + result.message);
  }
  if (result.message.empty()) fail(describe(c) + "error " + id + " without a message");
}

void check_host_call(const GatewayCase& c) {
  const mexhost::CallResult result = call(c);
  if (!result.ok) {
    check_failure(c, result);
    return;
  }
  const std::string where = describe(c);
  // One result, and the report as well where two were asked for.
  const std::size_t wanted = c.nlhs >= 2 ? 2 : 1;
  if (result.outputs.size() != wanted || result.outputs[0] == nullptr) {
    fail(where + "not " + std::to_string(wanted) + " results");
  }
  if (wanted == 2 && !mxIsStruct(result.outputs[1].get())) fail(where + "the report is not a struct");
  const mxArray* out = result.outputs[0].get();
  // The gateway reads n as the first value of its argument, truncated.
  const int n = static_cast<int>(std::trunc(c.args[at(c, Role::n)].values[0]));
  const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  if (!mxIsDouble(out) || mxIsComplex(out) || mxIsSparse(out) || mxGetM(out) != cells ||
      mxGetN(out) != 1) {
    fail(where + "result is not a real (n*n)-by-1 double column");
  }
  check_solution(where, n, c.args[0].values, c.args[1].values, mxGetPr(out));

  const bool seeded = c.args.size() == plugin_of(c.plugin).arguments.size();
  if (seeded && n <= largest_repeated_n) {
    const mexhost::CallResult again = call(c);
    const std::vector<double> first = mexhost::values(*out);
    const std::vector<double> second = again.ok ? mexhost::values(*again.outputs[0]) : first;
    if (!again.ok || !std::equal(first.begin(), first.end(), second.begin(), second.end(),
                                 [](double a, double b) { return bits(a) == bits(b); })) {
      fail(where + "a second call with the same seed differs");
    }
  }
}

// The decoded value of an argument as the driver and the API take it: its
// first value, 0 for none.
double first_value(const GatewayCase& c, std::size_t k) {
  return k < c.args.size() && !c.args[k].values.empty() ? c.args[k].values[0] : 0.0;
}

// v truncated where it fits an int, else any int from the input.
int whole_count(double v, ByteReader& in) {
  const double t = std::trunc(v);
  return t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int>(t)
                                                 : static_cast<int>(in.u32());
}

// At least count values: the decoded ones, then zeros.
std::vector<double> at_least(const GatewayCase& c, std::size_t k, std::size_t count) {
  std::vector<double> v = k < c.args.size() ? c.args[k].values : std::vector<double>{};
  if (v.size() < count) v.resize(count, 0.0);
  return v;
}

void check_driver_call(const GatewayCase& c, ByteReader& in) {
  const Deliverable& d = plugin_of(c.plugin);
  const int n = c.n;
  const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const std::vector<double> A = at_least(c, at(c, Role::A), cells);
  const std::vector<double> B = at_least(c, at(c, Role::B), cells);
  std::vector<double> result(cells + 2, canary);
  const Seed seed = in.u32();
  const auto value = [&c](Role role) { return first_value(c, at(c, role)); };
  if (d.family == Family::rank_driven) {
    rankprox::Lovasz(A.data(), B.data(), n, value(Role::alpha), value(Role::rho),
                     value(Role::beta), whole_count(value(Role::edge_count), in), result.data(),
                     seed);
  } else {
    const std::vector<double> degrees =
        at_least(c, at(c, Role::degrees), static_cast<std::size_t>(n));
    const std::vector<double> unused = at_least(c, at(c, Role::unused), 1);
    given_degree::Lovasz(*d.tables, A.data(), B.data(), degrees.data(), unused.data(), n,
                         value(Role::rho), value(Role::beta), result.data(),
                         value(Role::exponent), seed);
  }
  const std::string where = describe(c);
  if (bits(result[cells]) != bits(canary) || bits(result[cells + 1]) != bits(canary)) {
    fail(where + "written past n*n values");
  }
  check_solution(where, n, A, B, result.data());
}

// The decoded seed where it is one, else a pinned one from the input.
degree_prox::Seed api_seed(const GatewayCase& c, std::size_t k, ByteReader& in) {
  const double v = first_value(c, k);
  if (v >= 0.0 && v <= 4294967295.0 && v == std::trunc(v)) return static_cast<std::uint32_t>(v);
  return in.u32();
}

std::vector<double> api_call(const GatewayCase& c, int n, ByteReader& in) {
  const Deliverable& d = plugin_of(c.plugin);
  const auto values = [&c](std::size_t k) {
    return k < c.args.size() ? c.args[k].values : std::vector<double>{};
  };
  const auto value = [&c](Role role) { return first_value(c, at(c, role)); };
  const std::vector<double> A = values(at(c, Role::A));
  const std::vector<double> B = values(at(c, Role::B));
  OperatorValues v;
  v.n = n;
  v.A = A;
  v.B = B;
  v.rho = value(Role::rho);
  v.beta = value(Role::beta);
  std::vector<double> degrees;
  if (d.family == Family::rank_driven) {
    v.alpha = value(Role::alpha);
    v.edge_count = whole_count(value(Role::edge_count), in);
  } else {
    degrees = values(at(c, Role::degrees));
    v.degrees = degrees;
    v.exponent = value(Role::exponent);
  }
  return call_operator(d, v, api_seed(c, at(c, Role::seed), in));
}

void check_api_call(const GatewayCase& c, ByteReader& in) {
  const std::string where = describe(c);
  const int n = whole_count(first_value(c, at(c, Role::n)), in);
  std::vector<double> result;
  try {
    result = api_call(c, n, in);
  } catch (const degree_prox::ArgumentError& error) {
    const std::string mnemonic = error.mnemonic();
    if (!documented_failure(mnemonic) || mnemonic == "nargin" || mnemonic == "nargout") {
      fail(where + "C++ API error " + mnemonic + ": " + error.what());
    }
    return;
  }
  const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  if (result.size() != cells) fail(where + "C++ API result of other than n*n values");
  check_solution(where, n, at_least(c, 0, cells), at_least(c, 1, cells), result.data());
}

// The first bytes that take the soft-threshold route; the others keep the
// plug-in and route they always decoded to, so stored inputs keep their cases.
bool soft_threshold_route(int head) { return head >= 128 && head < 192; }

}  // namespace

void check_input(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const int head = in.byte();
  if (soft_threshold_route(head)) {
    check_soft_threshold(in, loaded(position_of_plugin("flatprox")));
    return;
  }
  const GatewayCase c = decode(in, head);
  switch (c.route) {
    case Route::host:
      check_host_call(c);
      break;
    case Route::api:
      check_api_call(c, in);
      break;
    case Route::driver:
      check_driver_call(c, in);
      break;
  }
}

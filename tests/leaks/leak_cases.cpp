/*
 * Makes random valid calls to the plug-ins and lists the ways to spoil one, each with the error it
 * should raise, or a null pointer where the call must still succeed. The signatures come from the
 * deliverables' argument lists, and the role of an argument decides both how a valid value is
 * drawn and which faults apply to it. A fault is an edit made in place on a call built earlier: it
 * reads the node count and sometimes the arguments already there, so apply it to a fresh valid
 * call of the same signature. Random choices draw from the generator passed in, so its state
 * decides what is built.
 */
#include "leak_cases.h"

#include <cstdio>
#include <limits>
#include <utility>

namespace leaks {
namespace {

using mexhost::ArrayPtr;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Two of these add up to 3.4e308, past the largest double, so entries that are finite on their own
// can still overflow in a sum.
constexpr double huge = 1.7e308;
constexpr double denormal = 4.9e-324;
constexpr double largest = std::numeric_limits<double>::max();

// Returns a copy, so a braced list that dies with the call is fine. Such a list cannot tell the
// compiler T, which is why callers with one write pick<double>.
template <class T>
T pick(const std::vector<T>& choices, Random& random) {
  // Both bounds are inclusive, hence the - 1. The list must not be empty: 0 - 1 would wrap around
  // to the largest index.
  std::uniform_int_distribution<std::size_t> index(0, choices.size() - 1);
  return choices[index(random)];
}

bool chance(double p, Random& random) { return std::bernoulli_distribution(p)(random); }

// Widens both factors before multiplying, so that the product is not computed in int.
std::size_t cells(int n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }

// Matrix entries: special values at a rate drawn per matrix (none, some, all),
// the rest uniform in [-1, 2) so that some sums clip to zero.
std::vector<double> entries(std::size_t count, Random& random) {
  static const std::vector<double> specials = {
      nan,    inf,   -inf, 0.0,   -0.0,    denormal, -denormal, 2.2250738585072014e-308,
      1e-300, 1e300, huge, -huge, largest, -1.0,     0.5};
  // Drawn once, outside the loop: at 0.0 the matrix is all plain numbers, at 1.0 all specials, and
  // 0.05 or 0.3 scatters a few specials among plain ones.
  const double special_rate = pick<double>({0.0, 0.05, 0.3, 1.0}, random);
  std::uniform_real_distribution<double> plain(-1.0, 2.0);
  std::vector<double> values(count);
  for (double& v : values) {
    v = chance(special_rate, random) ? pick(specials, random) : plain(random);
  }
  return values;
}

ArrayPtr column(std::size_t count, Random& random) {
  return mexhost::double_matrix(static_cast<mwSize>(count), 1, entries(count, random));
}

// degprox: whole degrees 0..n plus a fraction that truncation drops (-0.5
// counts as 0). flatprox never reads them: anything goes.
ArrayPtr degrees(const Signature& signature, int n, Random& random) {
  if (!signature.judges_degrees) return column(static_cast<std::size_t>(n), random);
  std::uniform_int_distribution<int> degree(0, n);
  std::vector<double> values(static_cast<std::size_t>(n));
  for (double& v : values) {
    const int d = degree(random);
    // A drawn 3 becomes 3, 3.25 or 3.999, all of which truncate to 3, and n + 0.999 still counts
    // as n. Only a drawn 0 can become -0.5, which it does half the time.
    v = d == 0 && chance(0.5, random) ? -0.5 : d + pick<double>({0.0, 0.25, 0.999}, random);
  }
  return mexhost::double_matrix(n, 1, std::move(values));
}

// Filler for arrays of differing classes: numeric, char and logical elements can all hold 1, so a
// refusal is about the class and not about the value.
std::vector<double> ones(mwSize rows, mwSize cols) {
  return std::vector<double>(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 1.0);
}

// A class of array with the text that names it in a fault's label. The maker is a plain function
// pointer, so the lambdas in the tables below must not capture anything.
struct ArrayKind {
  const char* name;
  ArrayPtr (*make)(mwSize rows, mwSize cols);
};

// Numeric but not double: fine for a scalar, wrong for A, B and the degrees.
const std::vector<ArrayKind>& numeric_kinds() {
  using namespace mexhost;
  static const std::vector<ArrayKind> kinds = {
      {"int32", [](mwSize r, mwSize c) { return numeric_matrix(mxINT32_CLASS, r, c, ones(r, c)); }},
      {"uint8", [](mwSize r, mwSize c) { return numeric_matrix(mxUINT8_CLASS, r, c, ones(r, c)); }},
      {"int64", [](mwSize r, mwSize c) { return numeric_matrix(mxINT64_CLASS, r, c, ones(r, c)); }},
      {"single",
       [](mwSize r, mwSize c) { return numeric_matrix(mxSINGLE_CLASS, r, c, ones(r, c)); }},
  };
  return kinds;
}

// Wrong for every argument that is read.
const std::vector<ArrayKind>& unreadable_kinds() {
  using namespace mexhost;
  // The struct ignores the shape asked for, while the others follow it.
  static const std::vector<ArrayKind> kinds = {
      {"char", [](mwSize r, mwSize c) { return numeric_matrix(mxCHAR_CLASS, r, c, ones(r, c)); }},
      {"logical",
       [](mwSize r, mwSize c) { return numeric_matrix(mxLOGICAL_CLASS, r, c, ones(r, c)); }},
      {"complex", [](mwSize r, mwSize c) { return complex_matrix(r, c, ones(r, c), ones(r, c)); }},
      {"sparse", [](mwSize r, mwSize c) { return sparse_matrix(r, c, ones(r, c)); }},
      {"a cell", [](mwSize r, mwSize c) { return cell_array(r, c); }},
      {"a struct", [](mwSize, mwSize) { return struct_array(); }},
  };
  return kinds;
}

// Argument 4 is never read: any array will do.
ArrayPtr unused(Random& random) {
  // About 30% of the draws are a column of three doubles, and the two tables share the rest
  // evenly, 35% each.
  if (chance(0.3, random)) return column(3, random);
  const auto& kinds = chance(0.5, random) ? numeric_kinds() : unreadable_kinds();
  return pick(kinds, random).make(2, 2);
}

// Values a plug-in must accept, many at the edge of the range; bad_values holds the neighbours
// just outside. A limit that moves has to be changed in both.
double scalar_value(Role role, int n, Random& random) {
  switch (role) {
    case Role::n:
      // The fraction is dropped: for n = 5, 5.999 still means 5 nodes, so the arrays built for 5
      // remain long enough.
      return n + pick<double>({0.0, 0.25, 0.5, 0.999}, random);
    case Role::rho:
      // Strictly positive and finite, down to the smallest subnormal, because zero of either sign
      // counts as a bad rho.
      return pick<double>({denormal, 1e-300, 1e-3, 0.5, 1.0, 2.0, 1e3, 1e300, huge}, random);
    case Role::beta:
      return pick<double>(
          {0.0, -0.0, denormal, 1e-3, 0.1, 0.4, 1.0, 10.0, 1e300, huge}, random);
    case Role::exponent:
      return pick<double>({0.0, -0.0, denormal, 0.5, 1.0, 2.0, -1.0, -3.0, 1e3, 1e300, -huge},
                          random);
    case Role::alpha:
      return pick<double>({-2.0, 0.0, denormal, 0.5, 1.0, 1.5, 2.5, 3.0, 10.0, 1e300, -huge},
                          random);
    case Role::edge_count:
      // -0.5 truncates to a count of 0 and is valid, where -1 is not. The last value is the
      // largest 32-bit signed integer; one more is refused.
      return pick<double>({0.0, -0.5, 1.0, 3.7, double(n), 4.0 * n, 100.0, 1e9, 2147483647.0},
                          random);
    default:
      // The seed. Half the draws are edge values, up to the largest 32-bit unsigned integer, and
      // the others are spread over that whole range.
      if (chance(0.5, random)) return pick<double>({0.0, -0.0, 1.0, 4294967295.0}, random);
      return std::uniform_int_distribution<std::uint32_t>()(random);
  }
}

ArrayPtr valid_argument(const Signature& signature, Role role, int n, Random& random) {
  switch (role) {
    case Role::A:
    case Role::B:
      return mexhost::double_matrix(n, n, entries(cells(n), random));
    case Role::degrees:
      return degrees(signature, n, random);
    case Role::unused:
      return unused(random);
    default:
      return mexhost::scalar(scalar_value(role, n, random));
  }
}

// A whole value that each scalar argument accepts in any numeric class.
double whole_value(Role role, int n) {
  switch (role) {
    case Role::n:
      // Has to be the call's own count: a larger one would fail as too short, whatever its class.
      return n;
    case Role::rho:
      return 2;
    case Role::alpha:
      return 2;
    case Role::edge_count:
      return 3;
    case Role::seed:
      return 7;
    default:
      return 1;
  }
}

// Stores the argument at the 0-based position, appending the seed if absent.
void put(Call& call, std::size_t position, ArrayPtr value) {
  // Growing fills the gap with empty pointers. Only the seed may be absent, and it comes right
  // after the required arguments, so the single new slot is the one filled next.
  if (call.args.size() <= position) call.args.resize(position + 1);
  call.args[position] = std::move(value);
}

std::string number(double value) {
  char text[32];
  // 17 significant digits tell any two finite doubles apart, so labels made from different values
  // stay distinct. The longest text, such as a negative number with a three-digit exponent, takes
  // 24 characters and fits.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::vector<Fault> count_faults(const Signature& signature) {
  // The seed is the last role and the only one that may be left out, so all the others are
  // required.
  const std::size_t required = signature.roles.size() - 1;
  // A valid call may or may not carry a seed. This adds one only when it is missing, so the number
  // of arguments is known afterwards.
  const auto with_seed = [required](Call& c) {
    if (c.args.size() == required) c.args.push_back(mexhost::scalar(7));
  };
  return {
      {"no arguments", [](Call& c, Random&) { c.args.clear(); }, "nargin"},
      {"one argument", [](Call& c, Random&) { c.args.resize(1); }, "nargin"},
      {"one argument short", [required](Call& c, Random&) { c.args.resize(required - 1); },
       "nargin"},
      {"one beyond the seed",
       [with_seed](Call& c, Random&) {
         // A lone number after the seed counts as a wrong number of arguments. Compare
         // option_faults, where a number after a complete option pair is reported as not being an
         // option name.
         with_seed(c);
         c.args.push_back(mexhost::scalar(1));
       },
       "nargin"},
      {"two results: the solution and its report", [](Call& c, Random&) { c.nlhs = 2; }, nullptr},
      {"three results", [](Call& c, Random&) { c.nlhs = 3; }, "nargout"},
      {"two results and one argument short (counts come first)",
       [required](Call& c, Random&) {
         c.nlhs = 2;
         c.args.resize(required - 1);
       },
       "nargin"},
      {"no result requested, seeded",
       [with_seed](Call& c, Random&) {
         c.nlhs = 0;
         with_seed(c);
       },
       nullptr},
  };
}

// The array classes and sizes A, B and the degrees must have.
void add_array_faults(Role role, std::size_t k, const std::string& label, std::vector<Fault>& out) {
  const bool matrix = role == Role::A || role == Role::B;
  for (const auto* kinds : {&numeric_kinds(), &unreadable_kinds()}) {
    for (const ArrayKind& kind : *kinds) {
      // The array gets the right shape, so only its class can be refused. The node count is read
      // when the fault is applied, not when it is listed, so one list serves calls of any order.
      out.push_back({label + " " + kind.name,
                     [k, matrix, make = kind.make](Call& c, Random&) {
                       put(c, k, make(c.n, matrix ? c.n : 1));
                     },
                     "notRealDouble"});
    }
  }
  const auto needed = [matrix](const Call& c) { return matrix ? cells(c.n) : std::size_t(c.n); };
  // For n = 3 a matrix gets 8 values and the degrees 2. n must be at least 1, since 0 - 1 would
  // wrap around.
  out.push_back({label + " one value short",
                 [k, needed](Call& c, Random& r) { put(c, k, column(needed(c) - 1, r)); },
                 "tooShort"});
  out.push_back({label + " empty", [k](Call& c, Random&) { put(c, k, mexhost::empty_double()); },
                 "tooShort"});
  // Values past the needed ones are never read, whatever they hold.
  out.push_back({label + " longer than needed",
                 [k, needed](Call& c, Random& r) {
                   std::vector<double> values = mexhost::values(*c.args[k]);
                   // For n = 3 a matrix grows from 9 values to 19. The original ones stay in
                   // front, where they are read.
                   const std::vector<double> extra = entries(needed(c) + 1, r);
                   values.insert(values.end(), extra.begin(), extra.end());
                   // Taken before the vector is moved from: inside the call below, the order of
                   // evaluation could let size() see an emptied vector. The row shape is
                   // deliberate too, as the number of values counts and not the shape.
                   const auto length = static_cast<mwSize>(values.size());
                   put(c, k, mexhost::double_matrix(1, length, std::move(values)));
                 },
                 nullptr});
}

// One degree out of 0..n: an error in degprox, of no effect in flatprox.
void add_degree_faults(const Signature& signature, std::size_t k, const std::string& label,
                       std::vector<Fault>& out) {
  for (double bad : {-1.0, -inf, inf, nan, 1e300}) {
    out.push_back({label + " holding " + number(bad),
                   [k, bad](Call& c, Random& r) {
                     std::vector<double> values = mexhost::values(*c.args[k]);
                     // Needs at least one degree. A single entry is changed, and the others keep
                     // their valid values.
                     std::uniform_int_distribution<std::size_t> position(0, values.size() - 1);
                     values[position(r)] = bad;
                     put(c, k, mexhost::double_matrix(c.n, 1, std::move(values)));
                   },
                   signature.judges_degrees ? "badDegree" : nullptr});
  }
  // The first whole degree past the range, as n + 0.999 still truncates to n.
  out.push_back({label + " holding n + 1",
                 [k](Call& c, Random&) {
                   std::vector<double> values = mexhost::values(*c.args[k]);
                   values.back() = c.n + 1;
                   put(c, k, mexhost::double_matrix(c.n, 1, std::move(values)));
                 },
                 signature.judges_degrees ? "badDegree" : nullptr});
}

struct BadValue {
  double value;
  const char* expected;
};

// Values just outside or far outside what a role accepts, with the error each must give. The
// identifier depends on which check comes first, so the same value can give different errors in
// different roles.
std::vector<BadValue> bad_values(const Signature& signature, Role role) {
  const auto each = [](std::vector<double> values, const char* expected) {
    std::vector<BadValue> out;
    for (double v : values) out.push_back({v, expected});
    return out;
  };
  switch (role) {
    case Role::n: {
      // 46340 squared is 2147395600 and fits a 32-bit signed integer; 46341 squared is 2147488281
      // and does not. So 46340 passes as a node count and fails only afterwards, because the
      // arrays are too short for it.
      auto out = each({nan, inf, -inf, -1.0, -1e300, 46341.0, 1e300}, "badNodeCount");
      out.push_back({46340.0, "tooShort"});
      return out;
    }
    case Role::rho:
      return each({0.0, -0.0, nan, inf, -inf, -1.0, -denormal, -huge}, "badRho");
    case Role::exponent:
      // A plug-in that does not judge the degrees ignores the exponent too, so even NaN must do no
      // harm there.
      return each({nan, inf, -inf}, signature.judges_degrees ? "notFinite" : nullptr);
    case Role::beta: {
      // Finiteness is judged before the sign: -Inf is reported as not finite, while a finite
      // negative value, however small, is a bad beta. For rho both cases share one error.
      auto out = each({nan, inf, -inf}, "notFinite");
      for (const double v : {-0.5, -denormal, -huge}) out.push_back({v, "badBeta"});
      return out;
    }
    case Role::alpha:
      return each({nan, inf, -inf}, "notFinite");
    case Role::edge_count:
      return each({nan, inf, -inf, -1.0, 2147483648.0, 1e300}, "badCount");
    default:
      // The seed must be whole: 0.25 and -0.5 are refused here, although the node count and the
      // edge count would truncate them.
      return each({-1.0, -0.5, 0.25, 4294967296.0, 1e300, nan, inf, -inf}, "badSeed");
  }
}

// The classes, shapes and values a scalar argument must have.
void add_scalar_faults(const Signature& signature, std::size_t k, const std::string& label,
                       std::vector<Fault>& out) {
  const Role role = signature.roles[k];
  // The numeric classes are left out because a scalar may have any of them; the whole values
  // further down check that they are accepted.
  for (const ArrayKind& kind : unreadable_kinds()) {
    // A char where the seed stands starts the options, and names none.
    const bool option_name = role == Role::seed && std::string(kind.name) == "char";
    // The array is 1-by-1, so the class alone is wrong.
    out.push_back({label + " " + kind.name,
                   [k, make = kind.make](Call& c, Random&) { put(c, k, make(1, 1)); },
                   option_name ? "unknownOption" : "notScalar"});
  }
  out.push_back({label + " a 1-by-2 vector",
                 [k](Call& c, Random&) {
                   put(c, k, mexhost::double_matrix(1, 2, {1, 1}));
                 },
                 "notScalar"});
  out.push_back({label + " empty", [k](Call& c, Random&) { put(c, k, mexhost::empty_double()); },
                 "notScalar"});
  const std::pair<mxClassID, const char*> other_classes[] = {
      {mxINT32_CLASS, "int32"}, {mxUINT16_CLASS, "uint16"}, {mxSINGLE_CLASS, "single"}};
  for (const auto& other : other_classes) {
    out.push_back({label + " a whole " + other.second,
                   [k, id = other.first, role](Call& c, Random&) {
                     put(c, k, mexhost::numeric_matrix(id, 1, 1, {whole_value(role, c.n)}));
                   },
                   nullptr});
  }
  for (const BadValue& bad : bad_values(signature, role)) {
    out.push_back({label + " " + number(bad.value),
                   [k, value = bad.value](Call& c, Random&) { put(c, k, mexhost::scalar(value)); },
                   bad.expected});
  }
}

// n against the arrays: one more than they hold, or a fraction above -1,
// which counts as 0 nodes.
void add_node_count_faults(std::size_t k, const std::string& label, std::vector<Fault>& out) {
  out.push_back({label + " one more than the arrays hold",
                 [k](Call& c, Random&) { put(c, k, mexhost::scalar(c.n + 1)); }, "tooShort"});
  out.push_back({label + " -0.5 counts as 0",
                 [k](Call& c, Random&) {
                   // The arrays are now longer than needed, which is allowed. The call's own node
                   // count is set to match what the argument means.
                   put(c, k, mexhost::scalar(-0.5));
                   c.n = 0;
                 },
                 nullptr});
}

void add_argument_faults(const Signature& signature, std::size_t k, std::vector<Fault>& out) {
  const Role role = signature.roles[k];
  const std::string label = "argument " + std::to_string(k + 1) + " (" + degree_prox::detail::role_name(role) + ")";
  // The maker's 3-by-2 result fits no n, which is fine for an argument whose contents and shape do
  // not matter.
  if (role == Role::unused) {
    for (const auto* kinds : {&numeric_kinds(), &unreadable_kinds()}) {
      for (const ArrayKind& kind : *kinds) {
        out.push_back({label + " " + kind.name,
                       [k, make = kind.make](Call& c, Random&) { put(c, k, make(3, 2)); },
                       nullptr});
      }
    }
    return;
  }
  if (role == Role::A || role == Role::B || role == Role::degrees) {
    add_array_faults(role, k, label, out);
    if (role == Role::degrees) add_degree_faults(signature, k, label, out);
    return;
  }
  add_scalar_faults(signature, k, label, out);
  if (role == Role::n) add_node_count_faults(k, label, out);
}

}  // namespace

const std::vector<Signature>& signatures() {
  // Built on the first call and kept until the program ends, so references to the list stay valid.
  static const std::vector<Signature> all = [] {
    std::vector<Signature> from_list;
    for (const degree_prox::detail::Deliverable* d : degree_prox::detail::all_deliverables()) {
      Signature signature{d->name, {}, d->degrees_matter};
      for (const degree_prox::detail::Argument& a : d->arguments) signature.roles.push_back(a.role);
      from_list.push_back(std::move(signature));
    }
    return from_list;
  }();
  return all;
}

Call valid_call(const Signature& signature, int n, Random& random) {
  Call call;
  call.n = n;
  // About one call in five requests no result, which is valid as well.
  call.nlhs = chance(0.2, random) ? 0 : 1;
  const bool seeded = chance(0.5, random);
  for (Role role : signature.roles) {
    // Stopping here is enough because the seed comes last; the call then holds just the required
    // arguments.
    if (role == Role::seed && !seeded) break;
    call.args.push_back(valid_argument(signature, role, n, random));
  }
  return call;
}

// The options after the positional arguments, each right or wrong in one way.
std::vector<Fault> option_faults(const Signature& signature) {
  const std::size_t required = signature.roles.size() - 1;
  struct Tail {
    const char* what;
    bool seeded;  // the positional seed comes first
    // Makers rather than arrays, so each use of the fault gets new arrays of its own.
    std::vector<ArrayPtr (*)()> args;
    const char* expected;
  };
  using mexhost::char_row;
  using mexhost::scalar;
  const auto threads = [] { return char_row("Threads"); };
  const auto seed = [] { return char_row("Seed"); };
  const auto two = [] { return scalar(2); };
  // These rows also fix what is accepted: names match in any case, 'Thread' is not taken as short
  // for 'Threads', and a thread count of 0 is valid.
  const std::vector<Tail> tails = {
      {"'Threads', 2", false, {threads, two}, nullptr},
      {"'seed', 7, 'THREADS', 0", false,
       {[] { return char_row("seed"); }, [] { return scalar(7); }, [] { return char_row("THREADS"); },
        [] { return scalar(0); }},
       nullptr},
      {"'Threads', 2.5", true, {threads, [] { return scalar(2.5); }}, "badThreads"},
      {"'Seed', -1", false, {seed, [] { return scalar(-1); }}, "badSeed"},
      {"'Threads' a cell", true, {threads, [] { return mexhost::cell_array(); }}, "notScalar"},
      {"'Thread', 2", false, {[] { return char_row("Thread"); }, two}, "unknownOption"},
      {"'Threads' without a value", true, {threads}, "noOptionValue"},
      {"a number where an option name stands", false, {threads, two, two}, "notOptionName"},
      {"'Threads' twice", false, {threads, two, threads, two}, "repeatedOption"},
      {"the seed by position and by 'Seed'", true, {seed, two}, "seedTwice"},
  };
  std::vector<Fault> out;
  for (const Tail& tail : tails) {
    // The makers are copied into the fault, because the table is gone once this function returns.
    out.push_back({std::string("options ") + tail.what,
                   [required, seeded = tail.seeded, args = tail.args](Call& c, Random&) {
                     // Drops a seed that the valid call may have drawn, so that the row alone
                     // decides whether one comes first.
                     c.args.resize(required);
                     if (seeded) c.args.push_back(mexhost::scalar(7));
                     for (ArrayPtr (*make)() : args) c.args.push_back(make());
                   },
                   tail.expected});
  }
  return out;
}

std::vector<Fault> faults(const Signature& signature) {
  std::vector<Fault> all = count_faults(signature);
  for (Fault& f : option_faults(signature)) all.push_back(std::move(f));
  // Includes the seed's position, even for a call without a seed: put then appends it.
  for (std::size_t k = 0; k < signature.roles.size(); ++k) add_argument_faults(signature, k, all);
  return all;
}

}  // namespace leaks

// Runs deterministic random problems through the stand-in host's plug-ins of
// one family, every one of all_deliverables() of that family, and writes
// each call's arguments, result and report to a file, which the Octave suite
// replays against the Octave-built plug-ins and compares bit for bit.
//
//   cross_host_cases <given_degree|rank_driven> <folder of the .mexa64 files> <output file>
//
// File format, native byte order:
//   int32 case_count, then per case
//     int32 length, chars      plug-in name
//     int32 length, chars      label, for failure messages
//     int32 argument_count, then per argument: int32 rows, int32 cols, rows*cols doubles
//     int32 rows, int32 cols, rows*cols doubles   the expected result
//     int32 1, int32 6, 6 doubles                  its report: passes, converged,
//                                                  largest_disagreement,
//                                                  disagreeing_pairs, largest_gap, threads
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "deliverable.h"
#include "hostile_problems.h"
#include "mex_loader.h"

namespace {

using degree_prox::detail::all_deliverables;
using degree_prox::detail::Deliverable;
using degree_prox::detail::Family;

// The number of values must equal rows * cols. The writer stores the dimensions and then whatever
// values holds, so a mismatch would put a reader out of step for the rest of the file.
struct Matrix {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::vector<double> values;  // column-major
};

Matrix scalar(double value) { return {1, 1, {value}}; }

struct Case {
  std::string plugin;
  std::string label;
  std::vector<Matrix> args;
  Matrix expected;
  Matrix report;
};

// A single engine feeds every draw, so each problem depends on all the draws before it. Adding,
// removing or reordering a draw changes the later cases, though they stay the same from run to
// run.
class Problems {
 public:
  explicit Problems(std::uint32_t seed) : engine_(seed) {}

  // Sums that are negative (clipped), zero and positive all occur.
  Matrix matrix(int rows, int cols, double low, double high) {
    std::uniform_real_distribution<double> value(low, high);
    Matrix m{rows, cols, {}};
    // Filled down the columns, one draw per value; with no rows the loop does nothing and the
    // engine does not move.
    for (int p = 0; p < rows * cols; ++p) m.values.push_back(value(engine_));
    return m;
  }

  // Whole degrees 0..n with a fractional part of 0, 0.5 or 0.99 added, so
  // that truncation is exercised.
  Matrix degrees(int n) {
    std::uniform_int_distribution<int> degree(0, n);
    std::uniform_int_distribution<int> fraction(0, 2);
    const double fractions[] = {0.0, 0.5, 0.99};
    Matrix m{n, 1, {}};
    for (int i = 0; i < n; ++i) m.values.push_back(degree(engine_) + fractions[fraction(engine_)]);
    return m;
  }

  // Any 32-bit integer is exact in a double, so the seed reaches both hosts unchanged through the
  // file.
  double seed() { return std::uniform_int_distribution<std::uint32_t>()(engine_); }

 private:
  std::mt19937 engine_;
};

// The stand-in host's plug-ins of one family, in the order of the list.
class Plugins {
 public:
  Plugins(const std::string& folder, Family family) {
    for (const Deliverable* d : all_deliverables()) {
      if (d->family != family) continue;
      names_.emplace_back(d->name);
      loaded_[d->name] = std::make_unique<mexhost::Plugin>(folder + "/" + d->name + ".mexa64");
    }
    if (names_.empty()) throw std::runtime_error("the list holds no plug-in of the family");
  }

  const std::vector<std::string>& names() const { return names_; }
  const mexhost::Plugin& operator[](const std::string& name) const { return *loaded_.at(name); }

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::unique_ptr<mexhost::Plugin>> loaded_;
};

bool degrees_matter(const std::string& name) {
  return degree_prox::detail::deliverable_named(name)->degrees_matter;
}

mexhost::ArrayPtr to_host(const Matrix& m) { return mexhost::double_matrix(m.rows, m.cols, m.values); }

// The fields of a call's second result that every plug-in reports.
Matrix report_of(const mxArray& info) {
  Matrix report{1, 0, {}};
  for (const char* name : {"passes", "converged", "largest_disagreement", "disagreeing_pairs",
                           "largest_gap", "threads"}) {
    report.values.push_back(mexhost::values(*mexhost::field(info, name)).at(0));
    ++report.cols;
  }
  return report;
}

// Calls the stand-in plug-in for its result and its report; a host error
// here means the case itself is bad.
std::pair<Matrix, Matrix> run(const mexhost::Plugin& plugin, const std::vector<Matrix>& args,
                              const std::string& label) {
  std::vector<mexhost::ArrayPtr> owned;
  std::vector<const mxArray*> raw;
  for (const Matrix& m : args) {
    owned.push_back(to_host(m));
    raw.push_back(owned.back().get());
  }
  const mexhost::CallResult result = plugin.call(2, raw);
  if (!result.ok) {
    throw std::runtime_error(label + ": " + result.identifier + " " + result.message);
  }
  const mxArray& out = *result.outputs.at(0);
  return {{static_cast<std::int32_t>(mexhost::rows(out)),
           static_cast<std::int32_t>(mexhost::cols(out)), mexhost::values(out)},
          report_of(*result.outputs.at(1))};
}

// Joins the plug-in name and its parameters in default stream format, so a fractional count stays
// visible: "degprox 5.9 2 0.3 1".
std::string describe(const std::string& plugin, const std::vector<double>& parameters) {
  std::ostringstream text;
  text << plugin;
  for (double p : parameters) text << ' ' << p;
  return text.str();
}

// The last two members have defaults so that a table row can stop after the exponent; only a row
// that wants another range of entries names them.
struct GivenDegreeProblem {
  int rows;  // of A and B; n may be smaller or fractional
  double n;
  double rho;
  double beta;
  double exponent;
  double low = -0.5;  // range of the entries of A and B
  double high = 1.0;
};

std::vector<Matrix> given_degree_args(Problems& problems, const GivenDegreeProblem& p) {
  // Truncates as the plug-in does with its count: 5.9 becomes 5, so the degrees get 5 values
  // although A and B are 6-by-6.
  const int whole = static_cast<int>(p.n);
  // The elements of a brace list are evaluated from left to right, which fixes the order of the
  // draws: A, B, degrees, the fourth argument, then the seed. Arguments of an ordinary function
  // call would carry no such promise.
  return {problems.matrix(p.rows, p.rows, p.low, p.high),
          problems.matrix(p.rows, p.rows, p.low, p.high),
          problems.degrees(whole),
          problems.matrix(1, 3, 0.0, 1.0),
          scalar(p.n),
          scalar(p.rho),
          scalar(p.beta),
          scalar(p.exponent),
          scalar(problems.seed())};
}

Case make_case(const mexhost::Plugin& plugin, const std::string& name, std::string label,
               std::vector<Matrix> args) {
  auto [expected, report] = run(plugin, args, label);
  return {name, std::move(label), std::move(args), std::move(expected), std::move(report)};
}

Matrix transposed(const Matrix& m) {
  Matrix t{m.cols, m.rows, std::vector<double>(m.values.size())};
  for (int r = 0; r < m.rows; ++r) {
    // Entry (r, c) sits at r + c * rows and moves to c + r * cols. In a 2-by-3 matrix, entry (0,
    // 1) goes from index 2 to index 1.
    for (int c = 0; c < m.cols; ++c) t.values[c + r * m.cols] = m.values[r + c * m.rows];
  }
  return t;
}

// A problem whose result changes when A and B are transposed, for a plug-in
// whose degrees matter: the pair shows that host column i becomes target
// row i in both hosts.
void add_layout_cases(const mexhost::Plugin& plugin, const std::string& name,
                      std::vector<Case>& cases) {
  std::vector<Matrix> args = {
      {4, 4, {0.0, 0.1, 0.9, 0.2, 2.0, 0.0, 0.3, 0.1, 0.4, 0.2, 0.0, 1.5, 0.8, 0.1, 0.2, 0.0}},
      {4, 4, std::vector<double>(16, 0.0)},
      {4, 1, {1, 3, 0, 2}},
      {0, 0, {}},
      scalar(4),
      scalar(1.0),
      scalar(0.3),
      scalar(1.5),
      scalar(20240601)};
  cases.push_back(make_case(plugin, name, name + " layout: A as given", args));
  args[0] = transposed(args[0]);
  cases.push_back(make_case(plugin, name, name + " layout: A transposed", args));
  const Case& given = cases[cases.size() - 2];
  const Case& flipped = cases.back();
  if (given.expected.values == flipped.expected.values) {
    throw std::runtime_error(name + " layout cases: transposing A does not change the result");
  }
}

// The hostile-number calls of one plug-in: -0, infinite, NaN and huge
// diagonals, and mirrored pairs of huge entries; for flatprox also the
// symmetric targets that mix ranges of magnitude, which the stand-in host's
// test holds to soft thresholding.
void add_hostile_cases(const mexhost::Plugin& plugin, const std::string& name,
                       std::vector<Case>& cases) {
  std::vector<hostile::HostileCall> calls = hostile::hostile_calls();
  for (const hostile::RangeCase& r : hostile::range_cases()) calls.push_back(hostile::range_call(r));
  for (const hostile::HostileCall& c : calls) {
    if (c.plugin != name) continue;
    std::vector<Matrix> args;
    for (const hostile::Arg& a : c.args) args.push_back({a.rows, a.cols, a.values});
    cases.push_back(make_case(plugin, name, c.label, std::move(args)));
  }
}

std::vector<Case> given_degree_cases(const std::string& folder) {
  const Plugins plugins(folder, Family::given_degree);
  Problems problems(20240517u);
  const std::vector<GivenDegreeProblem> table = {
      {0, 0, 1.0, 0.4, 1.0},      {1, 1, 1.0, 0.4, 1.0},      {2, 2, 1.0, 0.1, 1.0},
      {3, 3, 0.5, 0.4, 2.0},      {5, 5, 1.0, 0.2, 0.5},      {6, 5.9, 2.0, 0.3, 1.0},
      {8, 8, 3.0, 1.5, 0.0},      {8, 8, 1.0, 0.0, 1.0},      {11, 11, 2.0, 0.3, 1.0},
      {13, 13, 1.0, 0.25, 1.0},   {16, 16, 0.7, 0.05, 3.0},   {20, 20, 1.0, 0.15, 1.0},
      {20, 20, 4.0, 0.6, 0.75},   {9, 9, 1.0, 0.3, 1.0, -1.0, 0.2},
  };
  std::vector<Case> cases;
  for (const GivenDegreeProblem& p : table) {
    for (const std::string& name : plugins.names()) {
      std::vector<Matrix> args = given_degree_args(problems, p);
      std::string label = describe(name, {p.n, p.rho, p.beta, p.exponent});
      cases.push_back(make_case(plugins[name], name, std::move(label), std::move(args)));
    }
  }
  // Entries that are not numbers are data.
  for (const std::string& name : plugins.names()) {
    std::vector<Matrix> args = given_degree_args(problems, {6, 6, 1.0, 0.3, 1.0});
    args[0].values[7] = std::numeric_limits<double>::quiet_NaN();
    args[1].values[20] = std::numeric_limits<double>::infinity();
    args[0].values[14] = -std::numeric_limits<double>::infinity();
    cases.push_back(
        make_case(plugins[name], name, name + " NaN and infinite entries", std::move(args)));
  }
  for (const std::string& name : plugins.names()) {
    if (degrees_matter(name)) add_layout_cases(plugins[name], name, cases);
  }
  for (const std::string& name : plugins.names()) add_hostile_cases(plugins[name], name, cases);
  return cases;
}

// The node and edge counts are doubles because the plug-in receives them as such, and the table
// includes fractional ones such as 5.9 and 6.7.
struct RankDrivenProblem {
  int rows;
  double n;
  double alpha;
  double rho;
  double beta;
  double edge_count;
};

std::vector<Matrix> rank_driven_args(Problems& problems, const RankDrivenProblem& p) {
  return {problems.matrix(p.rows, p.rows, -0.5, 1.0),
          problems.matrix(p.rows, p.rows, -0.5, 1.0),
          scalar(p.n),
          scalar(p.alpha),
          scalar(p.rho),
          scalar(p.beta),
          scalar(p.edge_count),
          scalar(problems.seed())};
}

std::vector<Case> rank_driven_cases(const std::string& folder) {
  const Plugins plugins(folder, Family::rank_driven);
  Problems problems(20240518u);
  const std::vector<RankDrivenProblem> table = {
      {0, 0, 1.5, 1.0, 0.4, 0},       {1, 1, 1.5, 1.0, 0.4, 1},      {2, 2, 1.0, 1.0, 0.2, 1},
      {3, 3, 2.0, 0.5, 0.4, 3},       {4, 4, 1.5, 1.0, 0.3, 6.7},    {6, 5.9, 0.5, 2.0, 0.2, 8},
      {7, 7, 2.5, 1.0, 0.3, 10},      {9, 9, 3.0, 1.0, 0.2, 20},     {10, 10, 1.0, 1.5, 0.3, 15},
      {12, 12, 1.2, 1.0, 0.0, 30},    {14, 14, 0.0, 1.0, 0.25, 25},  {16, 16, 1.8, 3.0, 0.8, 0},
      {20, 20, 2.2, 1.0, 0.2, 60},    {20, 20, 1.5, 0.8, 0.1, 400},  {8, 8, -1.0, 1.0, 0.3, 12},
  };
  std::vector<Case> cases;
  for (const RankDrivenProblem& p : table) {
    for (const std::string& name : plugins.names()) {
      std::string label = describe(name, {p.n, p.alpha, p.rho, p.beta, p.edge_count});
      cases.push_back(
          make_case(plugins[name], name, std::move(label), rank_driven_args(problems, p)));
    }
  }
  // Entries that are not numbers are data.
  for (const std::string& name : plugins.names()) {
    std::vector<Matrix> args = rank_driven_args(problems, {5, 5, 1.5, 1.0, 0.3, 8});
    args[0].values[3] = std::numeric_limits<double>::quiet_NaN();
    args[1].values[12] = -std::numeric_limits<double>::infinity();
    cases.push_back(
        make_case(plugins[name], name, name + " NaN and infinite entries", std::move(args)));
  }
  for (const std::string& name : plugins.names()) add_hostile_cases(plugins[name], name, cases);
  return cases;
}

// Writes the parts of the file in the order it is called. A stream that has failed stays failed
// and ignores later writes, so errors are looked for once, in finish, which must be the last call.
class Writer {
 public:
  explicit Writer(const std::string& path) : out_(path, std::ios::binary) {
    if (!out_) throw std::runtime_error("cannot write " + path);
  }

  // Every number apart from the matrix values goes through here as 4 bytes, so it must not exceed
  // 2147483647.
  void count(std::size_t value) {
    const auto v = static_cast<std::int32_t>(value);
    out_.write(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // The length goes first and no terminating zero follows, so a reader must take exactly that many
  // characters.
  void text(const std::string& s) {
    count(s.size());
    out_.write(s.data(), static_cast<std::streamsize>(s.size()));
  }
  // A scalar takes 16 bytes: two 4-byte dimensions and one double. An empty matrix is just its 8
  // bytes of dimensions.
  void matrix(const Matrix& m) {
    count(static_cast<std::size_t>(m.rows));
    count(static_cast<std::size_t>(m.cols));
    out_.write(reinterpret_cast<const char*>(m.values.data()),
               static_cast<std::streamsize>(m.values.size() * sizeof(double)));
  }
  // Closing flushes what is still buffered, so a full disk may show only now. The destructor would
  // close the file too, but without reporting a failure.
  void finish() {
    out_.close();
    if (!out_) throw std::runtime_error("writing the cases failed");
  }

 private:
  std::ofstream out_;
};

void write_cases(const std::vector<Case>& cases, const std::string& path) {
  Writer out(path);
  out.count(cases.size());
  for (const Case& c : cases) {
    out.text(c.plugin);
    out.text(c.label);
    out.count(c.args.size());
    for (const Matrix& m : c.args) out.matrix(m);
    out.matrix(c.expected);
    out.matrix(c.report);
  }
  out.finish();
}

}  // namespace

// Returns 2 for a wrong number of arguments or an unknown family, 1 when a plug-in, a case or the
// writing fails, and 0 once the file is complete.
int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::cerr << "usage: cross_host_cases <given_degree|rank_driven> <plugin folder> <output>\n";
    return 2;
  }
  const std::string family = argv[1];
  try {
    std::vector<Case> cases;
    if (family == "given_degree") {
      cases = given_degree_cases(argv[2]);
    } else if (family == "rank_driven") {
      cases = rank_driven_cases(argv[2]);
    } else {
      std::cerr << "unknown family " << family << "\n";
      return 2;
    }
    // The output is opened only after every case has been computed, so a failing case leaves an
    // existing file as it was.
    write_cases(cases, argv[3]);
    std::cout << "wrote " << cases.size() << " " << family << " cases to " << argv[3] << "\n";
  } catch (const std::exception& error) {
    std::cerr << "cross_host_cases: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

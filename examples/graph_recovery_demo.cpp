// The graph recovery demo through the stand-in host: plants a weighted graph
// grown by preferential attachment, observes it under symmetric noise at a
// few noise levels, recovers it with degprox (given the planted degrees),
// flatprox and rankprox (given the planted edge count), and prints how well
// each call finds the planted edges and degrees, and whether it converged
// (from the plug-in's second result).
//
//   graph_recovery_demo [full|ci] [plug-in folder]
//
// matlab/graph_recovery_demo.m is the same demo in Octave or MATLAB: both
// draw the graph and the noise from the same generator in the same order,
// with arithmetic that is exact or correctly rounded, and print the same
// table but for the times.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "mex_loader.h"

namespace {

// The sizes and parameters; matlab/graph_recovery_demo.m explains each.
struct Setup {
  int n = 0;
  std::vector<double> noise_levels;
  int m = 2;
  double graph_seed = 2026;
  double rho = 1;
  double beta_per_noise = 3;
  double exponent = 1;
  double alpha = 2.5;
  double solver_seed = 7;
};

std::optional<Setup> demo_setup(const std::string& size) {
  Setup setup;
  if (size == "full") {
    setup.n = 300;
    setup.noise_levels = {0.1, 0.2, 0.4};
  } else if (size == "ci") {
    setup.n = 60;
    setup.noise_levels = {0.1, 0.4};
  } else {
    return std::nullopt;
  }
  return setup;
}

// The minimal standard generator, s <- 16807 s mod (2^31 - 1), in doubles:
// 16807 s stays below 2^53, so every step is exact.
class MinimalStandard {
 public:
  explicit MinimalStandard(double seed) : s_(seed) {}

  double next() {
    s_ = 16807.0 * s_;
    s_ -= std::floor(s_ / modulus) * modulus;
    return s_ / modulus;
  }

 private:
  static constexpr double modulus = 2147483647.0;
  double s_;
};

// An n-by-n matrix, column-major as the host holds it.
struct Matrix {
  int n = 0;
  std::vector<double> values;

  explicit Matrix(int size) : n(size), values(static_cast<std::size_t>(size) * size, 0.0) {}
  double& at(int row, int column) { return values[row + static_cast<std::size_t>(column) * n]; }
  double at(int row, int column) const {
    return values[row + static_cast<std::size_t>(column) * n];
  }
  void set_pair(int i, int j, double value) {
    at(i, j) = value;
    at(j, i) = value;
  }
};

struct Edge {
  int i;
  int j;
};

// Preferential attachment: nodes 0 to m start as a clique; each later node
// links to m distinct earlier nodes, each drawn with probability
// proportional to its degree (uniformly from the list of edge ends), a
// repeat drawn again. Edge weights are uniform in [0.5, 1.5), drawn in the
// order the edges were made.
Matrix plant_graph(int n, int m, MinimalStandard& generator) {
  const int clique = std::min(n, m + 1);
  std::vector<Edge> edges;
  for (int j = 1; j < clique; ++j) {
    for (int i = 0; i < j; ++i) edges.push_back({i, j});
  }
  std::vector<int> ends;
  for (const Edge& edge : edges) ends.insert(ends.end(), {edge.i, edge.j});
  for (int node = clique; node < n; ++node) {
    std::vector<int> picked;
    while (static_cast<int>(picked.size()) < m) {
      const double u = generator.next();
      const auto slot = static_cast<std::size_t>(std::floor(u * static_cast<double>(ends.size())));
      const int other = ends[slot];
      if (std::find(picked.begin(), picked.end(), other) == picked.end()) picked.push_back(other);
    }
    for (const int other : picked) {
      edges.push_back({other, node});
      ends.insert(ends.end(), {other, node});
    }
  }
  Matrix weights(n);
  for (const Edge& edge : edges) weights.set_pair(edge.i, edge.j, 0.5 + generator.next());
  return weights;
}

// Symmetric noise of standard deviation 1 with a zero diagonal: for each
// pair i < j, in column order, the sum of 12 uniforms less 6, added one by
// one in the order drawn.
Matrix unit_noise(int n, MinimalStandard& generator) {
  Matrix noise(n);
  for (int j = 1; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = generator.next();
      for (int k = 1; k < 12; ++k) sum += generator.next();
      noise.set_pair(i, j, sum - 6.0);
    }
  }
  return noise;
}

std::vector<double> degrees_of(const Matrix& x) {
  std::vector<double> degrees(x.n, 0.0);
  for (int i = 0; i < x.n; ++i) {
    for (int j = 0; j < x.n; ++j) {
      if (i != j && x.at(i, j) != 0.0) degrees[i] += 1.0;
    }
  }
  return degrees;
}

struct Row {
  double noise = 0;
  std::string plugin;
  double seconds = 0;
  int edges = 0;
  double precision = 0;
  double recall = 0;
  double f1 = 0;
  bool converged = false;  // from the plug-in's second result
  double disagreeing = 0;  // mirrored pairs beyond the tolerance at the last sweep
  double degree_mae = 0;
};

// Found edges are the nonzero pairs of x. Precision counts as 0 when
// nothing is found. F1 = 2 tp / (found + planted), the harmonic mean of
// precision and recall.
void score(const Matrix& x, const Matrix& weights, const std::vector<double>& planted_degrees,
           Row& row) {
  int hits = 0;
  int planted = 0;
  for (int j = 1; j < x.n; ++j) {
    for (int i = 0; i < j; ++i) {
      const bool found = x.at(i, j) != 0.0;
      const bool real = weights.at(i, j) > 0.0;
      row.edges += found ? 1 : 0;
      planted += real ? 1 : 0;
      hits += found && real ? 1 : 0;
    }
  }
  row.precision = hits / static_cast<double>(std::max(row.edges, 1));
  row.recall = hits / static_cast<double>(planted);
  row.f1 = 2.0 * hits / static_cast<double>(row.edges + planted);
  const std::vector<double> found_degrees = degrees_of(x);
  double total = 0.0;
  for (int i = 0; i < x.n; ++i) total += std::fabs(found_degrees[i] - planted_degrees[i]);
  row.degree_mae = total / x.n;
}

struct Problem {
  const Setup& setup;
  const Matrix& weights;
  std::vector<double> degrees;
  int edge_count;
};

// The first value of a field of the call's second result; nothing after
// printing what is missing.
std::optional<double> info_value(const mxArray& info, const std::string& plugin,
                                 const char* name) {
  const mxArray* value = mexhost::is_struct(info) ? mexhost::field(info, name) : nullptr;
  if (value == nullptr || mexhost::values(*value).empty()) {
    std::fprintf(stderr, "%s: its second result has no field %s\n", plugin.c_str(), name);
    return std::nullopt;
  }
  return mexhost::values(*value).front();
}

// One plug-in call on A = W + sigma * noise, B = 0, asking for its second
// result too; the result, with the call's time and its convergence in row,
// or nothing after printing the host's error.
std::optional<Matrix> recover(const mexhost::Plugin& plugin, const std::string& name,
                              const Problem& problem, const Matrix& a, double sigma, Row& row) {
  const Setup& setup = problem.setup;
  const int n = setup.n;
  auto A = mexhost::double_matrix(n, n, a.values);
  auto B = mexhost::double_matrix(n, n, std::vector<double>(a.values.size(), 0.0));
  auto degrees = mexhost::double_matrix(n, 1, problem.degrees);
  auto unused = mexhost::empty_double();
  auto nodes = mexhost::scalar(n);
  auto rho = mexhost::scalar(setup.rho);
  auto beta = mexhost::scalar(setup.beta_per_noise * sigma);
  auto exponent = mexhost::scalar(setup.exponent);
  auto alpha = mexhost::scalar(setup.alpha);
  auto edges = mexhost::scalar(problem.edge_count);
  auto seed = mexhost::scalar(setup.solver_seed);
  const std::vector<const mxArray*> args =
      name == "rankprox"
          ? std::vector<const mxArray*>{A.get(), B.get(), nodes.get(), alpha.get(), rho.get(),
                                        beta.get(), edges.get(), seed.get()}
          : std::vector<const mxArray*>{A.get(), B.get(), degrees.get(), unused.get(),
                                        nodes.get(), rho.get(), beta.get(), exponent.get(),
                                        seed.get()};
  const auto start = std::chrono::steady_clock::now();
  const mexhost::CallResult result = plugin.call(2, args);
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result.ok) {
    std::fprintf(stderr, "%s failed: %s: %s\n", name.c_str(), result.identifier.c_str(),
                 result.message.c_str());
    return std::nullopt;
  }
  const mxArray& info = *result.outputs.at(1);
  const std::optional<double> converged = info_value(info, name, "converged");
  const std::optional<double> disagreeing = info_value(info, name, "disagreeing_pairs");
  if (!converged || !disagreeing) return std::nullopt;
  row.converged = *converged != 0.0;
  row.disagreeing = *disagreeing;
  Matrix x(n);
  x.values = mexhost::values(*result.outputs.at(0));
  return x;
}

void print_preamble(const Problem& problem) {
  const Setup& setup = problem.setup;
  const auto [low, high] = std::minmax_element(problem.degrees.begin(), problem.degrees.end());
  double total = 0.0;
  for (const double d : problem.degrees) total += d;
  std::printf("Graph recovery: n = %d nodes, %d planted edges (preferential attachment, m = %d)\n",
              setup.n, problem.edge_count, setup.m);
  std::printf("planted degrees: min %d, mean %.2f, max %d; edge weights uniform in [0.5, 1.5)\n",
              static_cast<int>(*low), total / setup.n, static_cast<int>(*high));
  std::printf("noise: symmetric, sum of 12 uniforms (about Gaussian), sd = noise level\n");
  std::printf(
      "rho = %g, beta = %g x noise, degprox: planted degrees, exponent %g; rankprox: alpha %g, "
      "edge_count %d; seed %d\n",
      setup.rho, setup.beta_per_noise, setup.exponent, setup.alpha, problem.edge_count,
      static_cast<int>(setup.solver_seed));
  std::printf("%-6s %-9s %12s %6s %9s %7s %7s %9s %11s %10s\n", "noise", "plug-in",
              "time/call(s)", "edges", "precision", "recall", "F1", "converged", "disagreeing",
              "degree_MAE");
}

// The disagreeing pairs, a whole number held in a double, without decimals.
void print_row(const Row& row) {
  std::printf("%-6.2f %-9s %12.3g %6d %9.4f %7.4f %7.4f %9s %11.0f %10.4f\n", row.noise,
              row.plugin.c_str(), row.seconds, row.edges, row.precision, row.recall, row.f1,
              row.converged ? "yes" : "no", row.disagreeing, row.degree_mae);
}

int run(const Setup& setup, const std::string& folder) {
  MinimalStandard generator(setup.graph_seed);
  const Matrix weights = plant_graph(setup.n, setup.m, generator);
  const Matrix noise = unit_noise(setup.n, generator);
  const std::vector<double> degrees = degrees_of(weights);
  double ends = 0.0;
  for (const double d : degrees) ends += d;
  const Problem problem{setup, weights, degrees, static_cast<int>(ends / 2)};
  print_preamble(problem);

  const std::vector<std::string> names = {"degprox", "flatprox", "rankprox"};
  std::vector<mexhost::Plugin> plugins;
  for (const std::string& name : names) plugins.emplace_back(folder + "/" + name + ".mexa64");
  for (const double sigma : setup.noise_levels) {
    Matrix a(setup.n);
    for (std::size_t p = 0; p < a.values.size(); ++p) {
      a.values[p] = weights.values[p] + sigma * noise.values[p];
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
      Row row;
      row.noise = sigma;
      row.plugin = names[k];
      const std::optional<Matrix> x = recover(plugins[k], names[k], problem, a, sigma, row);
      if (!x) return 1;
      score(*x, weights, degrees, row);
      print_row(row);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string size = argc > 1 ? argv[1] : "full";
  const std::string folder = argc > 2 ? argv[2] : PLUGIN_DIR;
  const std::optional<Setup> setup = demo_setup(size);
  if (!setup) {
    std::fprintf(stderr, "usage: %s [full|ci] [plug-in folder]\n", argv[0]);
    return 2;
  }
  try {
    return run(*setup, folder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

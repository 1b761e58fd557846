// Runs degprox, flatprox and rankprox through the stand-in host on a small
// built-in problem, two groups of three nodes, and prints what comes back.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mex_loader.h"

namespace {

// built_in_matrix splits the groups at index 3, and the degrees and edge count in main fit two
// groups of three, so a new n needs those changed too.
constexpr int n = 6;

// Strong links inside {1, 2, 3} and {4, 5, 6}, weak ones across, some noise.
std::vector<double> built_in_matrix() {
  std::vector<double> A(n * n);
  for (int column = 0; column < n; ++column) {
    for (int row = 0; row < n; ++row) {
      const bool same_group = (row < 3) == (column < 3);
      // The noise is not symmetric, since row and column have different factors: cell (0, 1) gets
      // 0.05 * sin(4), about -0.038, and cell (1, 0) gets 0.05 * sin(8), about 0.049.
      const double noise = 0.05 * std::sin(1.0 + row * 7.0 + column * 3.0);
      // The noise belongs to the else branch, so the diagonal stays exactly 1.
      A[column * n + row] = (row == column) ? 1.0 : (same_group ? 0.8 : 0.15) + noise;
    }
  }
  return A;
}

void print_result(const std::string& name, const mexhost::CallResult& result) {
  std::printf("%s:\n", name.c_str());
  if (!result.ok) {
    std::printf("  error %s: %s\n", result.identifier.c_str(), result.message.c_str());
    return;
  }
  const std::vector<double> x = mexhost::values(*result.outputs.at(0));
  int zeros = 0;
  double asymmetry = 0.0;
  for (int row = 0; row < n; ++row) {
    std::printf("  ");
    for (int column = 0; column < n; ++column) {
      const double v = x[column * n + row];
      std::printf("%7.4f", v);
      if (row != column && v == 0.0) ++zeros;
      // Compares each cell with its mirror across the diagonal. fmax drops a NaN operand, so a NaN
      // cell shows in the printed row but not in this maximum.
      asymmetry = std::fmax(asymmetry, std::fabs(v - x[row * n + column]));
    }
    std::printf("\n");
  }
  std::printf("  off-diagonal zeros: %d of %d, largest asymmetry: %g\n", zeros, n * (n - 1),
              asymmetry);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : PLUGIN_DIR;
  const std::vector<double> a = built_in_matrix();
  const std::vector<double> b(n * n, 0.0);
  const std::vector<double> degrees(n, 2.0);

  // The calls below receive only the raw pointers from get(), so these handles must stay in scope
  // until the last call.
  auto A = mexhost::double_matrix(n, n, a);
  auto B = mexhost::double_matrix(n, n, b);
  auto D = mexhost::double_matrix(n, 1, degrees);
  auto unused = mexhost::empty_double();
  auto nodes = mexhost::scalar(n);
  auto rho = mexhost::scalar(1.0);
  auto beta = mexhost::scalar(0.2);
  auto exponent = mexhost::scalar(1.0);
  auto alpha = mexhost::scalar(2.5);
  // Two full groups of three have 3 links each, 6 in all, which agrees with degree 2 at each node:
  // 6 * 2 / 2 = 6.
  auto edges = mexhost::scalar(6);
  auto seed = mexhost::scalar(2026);

  std::printf("A (B = 0), n = %d, rho = 1, beta = 0.2, seed = 2026\n", n);
  for (const std::string name : {"degprox", "flatprox"}) {
    const mexhost::Plugin plugin(folder + "/" + name + ".mexa64");
    print_result(name + " (degrees 2, exponent 1)",
                 plugin.call(1, {A.get(), B.get(), D.get(), unused.get(), nodes.get(), rho.get(),
                                 beta.get(), exponent.get(), seed.get()}));
  }
  const mexhost::Plugin rankprox(folder + "/rankprox.mexa64");
  print_result("rankprox (alpha 2.5, 6 edges)",
               rankprox.call(1, {A.get(), B.get(), nodes.get(), alpha.get(), rho.get(),
                                 beta.get(), edges.get(), seed.get()}));
  return 0;
}

// Calls the three operators of the installed package on a 3-node problem.
// Exits nonzero unless each result is symmetric with the target's diagonal,
// and each operator rejects rho = -1 with the mnemonic "badRho".
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <degree_prox.h>

namespace {

constexpr int n = 3;

// Row-major. The diagonal sums are 1.75, -0 (kept) and -0.75 (clipped to 0).
const std::vector<double> A = {1.5, 0.9, 0.3,  //
                               0.5, -0.0, 0.8,  //
                               0.7, 0.4, 0.25};
const std::vector<double> B = {0.25, 0.1, -0.5,  //
                               0.0, -0.0, 0.1,  //
                               0.0, 0.2, -1.0};
const std::vector<double> degrees = {1.0, 2.0, 1.0};

// Compares representations, so 0.0 and -0.0 count as different, which == would not show.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Mismatches are counted instead of ending the run, so one run reports them for all three
// operators; main turns the count into the exit status.
int failures = 0;

void fail(const std::string& name, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", name.c_str(), what.c_str());
  ++failures;
}

void check_result(const std::string& name, const std::vector<double>& x) {
  // Returning here keeps the loops below from indexing past the end of a short result.
  if (x.size() != static_cast<std::size_t>(n * n)) return fail(name, "not n * n values");
  for (int i = 0; i < n; ++i) {
    const double sum = A[i * n + i] + B[i * n + i];
    // -0.0 < 0.0 is false, so node 1's sum of -0.0 must come back with its sign, while node 2's
    // 0.25 - 1.0 = -0.75 must become +0.0.
    if (!same_bits(x[i * n + i], sum < 0.0 ? 0.0 : sum)) fail(name, "diagonal differs");
    // Stopping at j < i visits each off-diagonal pair once: (1,0), (2,0) and (2,1).
    for (int j = 0; j < i; ++j) {
      if (!same_bits(x[i * n + j], x[j * n + i])) fail(name, "not symmetric");
    }
  }
}

using Operator = std::function<std::vector<double>(double rho)>;

void check_operator(const std::string& name, const Operator& call) {
  check_result(name, call(1.0));
  try {
    call(-1.0);
    // Reached only if the call returned without throwing. An exception unrelated to ArgumentError
    // is not caught here and ends the program.
    fail(name, "rho = -1 accepted");
  } catch (const degree_prox::ArgumentError& error) {
    if (std::strcmp(error.mnemonic(), "badRho") != 0) fail(name, error.mnemonic());
  }
}

}  // namespace

int main() {
  const double beta = 0.2;
  const degree_prox::Seed seed = 2026u;
  // Each lambda fixes all arguments but rho, so check_operator can drive operators with different
  // parameter lists alike.
  check_operator("degprox", [&](double rho) {
    return degree_prox::degprox(n, A, B, degrees, rho, beta, 1.0, seed);
  });
  check_operator("flatprox",
                 [&](double rho) { return degree_prox::flatprox(n, A, B, rho, beta, seed); });
  check_operator("rankprox", [&](double rho) {
    return degree_prox::rankprox(n, A, B, 2.5, rho, beta, 3, seed);
  });
  if (failures == 0) std::printf("degprox, flatprox and rankprox: ok\n");
  return failures == 0 ? 0 : 1;
}

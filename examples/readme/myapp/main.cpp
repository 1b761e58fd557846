/*
 * Calls the library in two ways: degprox with plain arguments returns the values alone, while
 * rankprox with an Options object returns a Result whose info tells how the solve ended.
 */
#include <degree_prox.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <vector>

int main() {
  const int n = 40;
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> A(n * n), B(n * n, 0.0), degrees(n, 5.0);
  for (double& a : A) a = unit(gen);

  std::vector<double> X = degree_prox::degprox(n, A, B, degrees, 1.0, 0.2, 1.0, 7);

  std::atomic<bool> stop_requested{false};  // set by another thread to stop the call
  degree_prox::Options options;
  options.seed = 7;
  options.threads = 4;
  // The lambda holds a reference, so stop_requested must outlive every use of options.
  options.cancel = [&] { return stop_requested.load(); };
  degree_prox::Result r = degree_prox::rankprox(n, A, B, 2.5, 1.0, 0.2, 100, options);
  if (!r.info.converged) { /* the pass limit was reached */ }
  std::printf("%zu values, %d passes, %lld pairs disagreeing\n", X.size(), r.info.passes,
              static_cast<long long>(r.info.disagreeing_pairs));
}

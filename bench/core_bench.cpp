// Speed of the row operator and of the symmetric solver on their own.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "padded.h"
#include "row_prox.h"
#include "symmetric_solver.h"

using namespace degree_prox::detail;

namespace {

// A fixed seed repeats the same values on every run, so timings of different builds compare like
// with like.
std::vector<double> random_values(int count, unsigned seed, double low, double high) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(low, high);
  std::vector<double> v(static_cast<std::size_t>(count));
  for (double& x : v) x = value(rng);
  return v;
}

// Ranks count from 1, so the loop starts there: with power 1, w[1] is log 2, about 0.69, and w[3]
// is log 4, about 1.39.
PADDED_VECTOR<double> log_rank_weights(int n, double power) {
  auto w = padded_vector<double>(n);
  for (int k = 1; k <= n; ++k) w[k] = std::pow(std::log(k + 1.0), power);
  return w;
}

void BM_RowScore(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto y = random_values(n + 1, 1u, -1.0, 1.0);
  auto w = log_rank_weights(n, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n) + 1);
  // Built once outside the loop, so its construction is not timed.
  RowScratch scratch(n);
  for (auto _ : state) {
    ROW_SCORE(scratch, n, n / 2 + 1, x.data(), y.data(), w.data(), 4.0, 1.0);
    benchmark::DoNotOptimize(x.data());
  }
  state.SetComplexityN(n);
}
// The sizes are 16, 64, 256, 1024 and 4096; the n log n fit uses the n given to SetComplexityN.
BENCHMARK(BM_RowScore)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oNLogN);

void BM_SymmetricSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto values = random_values(n * n, 2u, 0.0, 1.0);
  PADDED_MATRIX target(n);
  for (int i = 1; i <= n; ++i) {
    // Moves 0-based row-major values to 1-based indices: at n = 50, target[2][1] takes values[50].
    // Mirrored entries are drawn independently, so the target is not symmetric.
    for (int j = 1; j <= n; ++j) target[i][j] = values[(i - 1) * n + (j - 1)];
  }
  auto rank_weight = log_rank_weights(n, 1.0);
  auto node_weight = padded_vector<double>(n, 1.0);
  PADDED_MATRIX solution(n);
  for (auto _ : state) {
    DD(n, solution, TargetSource(target), rank_weight, node_weight, 1.0, 0.05, 1u);
    benchmark::DoNotOptimize(solution[1]);
  }
}
BENCHMARK(BM_SymmetricSolve)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

// Whole calls of the three plug-ins through their drivers beside the plain
// transcription, on the same problem in the same run. beta is calibrated per
// problem to a result density (a probe is one driver call in a forked child,
// which also gives the call's peak memory), and every plain result is
// compared bit for bit with the driver's before anything is reported.
#include "call_bench.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "calibration.h"
#include "calls.h"
#include "child_run.h"

namespace {

// What the summary shows of a case; NaN where not measured.
struct Figures {
  Case c;
  double beta = NAN;
  double density = NAN;
  double peak_bytes = NAN;
  double driver_seconds = NAN;
  double plain_seconds = NAN;
  bool tied_and_different = false;
};

// A deque: references to its elements stay valid as cases are added.
std::deque<Figures>& all_figures() {
  static std::deque<Figures> figures;
  return figures;
}

Figures& figures_of(const Case& c) { return entry_of(all_figures(), c); }

// The problem being benchmarked, kept while its benchmarks run.
struct Prepared {
  Case c;
  Problem problem;
  std::vector<double> driver_result;  // empty until the driver has run
};

// The beta found for the last size of each plug-in and density: a good
// first guess for the next size.
std::map<std::pair<Plugin, double>, double>& found_betas() {
  static std::map<std::pair<Plugin, double>, double> found;
  return found;
}

double first_guess(const Case& c) {
  const auto it = found_betas().find({c.plugin, c.density});
  return it != found_betas().end() ? it->second : 0.3 * std::pow(0.5 / c.density, 0.25);
}

Probe probe(Problem& problem, double beta) {
  problem.beta = beta;
  const ChildRun run = run_in_child([&problem] {
    std::vector<double> result(problem.A.size());
    driver_call(problem, result.data());
    return off_diagonal_density(result.data(), problem.n);
  });
  // The result stands for the host's array, which the call only fills.
  const double result_bytes = static_cast<double>(problem.A.size()) * sizeof(double);
  return Probe{beta, run.value, run.peak_bytes - result_bytes};
}

void choose_beta(Prepared& prepared) {
  Figures& f = figures_of(prepared.c);
  if (std::isnan(f.beta)) {
    const Probe chosen = calibrate(
        [&prepared](double beta) { return probe(prepared.problem, beta); }, prepared.c.density,
        first_guess(prepared.c));
    f.beta = chosen.beta;
    f.density = chosen.density;
    f.peak_bytes = chosen.peak_bytes;
    found_betas()[{prepared.c.plugin, prepared.c.density}] = chosen.beta;
  }
  prepared.problem.beta = f.beta;
}

Prepared& prepare(const Case& c) {
  static std::unique_ptr<Prepared> current;
  if (current && same_case(current->c, c)) return *current;
  current.reset();  // the previous problem's memory goes first
  current = std::make_unique<Prepared>(Prepared{c, make_problem(c.plugin, c.n), {}});
  choose_beta(*current);
  return *current;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double square_matrix_bytes(int n) {
  return static_cast<double>(n + 1) * (n + 1) * sizeof(double);
}

// Times call() in each iteration, then runs after() untimed; returns the
// mean time of a call.
template <class Call, class After>
double mean_seconds(benchmark::State& state, Call call, After after) {
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    call();
    const double seconds = seconds_since(start);
    state.SetIterationTime(seconds);
    total += seconds;
    after();
  }
  return total / static_cast<double>(state.iterations());
}

void driver_benchmark(benchmark::State& state, Case c) {
  Prepared& prepared = prepare(c);
  std::vector<double> result(prepared.problem.A.size());
  Figures& f = figures_of(c);
  f.driver_seconds = mean_seconds(
      state, [&] { driver_call(prepared.problem, result.data()); }, [] {});
  f.density = off_diagonal_density(result.data(), c.n);
  prepared.driver_result = std::move(result);
  state.counters["beta"] = f.beta;
  state.counters["density_pct"] = 100 * f.density;
  state.counters["peak_MB"] = f.peak_bytes / 1e6;
  state.counters["peak_matrices"] = f.peak_bytes / square_matrix_bytes(c.n);
}

// The driver's result, for the plain benchmark when the driver's own was
// filtered out; its one call gives the driver time.
const std::vector<double>& driver_result(Prepared& prepared) {
  if (prepared.driver_result.empty()) {
    prepared.driver_result.resize(prepared.problem.A.size());
    const auto start = Clock::now();
    driver_call(prepared.problem, prepared.driver_result.data());
    figures_of(prepared.c).driver_seconds = seconds_since(start);
  }
  return prepared.driver_result;
}

// Equal to the bit, or the run stops: a wrong result is never timed. Where
// the plain call met a tie, whose order is not defined, a difference is
// only reported.
void check_same(const Case& c, const std::vector<double>& driver, const plain::RankCall& plain) {
  if (plain.result.size() == driver.size() &&
      std::memcmp(plain.result.data(), driver.data(), driver.size() * sizeof(double)) == 0) {
    return;
  }
  if (plain.tied) {
    std::fprintf(stderr, "%s: driver and plain differ after a tie of undefined order\n",
                 case_name(c).c_str());
    figures_of(c).tied_and_different = true;
    return;
  }
  std::fprintf(stderr, "\n*** %s: the driver's result differs from the plain transcription's ***\n",
               case_name(c).c_str());
  std::abort();
}

void plain_benchmark(benchmark::State& state, Case c) {
  Prepared& prepared = prepare(c);
  const std::vector<double>& expected = driver_result(prepared);
  plain::RankCall plain;
  Figures& f = figures_of(c);
  f.plain_seconds = mean_seconds(
      state, [&] { plain = plain_call(prepared.problem); },
      [&] {
        check_same(c, expected, plain);
        plain = {};  // freed outside the timed call
      });
  state.counters["density_pct"] = 100 * f.density;
  state.counters["ratio"] = f.plain_seconds / f.driver_seconds;
}

struct Sizes {
  Plugin plugin;
  std::vector<int> n;
  std::vector<double> densities;
};

// rankprox also at 25 %, about what its users' problems give.
const std::vector<Sizes>& call_sizes() {
  static const std::vector<Sizes> sizes{
      {Plugin::degprox, {250, 500, 1000, 2000, 5000}, {0.01, 0.10, 0.50}},
      {Plugin::flatprox, {250, 500, 1000, 2000}, {0.01, 0.10, 0.50}},
      {Plugin::rankprox, {150, 400}, {0.01, 0.10, 0.25, 0.50}}};
  return sizes;
}

// One plain call suffices where it takes seconds.
bool slow_plain(const Case& c) { return c.plugin == Plugin::rankprox || c.n >= 1000; }

void register_case(const Case& c, bool plain_at_5000) {
  benchmark::RegisterBenchmark((case_name(c) + "/driver").c_str(), driver_benchmark, c)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  if (c.n >= 5000 && !plain_at_5000) return;
  auto* plain = benchmark::RegisterBenchmark((case_name(c) + "/plain").c_str(), plain_benchmark, c);
  plain->UseManualTime()->Unit(benchmark::kMillisecond);
  if (slow_plain(c)) plain->Iterations(1);
}

void print_row(std::FILE* out, const Figures& f) {
  const double matrices = f.peak_bytes / square_matrix_bytes(f.c.n);
  std::fprintf(out, "| %s | %d | %.2f %% | %s | %s%s | %s | %s (%s MB) |\n",
               plugin_name(f.c.plugin), f.c.n, 100 * f.density,
               figure_text("%.3g", f.driver_seconds).c_str(),
               figure_text("%.3g", f.plain_seconds).c_str(),
               f.tied_and_different ? " (ties, differs)" : "",
               figure_text("%.2f", f.plain_seconds / f.driver_seconds).c_str(),
               figure_text("%.1f", matrices).c_str(), figure_text("%.1f", f.peak_bytes / 1e6).c_str());
}

}  // namespace

bool same_case(const Case& a, const Case& b) {
  return a.plugin == b.plugin && a.n == b.n && a.density == b.density;
}

std::string case_name(const Case& c) {
  return std::string(plugin_name(c.plugin)) + "/n:" + std::to_string(c.n) +
         "/density:" + std::to_string(static_cast<int>(std::lround(c.density * 100))) + "%";
}

Calibrated prepare_case(const Case& c) {
  const Prepared& prepared = prepare(c);
  const Figures& f = figures_of(c);
  return Calibrated{prepared.problem, f.density, f.peak_bytes};
}

std::string figure_text(const char* format, double value) {
  if (std::isnan(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void register_call_benchmarks(bool plain_at_5000) {
  for (const Sizes& sizes : call_sizes()) {
    for (int n : sizes.n) {
      for (double density : sizes.densities) {
        register_case(Case{sizes.plugin, n, density}, plain_at_5000);
      }
    }
  }
}

void print_call_summary(std::FILE* out) {
  bool header = false;
  bool plain_missing = false;
  for (const Figures& f : all_figures()) {
    if (std::isnan(f.driver_seconds)) continue;
    if (!header) {
      std::fprintf(out, "\n| call | n | density | this project (s) | plain transcription (s) | "
                        "ratio | peak memory (matrices of (n+1)^2 doubles) |\n"
                        "|---|---:|---:|---:|---:|---:|---:|\n");
      header = true;
    }
    print_row(out, f);
    if (std::isnan(f.plain_seconds)) plain_missing = true;
  }
  if (plain_missing) {
    std::fprintf(out, "\n-: not timed (filtered out; at n = 5000 the plain transcription "
                      "runs only with --plain_at_5000).\n");
  }
}

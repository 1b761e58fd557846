// Thread scaling of whole calls: each problem of the family solved by a team
// of 1, 2, 4 and 8 threads (by default), the problem and its beta the same
// for every count (calibrated once, with one thread). A row's first call runs
// in a forked child, which gives its peak memory, the others in this
// process; the fastest call is the row's time. Every result is compared bit
// for bit with the one-thread result: a row whose result differs is marked,
// reported on stderr and makes the run fail.
#include "thread_bench.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "call_bench.h"
#include "child_run.h"
#include "stopwatch.h"

namespace {

// A row makes calls until it has made max_calls or they have taken
// row_seconds together: one call where a call takes that long.
constexpr int max_calls = 5;
constexpr double row_seconds = 2.0;

enum class Bits { unchecked, reference, same, differ };

struct Row {
  int threads;
  int calls = 0;
  double seconds = NAN;      // wall clock of the fastest call
  double cpu_seconds = NAN;  // CPU time of the process during that call
  double peak_bytes = NAN;   // of the first call, the n*n result not counted
  Bits bits = Bits::unchecked;
};

struct Scaling {
  Case c;
  double density = NAN;  // of the one-thread result at the calibrated beta
  std::deque<Row> rows;  // in increasing thread count
};

// A deque: references to its elements stay valid as cases are added.
std::deque<Scaling>& all_scaling() {
  static std::deque<Scaling> scaling;
  return scaling;
}

Scaling& scaling_of(const Case& c) { return entry_of(all_scaling(), c); }

Row& row_of(Scaling& s, int threads) {
  auto it = std::find_if(s.rows.begin(), s.rows.end(),
                         [threads](const Row& r) { return r.threads >= threads; });
  if (it != s.rows.end() && it->threads == threads) return *it;
  return *s.rows.insert(it, Row{threads});
}

bool any_differ = false;

// The machine's load average over a minute (runnable threads, of every
// process), NaN where not known: at the start of the run and the lowest and
// highest at the end of a row.
double load_average() {
  double load = NAN;
  return getloadavg(&load, 1) == 1 ? load : NAN;
}

struct Loads {
  double start = NAN;
  double lowest = NAN;
  double highest = NAN;

  void note(double load) {
    if (!(load >= lowest)) lowest = load;
    if (!(load <= highest)) highest = load;
  }
};

Loads loads;

// The one-thread result of the case being measured; empty until made.
struct Reference {
  Case c{};
  std::vector<double> bits;
};

Reference& reference() {
  static Reference kept;
  return kept;
}

// Records a call's figures in row and checks its result against the
// one-thread result, which the first one-thread call of a case makes.
void record_call(Row& row, const Case& c, double seconds, double cpu_seconds,
                 const double* result, std::size_t count) {
  ++row.calls;
  if (!(seconds >= row.seconds)) {
    row.seconds = seconds;
    row.cpu_seconds = cpu_seconds;
  }
  Reference& ref = reference();
  if (ref.bits.empty()) {
    ref.bits.assign(result, result + count);
    row.bits = Bits::reference;
    return;
  }
  if (std::memcmp(result, ref.bits.data(), count * sizeof(double)) == 0) {
    if (row.bits == Bits::unchecked) row.bits = Bits::same;
    return;
  }
  if (row.bits != Bits::differ) {
    std::size_t differing = 0;
    std::size_t first = count;
    for (std::size_t k = 0; k < count; ++k) {
      if (std::memcmp(&result[k], &ref.bits[k], sizeof(double)) != 0) {
        ++differing;
        first = std::min(first, k);
      }
    }
    std::fprintf(stderr,
                 "\n*** %s: the result at %d threads differs from the result at 1 thread in %zu "
                 "of %zu entries, the first at (%zu, %zu) ***\n",
                 case_name(c).c_str(), row.threads, differing, count, first / c.n + 1,
                 first % c.n + 1);
  }
  row.bits = Bits::differ;
  any_differ = true;
}

// The calls of a row: the first in a child (for the peak memory), writing
// its result where this process reads it, then the others here. The
// result stands for the host's array, which the call only fills: the child
// writes it once before the mark is lowered, so that it is resident
// throughout and counted in none of the peak.
void measure_row(Row& row, const Case& c, const Problem& problem) {
  const std::size_t count = problem.A.size();
  row.calls = 0;
  row.seconds = NAN;
  double spent = 0;
  {
    const SharedDoubles shared(count);
    const ChildRun run = run_in_child([&] { std::fill_n(shared.data(), count, 0.0); },
                                      [&] {
                                        driver_call(problem, shared.data(), row.threads);
                                        return 0.0;
                                      });
    row.peak_bytes = run.peak_bytes;
    record_call(row, c, run.seconds, run.cpu_seconds, shared.data(), count);
    spent += run.seconds;
  }
  std::vector<double> result(count);
  while (row.calls < max_calls && spent < row_seconds) {
    const Stopwatch watch;
    driver_call(problem, result.data(), row.threads);
    const double seconds = watch.wall_seconds();
    record_call(row, c, seconds, watch.cpu_seconds(), result.data(), count);
    spent += seconds;
  }
}

void thread_benchmark(benchmark::State& state, Case c, int threads) {
  const Calibrated calibrated = prepare_case(c);
  if (!same_case(reference().c, c)) reference() = Reference{c, {}};
  Scaling& s = scaling_of(c);
  s.density = calibrated.density;
  // Where the one-thread row was filtered out, it is measured here first.
  if (reference().bits.empty() && threads != 1) measure_row(row_of(s, 1), c, calibrated.problem);
  Row& row = row_of(s, threads);
  for (auto _ : state) {
    measure_row(row, c, calibrated.problem);
    state.SetIterationTime(row.seconds);
  }
  loads.note(load_average());
  if (row.bits == Bits::differ) {
    state.SkipWithError("the result differs from the result at 1 thread");
    return;
  }
  const double one_thread = row_of(s, 1).seconds;
  state.counters["calls"] = row.calls;
  state.counters["speedup"] = one_thread / row.seconds;
  state.counters["efficiency"] = one_thread / row.seconds / threads;
  state.counters["cores_busy"] = row.cpu_seconds / row.seconds;
  state.counters["peak_MB"] = row.peak_bytes / 1e6;
}

struct Sizes {
  Plugin plugin;
  std::vector<int> n;
  std::vector<double> densities;
};

const std::vector<Sizes>& scaling_sizes() {
  // rankprox also at 20 %, the density its speed-up is judged at.
  static const std::vector<Sizes> sizes{{Plugin::degprox, {1000, 2000, 5000}, {0.01, 0.10, 0.50}},
                                        {Plugin::flatprox, {1000, 2000, 5000}, {0.01, 0.10, 0.50}},
                                        {Plugin::rankprox, {400, 1000}, {0.01, 0.10, 0.20, 0.50}}};
  return sizes;
}

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// The CPUs this process may run on, else those the system reports.
int cpu_limit() {
  const int usable = usable_cpus();
  return usable > 0 ? usable : static_cast<int>(std::thread::hardware_concurrency());
}

std::string threads_text(int threads, int cpus) {
  std::string text = std::to_string(threads);
  if (cpus > 0 && threads > cpus) text += " (oversubscribed)";
  return text;
}

const char* bits_text(Bits bits) {
  switch (bits) {
    case Bits::unchecked: return "-";
    case Bits::reference: return "reference";
    case Bits::same: return "same";
    case Bits::differ: return "**DIFFER**";
  }
  return "?";
}

void print_row(std::FILE* out, const Scaling& s, const Row& row, double one_thread, int cpus) {
  const double speedup = one_thread / row.seconds;
  std::fprintf(out, "| %s | %d | %.2f %% | %s | %s | %d | %s | %s | %s | %s | %s |\n",
               plugin_name(s.c.plugin), s.c.n, 100 * s.density,
               threads_text(row.threads, cpus).c_str(), figure_text("%.3g", row.seconds).c_str(),
               row.calls, figure_text("%.2f", speedup).c_str(),
               figure_text("%.2f", speedup / row.threads).c_str(),
               figure_text("%.2f", row.cpu_seconds / row.seconds).c_str(),
               figure_text("%.1f", row.peak_bytes / 1e6).c_str(), bits_text(row.bits));
}

void print_machine(std::FILE* out, int most_threads) {
  const unsigned reported = std::thread::hardware_concurrency();
  const int usable = usable_cpus();
  std::fprintf(out, "\nThread scaling. CPUs: %u reported (std::thread::hardware_concurrency), ",
               reported);
  if (usable > 0) {
    std::fprintf(out, "%d this process may run on (sched_getaffinity).\n", usable);
  } else {
    std::fprintf(out, "those this process may run on unknown (sched_getaffinity failed).\n");
  }
  std::fprintf(out, "Load average (1 min, of the whole machine): %s at the start, from %s to %s "
                    "at the rows' ends.\n",
               figure_text("%.1f", loads.start).c_str(), figure_text("%.1f", loads.lowest).c_str(),
               figure_text("%.1f", loads.highest).c_str());
  const int cpus = cpu_limit();
  if (cpus > 0 && most_threads > cpus) {
    std::fprintf(out,
                 "Only %d CPU%s to run on: the rows above %d thread%s are oversubscribed (marked); "
                 "their times show the cost of oversubscription, not how the solver scales.\n",
                 cpus, cpus == 1 ? "" : "s", cpus, cpus == 1 ? "" : "s");
  }
}

}  // namespace

std::vector<int> default_thread_counts() { return {1, 2, 4, 8}; }

void register_thread_benchmarks(const std::vector<int>& sizes, std::vector<int> thread_counts) {
  loads.start = load_average();
  thread_counts.push_back(1);
  std::sort(thread_counts.begin(), thread_counts.end());
  thread_counts.erase(std::unique(thread_counts.begin(), thread_counts.end()), thread_counts.end());
  for (const Sizes& family : scaling_sizes()) {
    for (int n : sizes.empty() ? family.n : sizes) {
      for (double density : family.densities) {
        const Case c{family.plugin, n, density};
        for (int threads : thread_counts) {
          const std::string name = "scaling/" + case_name(c) + "/threads:" + std::to_string(threads);
          benchmark::RegisterBenchmark(name.c_str(), thread_benchmark, c, threads)
              ->UseManualTime()
              ->Iterations(1)
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
}

bool print_thread_summary(std::FILE* out) {
  int most_threads = 0;
  for (const Scaling& s : all_scaling()) {
    for (const Row& row : s.rows) {
      if (row.calls > 0) most_threads = std::max(most_threads, row.threads);
    }
  }
  if (most_threads == 0) return !any_differ;
  print_machine(out, most_threads);
  const int cpus = cpu_limit();
  std::fprintf(out, "\n| call | n | density | threads | time (s) | calls | speed-up | efficiency | "
                    "cores busy | peak memory (MB) | bits |\n"
                    "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const Scaling& s : all_scaling()) {
    const double one_thread = s.rows.empty() || s.rows.front().threads != 1
                                  ? NAN
                                  : s.rows.front().seconds;
    for (const Row& row : s.rows) {
      if (row.calls > 0) print_row(out, s, row, one_thread, cpus);
    }
  }
  std::fprintf(out,
               "\ntime: the fastest of the row's calls, wall clock, the team's start and join "
               "included; speed-up: the 1-thread time over this one; efficiency: speed-up / "
               "threads; cores busy: the process's CPU time over the wall-clock time of that "
               "call; peak memory: rise of the resident set during the row's first call, in a "
               "forked child, the n*n result (resident before) not counted; bits: the result "
               "against the 1-thread result, memcmp of every call.\n");
  if (any_differ) {
    std::fprintf(out, "\n*** A result differed from the 1-thread result (rows marked DIFFER). ***\n");
  }
  return !any_differ;
}

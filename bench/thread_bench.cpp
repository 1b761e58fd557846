// Thread scaling of whole calls: each problem of the family solved by a team
// of 1, 2, 4 and 8 threads (by default), the problem and its beta the same
// for every count (calibrated once, with one thread). A row's first call runs
// in a forked child, which gives its peak memory, the others in this
// process; the fastest call is the row's time. Every result is compared bit
// for bit with the one-thread result: a row whose result differs is marked,
// reported on stderr and makes the run fail. A count of 0 is a plug-in's
// "every core": the count its argument rules give for 0.
#include "thread_bench.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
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
#include "usable_cores.h"
#include "worker_team.h"

namespace {

// A row makes calls until it has made max_calls or they have taken
// row_seconds together: one call where a call takes that long. Beside busy
// processes, whose share of the cores varies from call to call, a row makes
// more calls and takes their median rather than the fastest.
struct RowCalls {
  int max_calls = 5;
  double row_seconds = 2.0;
  bool median = false;
};

RowCalls row_calls;

enum class Bits { unchecked, reference, same, differ };

// Rows in increasing thread count, 0 ("every core") after the others.
int row_order(int threads) {
  return threads > 0 ? threads : degree_prox::detail::max_threads + 1;
}

struct Row {
  int threads = 1;  // the count asked for, a ceiling
  int team = 0;  // the threads the calls took
  int calls = 0;
  double seconds = NAN;      // wall clock of the fastest call, or the median one
  double cpu_seconds = NAN;  // CPU time of the process during that call
  std::vector<std::pair<double, double>> timed;  // each call's wall clock and CPU time
  // Beside busy processes, the median of one-thread calls made between the
  // row's calls; NaN where the row made none.
  double one_thread_seconds = NAN;
  double peak_bytes = NAN;   // of the first call, the n*n result not counted
  Bits bits = Bits::unchecked;
};

struct Scaling {
  Case c;
  double density = NAN;  // of the one-thread result at the calibrated beta
  std::deque<Row> rows;  // in row_order

  const Row* one_thread() const {
    const auto it =
        std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.threads == 1; });
    return it != rows.end() ? &*it : nullptr;
  }
};

// A deque: references to its elements stay valid as cases are added.
std::deque<Scaling>& all_scaling() {
  static std::deque<Scaling> scaling;
  return scaling;
}

Scaling& scaling_of(const Case& c) { return entry_of(all_scaling(), c); }

Row& row_of(Scaling& s, int threads) {
  auto it = std::find_if(s.rows.begin(), s.rows.end(), [threads](const Row& r) {
    return row_order(r.threads) >= row_order(threads);
  });
  if (it != s.rows.end() && it->threads == threads) return *it;
  Row row;
  row.threads = threads;
  return *s.rows.insert(it, std::move(row));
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
  row.timed.emplace_back(seconds, cpu_seconds);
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
  row.timed.clear();
  double spent = 0;
  {
    const SharedDoubles shared(count);
    const ChildRun run = run_in_child([&] { std::fill_n(shared.data(), count, 0.0); },
                                      [&] {
                                        return static_cast<double>(
                                            driver_call(problem, shared.data(), row.threads));
                                      });
    row.peak_bytes = run.peak_bytes;
    row.team = static_cast<int>(run.value);
    record_call(row, c, run.seconds, run.cpu_seconds, shared.data(), count);
    spent += run.seconds;
  }
  std::vector<double> result(count);
  const bool paired = row_calls.median && row.threads != 1;
  std::vector<double> one_thread;
  while (row.calls < row_calls.max_calls && spent < row_calls.row_seconds) {
    if (paired) {
      const Stopwatch watch;
      driver_call(problem, result.data(), 1);
      one_thread.push_back(watch.wall_seconds());
      spent += one_thread.back();
    }
    const Stopwatch watch;
    row.team = std::max(row.team, driver_call(problem, result.data(), row.threads));
    const double seconds = watch.wall_seconds();
    record_call(row, c, seconds, watch.cpu_seconds(), result.data(), count);
    spent += seconds;
  }
  std::sort(row.timed.begin(), row.timed.end());
  const auto& chosen = row.timed[row_calls.median ? (row.timed.size() - 1) / 2 : 0];
  row.seconds = chosen.first;
  row.cpu_seconds = chosen.second;
  if (paired) {
    std::sort(one_thread.begin(), one_thread.end());
    row.one_thread_seconds = one_thread[(one_thread.size() - 1) / 2];
  }
}

// The one-thread time that a row is set against: its own one-thread calls
// where it made them, else the one-thread row's.
double one_thread_time(Scaling& s, const Row& row) {
  return std::isnan(row.one_thread_seconds) ? row_of(s, 1).seconds : row.one_thread_seconds;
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
  const double one_thread = one_thread_time(s, row);
  state.counters["calls"] = row.calls;
  state.counters["speedup"] = one_thread / row.seconds;
  state.counters["efficiency"] = one_thread / row.seconds / row.team;
  state.counters["team"] = row.team;
  state.counters["cores_busy"] = row.cpu_seconds / row.seconds;
  state.counters["peak_MB"] = row.peak_bytes / 1e6;
  state.counters["beta"] = calibrated.problem.beta;
}

struct Sizes {
  Plugin plugin;
  std::vector<int> n;
  std::vector<double> densities;
};

const std::vector<Sizes>& scaling_sizes() {
  // From the small calls that run on one thread (n = 300) to those that
  // take 8; at 50 %, the dense rows, where about half of the pairs end
  // nonzero, and rankprox also at 20 %.
  static const std::vector<Sizes> sizes{{Plugin::degprox, {300, 1000, 2000}, {0.01, 0.10, 0.50}},
                                        {Plugin::flatprox, {300, 1000, 2000}, {0.10, 0.50}},
                                        {Plugin::rankprox, {400, 1000}, {0.10, 0.20, 0.50}}};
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

std::string threads_text(const Row& row, int cpus) {
  std::string text = std::to_string(row.threads);
  if (row.team != row.threads) text += " (took " + std::to_string(row.team) + ")";
  if (cpus > 0 && row.team > cpus) text += " (oversubscribed)";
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
               threads_text(row, cpus).c_str(), figure_text("%.3g", row.seconds).c_str(),
               row.calls, figure_text("%.2f", speedup).c_str(),
               figure_text("%.2f", speedup / row.team).c_str(),
               figure_text("%.2f", row.cpu_seconds / row.seconds).c_str(),
               figure_text("%.1f", row.peak_bytes / 1e6).c_str(), bits_text(row.bits));
}

void print_machine(std::FILE* out, int most_threads, int busy_processes) {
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
  std::fprintf(out, "Cores a call counts as its own (affinity and CPU quota): %d. "
                    "Busy processes started beside the calls: %d.\n",
               degree_prox::detail::process_cpus::usable(), busy_processes);
  const int cpus = cpu_limit();
  if (cpus > 0 && most_threads > cpus) {
    std::fprintf(out,
                 "Only %d CPU%s to run on: the rows above %d thread%s are oversubscribed (marked); "
                 "their times show the cost of oversubscription, not how the solver scales.\n",
                 cpus, cpus == 1 ? "" : "s", cpus, cpus == 1 ? "" : "s");
  }
}

}  // namespace

std::vector<int> default_thread_counts() { return {1, 2, 4, 8, 0}; }

void register_thread_benchmarks(const std::vector<int>& sizes, std::vector<int> thread_counts) {
  loads.start = load_average();
  thread_counts.push_back(1);
  std::sort(thread_counts.begin(), thread_counts.end());
  thread_counts.erase(std::unique(thread_counts.begin(), thread_counts.end()), thread_counts.end());
  std::stable_partition(thread_counts.begin(), thread_counts.end(), [](int t) { return t > 0; });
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

void time_rows_by_median() { row_calls = RowCalls{9, 8.0, true}; }

bool print_thread_summary(std::FILE* out, int busy_processes) {
  int most_threads = 0;
  for (const Scaling& s : all_scaling()) {
    for (const Row& row : s.rows) {
      if (row.calls > 0) most_threads = std::max(most_threads, row.team);
    }
  }
  if (most_threads == 0) return !any_differ;
  print_machine(out, most_threads, busy_processes);
  const int cpus = cpu_limit();
  std::fprintf(out, "\n| call | n | density | threads | time (s) | calls | speed-up | efficiency | "
                    "cores busy | peak memory (MB) | bits |\n"
                    "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const Scaling& s : all_scaling()) {
    const Row* one = s.one_thread();
    const double one_thread = one != nullptr ? one->seconds : NAN;
    for (const Row& row : s.rows) {
      if (row.calls > 0) {
        print_row(out, s, row,
                  std::isnan(row.one_thread_seconds) ? one_thread : row.one_thread_seconds, cpus);
      }
    }
  }
  std::fprintf(out,
               "\ntime: the %s of the row's calls, wall clock, the team's start and join "
               "included; speed-up: the 1-thread time over this one (beside busy processes, the "
               "median of 1-thread calls made between the row's calls); efficiency: speed-up / "
               "threads; cores busy: the process's CPU time over the wall-clock time of that "
               "call; peak memory: rise of the resident set during the row's first call, in a "
               "forked child, the n*n result (resident before) not counted; bits: the result "
               "against the 1-thread result, memcmp of every call; threads: the count asked "
               "for, a ceiling, and the threads the call took where fewer.\n",
               row_calls.median ? "median" : "fastest");
  if (any_differ) {
    std::fprintf(out, "\n*** A result differed from the 1-thread result (rows marked DIFFER). ***\n");
  }
  return !any_differ;
}

namespace {

// A step of a busy loop that the compiler may not remove.
void spin_once() { asm volatile("" ::: "memory"); }

}  // namespace

BusyProcesses::BusyProcesses(int count, int seconds) {
  const pid_t parent = getpid();
  for (int k = 0; k < count; ++k) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      // Ends with the benchmark, or after seconds in any case.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      alarm(static_cast<unsigned>(seconds));
      for (;;) spin_once();
    }
    children_.push_back(pid);
  }
}

BusyProcesses::~BusyProcesses() {
  for (const pid_t pid : children_) kill(pid, SIGKILL);
  for (const pid_t pid : children_) waitpid(pid, nullptr, 0);
}

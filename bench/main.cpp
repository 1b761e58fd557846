// prox_bench: Google Benchmark's flags, and
//   --plain_at_5000           time the plain transcription at n = 5000 as well;
//   --scaling                 run only the thread-scaling family (see
//                             thread_bench.h), at 1, 2, 4, 8 and 0 threads;
//   --scaling_n=N,N,...       the family at these sizes, for every plug-in;
//   --scaling_threads=T,T,... at these thread counts (1 is always run; 0
//                             is a plug-in's "every core");
//   --scaling_load=K          beside K busy processes, one per core, or
//                             --scaling_load=cores for as many as there are
//                             cores to run on;
//   --scaling_load_seconds=S  which end after S seconds (1800) if the run
//                             has not ended by then.
// Any of the last four implies --scaling. After the benchmarks, a table of
// the whole calls that ran, or of the thread counts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "call_bench.h"
#include "thread_bench.h"
#include "usable_cores.h"
#include "worker_team.h"

namespace {

// Removes flag from the arguments; true if it was there.
bool take_flag(int& argc, char** argv, const char* flag) {
  bool found = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) {
      found = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return found;
}

// Removes the arguments "name=value" from the arguments; the last value, or
// null if there was none.
const char* take_value(int& argc, char** argv, const char* name) {
  const std::size_t length = std::strlen(name);
  const char* value = nullptr;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
      value = argv[i] + length + 1;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return value;
}

// "a,b,c" as whole numbers from least to most; false if text is anything
// else.
bool parse_list(const char* text, int least, int most, std::vector<int>& numbers) {
  numbers.clear();
  for (const char* p = text;; ++p) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || number < least || number > most) return false;
    numbers.push_back(static_cast<int>(number));
    p = end;
    if (*p == '\0') return true;
    if (*p != ',') return false;
  }
}

bool has_filter(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_filter", std::strlen("--benchmark_filter")) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool plain_at_5000 = take_flag(argc, argv, "--plain_at_5000");
  bool scaling = take_flag(argc, argv, "--scaling");
  std::vector<int> sizes;
  std::vector<int> thread_counts = default_thread_counts();
  if (const char* text = take_value(argc, argv, "--scaling_n")) {
    if (!parse_list(text, 1, 100000, sizes)) {
      std::fprintf(stderr, "prox_bench: --scaling_n takes sizes from 1 to 100000, as 1000,2000\n");
      return 1;
    }
    scaling = true;
  }
  if (const char* text = take_value(argc, argv, "--scaling_threads")) {
    if (!parse_list(text, 0, degree_prox::detail::max_threads, thread_counts)) {
      std::fprintf(stderr, "prox_bench: --scaling_threads takes counts from 0 to %d, as 1,2,4\n",
                   degree_prox::detail::max_threads);
      return 1;
    }
    scaling = true;
  }
  std::vector<int> load;
  if (const char* text = take_value(argc, argv, "--scaling_load")) {
    if (std::strcmp(text, "cores") == 0) {
      load.push_back(degree_prox::detail::process_cpus::usable());
    } else if (!parse_list(text, 0, 1024, load) || load.size() != 1) {
      std::fprintf(stderr, "prox_bench: --scaling_load takes a count from 0 to 1024, or cores\n");
      return 1;
    }
    scaling = true;
  }
  std::vector<int> load_seconds{1800};
  if (const char* text = take_value(argc, argv, "--scaling_load_seconds")) {
    if (!parse_list(text, 1, 86400, load_seconds) || load_seconds.size() != 1) {
      std::fprintf(stderr, "prox_bench: --scaling_load_seconds takes seconds from 1 to 86400\n");
      return 1;
    }
    scaling = true;
  }

  // With --scaling, the other benchmarks (the core's register themselves)
  // are filtered out unless a filter is given.
  std::vector<char*> args(argv, argv + argc);
  std::string only_scaling = "--benchmark_filter=^scaling/";
  if (scaling) {
    register_thread_benchmarks(sizes, thread_counts);
    if (!has_filter(argc, argv)) args.push_back(only_scaling.data());
  } else {
    register_call_benchmarks(plain_at_5000);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  std::optional<BusyProcesses> busy;
  if (!load.empty()) {
    busy.emplace(load[0], load_seconds[0]);
    time_rows_by_median();
  }
  benchmark::RunSpecifiedBenchmarks();
  const int busy_processes = busy ? busy->count() : 0;
  busy.reset();
  std::fflush(stdout);
  print_call_summary(stdout);
  const bool same_bits = print_thread_summary(stdout, busy_processes);
  benchmark::Shutdown();
  return same_bits ? 0 : 1;
}

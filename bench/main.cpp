// prox_bench: Google Benchmark's flags, and --plain_at_5000 to time the plain
// transcription at n = 5000 as well. After the benchmarks, a table of the
// whole calls that ran.
#include <cstdio>
#include <cstring>

#include <benchmark/benchmark.h>

#include "call_bench.h"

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

}  // namespace

int main(int argc, char** argv) {
  register_call_benchmarks(take_flag(argc, argv, "--plain_at_5000"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::fflush(stdout);
  print_call_summary(stdout);
  benchmark::Shutdown();
  return 0;
}

#include "child_run.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "stopwatch.h"

namespace {

double max_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;  // Linux reports KiB
}

// Hands the free heap back to the system, so the work has to fault in every
// page it uses, then lowers the high-water mark to the present resident set.
bool reset_high_water() {
  malloc_trim(0);
  const int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool written = write(fd, "5", 1) == 1;
  close(fd);
  return written;
}

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

[[noreturn]] void child(int out, const std::function<void()>& setup,
                        const std::function<double()>& work) {
  if (setup) setup();
  // The clocks' code is faulted in (a child maps its files' pages anew, some
  // tens of kilobytes at a time) before the mark is lowered, so the peak
  // counts none of it.
  const Stopwatch warm_up;
  (void)warm_up.wall_seconds();
  (void)warm_up.cpu_seconds();
  const bool measurable = reset_high_water();
  const double before = max_resident_bytes();
  const Stopwatch watch;
  ChildRun run{work(), 0.0, 0.0, 0.0};
  run.seconds = watch.wall_seconds();
  run.cpu_seconds = watch.cpu_seconds();
  run.peak_bytes = measurable ? max_resident_bytes() - before
                              : std::numeric_limits<double>::quiet_NaN();
  const bool sent = write(out, &run, sizeof run) == static_cast<ssize_t>(sizeof run);
  _exit(sent ? 0 : 1);
}

}  // namespace

ChildRun run_in_child(const std::function<double()>& work) { return run_in_child({}, work); }

ChildRun run_in_child(const std::function<void()>& setup, const std::function<double()>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) fail("pipe");
  std::fflush(nullptr);  // nothing buffered twice
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(pipe_ends[0]);
    child(pipe_ends[1], setup, work);
  }
  close(pipe_ends[1]);
  ChildRun run{};
  const bool received = read(pipe_ends[0], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "prox_bench: a measuring child failed (status %d)\n", status);
    std::abort();
  }
  return run;
}

namespace {

// A mapping is never empty.
std::size_t mapped_bytes(std::size_t count) { return count > 0 ? count * sizeof(double) : 1; }

}  // namespace

SharedDoubles::SharedDoubles(std::size_t count) : count_(count) {
  void* memory = mmap(nullptr, mapped_bytes(count), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) fail("mmap");
  data_ = static_cast<double*>(memory);
}

SharedDoubles::~SharedDoubles() { munmap(data_, mapped_bytes(count_)); }

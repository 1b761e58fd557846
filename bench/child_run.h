#pragma once

// One piece of work in a forked child, for the peak memory it needs: the
// child starts from the parent's memory, so the high-water mark of its
// resident set is reset first and only what the work adds is counted.

#include <cstddef>
#include <functional>

struct ChildRun {
  double value;        // what the work returned
  double peak_bytes;   // rise of the resident set while working; NaN if not measurable
  double seconds;      // wall-clock time of the work
  double cpu_seconds;  // CPU time of the child's threads during the work
};

// Runs work() in a child process and returns its figures; aborts if the
// child cannot be started or does not report.
ChildRun run_in_child(const std::function<double()>& work);

// The same, with setup() run in the child before the mark is lowered: what
// it makes resident is not counted.
ChildRun run_in_child(const std::function<void()>& setup, const std::function<double()>& work);

// count doubles in memory shared with the children forked after it is made:
// what a child writes there, the parent reads once run_in_child returns.
// The pages are given to neither until written.
class SharedDoubles {
 public:
  explicit SharedDoubles(std::size_t count);
  ~SharedDoubles();
  SharedDoubles(const SharedDoubles&) = delete;
  SharedDoubles& operator=(const SharedDoubles&) = delete;

  double* data() const { return data_; }
  std::size_t size() const { return count_; }

 private:
  double* data_;
  std::size_t count_;
};

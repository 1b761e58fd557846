#pragma once

// One piece of work in a forked child, for the peak memory it needs: the
// child starts from the parent's memory, so the high-water mark of its
// resident set is reset first and only what the work adds is counted.

#include <functional>

struct ChildRun {
  double value;       // what the work returned
  double peak_bytes;  // rise of the resident set while working; NaN if not measurable
};

// Runs work() in a child process and returns its figures; aborts if the
// child cannot be started or does not report.
ChildRun run_in_child(const std::function<double()>& work);

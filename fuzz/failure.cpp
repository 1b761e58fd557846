/*
 * Prints the violated property and flushes it before abort ends the process.
 */
#include <cstdio>
#include <cstdlib>

#include "check.h"

void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

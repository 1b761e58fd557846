// Releasing a finished matrix's pages on a team: they leave the resident
// set (and read as zeros), and nothing is released without a team.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <unistd.h>

#include "padded.h"
#include "page_release.h"
#include "worker_team.h"

using namespace degree_prox::detail;

namespace {

// The resident set of this process, in bytes, from /proc/self/statm.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double total_pages = 0;
  double resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// 18 MB of ones, every page resident.
constexpr int order = 1500;
double matrix_bytes() { return static_cast<double>(order + 1) * (order + 1) * sizeof(double); }

TEST(PageRelease, ATeamReturnsTheMatrixsPagesAndTheyReadAsZeros) {
  PADDED_MATRIX matrix(order, 1.0);
  WorkerTeam team(3);
  const double before = resident_bytes();
  release_pages_on_team(matrix, &team);
  const double after = resident_bytes();
  EXPECT_GT(before - after, 0.9 * matrix_bytes());
  for (int i = 1; i <= order; i += 97) EXPECT_EQ(matrix[i][order / 2], 0.0) << "row " << i;
}

TEST(PageRelease, AloneTheMatrixStaysAsItIs) {
  PADDED_MATRIX matrix(order, 1.0);
  WorkerTeam one(1);
  for (WorkerTeam* alone : {static_cast<WorkerTeam*>(nullptr), &one}) {
    const double before = resident_bytes();
    release_pages_on_team(matrix, alone);
    EXPECT_LT(before - resident_bytes(), 0.1 * matrix_bytes());
    for (int i = 0; i <= order; ++i) {
      for (int j = 0; j <= order; ++j) ASSERT_EQ(matrix[i][j], 1.0) << i << ", " << j;
    }
  }
}

}  // namespace

// Releasing a finished matrix's pages on a team: they leave the resident
// set (and read as zeros), and nothing is released without a team; each
// share releases the whole pages within its rows' bytes, to the last byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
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

// Worked ranges: a share's rows from base + first_row * width * 8 up to
// base + last_row * width * 8, cut to the page bounds within.
TEST(PageRelease, ASharesRangeIsTheWholePagesWithinItsRows) {
  struct Case {
    const char* name;
    std::uintptr_t base;
    std::size_t width;  // doubles a row
    std::size_t first_row, last_row;
    std::uintptr_t page;
    std::uintptr_t first, last;  // last == first: nothing released
  };
  const Case cases[] = {
      {"rows of one page from a page bound", 0x10000, 512, 0, 3, 0x1000, 0x10000, 0x13000},
      {"a share inside the matrix", 0x10000, 512, 2, 5, 0x1000, 0x12000, 0x15000},
      // Rows [0x10010, 0x13010): the pages cut at either end stay.
      {"rows across page bounds", 0x10010, 512, 0, 3, 0x1000, 0x11000, 0x13000},
      // Rows [0xFFF8, 0x12FF8): the page that the last 8 bytes start is not
      // within them.
      {"rows ending a double short of a page bound", 0xFFF8, 512, 0, 3, 0x1000, 0x10000,
       0x12000},
      // Rows [0x10970, 0x10FB0), within one page.
      {"rows within one page", 0x10010, 100, 3, 5, 0x1000, 0, 0},
      {"no rows", 0x10000, 512, 4, 4, 0x1000, 0, 0},
      // Rows [0x12358F48, 0x1236C818).
      {"pages of 16 KiB", 0x12345678, 1001, 10, 20, 0x4000, 0x1235C000, 0x1236C000},
      // The last row, [0x12AE87B8, 0x12AEA700): no whole page of 16 KiB.
      {"the last row of a matrix", 0x12345678, 1001, 1000, 1001, 0x4000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteRange r = pages_of_rows(c.base, c.width, c.first_row, c.last_row, c.page);
    if (c.last == c.first) {
      EXPECT_LE(r.last, r.first) << "released " << r.first << " to " << r.last;
    } else {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

// Shares cut as a team cuts them, on matrices of every alignment: each
// releases exactly the pages that lie wholly within its rows' bytes (so no
// byte beyond the matrix, nor one that another share's rows reach), with
// its bounds on pages.
TEST(PageRelease, SharesReleaseExactlyThePagesWithinTheirRows) {
  constexpr std::uintptr_t page = 0x1000;
  int released = 0;
  for (const std::uintptr_t offset : {0x0, 0x8, 0x10, 0x7F0, 0xFF8}) {
    for (const std::size_t width : {1, 7, 100, 511, 512, 513, 1501}) {
      for (const std::size_t chunk : {1, 3, 7, 64}) {
        const std::uintptr_t base = 0x200000 + offset;
        const std::size_t rows = width;
        SCOPED_TRACE("base " + std::to_string(base) + ", width " + std::to_string(width) +
                     ", chunks of " + std::to_string(chunk) + " rows");
        for (std::size_t first = 0; first < rows; first += chunk) {
          const std::size_t last = std::min(first + chunk, rows);
          const ByteRange r = pages_of_rows(base, width, first, last, page);
          const std::uintptr_t begin = base + first * width * sizeof(double);
          const std::uintptr_t end = base + last * width * sizeof(double);
          if (r.last > r.first) {
            ASSERT_EQ(r.first % page, 0u);
            ASSERT_EQ(r.last % page, 0u);
          }
          for (std::uintptr_t p = begin / page * page; p < end; p += page) {
            const bool within = p >= begin && p + page <= end;
            const bool in_range = p >= r.first && p + page <= r.last;
            ASSERT_EQ(in_range, within) << "rows " << first << " to " << last << ", page at "
                                        << p;
            released += in_range ? 1 : 0;
          }
          ASSERT_FALSE(r.last > r.first && (r.first < begin || r.last > end));
        }
      }
    }
  }
  EXPECT_GT(released, 1000);
}

}  // namespace

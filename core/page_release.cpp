#include "page_release.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace degree_prox::detail {

namespace {

// The system's page size, or 0 where pages cannot be released.
std::uintptr_t page_size() {
#if defined(__linux__)
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uintptr_t>(size) : 0;
#else
  return 0;
#endif
}

void release(ByteRange pages) {
#if defined(__linux__)
  // A refusal (pages locked in memory) leaves them as they are: the free
  // returns them later, as it would anyway.
  if (pages.last > pages.first) {
    madvise(reinterpret_cast<void*>(pages.first), pages.last - pages.first, MADV_DONTNEED);
  }
#else
  (void)pages;
#endif
}

}  // namespace

ByteRange pages_of_rows(std::uintptr_t base, std::size_t width, std::size_t first_row,
                        std::size_t last_row, std::uintptr_t page) {
  const std::uintptr_t row_bytes = width * sizeof(double);
  const std::uintptr_t begin = base + first_row * row_bytes;
  const std::uintptr_t end = base + last_row * row_bytes;
  return ByteRange{(begin + page - 1) / page * page, end / page * page};
}

void release_pages_on_team(PADDED_MATRIX& matrix, WorkerTeam* team) {
  if (worker_count(team) < 2) return;
  const std::uintptr_t page = page_size();
  if (page == 0) return;
  const auto base = reinterpret_cast<std::uintptr_t>(matrix[0]);
  const std::size_t rows = matrix.width();
  share_evenly(team, rows, [&](int, std::size_t first, std::size_t last) {
    release(pages_of_rows(base, matrix.width(), first, last, page));
  });
}

}  // namespace degree_prox::detail

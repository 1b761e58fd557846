#include "page_release.h"

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace degree_prox::detail {

namespace {

// The whole pages within [begin, end): the bytes around them may belong to
// the allocator, which keeps its records next to a block.
void release_pages_within(const double* begin, const double* end) {
#if defined(__linux__)
  const long size = sysconf(_SC_PAGESIZE);
  if (size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(size);
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) / page * page;
  // A refusal (pages locked in memory) leaves them as they are: the free
  // returns them later, as it would anyway.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)begin;
  (void)end;
#endif
}

}  // namespace

void release_pages_on_team(PADDED_MATRIX& matrix, WorkerTeam* team) {
  if (worker_count(team) < 2) return;
  const std::size_t rows = matrix.width();
  share_evenly(team, rows, [&](int, std::size_t first, std::size_t last) {
    if (first == last) return;
    release_pages_within(matrix[static_cast<int>(first)],
                         matrix[static_cast<int>(last - 1)] + matrix.width());
  });
}

}  // namespace degree_prox::detail

#pragma once

#include <cstddef>
#include <cstdint>

#include "padded.h"
#include "worker_team.h"

namespace degree_prox::detail {

// Hands the memory pages of a matrix that is no longer read back to the
// system, each of team's threads those of a share of the rows; its
// elements then read as zeros. Freeing a matrix of hundreds of megabytes
// returns its pages on one thread, tens of milliseconds while a team
// waits; once they are released, the free itself is quick. Without a team
// of more than one thread, or on a system that cannot release pages, it
// does nothing.
void release_pages_on_team(PADDED_MATRIX& matrix, WorkerTeam* team);

// Bytes [first, last) of the address space; empty where last <= first.
struct ByteRange {
  std::uintptr_t first = 0;
  std::uintptr_t last = 0;
};

// What a share of rows [first_row, last_row) releases, of a matrix whose
// rows of width doubles each start at address base, with pages of page
// bytes: the whole pages within those rows' bytes. The bytes around them
// may belong to the rows of another share, or to the allocator, which keeps
// its records next to a block.
ByteRange pages_of_rows(std::uintptr_t base, std::size_t width, std::size_t first_row,
                        std::size_t last_row, std::uintptr_t page);

}  // namespace degree_prox::detail

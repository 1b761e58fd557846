#pragma once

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

}  // namespace degree_prox::detail

#pragma once

#include <functional>
#include <utility>

#include "padded.h"
#include "worker_team.h"

namespace degree_prox::detail {

// Where a solve reads its target from. A solve writes the target into its
// working target when it starts, and the solves of a rank loop do so again
// each time; asking the source instead of keeping a copy of the target
// saves a whole matrix. The source is either a padded matrix, which must
// outlive the source, or a function that writes the target (row 0 and
// column 0 included) into a padded matrix of the solve's order, shared by
// rows among a team's threads where one is given.
class TargetSource {
 public:
  using Writer = std::function<void(PADDED_MATRIX& into, WorkerTeam* team)>;

  // A matrix is its own source: the target is copied from it. The source
  // keeps a reference, so it is never made implicitly nor from a temporary,
  // which would be gone before the first solve reads it.
  explicit TargetSource(const PADDED_MATRIX& matrix)
      : write_([&matrix](PADDED_MATRIX& into, WorkerTeam*) { into = matrix; }) {}
  TargetSource(PADDED_MATRIX&&) = delete;
  explicit TargetSource(Writer write) : write_(std::move(write)) {}

  void write_to(PADDED_MATRIX& into, WorkerTeam* team = nullptr) const { write_(into, team); }

 private:
  Writer write_;
};

}  // namespace degree_prox::detail

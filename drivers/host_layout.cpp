/*
 * Moves matrices between the hosts' packed 0-based arrays and the solver's padded 1-based ones,
 * splitting the rows evenly among the team. Each worker writes only its own rows, so no locking is
 * needed.
 */
#include "host_layout.h"

#include <cstddef>

namespace degree_prox::detail {

void fill_target(int n, const double* A, const double* B, PADDED_MATRIX& target,
                 WorkerTeam* team) {
  for (int k = 0; k <= n; ++k) {
    target[0][k] = 0.0;
    target[k][0] = 0.0;
  }
  const auto order = static_cast<std::size_t>(n);
  share_evenly(team, order, [&](int, std::size_t first, std::size_t last) {
    for (std::size_t r = first; r < last; ++r) {
      double* row = target[static_cast<int>(r) + 1];
      // For n = 3, r = 1 reads from offset 3 and fills row 2.
      const std::size_t p = r * order;
      for (std::size_t j = 0; j < order; ++j) {
        const double s = A[p + j] + B[p + j];
        // Negative sums become 0 (1 + -3 gives 0), but NaN passes through.
        row[j + 1] = s < 0.0 ? 0.0 : s;
      }
    }
  });
}

TargetSource target_of(int n, const double* A, const double* B) {
  // Only the pointers are captured, so A and B must stay alive and unchanged for every solve that
  // reads this source.
  return TargetSource([n, A, B](PADDED_MATRIX& into, WorkerTeam* team) {
    fill_target(n, A, B, into, team);
  });
}

void copy_solution_out(int n, const PADDED_MATRIX& solution, double* result, WorkerTeam* team) {
  const auto order = static_cast<std::size_t>(n);
  share_evenly(team, order, [&](int, std::size_t first, std::size_t last) {
    for (std::size_t r = first; r < last; ++r) {
      const double* row = solution[static_cast<int>(r) + 1];
      double* out = result + r * order;
      for (std::size_t j = 0; j < order; ++j) out[j] = row[j + 1];
    }
  });
}

}  // namespace degree_prox::detail

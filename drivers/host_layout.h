#pragma once

#include "padded.h"
#include "target_source.h"
#include "worker_team.h"

namespace degree_prox::detail {

// How matrices cross the host boundary. The host hands over A and B column
// major; column i of A + B becomes row i of the target, with sums below zero
// raised to 0 (NaN and -0.0 pass through). Row 0 and column 0 hold 0.0.
// The rows are shared among team's threads where it is given.
void fill_target(int n, const double* A, const double* B, PADDED_MATRIX& target,
                 WorkerTeam* team = nullptr);

// The target of A and B as a solve's source: filled from the host's arrays
// whenever a solve asks for it, so that no copy of it is kept. A and B must
// stay valid and unchanged while the source is in use.
TargetSource target_of(int n, const double* A, const double* B);

// Writes solution[i][j] to result[(i-1)*n + (j-1)], i.e. row major; for the
// symmetric solution that is the matrix itself in the host's column order.
void copy_solution_out(int n, const PADDED_MATRIX& solution, double* result,
                       WorkerTeam* team = nullptr);

}  // namespace degree_prox::detail

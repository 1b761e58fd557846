#pragma once

#include "rank_reweighting.h"
#include "seed.h"
#include "solve_control.h"

namespace degree_prox::detail {

namespace rankprox {

// The driver: A, B (n*n doubles, host order) and the result buffer of n*n
// doubles; the degrees are a power-law sequence of exponent alpha summing to
// about 2 * edge_count, handed to the nodes by rank. control as for DD (its
// report receives the last solve's); report, when given, how the rank loop
// ended.
void Lovasz(const double* A, const double* B, int n, double alpha, double rho, double beta,
            int edge_count, double* result, Seed seed = {}, const SolveControl& control = {},
            RankLoopReport* report = nullptr);

}  // namespace rankprox

}  // namespace degree_prox::detail

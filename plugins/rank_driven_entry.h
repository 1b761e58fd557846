#pragma once

#include "seed.h"

namespace degree_prox::detail {

namespace rankprox {

// The driver: A, B (n*n doubles, host order) and the result buffer of n*n
// doubles; the degrees are a power-law sequence of exponent alpha summing to
// about 2 * edge_count, handed to the nodes by rank.
void Lovasz(const double* A, const double* B, int n, double alpha, double rho, double beta,
            int edge_count, double* result, Seed seed = {});

}  // namespace rankprox

}  // namespace degree_prox::detail

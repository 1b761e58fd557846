#pragma once

#include "mex.h"

namespace degree_prox::detail {

// (A, B, n, alpha, rho, beta, edge_count [, seed]) -> (n*n)-by-1.
void rank_driven_gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // namespace degree_prox::detail

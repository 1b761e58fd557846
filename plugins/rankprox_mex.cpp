// Host entry point of rankprox.
#include "mex.h"
#include "rank_driven_gateway.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  degree_prox::detail::rank_driven_gateway(nlhs, plhs, nrhs, prhs);
}

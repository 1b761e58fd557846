// Host entry point of flatprox.
#include "mex.h"
#include "plugin_gateway.h"

// Counts are not checked here: the gateway does that before it reads prhs.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  degree_prox::detail::plugin_gateway(degree_prox::detail::flatprox_deliverable, nlhs, plhs, nrhs,
                                      prhs);
}

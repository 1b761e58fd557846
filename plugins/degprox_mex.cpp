// Host entry point of degprox.
#include "given_degree_gateway.h"
#include "mex.h"

// Hands the host's counts and arrays on unchanged; degprox_plugin selects the driver and the
// checks.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  degree_prox::detail::given_degree_gateway(degree_prox::detail::degprox_plugin, nlhs, plhs, nrhs,
                                            prhs);
}

// Host entry point of rankprox.
#include "mex.h"
#include "plugin_gateway.h"

// Hands the host's output slots and arguments unchanged to plugin_gateway, together with
// rankprox_deliverable.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  degree_prox::detail::plugin_gateway(degree_prox::detail::rankprox_deliverable, nlhs, plhs, nrhs,
                                      prhs);
}

// Host entry point of flatprox.
#include "given_degree_gateway.h"
#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  given_degree_gateway(flatprox_plugin, nlhs, plhs, nrhs, prhs);
}

// Host entry point of degprox.
#include "given_degree_gateway.h"
#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  given_degree_gateway(degprox_plugin, nlhs, plhs, nrhs, prhs);
}

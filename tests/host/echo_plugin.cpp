// Test plug-in: returns twice its first argument in a new matrix of the same
// shape and, when a second result is requested, the counts [nlhs nrhs] it
// was called with. Called with no argument it lets a C++ exception escape,
// which a real plug-in must never do: the host has to survive it.
#include <cstddef>
#include <stdexcept>

#include "mex.h"

// Not the gateway: the export map must keep it out of the dynamic symbols.
extern "C" int echo_internal_helper() { return 7; }

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs == 0) throw std::runtime_error("nothing to echo");
  const mxArray* input = prhs[0];
  plhs[0] = mxCreateDoubleMatrix(static_cast<mwSize>(mxGetM(input)),
                                 static_cast<mwSize>(mxGetN(input)), mxREAL);
  const double* in = mxGetPr(input);
  double* out = mxGetPr(plhs[0]);
  for (std::size_t k = 0; k < mxGetNumberOfElements(input); ++k) out[k] = 2.0 * in[k];
  if (nlhs >= 2) {
    plhs[1] = mxCreateDoubleMatrix(1, 2, mxREAL);
    double* counts = mxGetPr(plhs[1]);
    counts[0] = nlhs;
    counts[1] = nrhs;
  }
}

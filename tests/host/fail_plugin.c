/* Test plug-in, in C to keep mex.h honest as a C header. Argument 1 selects
 * what it does:
 *   1  assigns its result, then raises a formatted error
 *   2  asks for a matrix with a negative dimension
 *   3  returns without assigning any result
 *   4  returns [mxIsDouble mxIsNumeric mxIsComplex mxIsSparse mxIsEmpty]
 *      of argument 2
 *   5  raises an error whose message is argument 2 characters long */
#include "mex.h"

static void report_predicates(mxArray* plhs[], const mxArray* array) {
  const bool answers[] = {mxIsDouble(array), mxIsNumeric(array), mxIsComplex(array),
                          mxIsSparse(array), mxIsEmpty(array)};
  double* out;
  int k;
  plhs[0] = mxCreateDoubleMatrix(1, 5, mxREAL);
  out = mxGetPr(plhs[0]);
  for (k = 0; k < 5; ++k) out[k] = answers[k] ? 1.0 : 0.0;
}

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const int mode = nrhs > 0 ? (int)mxGetScalar(prhs[0]) : 0;
  (void)nlhs;
  switch (mode) {
    case 1:
      plhs[0] = mxCreateDoubleMatrix(2, 2, mxREAL);
      mexErrMsgIdAndTxt("failplug:formatted", "argument %d is %s (%.2f)", nrhs, "too large", 2.5);
    case 2:
      plhs[0] = mxCreateDoubleMatrix(3, -1, mxREAL);
      break;
    case 3:
      break;
    case 4:
      report_predicates(plhs, prhs[1]);
      break;
    case 5:
      mexErrMsgIdAndTxt("failplug:long", "%0*d", (int)mxGetScalar(prhs[1]), 7);
    default:
      mexErrMsgIdAndTxt("failplug:mode", "unknown mode %d", mode);
  }
}

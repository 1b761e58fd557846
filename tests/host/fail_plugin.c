/* Test plug-in, in C to keep mex.h honest as a C header. Argument 1 selects
 * what it does:
 *   1  assigns its result, then raises a formatted error
 *   2  asks for a matrix with a negative dimension
 *   3  returns without assigning any result
 *   4  returns [mxIsDouble mxIsNumeric mxIsComplex mxIsSparse mxIsEmpty]
 *      of argument 2
 *   5  raises an error whose message is argument 2 characters long
 *   6  assigns result 1 alone: a struct {flag: false, name: 'c', level: 6}
 *   7  issues two warnings, then raises an error */
#include "mex.h"

static mxArray* small_struct(void) {
  const char* names[] = {"flag", "name", "level"};
  mxArray* result = mxCreateStructMatrix(1, 1, 3, names);
  mxSetField(result, 0, "flag", mxCreateLogicalScalar(false));
  mxSetField(result, 0, "name", mxCreateString("c"));
  mxSetField(result, 0, "level", mxCreateDoubleScalar(6.0));
  return result;
}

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
    case 6:
      plhs[0] = small_struct();
      break;
    case 7:
      mexWarnMsgIdAndTxt("failplug:first", "%s number %d", "warning", 1);
      mexWarnMsgIdAndTxt("failplug:second", "plain");
      mexErrMsgIdAndTxt("failplug:afterWarnings", "failed after %d warnings", 2);
    default:
      mexErrMsgIdAndTxt("failplug:mode", "unknown mode %d", mode);
  }
}

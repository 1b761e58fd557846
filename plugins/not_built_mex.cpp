// Host entry point of a plug-in whose driver is not built yet.
#include "mex.h"

void mexFunction(int /*nlhs*/, mxArray* /*plhs*/[], int /*nrhs*/, const mxArray* /*prhs*/[]) {
  mexErrMsgIdAndTxt(PLUGIN_NAME ":notBuilt", "%s is not built yet", PLUGIN_NAME);
}

/*
 * The simulated MATLAB build's MEX interface: the gateway and the libmex
 * calls the plug-ins may use, declared from their documented prototypes.
 */
#ifndef MEX_SIM_MEX_H
#define MEX_SIM_MEX_H

#include "matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

void mexErrMsgIdAndTxt(const char* errorid, const char* errormsg, ...);
void mexWarnMsgIdAndTxt(const char* warningid, const char* warningmsg, ...);

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#ifdef __cplusplus
}
#endif

#endif /* MEX_SIM_MEX_H */

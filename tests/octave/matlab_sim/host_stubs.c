/*
 * Stub host libraries for the simulated MATLAB build: compiled with
 * -DSTUB_MX into libmx.so, with -DSTUB_MEX into libmex.so, and with neither
 * into an empty libmat.so. A plug-in links against them with
 * --no-undefined, so it may call nothing the simulated headers do not
 * declare. Nothing here is ever run.
 */
#include <stdlib.h>

#include "mex.h"

#if defined(STUB_MX)
mxDouble* mxGetPr(const mxArray* pm) { (void)pm; abort(); }
double mxGetScalar(const mxArray* pm) { (void)pm; abort(); }
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
  (void)m, (void)n, (void)flag;
  abort();
}
size_t mxGetM(const mxArray* pm) { (void)pm; abort(); }
size_t mxGetN(const mxArray* pm) { (void)pm; abort(); }
size_t mxGetNumberOfElements(const mxArray* pm) { (void)pm; abort(); }
bool mxIsDouble(const mxArray* pm) { (void)pm; abort(); }
bool mxIsNumeric(const mxArray* pm) { (void)pm; abort(); }
bool mxIsComplex(const mxArray* pm) { (void)pm; abort(); }
bool mxIsSparse(const mxArray* pm) { (void)pm; abort(); }
bool mxIsEmpty(const mxArray* pm) { (void)pm; abort(); }
mxClassID mxGetClassID(const mxArray* pm) { (void)pm; abort(); }
void mxDestroyArray(mxArray* pm) { (void)pm; abort(); }
#elif defined(STUB_MEX)
void mexErrMsgIdAndTxt(const char* id, const char* format, ...) { (void)id, (void)format; abort(); }
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) { (void)id, (void)format; abort(); }
#endif

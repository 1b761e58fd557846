/*
 * Stub host libraries for the simulated MATLAB build: compiled with
 * -DSTUB_MX into libmx.so, with -DSTUB_MEX into libmex.so, with -DSTUB_UT
 * into libut.so, and with none of them into an empty libmat.so. A plug-in
 * links against them with --no-undefined, so it may call nothing the
 * simulated headers do not declare, except libut's utIsInterruptPending,
 * which MATLAB's headers do not declare either: a plug-in declares it and
 * links -lut. Nothing here is ever run.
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
mxArray* mxCreateDoubleScalar(double value) { (void)value; abort(); }
mxArray* mxCreateLogicalScalar(mxLogical value) { (void)value; abort(); }
mxArray* mxCreateString(const char* str) { (void)str; abort(); }
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames) {
  (void)m, (void)n, (void)nfields, (void)fieldnames;
  abort();
}
void mxSetField(mxArray* pm, mwIndex index, const char* fieldname, mxArray* pvalue) {
  (void)pm, (void)index, (void)fieldname, (void)pvalue;
  abort();
}
mxArray* mxGetField(const mxArray* pm, mwIndex index, const char* fieldname) {
  (void)pm, (void)index, (void)fieldname;
  abort();
}
int mxGetNumberOfFields(const mxArray* pm) { (void)pm; abort(); }
const char* mxGetFieldNameByNumber(const mxArray* pm, int fieldnumber) {
  (void)pm, (void)fieldnumber;
  abort();
}
int mxGetString(const mxArray* pm, char* str, mwSize strlen) {
  (void)pm, (void)str, (void)strlen;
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
bool mxIsLogical(const mxArray* pm) { (void)pm; abort(); }
bool mxIsChar(const mxArray* pm) { (void)pm; abort(); }
bool mxIsStruct(const mxArray* pm) { (void)pm; abort(); }
mxClassID mxGetClassID(const mxArray* pm) { (void)pm; abort(); }
void mxDestroyArray(mxArray* pm) { (void)pm; abort(); }
#elif defined(STUB_MEX)
void mexErrMsgIdAndTxt(const char* id, const char* format, ...) { (void)id, (void)format; abort(); }
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) { (void)id, (void)format; abort(); }
#elif defined(STUB_UT)
bool utIsInterruptPending(void) { abort(); }
#endif

/*
 * The simulated MATLAB build's array interface: the C Matrix API calls the
 * plug-ins may use, declared from their documented prototypes. Sizes are
 * size_t (mwSize), as in MATLAB's default 64-bit mode; a build with
 * -compatibleArrayDims defines MEX_SIM_32BIT_DIMS and gets int sizes.
 * Only the declarations matter here: the simulation compiles and links
 * against stub libraries and never runs the result.
 */
#ifndef MEX_SIM_MATRIX_H
#define MEX_SIM_MATRIX_H

#include <stddef.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;

#ifdef MEX_SIM_32BIT_DIMS
typedef int mwSize;
typedef int mwIndex;
#else
typedef size_t mwSize;
typedef size_t mwIndex;
#endif

typedef double mxDouble;
typedef bool mxLogical;

typedef enum {
  mxUNKNOWN_CLASS,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL, mxCOMPLEX } mxComplexity;

mxDouble* mxGetPr(const mxArray* pm);
double mxGetScalar(const mxArray* pm);
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity ComplexFlag);
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateLogicalScalar(mxLogical value);
mxArray* mxCreateString(const char* str);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames);
void mxSetField(mxArray* pm, mwIndex index, const char* fieldname, mxArray* pvalue);
mxArray* mxGetField(const mxArray* pm, mwIndex index, const char* fieldname);
int mxGetNumberOfFields(const mxArray* pm);
const char* mxGetFieldNameByNumber(const mxArray* pm, int fieldnumber);
int mxGetString(const mxArray* pm, char* str, mwSize strlen);
size_t mxGetM(const mxArray* pm);
size_t mxGetN(const mxArray* pm);
size_t mxGetNumberOfElements(const mxArray* pm);
bool mxIsDouble(const mxArray* pm);
bool mxIsNumeric(const mxArray* pm);
bool mxIsComplex(const mxArray* pm);
bool mxIsSparse(const mxArray* pm);
bool mxIsEmpty(const mxArray* pm);
bool mxIsLogical(const mxArray* pm);
bool mxIsChar(const mxArray* pm);
bool mxIsStruct(const mxArray* pm);
mxClassID mxGetClassID(const mxArray* pm);
void mxDestroyArray(mxArray* pm);

#ifdef __cplusplus
}
#endif

#endif /* MEX_SIM_MATRIX_H */

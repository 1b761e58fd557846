/*
 * The stand-in host's MEX interface: the array type, the array functions of
 * libmx, the error function of libmex and the gateway every plug-in defines.
 * Only calls that MATLAB and GNU Octave both provide are declared, so a
 * plug-in built against this header also builds against a real host's.
 *
 * Array dimensions are 32-bit signed, as in a host built with 32-bit array
 * dimensions; mxCreateDoubleMatrix therefore names the 32-bit constructor.
 */
#ifndef MEX_H
#define MEX_H

#include <stddef.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__cplusplus)
#define MEX_NORETURN [[noreturn]]
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MEX_NORETURN _Noreturn
#else
#define MEX_NORETURN __attribute__((noreturn))
#endif

#if defined(__GNUC__)
#define MEX_PRINTF_LIKE(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#else
#define MEX_PRINTF_LIKE(format_index, first_argument)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A host array; its layout belongs to the host. */
typedef struct mxArray mxArray;

typedef int mwSize;
typedef int mwIndex;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX } mxComplexity;

/* The real double data of a double array, column-major. */
double* mxGetPr(const mxArray* array);
/* The first element as a double; 0.0 for an empty array. */
double mxGetScalar(const mxArray* array);

/* A new m-by-n double matrix of zeros; a negative size is a host error. */
mxArray* mxCreateDoubleMatrix_700(mwSize m, mwSize n, mxComplexity flag);
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700

size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);

bool mxIsDouble(const mxArray* array);
bool mxIsNumeric(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsEmpty(const mxArray* array);
mxClassID mxGetClassID(const mxArray* array);

void mxDestroyArray(mxArray* array);

/* Raises a host error: the call leaves the plug-in and does not return. */
MEX_NORETURN void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...)
    MEX_PRINTF_LIKE(2, 3);

/* The gateway: defined by each plug-in, called by the host. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#ifdef __cplusplus
}
#endif

#endif /* MEX_H */

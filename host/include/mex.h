/*
 * The stand-in host's MEX interface: the array type, the array functions of
 * libmx, the error and warning functions of libmex and the gateway every
 * plug-in defines. Only calls that MATLAB and GNU Octave both provide are
 * declared, so a plug-in built against this header also builds against a
 * real host's. Misuse that the real hosts answer differently (a NULL from
 * one, an error from the other) is a host error here.
 *
 * Array dimensions are 32-bit signed, as in a host built with 32-bit array
 * dimensions; mxCreateDoubleMatrix therefore names the 32-bit constructor.
 *
 * MATLAB's pending-interrupt query, utIsInterruptPending, is not declared
 * here, as it is not in MATLAB's mex.h: the stand-in's libut defines it, and
 * a plug-in that polls declares it itself and links libut.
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

/* A new 1-by-1 double array holding the value. */
mxArray* mxCreateDoubleScalar(double value);
/* A new 1-by-1 logical array holding the value. */
mxArray* mxCreateLogicalScalar(bool value);
/* A new char row holding the text, one element per byte; the empty text
 * makes a 0-by-0 char array. A null text is a host error. */
mxArray* mxCreateString(const char* text);

/* A new m-by-n struct array with the nfields names given, in that order; no
 * field of any element holds a value yet. A name that is not a valid
 * identifier of at most 63 characters, a name given twice, a negative size
 * or field count is a host error. */
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames);
/* Stores value in the field of element index (0-based); the struct owns it
 * from then on. A value the field already held is destroyed, unless it is
 * the same array. A null value leaves the field without one. A host error
 * when the array is not a struct, the index or name does not exist, the
 * value is already held by a struct's field or would hold the struct itself;
 * the value then stays with the caller. */
void mxSetField(mxArray* array, mwIndex index, const char* fieldname, mxArray* value);
/* The value of the field of element index, owned by the struct; null when
 * there is no such field or it holds no value. A host error when the array
 * is not a struct or the index does not exist. Destroying the value returned
 * leaves the field without one. */
mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldname);
/* A host error when the array is not a struct. */
int mxGetNumberOfFields(const mxArray* array);
/* The name of field number (0-based), owned by the struct; a host error when
 * the array is not a struct or has no such field. */
const char* mxGetFieldNameByNumber(const mxArray* array, int number);

/* Copies a char array's characters, one byte each in column order, into
 * buffer as a C string of at most length - 1 characters. Returns 0 when all
 * of them fit, 1 when they did not (the buffer then holds those that fit) or
 * the array is not a char array (nothing is written). A null buffer with a
 * positive length is a host error. */
int mxGetString(const mxArray* array, char* buffer, mwSize length);

size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);

bool mxIsDouble(const mxArray* array);
bool mxIsNumeric(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsEmpty(const mxArray* array);
bool mxIsLogical(const mxArray* array);
bool mxIsChar(const mxArray* array);
bool mxIsStruct(const mxArray* array);
mxClassID mxGetClassID(const mxArray* array);

/* Destroys the array and, for a struct, every value its fields hold. An
 * array held by a struct's field leaves that field without a value. */
void mxDestroyArray(mxArray* array);

/* Raises a host error: the call leaves the plug-in and does not return. */
MEX_NORETURN void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...)
    MEX_PRINTF_LIKE(2, 3);
/* Issues a warning with the formatted message, and returns. */
void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...) MEX_PRINTF_LIKE(2, 3);

/* The gateway: defined by each plug-in, called by the host. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#ifdef __cplusplus
}
#endif

#endif /* MEX_H */

// libmx: the stand-in host's arrays.
#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "mex.h"
#include "mex_host_array.h"
#include "mex_host_error.h"

struct mxArray {
  mexhost::ArrayContents contents;
};

namespace mexhost {
namespace {

bool holds_values(mxClassID id) {
  return id != mxCELL_CLASS && id != mxSTRUCT_CLASS && id != mxUNKNOWN_CLASS;
}

bool is_numeric_class(mxClassID id) { return id >= mxDOUBLE_CLASS && id <= mxUINT64_CLASS; }

std::size_t element_count(const ArrayContents& contents) {
  return static_cast<std::size_t>(contents.rows) * static_cast<std::size_t>(contents.cols);
}

void check_shape(const ArrayContents& contents) {
  if (contents.rows < 0 || contents.cols < 0) {
    raise_host_error("MATLAB:standin:negativeDimension",
                     "array size " + std::to_string(contents.rows) + "-by-" +
                         std::to_string(contents.cols) + " has a negative dimension");
  }
}

void check_values(const ArrayContents& contents) {
  const std::size_t count = holds_values(contents.class_id) ? element_count(contents) : 0;
  if (contents.real.size() != count) {
    throw std::invalid_argument("array of " + std::to_string(element_count(contents)) +
                                " elements given " + std::to_string(contents.real.size()) +
                                " values");
  }
  if (contents.imag.size() != (contents.complex ? count : 0)) {
    throw std::invalid_argument("imaginary part does not match the array's size");
  }
  if (contents.complex && !is_numeric_class(contents.class_id)) {
    throw std::invalid_argument("only numeric arrays can be complex");
  }
  if (contents.sparse && contents.class_id != mxDOUBLE_CLASS &&
      contents.class_id != mxLOGICAL_CLASS) {
    throw std::invalid_argument("only double and logical arrays can be sparse");
  }
}

}  // namespace

mxArray* create_array(ArrayContents contents) {
  check_shape(contents);
  check_values(contents);
  // Ownership passes to the caller through the C interface; mxDestroyArray
  // takes it back.
  return std::make_unique<mxArray>(mxArray{std::move(contents)}).release();
}

const ArrayContents& contents_of(const mxArray* array) {
  if (array == nullptr) raise_host_error("MATLAB:standin:nullArray", "null array pointer");
  return array->contents;
}

}  // namespace mexhost

using mexhost::contents_of;

double* mxGetPr(const mxArray* array) {
  const mexhost::ArrayContents& contents = contents_of(array);
  if (contents.class_id != mxDOUBLE_CLASS) {
    mexhost::raise_host_error("MATLAB:standin:notDouble",
                              "mxGetPr needs a double array; this one holds another class");
  }
  // The interface hands out writable data of a const array, as every host does.
  return const_cast<double*>(contents.real.data());
}

double mxGetScalar(const mxArray* array) {
  const mexhost::ArrayContents& contents = contents_of(array);
  return contents.real.empty() ? 0.0 : contents.real.front();
}

mxArray* mxCreateDoubleMatrix_700(mwSize m, mwSize n, mxComplexity flag) {
  mexhost::ArrayContents contents;
  contents.rows = m;
  contents.cols = n;
  mexhost::check_shape(contents);
  try {
    const std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    contents.real.assign(count, 0.0);
    if (flag == mxCOMPLEX) {
      contents.imag.assign(count, 0.0);
      contents.complex = true;
    }
    return mexhost::create_array(std::move(contents));
  } catch (const std::bad_alloc&) {
    mexhost::raise_host_error("MATLAB:standin:outOfMemory",
                              "out of memory for a " + std::to_string(m) + "-by-" +
                                  std::to_string(n) + " double matrix");
  }
}

size_t mxGetM(const mxArray* array) {
  return static_cast<size_t>(contents_of(array).rows);
}

size_t mxGetN(const mxArray* array) {
  return static_cast<size_t>(contents_of(array).cols);
}

size_t mxGetNumberOfElements(const mxArray* array) {
  return mexhost::element_count(contents_of(array));
}

bool mxIsDouble(const mxArray* array) { return contents_of(array).class_id == mxDOUBLE_CLASS; }

bool mxIsNumeric(const mxArray* array) {
  return mexhost::is_numeric_class(contents_of(array).class_id);
}

bool mxIsComplex(const mxArray* array) { return contents_of(array).complex; }

bool mxIsSparse(const mxArray* array) { return contents_of(array).sparse; }

bool mxIsEmpty(const mxArray* array) { return mxGetNumberOfElements(array) == 0; }

mxClassID mxGetClassID(const mxArray* array) { return contents_of(array).class_id; }

void mxDestroyArray(mxArray* array) {
  // Takes back what create_array handed out.
  std::unique_ptr<mxArray> owned(array);
}

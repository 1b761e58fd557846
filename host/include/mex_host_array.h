#pragma once

// The contents of a stand-in host array, and the host-side way to make one of
// any class. Every class keeps its values as doubles, column-major.

#include <vector>

#include "mex.h"

namespace mexhost {

struct ArrayContents {
  mxClassID class_id = mxDOUBLE_CLASS;
  mwSize rows = 0;
  mwSize cols = 0;
  std::vector<double> real;  // rows * cols values; none for cells and structs
  std::vector<double> imag;  // rows * cols values when complex, else none
  bool complex = false;
  bool sparse = false;       // stored dense all the same
};

// A new array owning the contents. A negative size raises a host error; a
// value count that does not match the size, or a class that cannot hold the
// flags, throws std::invalid_argument.
mxArray* create_array(ArrayContents contents);

// Raises a host error for a null array.
const ArrayContents& contents_of(const mxArray* array);

}  // namespace mexhost

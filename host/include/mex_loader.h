#pragma once

// The stand-in host's front: builds host arrays, loads a plug-in (.mexa64)
// and calls its gateway the way a host does, turning a host error into a
// result instead of an exception.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mex.h"

namespace mexhost {

struct ArrayDeleter {
  void operator()(mxArray* array) const noexcept { mxDestroyArray(array); }
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// Values are column-major and must number rows * cols. A negative size raises
// HostError, a wrong value count throws std::invalid_argument.
ArrayPtr double_matrix(mwSize rows, mwSize cols, std::vector<double> values);
ArrayPtr scalar(double value);
ArrayPtr empty_double();  // 0-by-0
// Any class that holds values: integers, single, logical, char, double.
ArrayPtr numeric_matrix(mxClassID class_id, mwSize rows, mwSize cols, std::vector<double> values);
ArrayPtr complex_matrix(mwSize rows, mwSize cols, std::vector<double> real,
                        std::vector<double> imag);
// A double array flagged sparse; its values are kept dense.
ArrayPtr sparse_matrix(mwSize rows, mwSize cols, std::vector<double> values);
// Arrays that hold no numbers: empty cells, a field-less struct.
ArrayPtr cell_array(mwSize rows = 1, mwSize cols = 1);
ArrayPtr struct_array();

std::vector<double> values(const mxArray& array);  // the real part, any class
std::size_t rows(const mxArray& array);
std::size_t cols(const mxArray& array);

struct CallResult {
  bool ok = false;
  std::string identifier;  // of the error, when !ok
  std::string message;
  std::vector<ArrayPtr> outputs;  // max(nlhs, 1) slots when ok, none on error
};

class Plugin {
 public:
  // Loads the plug-in now; throws std::runtime_error with the loader's text
  // when the file cannot be loaded or has no mexFunction.
  explicit Plugin(const std::string& path);

  // Calls mexFunction with max(nlhs, 1) empty result slots. A host error
  // comes back as !ok with its identifier and message; any other exception
  // that escapes the plug-in as !ok with identifier "standin:uncaughtException";
  // a requested result left unassigned as "standin:unassignedOutput".
  CallResult call(int nlhs, const std::vector<const mxArray*>& args) const;

  const std::string& path() const noexcept { return path_; }

 private:
  using Gateway = void (*)(int, mxArray*[], int, const mxArray*[]);
  struct Unloader {
    void operator()(void* handle) const noexcept;
  };

  std::string path_;
  std::unique_ptr<void, Unloader> handle_;
  Gateway gateway_ = nullptr;
};

}  // namespace mexhost

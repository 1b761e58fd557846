#pragma once

// The stand-in host's front: builds host arrays, loads a plug-in (.mexa64)
// and calls its gateway the way a host does, turning a host error into a
// result instead of an exception; records the warnings of a call and
// simulates a pending interrupt (Ctrl-C).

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
// A 1-by-m char array of the text, one element per byte (0-by-0 for no
// text), as MATLAB's 'text' is.
ArrayPtr char_row(const std::string& text);
// A double array flagged sparse; its values are kept dense.
ArrayPtr sparse_matrix(mwSize rows, mwSize cols, std::vector<double> values);
// Arrays that hold no numbers: empty cells, a field-less struct.
ArrayPtr cell_array(mwSize rows = 1, mwSize cols = 1);
ArrayPtr struct_array();

std::vector<double> values(const mxArray& array);  // the real part, any class
std::size_t rows(const mxArray& array);
std::size_t cols(const mxArray& array);

bool is_logical(const mxArray& array);
bool is_char(const mxArray& array);
bool is_struct(const mxArray& array);
// A char array's text, one byte per element; throws std::invalid_argument
// for another class or more than one row.
std::string text(const mxArray& array);
// A struct's field names in order; throws std::invalid_argument for another
// class.
std::vector<std::string> field_names(const mxArray& array);
// The value of a 1-by-1 struct's field, null when there is no such field or
// it holds no value; throws std::invalid_argument for any other array.
const mxArray* field(const mxArray& array, const std::string& name);

// How many arrays libmx holds now: made by any means and not yet destroyed,
// field values included. A plug-in call that leaked none leaves this count
// as it found it once its results are destroyed.
std::size_t live_arrays();

struct Warning {
  std::string identifier;
  std::string message;
  bool operator==(const Warning&) const = default;
};

// The warnings issued since the last take, in order, and forgets them
// (libmex). Plugin::call takes those of its own call.
std::vector<Warning> take_warnings();

// A simulated Ctrl-C, answered by libut's utIsInterruptPending. After
// interrupt_after_polls(n), the polls numbered 0 .. n-1 (counted from this
// call, across plug-in calls) answer false, poll n and every later one true,
// until clear_interrupt. A negative n throws std::invalid_argument.
void interrupt_after_polls(long polls);
// No interrupt is pending (as at the start), and the count of polls is 0.
void clear_interrupt();
// The polls since the last interrupt_after_polls or clear_interrupt.
long interrupt_polls();

struct CallResult {
  bool ok = false;
  std::string identifier;  // of the error, when !ok
  std::string message;
  std::vector<ArrayPtr> outputs;  // max(nlhs, 1) slots when ok, none on error
  std::vector<Warning> warnings;  // issued during the call, in order; kept on error too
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
  // Warnings issued before the call and not taken are dropped.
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

/*
 * Wraps libmx arrays in owning pointers and runs a plug-in's mexFunction so that what it throws
 * comes back as a CallResult. The builders fill an ArrayContents and hand it to create_array,
 * which checks size against values; the readers go back through contents_of and the mx functions.
 * A Plugin opens the shared object and finds the gateway once, in its constructor, and call reuses
 * that pointer. Each call drops older warnings, runs the gateway, takes over the result slots and
 * then collects the warnings issued meanwhile.
 */
#include "mex_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "mex_host_array.h"
#include "mex_host_error.h"

namespace mexhost {
namespace {

ArrayContents shaped(mxClassID class_id, mwSize rows, mwSize cols) {
  ArrayContents contents;
  contents.class_id = class_id;
  contents.rows = rows;
  contents.cols = cols;
  return contents;
}

ArrayPtr make(ArrayContents contents) { return ArrayPtr(create_array(std::move(contents))); }

std::string loader_error(const std::string& what, const std::string& path) {
  // dlerror returns the latest error and clears it, so it is read once, and it may be null.
  const char* text = dlerror();
  return what + " " + path + ": " + (text != nullptr ? text : "unknown loader error");
}

// Leaves ok false and outputs empty, so assigning this over a result also discards its success
// flag.
CallResult failure(std::string identifier, std::string message) {
  CallResult result;
  result.identifier = std::move(identifier);
  result.message = std::move(message);
  return result;
}

// A requested result that the plug-in left empty, as a host reports it.
bool missing_output(const std::vector<ArrayPtr>& outputs, int nlhs) {
  // With nlhs 0 there is one slot but none is requested, so an empty slot is no error; with nlhs 2
  // both must be filled.
  const auto requested = static_cast<std::size_t>(std::max(nlhs, 0));
  return std::any_of(outputs.begin(), outputs.begin() + std::min(requested, outputs.size()),
                     [](const ArrayPtr& output) { return output == nullptr; });
}

}  // namespace

ArrayPtr double_matrix(mwSize rows, mwSize cols, std::vector<double> values) {
  return numeric_matrix(mxDOUBLE_CLASS, rows, cols, std::move(values));
}

ArrayPtr scalar(double value) { return double_matrix(1, 1, {value}); }

ArrayPtr empty_double() { return double_matrix(0, 0, {}); }

ArrayPtr numeric_matrix(mxClassID class_id, mwSize rows, mwSize cols, std::vector<double> values) {
  // create_array would accept a cell or struct with no values, so these classes have to be refused
  // here.
  if (class_id == mxCELL_CLASS || class_id == mxSTRUCT_CLASS || class_id == mxUNKNOWN_CLASS) {
    throw std::invalid_argument("numeric_matrix needs a class that holds values");
  }
  ArrayContents contents = shaped(class_id, rows, cols);
  contents.real = std::move(values);
  return make(std::move(contents));
}

ArrayPtr complex_matrix(mwSize rows, mwSize cols, std::vector<double> real,
                        std::vector<double> imag) {
  ArrayContents contents = shaped(mxDOUBLE_CLASS, rows, cols);
  contents.real = std::move(real);
  contents.imag = std::move(imag);
  contents.complex = true;
  return make(std::move(contents));
}

ArrayPtr char_row(const std::string& text) { return ArrayPtr(mxCreateString(text.c_str())); }

ArrayPtr sparse_matrix(mwSize rows, mwSize cols, std::vector<double> values) {
  ArrayContents contents = shaped(mxDOUBLE_CLASS, rows, cols);
  contents.real = std::move(values);
  contents.sparse = true;
  return make(std::move(contents));
}

ArrayPtr cell_array(mwSize rows, mwSize cols) {
  return make(shaped(mxCELL_CLASS, rows, cols));
}

// One element and no field names, because create_array fills in the contents only.
ArrayPtr struct_array() { return make(shaped(mxSTRUCT_CLASS, 1, 1)); }

std::vector<double> values(const mxArray& array) { return contents_of(&array).real; }

std::size_t rows(const mxArray& array) { return mxGetM(&array); }

std::size_t cols(const mxArray& array) { return mxGetN(&array); }

bool is_logical(const mxArray& array) { return mxIsLogical(&array); }

bool is_char(const mxArray& array) { return mxIsChar(&array); }

bool is_struct(const mxArray& array) { return mxIsStruct(&array); }

std::string text(const mxArray& array) {
  if (!mxIsChar(&array)) throw std::invalid_argument("text needs a char array");
  // Values are column-major, so two rows "ab" and "cd" would read as "acbd". Zero rows pass and
  // give an empty string.
  if (mxGetM(&array) > 1) throw std::invalid_argument("text needs a char array of one row");
  std::string characters;
  for (const double code : values(array)) {
    // Goes through unsigned char because codes run to 255: 233 becomes byte 0xE9 even where char
    // is signed.
    characters.push_back(static_cast<char>(static_cast<unsigned char>(code)));
  }
  return characters;
}

std::vector<std::string> field_names(const mxArray& array) {
  if (!mxIsStruct(&array)) throw std::invalid_argument("field_names needs a struct array");
  std::vector<std::string> names;
  for (int k = 0; k < mxGetNumberOfFields(&array); ++k) {
    names.emplace_back(mxGetFieldNameByNumber(&array, k));
  }
  return names;
}

const mxArray* field(const mxArray& array, const std::string& name) {
  if (!mxIsStruct(&array) || mxGetNumberOfElements(&array) != 1) {
    throw std::invalid_argument("field needs a 1-by-1 struct array");
  }
  return mxGetField(&array, 0, name.c_str());
}

void Plugin::Unloader::operator()(void* handle) const noexcept { dlclose(handle); }

// RTLD_NOW resolves the plug-in's functions here, so a missing one fails the load and not a later
// call. If the constructor throws further down, handle_ is already built and closes the library.
Plugin::Plugin(const std::string& path)
    : path_(path), handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw std::runtime_error(loader_error("cannot load", path));
  // Clears any earlier error, so that the text reported below belongs to this dlsym.
  dlerror();
  void* symbol = dlsym(handle_.get(), "mexFunction");
  if (symbol == nullptr) throw std::runtime_error(loader_error("no mexFunction in", path));
  gateway_ = reinterpret_cast<Gateway>(symbol);
}

CallResult Plugin::call(int nlhs, const std::vector<const mxArray*>& args) const {
  // At least one slot even for nlhs 0, since a gateway may assign its first result when none was
  // asked for.
  std::vector<mxArray*> slots(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
  std::vector<const mxArray*> arguments = args;
  take_warnings();  // issued outside any call: not this call's
  CallResult result;
  result.ok = true;
  try {
    gateway_(nlhs, slots.data(), static_cast<int>(arguments.size()), arguments.data());
  } catch (const HostError& error) {
    // HostError derives from std::runtime_error, so its handler must stand before the one for
    // std::exception or the identifier would be lost.
    result = failure(error.identifier(), error.message());
  } catch (const std::exception& error) {
    result = failure("standin:uncaughtException", error.what());
  } catch (...) {
    result = failure("standin:uncaughtException", "an exception of unknown type");
  }
  // Whatever the slots hold now belongs to the host; on failure it is dropped.
  std::vector<ArrayPtr> outputs;
  for (mxArray* slot : slots) outputs.emplace_back(slot);
  // Checked only after a normal return, so that an error raised by the plug-in keeps its own
  // identifier. The results that were assigned are destroyed with outputs.
  if (result.ok && missing_output(outputs, nlhs)) {
    result = failure("standin:unassignedOutput", "a requested result was not assigned");
  }
  if (result.ok) result.outputs = std::move(outputs);
  // Comes after every assignment of failure to result, which would otherwise wipe the warnings of
  // a failed call.
  result.warnings = take_warnings();
  return result;
}

}  // namespace mexhost

// libmx: the stand-in host's arrays.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mex.h"
#include "mex_host_array.h"
#include "mex_host_error.h"
#include "mex_loader.h"

// Keeps each host array as one heap object and implements the C functions that make, read, link
// and destroy it. The creating functions all end in create_array, which checks size and values,
// counts the array as alive and hands out a raw pointer; mxDestroyArray takes that pointer back. A
// struct owns its field values, and each value points back to its struct through holder, so both
// ends of that link must change together. Readers go through contents_of, which turns a null
// pointer into a host error.
struct mxArray {
  mexhost::ArrayContents contents;
  // Structs only: the field names in order, and for each element the value of
  // each field (element * field_names.size() + field), null where none was
  // set. The struct owns the values.
  std::vector<std::string> field_names;
  std::vector<mxArray*> field_values;
  // The struct one of whose fields holds this array, if any.
  mxArray* holder = nullptr;
};

namespace mexhost {
namespace {

// Relaxed ordering is enough for this counter, since no other data is published through it.
std::atomic<std::size_t> arrays_alive{0};

bool holds_values(mxClassID id) {
  return id != mxCELL_CLASS && id != mxSTRUCT_CLASS && id != mxUNKNOWN_CLASS;
}

// Relies on the class ids running without a gap from double to uint64, with logical, char, cell
// and struct outside that range.
bool is_numeric_class(mxClassID id) { return id >= mxDOUBLE_CLASS && id <= mxUINT64_CLASS; }

// Each factor is widened before the product, so the count is not bound by the range of mwSize. The
// sizes must have passed check_shape: a negative one would turn into a huge unsigned count.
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
  // A class without values expects none whatever its size, so a 1-by-1 cell must come with an
  // empty real vector, while a 2-by-3 double needs exactly 6 values.
  const std::size_t count = holds_values(contents.class_id) ? element_count(contents) : 0;
  if (contents.real.size() != count) {
    throw std::invalid_argument("array of " + std::to_string(element_count(contents)) +
                                " elements given " + std::to_string(contents.real.size()) +
                                " values");
  }
  // Flag and data must agree both ways: imaginary values without the complex flag are refused just
  // like the flag without the values.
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

// Runs make, turning a failed allocation into the host's out-of-memory error.
template <class Make>
mxArray* allocating(const std::string& what, Make make) {
  // Only std::bad_alloc is translated; a HostError raised inside make passes through with its own
  // identifier.
  try {
    return make();
  } catch (const std::bad_alloc&) {
    raise_host_error("MATLAB:standin:outOfMemory", "out of memory for " + what);
  }
}

std::string size_text(mwSize m, mwSize n) {
  return std::to_string(m) + "-by-" + std::to_string(n);
}

// Takes back what create_array handed out, with every value its fields hold.
void destroy(mxArray* array) noexcept {
  // Owning the array here frees it at the end of the scope, after the loop has read its field
  // values. The array must not be null and must already be detached from its holder, because this
  // function does not clear the slot that points to it.
  std::unique_ptr<mxArray> owned(array);
  for (mxArray* value : owned->field_values) {
    // Recurses once per nesting level. The values' holder pointers need no reset, as the values
    // die together with the struct.
    if (value != nullptr) destroy(value);
  }
  arrays_alive.fetch_sub(1, std::memory_order_relaxed);
}

// The field that holds the array no longer does.
void release_from_holder(mxArray* array) noexcept {
  if (array->holder == nullptr) return;
  std::vector<mxArray*>& values = array->holder->field_values;
  // At most one slot can match, since mxSetField refuses a value that already has a holder. The
  // slot becomes null, which reads as a field never set.
  std::replace(values.begin(), values.end(), array, static_cast<mxArray*>(nullptr));
  array->holder = nullptr;
}

const mxArray& struct_array_of(const mxArray* array, const char* call) {
  // contents_of comes first, so a null pointer is reported as a null array and not as a wrong
  // class.
  if (contents_of(array).class_id != mxSTRUCT_CLASS) {
    raise_host_error("MATLAB:standin:notStruct", std::string(call) + " needs a struct array");
  }
  return *array;
}

std::size_t element_of(const mxArray& array, mwIndex index, const char* call) {
  // The index is zero-based: a 1-by-3 struct array accepts 0 to 2, and an empty one accepts none.
  // The negative test must come before the cast, which would hide the sign.
  if (index < 0 || static_cast<std::size_t>(index) >= element_count(array.contents)) {
    raise_host_error("MATLAB:standin:indexOutOfRange",
                     std::string(call) + ": element " + std::to_string(index) +
                         " of a struct array of " +
                         std::to_string(element_count(array.contents)) + " elements");
  }
  return static_cast<std::size_t>(index);
}

// The field's number, or the count of fields when the struct has none so named.
std::size_t field_number(const mxArray& array, const char* name) {
  const auto& names = array.field_names;
  // Null is answered before the search, because comparing a std::string with a null pointer is
  // undefined.
  if (name == nullptr) return names.size();
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// MATLAB's rule for a field name: a letter, then letters, digits and
// underscores, at most 63 characters in all.
bool valid_field_name(const char* name) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // An empty name fails here too, as its first character is the terminator and not a letter.
  if (name == nullptr || !letter(name[0])) return false;
  const std::size_t length = std::strlen(name);
  return length <= 63 && std::all_of(name, name + length, [&](char c) {
           return letter(c) || digit(c) || c == '_';
         });
}

std::vector<std::string> checked_field_names(int nfields, const char** fieldnames) {
  if (nfields < 0) {
    raise_host_error("MATLAB:standin:negativeFieldCount",
                     "a struct cannot have " + std::to_string(nfields) + " fields");
  }
  // A null list is accepted when nfields is 0, which gives a struct without fields.
  if (nfields > 0 && fieldnames == nullptr) {
    raise_host_error("MATLAB:standin:invalidFieldName", "no field names given");
  }
  std::vector<std::string> names;
  for (int k = 0; k < nfields; ++k) {
    const char* name = fieldnames[k];
    // Also rejects null entries, so the comparisons and copies below can rely on a real string.
    if (!valid_field_name(name)) {
      std::string message = "field name " + std::to_string(k + 1);
      message += name != nullptr ? " \"" + std::string(name) + "\"" : std::string(" (null)");
      message += " is not a letter followed by at most 62 letters, digits and underscores";
      raise_host_error("MATLAB:standin:invalidFieldName", message);
    }
    // Names must be unique because field_number finds only the first match; a second field of the
    // same name could never be reached.
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      raise_host_error("MATLAB:standin:duplicateFieldName",
                       "field name \"" + std::string(name) + "\" is given twice");
    }
    names.emplace_back(name);
  }
  return names;
}

mxArray* value_array(mxClassID class_id, mwSize rows, mwSize cols, std::vector<double> values) {
  ArrayContents contents;
  contents.class_id = class_id;
  contents.rows = rows;
  contents.cols = cols;
  contents.real = std::move(values);
  return create_array(std::move(contents));
}

}  // namespace

mxArray* create_array(ArrayContents contents) {
  // The shape check has to precede check_values, whose element count is meaningless for negative
  // sizes.
  check_shape(contents);
  check_values(contents);
  auto array = std::make_unique<mxArray>();
  array->contents = std::move(contents);
  // Counted only once the allocation has succeeded, so a throw above leaves the live count
  // unchanged.
  arrays_alive.fetch_add(1, std::memory_order_relaxed);
  // Ownership passes to the caller through the C interface; mxDestroyArray
  // takes it back.
  return array.release();
}

std::size_t live_arrays() { return arrays_alive.load(std::memory_order_relaxed); }

const ArrayContents& contents_of(const mxArray* array) {
  // raise_host_error does not return, so the dereference below is reached only with a real array.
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
  // An empty array, cell or struct gives 0.0, and a complex array gives just its real part.
  return contents.real.empty() ? 0.0 : contents.real.front();
}

mxArray* mxCreateDoubleMatrix_700(mwSize m, mwSize n, mxComplexity flag) {
  mexhost::ArrayContents contents;
  contents.rows = m;
  contents.cols = n;
  // create_array checks the shape again, but that would be too late: the count below is computed
  // and allocated first.
  mexhost::check_shape(contents);
  return mexhost::allocating("a " + mexhost::size_text(m, n) + " double matrix", [&] {
    const std::size_t count = mexhost::element_count(contents);
    contents.real.assign(count, 0.0);
    if (flag == mxCOMPLEX) {
      contents.imag.assign(count, 0.0);
      contents.complex = true;
    }
    return mexhost::create_array(std::move(contents));
  });
}

mxArray* mxCreateDoubleScalar(double value) {
  return mexhost::allocating("a double scalar", [&] {
    return mexhost::value_array(mxDOUBLE_CLASS, 1, 1, {value});
  });
}

mxArray* mxCreateLogicalScalar(bool value) {
  return mexhost::allocating("a logical scalar", [&] {
    return mexhost::value_array(mxLOGICAL_CLASS, 1, 1, {value ? 1.0 : 0.0});
  });
}

mxArray* mxCreateString(const char* text) {
  if (text == nullptr) {
    mexhost::raise_host_error("MATLAB:standin:nullString", "mxCreateString was given no text");
  }
  const std::size_t length = std::strlen(text);
  // Tested before the cast to mwSize, which could otherwise cut the length short.
  if (length > static_cast<std::size_t>(std::numeric_limits<mwSize>::max())) {
    mexhost::raise_host_error("MATLAB:standin:outOfMemory",
                              "text of " + std::to_string(length) +
                                  " characters is longer than an array dimension can be");
  }
  const auto cols = static_cast<mwSize>(length);
  return mexhost::allocating("a string of " + std::to_string(length) + " characters", [&] {
    std::vector<double> codes(length);
    // Going through unsigned char keeps codes in 0 to 255: where char is signed, byte 0xE9 becomes
    // 233 and not -23.
    std::transform(text, text + length, codes.begin(),
                   [](char c) { return static_cast<double>(static_cast<unsigned char>(c)); });
    return mexhost::value_array(mxCHAR_CLASS, length == 0 ? 0 : 1, cols, std::move(codes));
  });
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames) {
  mexhost::ArrayContents contents;
  contents.class_id = mxSTRUCT_CLASS;
  contents.rows = m;
  contents.cols = n;
  mexhost::check_shape(contents);
  const std::string what = "a " + mexhost::size_text(m, n) + " struct array of " +
                           std::to_string(nfields) + " fields";
  return mexhost::allocating(what, [&] {
    std::vector<std::string> names = mexhost::checked_field_names(nfields, fieldnames);
    const std::size_t elements = mexhost::element_count(contents);
    // Dividing the limit avoids overflow in the product elements * names.size(), and the test for
    // no names keeps the divisor from being zero. The bad_alloc thrown here leaves as the host's
    // out-of-memory error.
    if (!names.empty() && elements > std::vector<mxArray*>().max_size() / names.size()) {
      throw std::bad_alloc();
    }
    // Allocated before the array exists, so a failure here leaks nothing; after create_array only
    // moves remain.
    std::vector<mxArray*> values(elements * names.size(), nullptr);
    mxArray* array = mexhost::create_array(std::move(contents));
    array->field_names = std::move(names);
    array->field_values = std::move(values);
    return array;
  });
}

void mxSetField(mxArray* array, mwIndex index, const char* fieldname, mxArray* value) {
  const mxArray& checked = mexhost::struct_array_of(array, "mxSetField");
  const std::size_t element = mexhost::element_of(checked, index, "mxSetField");
  const std::size_t number = mexhost::field_number(checked, fieldname);
  if (number == array->field_names.size()) {
    mexhost::raise_host_error("MATLAB:standin:unknownField",
                              "mxSetField: the struct has no field named \"" +
                                  std::string(fieldname != nullptr ? fieldname : "") + "\"");
  }
  // With 2 fields, field 1 of element 2 lies in slot 2 * 2 + 1 = 5.
  mxArray*& slot = array->field_values[element * array->field_names.size() + number];
  // Setting the value already in place must stop here: going on would report it as already held.
  if (value == slot) return;
  if (value != nullptr) {
    // One holder per value keeps ownership single; a value in two slots would be destroyed twice.
    if (value->holder != nullptr) {
      mexhost::raise_host_error("MATLAB:standin:fieldValueHeld",
                                "mxSetField: the value is already held by a struct's field");
    }
    // Walks from the target struct outwards through its holders. If B sits in a field of A,
    // putting A into B meets A on the second step and is refused; such a loop would make destroy
    // recurse without end.
    for (const mxArray* outer = array; outer != nullptr; outer = outer->holder) {
      if (outer == value) {
        mexhost::raise_host_error("MATLAB:standin:fieldValueCycle",
                                  "mxSetField: a struct cannot hold itself");
      }
    }
    // Linked only after the checks that can raise an error, so a refused call changes neither the
    // struct nor the value.
    value->holder = array;
  }
  mxArray* const old = slot;
  slot = value;
  if (old != nullptr) {
    // The old value belonged to the struct, so replacing it, even with null, destroys it and makes
    // earlier pointers to it invalid.
    old->holder = nullptr;
    mexhost::destroy(old);
  }
}

mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldname) {
  const mxArray& checked = mexhost::struct_array_of(array, "mxGetField");
  const std::size_t element = mexhost::element_of(checked, index, "mxGetField");
  if (fieldname == nullptr) {
    mexhost::raise_host_error("MATLAB:standin:unknownField", "mxGetField was given no name");
  }
  const std::size_t number = mexhost::field_number(checked, fieldname);
  const std::size_t fields = checked.field_names.size();
  // Null means either an unknown name or a field never set. A returned value still belongs to the
  // struct.
  return number == fields ? nullptr : checked.field_values[element * fields + number];
}

int mxGetNumberOfFields(const mxArray* array) {
  return static_cast<int>(
      mexhost::struct_array_of(array, "mxGetNumberOfFields").field_names.size());
}

const char* mxGetFieldNameByNumber(const mxArray* array, int number) {
  const mxArray& checked = mexhost::struct_array_of(array, "mxGetFieldNameByNumber");
  if (number < 0 || static_cast<std::size_t>(number) >= checked.field_names.size()) {
    mexhost::raise_host_error("MATLAB:standin:indexOutOfRange",
                              "mxGetFieldNameByNumber: field " + std::to_string(number) +
                                  " of a struct of " +
                                  std::to_string(checked.field_names.size()) + " fields");
  }
  // The text belongs to the struct and is valid only while the struct lives.
  return checked.field_names[static_cast<std::size_t>(number)].c_str();
}

int mxGetString(const mxArray* array, char* buffer, mwSize length) {
  const mexhost::ArrayContents& contents = contents_of(array);
  // Returns before writing anything, so the buffer keeps its old content, without a new
  // terminator.
  if (contents.class_id != mxCHAR_CLASS || length <= 0) return 1;
  if (buffer == nullptr) {
    mexhost::raise_host_error("MATLAB:standin:nullBuffer", "mxGetString was given no buffer");
  }
  // One place is kept for the terminator; length is at least 1 here, so the subtraction cannot
  // wrap. For 5 codes and length 4, 3 characters and the terminator are written and the result is
  // 1, meaning cut short.
  const std::size_t fits = std::min(contents.real.size(), static_cast<std::size_t>(length) - 1);
  // A char array's codes are the host's 16-bit characters; one that no
  // byte holds (or that a test made other than whole) reads as '?', as a
  // character outside the local charset does.
  std::transform(contents.real.begin(), contents.real.begin() + static_cast<std::ptrdiff_t>(fits),
                 buffer, [](double code) {
                   // NaN fails the range comparisons and so also reads as '?'.
                   const bool byte = code >= 0 && code <= 255 && code == std::trunc(code);
                   return byte ? static_cast<char>(static_cast<unsigned char>(code)) : '?';
                 });
  buffer[fits] = '\0';
  return fits == contents.real.size() ? 0 : 1;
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

// Judged by the dimensions and not by stored values, so a 1-by-1 struct or cell is not empty,
// while a 0-by-5 array is.
bool mxIsEmpty(const mxArray* array) { return mxGetNumberOfElements(array) == 0; }

bool mxIsLogical(const mxArray* array) { return contents_of(array).class_id == mxLOGICAL_CLASS; }

bool mxIsChar(const mxArray* array) { return contents_of(array).class_id == mxCHAR_CLASS; }

bool mxIsStruct(const mxArray* array) { return contents_of(array).class_id == mxSTRUCT_CLASS; }

mxClassID mxGetClassID(const mxArray* array) { return contents_of(array).class_id; }

void mxDestroyArray(mxArray* array) {
  if (array == nullptr) return;
  // MATLAB's way to replace a field's value destroys it first, then sets the
  // new one: the field must not keep the destroyed array.
  mexhost::release_from_holder(array);
  // Destroys nested field values too, so pointers obtained from mxGetField on this array end with
  // it.
  mexhost::destroy(array);
}

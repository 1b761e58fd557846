// The stand-in host's arrays as a plug-in sees them through mex.h.
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mex.h"
#include "mex_host_error.h"
#include "mex_loader.h"

namespace {

using mexhost::ArrayPtr;

// One array and the answers expected for it. make is a function, so each test builds its own
// array. scalar is the first value, or 0 where there is none, as for empty arrays, cells and
// structs. values are in column order and hold only the real parts of a complex array, but also
// the zeros of a sparse one.
struct ArrayCase {
  const char* name;
  std::function<ArrayPtr()> make;
  mxClassID class_id;
  std::size_t m, n;
  double scalar;
  bool is_double, is_numeric, is_complex, is_sparse;
  std::vector<double> values;
};

const std::vector<ArrayCase>& array_cases() {
  using namespace mexhost;
  constexpr mxClassID D = mxDOUBLE_CLASS;
  // Built once, on the first call, so the returned reference stays valid for every test. Logical
  // and char arrays hold numbers but are expected not to count as numeric: 'h' reads as the scalar
  // 104, yet is_numeric is false.
  static const std::vector<ArrayCase> cases = {
      {"scalar", [] { return scalar(-2.5); }, D, 1, 1, -2.5, true, true, false, false, {-2.5}},
      {"2-by-3, column-major", [] { return double_matrix(2, 3, {1, 2, 3, 4, 5, 6}); }, D, 2, 3,
       1.0, true, true, false, false, {1, 2, 3, 4, 5, 6}},
      {"0-by-0", [] { return empty_double(); }, D, 0, 0, 0.0, true, true, false, false, {}},
      {"0-by-4", [] { return double_matrix(0, 4, {}); }, D, 0, 4, 0.0, true, true, false, false,
       {}},
      {"int32 row", [] { return numeric_matrix(mxINT32_CLASS, 1, 2, {-7, 3}); }, mxINT32_CLASS,
       1, 2, -7.0, false, true, false, false, {-7, 3}},
      {"uint8 column", [] { return numeric_matrix(mxUINT8_CLASS, 2, 1, {200, 1}); },
       mxUINT8_CLASS, 2, 1, 200.0, false, true, false, false, {200, 1}},
      {"single", [] { return numeric_matrix(mxSINGLE_CLASS, 1, 1, {0.5}); }, mxSINGLE_CLASS, 1,
       1, 0.5, false, true, false, false, {0.5}},
      {"empty int64", [] { return numeric_matrix(mxINT64_CLASS, 1, 0, {}); }, mxINT64_CLASS, 1,
       0, 0.0, false, true, false, false, {}},
      {"logical", [] { return numeric_matrix(mxLOGICAL_CLASS, 1, 3, {1, 0, 1}); },
       mxLOGICAL_CLASS, 1, 3, 1.0, false, false, false, false, {1, 0, 1}},
      {"char", [] { return numeric_matrix(mxCHAR_CLASS, 1, 2, {'h', 'i'}); }, mxCHAR_CLASS, 1, 2,
       104.0, false, false, false, false, {'h', 'i'}},
      {"complex", [] { return complex_matrix(1, 2, {1.5, 2}, {-1, 0}); }, D, 1, 2, 1.5, true,
       true, true, false, {1.5, 2}},
      {"sparse", [] { return sparse_matrix(2, 2, {0, 3, 0, 4}); }, D, 2, 2, 0.0, true, true,
       false, true, {0, 3, 0, 4}},
      {"cell", [] { return cell_array(); }, mxCELL_CLASS, 1, 1, 0.0, false, false, false, false,
       {}},
      {"2-by-3 cell", [] { return cell_array(2, 3); }, mxCELL_CLASS, 2, 3, 0.0, false, false,
       false, false, {}},
      {"struct", [] { return struct_array(); }, mxSTRUCT_CLASS, 1, 1, 0.0, false, false, false,
       false, {}},
  };
  return cases;
}

TEST(HostArrays, ConstructorsAsSeenThroughTheInterface) {
  for (const ArrayCase& c : array_cases()) {
    SCOPED_TRACE(c.name);
    // The owner must outlive the plain pointer taken from it on the next line.
    const ArrayPtr array = c.make();
    const mxArray* a = array.get();
    EXPECT_EQ(mxGetClassID(a), c.class_id);
    EXPECT_EQ(mxGetM(a), c.m);
    EXPECT_EQ(mxGetN(a), c.n);
    EXPECT_EQ(mexhost::rows(*a), c.m);
    EXPECT_EQ(mexhost::cols(*a), c.n);
    EXPECT_EQ(mxGetNumberOfElements(a), c.m * c.n);
    // An array is empty as soon as one dimension is zero: 0-by-4 has four columns but no elements.
    EXPECT_EQ(mxIsEmpty(a), c.m * c.n == 0);
    EXPECT_EQ(mxGetScalar(a), c.scalar);
    EXPECT_EQ(mxIsDouble(a), c.is_double);
    EXPECT_EQ(mxIsNumeric(a), c.is_numeric);
    EXPECT_EQ(mxIsComplex(a), c.is_complex);
    EXPECT_EQ(mxIsSparse(a), c.is_sparse);
    EXPECT_EQ(mexhost::values(*a), c.values);
  }
}

TEST(HostArrays, ClassPredicatesNameTheClassAlone) {
  for (const ArrayCase& c : array_cases()) {
    SCOPED_TRACE(c.name);
    const ArrayPtr array = c.make();
    // Each predicate must hold for its own class and for no other, so a double or a cell answers
    // false to all three. The mexhost versions must agree with the interface.
    EXPECT_EQ(mxIsLogical(array.get()), c.class_id == mxLOGICAL_CLASS);
    EXPECT_EQ(mxIsChar(array.get()), c.class_id == mxCHAR_CLASS);
    EXPECT_EQ(mxIsStruct(array.get()), c.class_id == mxSTRUCT_CLASS);
    EXPECT_EQ(mexhost::is_logical(*array), c.class_id == mxLOGICAL_CLASS);
    EXPECT_EQ(mexhost::is_char(*array), c.class_id == mxCHAR_CLASS);
    EXPECT_EQ(mexhost::is_struct(*array), c.class_id == mxSTRUCT_CLASS);
  }
}

TEST(HostArrays, ScalarConstructorsMakeOneByOneArraysOfTheirClass) {
  // The interface hands out a raw pointer that the caller owns; wrapping it at once gives it an
  // owner even if a later check ends the test.
  const ArrayPtr number(mxCreateDoubleScalar(-0.75));
  EXPECT_TRUE(mxIsDouble(number.get()));
  EXPECT_FALSE(mxIsComplex(number.get()));
  EXPECT_EQ(mxGetM(number.get()), 1u);
  EXPECT_EQ(mxGetN(number.get()), 1u);
  EXPECT_EQ(mxGetPr(number.get())[0], -0.75);

  for (const bool value : {true, false}) {
    const ArrayPtr flag(mxCreateLogicalScalar(value));
    SCOPED_TRACE(value);
    EXPECT_EQ(mxGetClassID(flag.get()), mxLOGICAL_CLASS);
    EXPECT_FALSE(mxIsNumeric(flag.get()));
    EXPECT_EQ(mxGetNumberOfElements(flag.get()), 1u);
    EXPECT_EQ(mxGetScalar(flag.get()), value ? 1.0 : 0.0);
  }
}

TEST(HostArrays, StringIsACharRowOfItsBytes) {
  const ArrayPtr word(mxCreateString("a b;"));
  EXPECT_EQ(mxGetClassID(word.get()), mxCHAR_CLASS);
  EXPECT_EQ(mxGetM(word.get()), 1u);
  EXPECT_EQ(mxGetN(word.get()), 4u);
  EXPECT_EQ(mexhost::values(*word), (std::vector<double>{'a', ' ', 'b', ';'}));
  EXPECT_EQ(mexhost::text(*word), "a b;");

  // Where char is signed, the first byte read directly would be -61; the array must hold 195
  // instead. text must then turn the codes back into the same bytes.
  const std::string high = "\xc3\xa9\x7f";  // bytes above 127 are not negative codes
  const ArrayPtr bytes(mxCreateString(high.c_str()));
  EXPECT_EQ(mexhost::values(*bytes), (std::vector<double>{0xc3, 0xa9, 0x7f}));
  EXPECT_EQ(mexhost::text(*bytes), high);

  const ArrayPtr none(mxCreateString(""));
  EXPECT_TRUE(mxIsChar(none.get()));
  EXPECT_EQ(mxGetM(none.get()), 0u) << "'' is 0-by-0";
  EXPECT_EQ(mxGetN(none.get()), 0u);
  EXPECT_EQ(mexhost::text(*none), "");
}

TEST(HostArrays, NullStringIsAHostError) {
  try {
    // If the call returned an array after all, it would be destroyed here and the next line would
    // report the failure. Without that line, a call that raises nothing would pass unnoticed.
    mxDestroyArray(mxCreateString(nullptr));
    ADD_FAILURE() << "mxCreateString accepted a null text";
  } catch (const mexhost::HostError& error) {
    EXPECT_EQ(error.identifier(), "MATLAB:standin:nullString");
  }
}

TEST(HostArrays, TextOfAnythingButACharRowIsRefused) {
  // 104 is the code of 'h', but the array is a double, so its class rules it out. The second array
  // has the right class and fails for its shape, a column instead of a row.
  EXPECT_THROW(mexhost::text(*mexhost::scalar(104)), std::invalid_argument);
  EXPECT_THROW(mexhost::text(*mexhost::numeric_matrix(mxCHAR_CLASS, 2, 1, {'a', 'b'})),
               std::invalid_argument);
}

TEST(HostArrays, CharRowIsTheStringOfItsText) {
  const ArrayPtr word = mexhost::char_row("Threads");
  EXPECT_TRUE(mxIsChar(word.get()));
  EXPECT_EQ(mxGetM(word.get()), 1u);
  EXPECT_EQ(mexhost::text(*word), "Threads");
  // The empty text has no rows, like the array that mxCreateString makes of "", and not one row of
  // length zero.
  EXPECT_EQ(mxGetM(mexhost::char_row("").get()), 0u);
}

// mxGetString copies what fits, in column order, and says whether all did.
TEST(HostArrays, GetStringCopiesTheCharactersThatFit) {
  // length counts the terminator, so "Seed" needs 5. With 4, the text is cut to "See" and the call
  // returns 1, but the buffer still ends in a terminator.
  struct Case {
    const char* what;
    std::function<ArrayPtr()> make;
    int length;      // of the buffer
    int returned;    // 0: all fit; 1: not all, or not a char array
    const char* text;  // in the buffer afterwards; nullptr: left as it was
  };
  const Case cases[] = {
      {"a word with room to spare", [] { return mexhost::char_row("Seed"); }, 16, 0, "Seed"},
      {"a word and its terminator exactly", [] { return mexhost::char_row("Seed"); }, 5, 0,
       "Seed"},
      {"one byte short", [] { return mexhost::char_row("Seed"); }, 4, 1, "See"},
      {"room for the terminator alone", [] { return mexhost::char_row("Seed"); }, 1, 1, ""},
      {"no room", [] { return mexhost::char_row("Seed"); }, 0, 1, nullptr},
      {"the empty text", [] { return mexhost::char_row(""); }, 8, 0, ""},
      {"two rows, by columns",
       [] { return mexhost::numeric_matrix(mxCHAR_CLASS, 2, 2, {'a', 'b', 'c', 'd'}); }, 8, 0,
       "abcd"},
      {"codes that no byte holds",
       [] {
         // Only 'a' is a whole number that fits a byte; the others become '?', and 66.5 is not cut
         // down to 66. The result is still 0, because five characters and a terminator fit into 8.
         // Converting NaN or 1e300 straight to a character type would be undefined behaviour.
         return mexhost::numeric_matrix(mxCHAR_CLASS, 1, 5,
                                        {'a', -1.2e111, 1e300, 66.5, std::nan("")});
       },
       8, 0, "a????"},
      {"a double", [] { return mexhost::scalar(65); }, 8, 1, nullptr},
      {"a cell", [] { return mexhost::cell_array(); }, 8, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As long as the largest length in the cases. The initial text shows whether a call that
    // should write nothing left the buffer alone.
    char buffer[16] = "untouched";
    const ArrayPtr array = c.make();
    EXPECT_EQ(mxGetString(array.get(), buffer, c.length), c.returned);
    // The comparison stops at the first terminator, so what remains of the initial text behind a
    // shorter word does not count.
    EXPECT_STREQ(buffer, c.text != nullptr ? c.text : "untouched");
  }
}

TEST(HostArrays, GetStringIntoNoBufferIsAHostError) {
  const ArrayPtr word = mexhost::char_row("Seed");
  try {
    // The length is above zero, so the null pointer is what must raise the error.
    mxGetString(word.get(), nullptr, 4);
    ADD_FAILURE() << "mxGetString wrote to a null buffer";
  } catch (const mexhost::HostError& error) {
    EXPECT_EQ(error.identifier(), "MATLAB:standin:nullBuffer");
  }
}

TEST(HostArrays, DataPointerOfADoubleArrayReadsAndWritesItsValues) {
  const ArrayPtr array = mexhost::double_matrix(2, 2, {1, 2, 3, 4});
  double* data = mxGetPr(array.get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[3], 4.0);
  // Element 1 is row 2, column 1 in column order. Reading the values back shows that the pointer
  // refers to the array's own data and not to a copy.
  data[1] = -9.0;
  EXPECT_EQ(mexhost::values(*array), (std::vector<double>{1, -9, 3, 4}));
  EXPECT_EQ(mxGetPr(array.get()), data) << "the data must not move between calls";
}

TEST(HostArrays, DataPointerOfAnotherClassIsAHostError) {
  // An int32 array is numeric and a cell is not, but both must be refused: only the class double
  // gives out a double pointer.
  const ArrayPtr arrays[] = {mexhost::numeric_matrix(mxINT32_CLASS, 1, 1, {3}),
                             mexhost::cell_array()};
  for (const ArrayPtr& array : arrays) {
    try {
      mxGetPr(array.get());
      ADD_FAILURE() << "mxGetPr accepted class " << mxGetClassID(array.get());
    } catch (const mexhost::HostError& error) {
      EXPECT_EQ(error.identifier(), "MATLAB:standin:notDouble");
    }
  }
}

TEST(HostArrays, NewDoubleMatrixIsZeroAndOfTheAskedShape) {
  struct Shape {
    mwSize m, n;
    mxComplexity flag;
  };
  // Covers both flags with and without elements; a 5-by-0 matrix asked for as complex must still
  // report itself complex.
  for (const Shape s : {Shape{3, 2, mxREAL}, Shape{1, 4, mxCOMPLEX}, Shape{0, 1, mxREAL},
                        Shape{5, 0, mxCOMPLEX}}) {
    const ArrayPtr array(mxCreateDoubleMatrix(s.m, s.n, s.flag));
    SCOPED_TRACE(std::to_string(s.m) + "-by-" + std::to_string(s.n));
    EXPECT_TRUE(mxIsDouble(array.get()));
    EXPECT_FALSE(mxIsSparse(array.get()));
    EXPECT_EQ(mxIsComplex(array.get()), s.flag == mxCOMPLEX);
    EXPECT_EQ(mxGetM(array.get()), static_cast<std::size_t>(s.m));
    EXPECT_EQ(mxGetN(array.get()), static_cast<std::size_t>(s.n));
    // A vector made from a size alone is filled with zeros, so this checks the count and the
    // contents together. For 0-by-1 and 5-by-0 both sides are empty.
    EXPECT_EQ(mexhost::values(*array), std::vector<double>(static_cast<std::size_t>(s.m * s.n)));
  }
}

TEST(HostArrays, NegativeDimensionIsAHostError) {
  // In double_matrix(-1, -1) the product of the dimensions is 1 and one value is given, so
  // comparing the count of values alone would let it through. Each dimension has to be checked for
  // its sign.
  const std::vector<std::pair<const char*, std::function<void()>>> attempts = {
      {"mxCreateDoubleMatrix(-1, 1)", [] { mxDestroyArray(mxCreateDoubleMatrix(-1, 1, mxREAL)); }},
      {"mxCreateDoubleMatrix(2, -3)", [] { mxDestroyArray(mxCreateDoubleMatrix(2, -3, mxREAL)); }},
      {"double_matrix(-1, -1)", [] { mexhost::double_matrix(-1, -1, {1}); }},
      {"cell_array(1, -2)", [] { mexhost::cell_array(1, -2); }},
  };
  for (const auto& [what, attempt] : attempts) {
    // Records that the expected error came, so that an attempt which raises nothing is reported by
    // name and the loop goes on to the next.
    bool raised = false;
    try {
      attempt();
    } catch (const mexhost::HostError& error) {
      raised = true;
      EXPECT_EQ(error.identifier(), "MATLAB:standin:negativeDimension") << what;
    }
    EXPECT_TRUE(raised) << what;
  }
}

TEST(HostArrays, ValuesThatDoNotFitTheShapeAreRejected) {
  using namespace mexhost;
  // Three values for four places, none for one, and one imaginary part for two elements must all
  // be refused. The last call also asks numeric_matrix for the cell class, which is not numeric.
  // These mistakes give std::invalid_argument, while a negative dimension gives a HostError.
  EXPECT_THROW(double_matrix(2, 2, {1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(numeric_matrix(mxINT8_CLASS, 1, 1, {}), std::invalid_argument);
  EXPECT_THROW(complex_matrix(1, 2, {1, 2}, {1}), std::invalid_argument);
  EXPECT_THROW(numeric_matrix(mxCELL_CLASS, 1, 1, {}), std::invalid_argument);
}

}  // namespace

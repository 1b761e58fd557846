// The stand-in host's struct arrays as a plug-in sees them through mex.h:
// their fields, who owns a field's value, and what is a host error.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mex.h"
#include "mex_host_error.h"
#include "mex_loader.h"

namespace {

using mexhost::ArrayPtr;

// The field count is taken from the list, so the two cannot disagree. Sizes and names are passed
// on unchecked, which lets the tests hand in bad ones, and the returned ArrayPtr destroys the
// struct even when a caller ignores it.
ArrayPtr new_struct(mwSize m, mwSize n, std::vector<const char*> names) {
  return ArrayPtr(mxCreateStructMatrix(m, n, static_cast<int>(names.size()), names.data()));
}

// Runs the attempt and checks that it raises the host error named.
void expect_host_error(const std::string& identifier, const std::function<void()>& attempt,
                       const std::string& what) {
  // Only HostError is caught here. An exception of another type leaves the helper and fails the
  // whole test, so a wrong kind of error cannot pass as the expected one.
  try {
    attempt();
    ADD_FAILURE() << what << ": no host error";
  } catch (const mexhost::HostError& error) {
    EXPECT_EQ(error.identifier(), identifier) << what << ": " << error.message();
  }
}

// Counts the arrays a test leaves behind.
class HostStructs : public ::testing::Test {
 protected:
  // This runs after the test body has returned, when its local ArrayPtr objects have already
  // destroyed their arrays. What is still counted then was leaked, or released to a holder that
  // never freed it.
  void TearDown() override {
    EXPECT_EQ(mexhost::live_arrays(), alive_before_) << "arrays left behind";
  }
  // Read when the fixture is constructed, before the test body runs. Each test gets a new fixture,
  // so arrays that were alive earlier do not count against it.
  const std::size_t alive_before_ = mexhost::live_arrays();
};

TEST_F(HostStructs, NewStructHasItsShapeAndNamedFieldsWithoutValues) {
  const ArrayPtr s = new_struct(2, 3, {"alpha", "b_2", "Gamma"});
  EXPECT_EQ(mxGetClassID(s.get()), mxSTRUCT_CLASS);
  EXPECT_TRUE(mxIsStruct(s.get()));
  EXPECT_FALSE(mxIsNumeric(s.get()));
  EXPECT_EQ(mxGetM(s.get()), 2u);
  EXPECT_EQ(mxGetN(s.get()), 3u);
  EXPECT_EQ(mxGetNumberOfElements(s.get()), 6u);
  ASSERT_EQ(mxGetNumberOfFields(s.get()), 3);
  EXPECT_STREQ(mxGetFieldNameByNumber(s.get(), 0), "alpha");
  EXPECT_STREQ(mxGetFieldNameByNumber(s.get(), 1), "b_2");
  EXPECT_STREQ(mxGetFieldNameByNumber(s.get(), 2), "Gamma");
  EXPECT_EQ(mexhost::field_names(*s), (std::vector<std::string>{"alpha", "b_2", "Gamma"}));
  // Elements are addressed by one linear index, 0 to 5 for a 2-by-3 struct. All 18 combinations of
  // element and name must start out as null.
  for (mwIndex k = 0; k < 6; ++k) {
    for (const char* name : {"alpha", "b_2", "Gamma"}) {
      EXPECT_EQ(mxGetField(s.get(), k, name), nullptr) << name << " of element " << k;
    }
  }
}

TEST_F(HostStructs, StructWithoutFieldsOrElements) {
  // A null name list is accepted only because the field count is 0; with a count of 2 it is an
  // invalid field name, as a later test checks.
  const ArrayPtr bare(mxCreateStructMatrix(1, 1, 0, nullptr));
  EXPECT_EQ(mxGetNumberOfFields(bare.get()), 0);
  EXPECT_TRUE(mexhost::field_names(*bare).empty());
  EXPECT_EQ(mexhost::field(*bare, "any"), nullptr);

  // The field name exists, but a 0-by-2 struct has no elements, so even index 0 is out of range.
  const ArrayPtr empty = new_struct(0, 2, {"x"});
  EXPECT_TRUE(mxIsEmpty(empty.get()));
  EXPECT_EQ(mxGetNumberOfFields(empty.get()), 1) << "an empty struct keeps its field names";
  expect_host_error("MATLAB:standin:indexOutOfRange",
                    [&] { mxGetField(empty.get(), 0, "x"); }, "element 0 of a 0-by-2 struct");
}

TEST_F(HostStructs, EachElementKeepsItsOwnValues) {
  const ArrayPtr s = new_struct(1, 2, {"a", "b"});
  mxArray* first = mxCreateDoubleScalar(1);
  mxArray* second = mxCreateString("two");
  mxArray* third = mxCreateLogicalScalar(true);
  // The struct stores the pointer it is given, so the getters below must return the very same
  // addresses. It also takes over ownership, which is why the three raw pointers are not destroyed
  // here.
  mxSetField(s.get(), 0, "a", first);
  mxSetField(s.get(), 1, "a", second);
  mxSetField(s.get(), 1, "b", third);
  EXPECT_EQ(mxGetField(s.get(), 0, "a"), first);
  EXPECT_EQ(mxGetField(s.get(), 0, "b"), nullptr);
  EXPECT_EQ(mxGetField(s.get(), 1, "a"), second);
  EXPECT_EQ(mxGetField(s.get(), 1, "b"), third);
  EXPECT_EQ(mexhost::text(*mxGetField(s.get(), 1, "a")), "two");
  // Reading a field that does not exist gives null, whereas setting one is a host error.
  EXPECT_EQ(mxGetField(s.get(), 0, "c"), nullptr) << "no such field";
}

TEST_F(HostStructs, TestHelpersReadAOneByOneStruct) {
  const ArrayPtr s = new_struct(1, 1, {"n", "ok", "name", "unset"});
  mxSetField(s.get(), 0, "n", mxCreateDoubleScalar(12));
  mxSetField(s.get(), 0, "ok", mxCreateLogicalScalar(false));
  mxSetField(s.get(), 0, "name", mxCreateString("prox"));
  ASSERT_NE(mexhost::field(*s, "n"), nullptr);
  EXPECT_EQ(mexhost::values(*mexhost::field(*s, "n")), std::vector<double>{12});
  ASSERT_NE(mexhost::field(*s, "ok"), nullptr);
  EXPECT_TRUE(mexhost::is_logical(*mexhost::field(*s, "ok")));
  EXPECT_EQ(mexhost::values(*mexhost::field(*s, "ok")), std::vector<double>{0});
  ASSERT_NE(mexhost::field(*s, "name"), nullptr);
  EXPECT_EQ(mexhost::text(*mexhost::field(*s, "name")), "prox");
  // The helper returns null both for a field without a value and for a field that does not exist,
  // so callers cannot tell the two apart by its result.
  EXPECT_EQ(mexhost::field(*s, "unset"), nullptr);
  EXPECT_EQ(mexhost::field(*s, "absent"), nullptr);

  // Misuse of the test helpers throws std::invalid_argument, not HostError. field() refuses a
  // non-struct and also a 1-by-2 struct, since it has no parameter to say which element is meant.
  // The temporaries die at the end of each statement, so they do not upset the count in TearDown.
  EXPECT_THROW(mexhost::field(*mexhost::scalar(1), "n"), std::invalid_argument);
  EXPECT_THROW(mexhost::field(*new_struct(1, 2, {"n"}), "n"), std::invalid_argument);
  EXPECT_THROW(mexhost::field_names(*mexhost::cell_array()), std::invalid_argument);
}

TEST_F(HostStructs, ReplacingAValueDestroysTheOldOne) {
  const ArrayPtr s = new_struct(1, 1, {"v"});
  // The baseline includes the struct itself, so every expectation below counts only the value held
  // by "v": one while the field is set, none once it is cleared.
  const std::size_t with_struct = mexhost::live_arrays();
  mxSetField(s.get(), 0, "v", mxCreateDoubleScalar(1));
  EXPECT_EQ(mexhost::live_arrays(), with_struct + 1);
  mxArray* replacement = mxCreateString("new");
  mxSetField(s.get(), 0, "v", replacement);
  EXPECT_EQ(mexhost::live_arrays(), with_struct + 1) << "the old value is not destroyed";
  EXPECT_EQ(mxGetField(s.get(), 0, "v"), replacement);

  mxSetField(s.get(), 0, "v", replacement);  // the same value again: kept, not destroyed
  EXPECT_EQ(mexhost::live_arrays(), with_struct + 1);
  // Reading the text shows that the value is still usable, which the pointer comparison alone
  // would not prove. Destroying the old value before noticing that it equals the new one would
  // leave the field pointing at a dead array.
  EXPECT_EQ(mexhost::text(*mxGetField(s.get(), 0, "v")), "new");

  mxSetField(s.get(), 0, "v", nullptr);
  EXPECT_EQ(mxGetField(s.get(), 0, "v"), nullptr);
  EXPECT_EQ(mexhost::live_arrays(), with_struct) << "clearing a field destroys its value";
}

// MATLAB's documented way to replace a value: destroy it, then set the new one.
TEST_F(HostStructs, DestroyingAFieldValueLeavesTheFieldWithoutOne) {
  const ArrayPtr s = new_struct(1, 1, {"v", "w"});
  mxSetField(s.get(), 0, "v", mxCreateDoubleScalar(1));
  mxSetField(s.get(), 0, "w", mxCreateDoubleScalar(2));
  // Destroying a held value must also detach it from its field. Otherwise the field would keep a
  // dangling pointer, and destroying the struct would destroy the value a second time. The
  // neighbouring field "w" has to stay untouched.
  mxDestroyArray(mxGetField(s.get(), 0, "v"));
  EXPECT_EQ(mxGetField(s.get(), 0, "v"), nullptr);
  ASSERT_NE(mxGetField(s.get(), 0, "w"), nullptr);
  EXPECT_EQ(mxGetScalar(mxGetField(s.get(), 0, "w")), 2.0);
  mxSetField(s.get(), 0, "v", mxCreateDoubleScalar(3));
  EXPECT_EQ(mxGetScalar(mxGetField(s.get(), 0, "v")), 3.0);
}

TEST_F(HostStructs, DestroyingAStructDestroysEveryValueItHolds) {
  const std::size_t before = mexhost::live_arrays();
  // Both structs are released to raw pointers because the ownership moves by hand: inner passes to
  // outer, and outer is destroyed explicitly, so that the count can be checked inside the test.
  mxArray* outer = new_struct(2, 1, {"inner", "x"}).release();
  mxArray* inner = new_struct(1, 1, {"y"}).release();
  mxSetField(inner, 0, "y", mxCreateString("deep"));
  mxSetField(outer, 1, "inner", inner);
  mxSetField(outer, 0, "x", mxCreateDoubleScalar(5));
  mxSetField(outer, 1, "x", mxCreateLogicalScalar(true));
  // The five arrays are outer, inner, the string "deep", the scalar 5 and the logical. They sit in
  // different elements and the string is two levels down, so destroying outer has to visit every
  // element and recurse.
  EXPECT_EQ(mexhost::live_arrays(), before + 5);
  mxDestroyArray(outer);
  EXPECT_EQ(mexhost::live_arrays(), before);
}

TEST_F(HostStructs, AValueHasOneHolder) {
  const ArrayPtr s = new_struct(1, 2, {"a", "b"});
  const ArrayPtr other = new_struct(1, 1, {"c"});
  mxArray* value = mxCreateDoubleScalar(7);
  // From here the struct owns the value. A second holder would destroy it again, so each attempt
  // below must be refused, whether it is aimed at another field, another element or another
  // struct.
  mxSetField(s.get(), 0, "a", value);
  expect_host_error("MATLAB:standin:fieldValueHeld",
                    [&] { mxSetField(s.get(), 0, "b", value); }, "another field");
  expect_host_error("MATLAB:standin:fieldValueHeld",
                    [&] { mxSetField(s.get(), 1, "a", value); }, "another element");
  expect_host_error("MATLAB:standin:fieldValueHeld",
                    [&] { mxSetField(other.get(), 0, "c", value); }, "another struct");
  // A refused call changes nothing: the target fields stay empty and the first holder keeps its
  // value.
  EXPECT_EQ(mxGetField(s.get(), 0, "b"), nullptr);
  EXPECT_EQ(mxGetField(s.get(), 1, "a"), nullptr);
  EXPECT_EQ(mxGetField(other.get(), 0, "c"), nullptr);
  EXPECT_EQ(mxGetField(s.get(), 0, "a"), value);
}

TEST_F(HostStructs, AStructCannotHoldItself) {
  const ArrayPtr outer = new_struct(1, 1, {"next"});
  // A struct that held itself, directly or through a value, would have no outside owner, and
  // destroying it would follow the loop.
  expect_host_error("MATLAB:standin:fieldValueCycle",
                    [&] { mxSetField(outer.get(), 0, "next", outer.get()); }, "itself");
  const char* names[] = {"back"};
  mxArray* inner = mxCreateStructMatrix(1, 1, 1, names);
  mxSetField(outer.get(), 0, "next", inner);
  // Here the loop has two steps, outer to inner and back to outer. No field holds outer, so the
  // rule of one holder would not catch this; the chain of holders above inner has to be followed.
  expect_host_error("MATLAB:standin:fieldValueCycle",
                    [&] { mxSetField(inner, 0, "back", outer.get()); }, "its holder");
  // The refused link leaves inner owned by outer, and outer by its ArrayPtr, so both are still
  // destroyed exactly once.
  EXPECT_EQ(mxGetField(inner, 0, "back"), nullptr);
  EXPECT_EQ(mxGetField(outer.get(), 0, "next"), inner);
}

TEST_F(HostStructs, UnknownFieldOrElementIsAHostErrorAndTheValueStaysTheCallers) {
  const ArrayPtr s = new_struct(1, 2, {"known"});
  // The ArrayPtr stays the owner throughout. If a failing mxSetField took or destroyed the value,
  // it would be destroyed twice when the test ends.
  const ArrayPtr value(mxCreateDoubleScalar(1));
  expect_host_error("MATLAB:standin:unknownField",
                    [&] { mxSetField(s.get(), 0, "unknown", value.get()); }, "unknown name");
  expect_host_error("MATLAB:standin:unknownField",
                    [&] { mxSetField(s.get(), 0, nullptr, value.get()); }, "null name");
  // A null name is an error for reading too, unlike a name that is merely unknown, for which
  // mxGetField returns null.
  expect_host_error("MATLAB:standin:unknownField",
                    [&] { mxGetField(s.get(), 0, nullptr); }, "null name");
  // The struct has elements 0 and 1, so these are the nearest indices outside the range on either
  // side.
  for (const mwIndex index : {-1, 2}) {
    const std::string what = "element " + std::to_string(index);
    expect_host_error("MATLAB:standin:indexOutOfRange",
                      [&] { mxSetField(s.get(), index, "known", value.get()); }, what);
    expect_host_error("MATLAB:standin:indexOutOfRange",
                      [&] { mxGetField(s.get(), index, "known"); }, what);
  }
  EXPECT_EQ(mxGetField(s.get(), 0, "known"), nullptr);
  EXPECT_EQ(mxGetField(s.get(), 1, "known"), nullptr);
  // Not taken: the caller can still set it, and the struct then owns it.
  mxSetField(s.get(), 1, "known", mxCreateDoubleScalar(mxGetScalar(value.get()) + 1));
  // The value still reads as 1 after all the refusals, so the new scalar is 1 + 1 = 2.
  EXPECT_EQ(mxGetScalar(mxGetField(s.get(), 1, "known")), 2.0);
}

TEST_F(HostStructs, FieldCallsOnAnotherClassAreHostErrors) {
  const ArrayPtr number = mexhost::scalar(1);
  const ArrayPtr value(mxCreateDoubleScalar(2));
  // The lambdas capture number and value by reference, and both outlive the list. The value is
  // passed to mxSetField on a non-struct, which must refuse it without taking it, since its
  // ArrayPtr destroys it later.
  const std::vector<std::pair<const char*, std::function<void()>>> attempts = {
      {"mxGetField", [&] { mxGetField(number.get(), 0, "x"); }},
      {"mxSetField", [&] { mxSetField(number.get(), 0, "x", value.get()); }},
      {"mxGetNumberOfFields", [&] { mxGetNumberOfFields(number.get()); }},
      {"mxGetFieldNameByNumber", [&] { mxGetFieldNameByNumber(number.get(), 0); }},
  };
  for (const auto& [what, attempt] : attempts) {
    expect_host_error("MATLAB:standin:notStruct", attempt, what);
  }
  const ArrayPtr s = new_struct(1, 1, {"only"});
  // With one field the only valid number is 0, so -1 and 1 are just outside on either side.
  for (const int number_asked : {-1, 1}) {
    expect_host_error("MATLAB:standin:indexOutOfRange",
                      [&] { mxGetFieldNameByNumber(s.get(), number_asked); },
                      "field number " + std::to_string(number_asked));
  }
}

TEST_F(HostStructs, BadFieldNamesAndSizesAreHostErrors) {
  struct Bad {
    const char* what;
    std::vector<const char*> names;
    const char* identifier;
  };
  // The limit is tested from both sides: 63 characters are accepted further down and 64 are
  // refused. Both strings must outlive the table, which keeps only the pointer from c_str().
  const std::string longest(63, 'n');
  const std::string too_long(64, 'n');
  // The bad name often follows a good one, so checking just the first is not enough, and the
  // repeated "a" is not next to its twin. An underscore is refused only in first place: "b_2" is
  // accepted in an earlier test.
  const std::vector<Bad> bad = {
      {"digit first", {"ok", "1st"}, "MATLAB:standin:invalidFieldName"},
      {"underscore first", {"_x"}, "MATLAB:standin:invalidFieldName"},
      {"empty", {""}, "MATLAB:standin:invalidFieldName"},
      {"space", {"a b"}, "MATLAB:standin:invalidFieldName"},
      {"64 characters", {too_long.c_str()}, "MATLAB:standin:invalidFieldName"},
      {"null", {"a", nullptr}, "MATLAB:standin:invalidFieldName"},
      {"given twice", {"a", "b", "a"}, "MATLAB:standin:duplicateFieldName"},
  };
  for (const Bad& b : bad) {
    // Should the creation wrongly succeed, the temporary ArrayPtr destroys the struct, so the test
    // reports the missing error without a leak on top.
    expect_host_error(b.identifier, [&] { new_struct(1, 1, b.names); }, b.what);
  }
  EXPECT_EQ(mexhost::field_names(*new_struct(1, 1, {longest.c_str()})),
            std::vector<std::string>{longest});
  // mxDestroyArray serves the same purpose here, where the struct is created without new_struct:
  // it runs only if no error is raised.
  expect_host_error("MATLAB:standin:invalidFieldName",
                    [] { mxDestroyArray(mxCreateStructMatrix(1, 1, 2, nullptr)); }, "no names");
  expect_host_error("MATLAB:standin:negativeFieldCount",
                    [] { mxDestroyArray(mxCreateStructMatrix(1, 1, -1, nullptr)); }, "-1 fields");
  expect_host_error("MATLAB:standin:negativeDimension", [] { new_struct(-1, 1, {"a"}); },
                    "-1-by-1");
  // The field list is empty, so the negative column count is the only thing wrong with this call.
  expect_host_error("MATLAB:standin:negativeDimension", [] { new_struct(1, -2, {}); },
                    "1-by--2");
}

}  // namespace

// What a plug-in call leaves besides its results: the warnings it issued, the
// interrupt polls it made, and struct results read back field by field.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mex.h"
#include "mex_loader.h"
#include "test_plugins.h"

// As a plug-in declares it; the test polls the same libut as the plug-ins.
extern "C" bool utIsInterruptPending(void);

namespace mexhost {

// GoogleTest finds PrintTo through the namespace of its argument, so it must stand in mexhost
// beside Warning. Without it, a failed comparison of warnings would print raw bytes instead of
// text.
void PrintTo(const Warning& warning, std::ostream* out) {
  *out << warning.identifier << " \"" << warning.message << "\"";
}

}  // namespace mexhost

namespace {

using mexhost::ArrayPtr;
using mexhost::CallResult;
using mexhost::Plugin;
using mexhost::Warning;

// Calls the plug-in with one scalar array per number; the first number selects what the plug-in
// does. The vector owned keeps the arrays alive during the call, and args only borrows them. They
// are freed on return, so the arguments do not count among the live arrays a test sees afterwards.
CallResult call(const Plugin& plugin, int nlhs, std::vector<double> arguments) {
  std::vector<ArrayPtr> owned;
  std::vector<const mxArray*> args;
  for (const double value : arguments) {
    owned.push_back(mexhost::scalar(value));
    args.push_back(owned.back().get());
  }
  return plugin.call(nlhs, args);
}

double number(const mxArray& result, const std::string& name) {
  const mxArray* value = mexhost::field(result, name);
  // An absent value is recorded as a failure and the test goes on, since the checks below would
  // have no array to read. The -1 matches no number that the tests expect.
  if (value == nullptr) {
    ADD_FAILURE() << "no value in field " << name;
    return -1;
  }
  EXPECT_TRUE(mxIsDouble(value)) << name;
  EXPECT_EQ(mxGetNumberOfElements(value), 1u) << name;
  return mxGetScalar(value);
}

bool flag(const mxArray& result, const std::string& name) {
  const mxArray* value = mexhost::field(result, name);
  if (value == nullptr) {
    ADD_FAILURE() << "no value in field " << name;
    // A caller that expects false still fails here, because the failure is recorded before the
    // return.
    return false;
  }
  EXPECT_TRUE(mexhost::is_logical(*value)) << name;
  EXPECT_EQ(mxGetNumberOfElements(value), 1u) << name;
  return mxGetScalar(value) != 0.0;
}

std::string string_field(const mxArray& result, const std::string& name) {
  const mxArray* value = mexhost::field(result, name);
  if (value == nullptr) {
    ADD_FAILURE() << "no value in field " << name;
    return {};
  }
  // Throws std::invalid_argument if the field holds something other than a char row.
  return mexhost::text(*value);
}

// Each test starts and ends with no interrupt pending and no arrays left.
class PluginCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both plug-ins are fetched before the arrays are counted, so that anything a first fetch
    // might create is not charged to the test.
    report_plugin();
    fail_plugin();
    mexhost::clear_interrupt();
    alive_before_ = mexhost::live_arrays();
  }
  // Runs after the test body has ended, when its local results and arguments have been released.
  // Whatever is still alive beyond the starting count was leaked during the test.
  void TearDown() override {
    mexhost::clear_interrupt();
    EXPECT_EQ(mexhost::live_arrays(), alive_before_) << "arrays left behind";
  }
  std::size_t alive_before_ = 0;
};

TEST_F(PluginCalls, StructResultCarriesScalarsLogicalsAndStrings) {
  const CallResult result = call(report_plugin(), 1, {1, 41.5});
  ASSERT_TRUE(result.ok) << result.identifier << ": " << result.message;
  ASSERT_EQ(result.outputs.size(), 1u);
  const mxArray& report = *result.outputs[0];
  ASSERT_TRUE(mexhost::is_struct(report));
  EXPECT_EQ(mexhost::field_names(report),
            (std::vector<std::string>{"count", "done", "label", "empty"}));
  EXPECT_EQ(number(report, "count"), 41.5);
  EXPECT_TRUE(flag(report, "done"));
  EXPECT_EQ(string_field(report, "label"), "final");
  // The field exists, as the list of names shows, but has no value, which reads back as null.
  EXPECT_EQ(mexhost::field(report, "empty"), nullptr);
  // count, done, label, and the struct: the replaced 'draft' is gone.
  EXPECT_EQ(mexhost::live_arrays(), alive_before_ + 4);
}

TEST_F(PluginCalls, SecondResultIsReturnedWhenRequested) {
  const CallResult result = call(report_plugin(), 2, {1, 3});
  ASSERT_TRUE(result.ok) << result.identifier << ": " << result.message;
  ASSERT_EQ(result.outputs.size(), 2u);
  EXPECT_EQ(number(*result.outputs[0], "count"), 3.0);
  ASSERT_NE(result.outputs[1], nullptr);
  // The second result is one more than the count that was passed in: 3 gives 4.
  EXPECT_EQ(mexhost::values(*result.outputs[1]), std::vector<double>{4});
}

TEST_F(PluginCalls, SecondResultLeftUnassignedIsAnErrorAndTheFirstIsDropped) {
  // The same mode succeeds with one result and fails with two. The plug-in fills only the first,
  // and the host must notice the gap and drop the one that was filled.
  const CallResult one = call(fail_plugin(), 1, {6});
  ASSERT_TRUE(one.ok) << one.identifier << ": " << one.message;
  const mxArray& built_in_c = *one.outputs.at(0);
  EXPECT_FALSE(flag(built_in_c, "flag"));
  EXPECT_EQ(string_field(built_in_c, "name"), "c");
  EXPECT_EQ(number(built_in_c, "level"), 6.0);

  const CallResult two = call(fail_plugin(), 2, {6});
  EXPECT_FALSE(two.ok);
  EXPECT_EQ(two.identifier, "standin:unassignedOutput") << two.message;
  EXPECT_TRUE(two.outputs.empty());
}

TEST_F(PluginCalls, StructArgumentIsReadFieldByField) {
  const char* names[] = {"yes", "word", "inner", "x", "unset"};
  const ArrayPtr argument(mxCreateStructMatrix(1, 1, 5, names));
  // The struct takes over each value it is given, so only the struct itself has an owner here. The
  // check in TearDown would show a value left behind.
  mxSetField(argument.get(), 0, "yes", mxCreateLogicalScalar(true));
  mxSetField(argument.get(), 0, "word", mxCreateString("three"));
  mxSetField(argument.get(), 0, "inner", mxCreateStructMatrix(1, 1, 0, nullptr));
  mxSetField(argument.get(), 0, "x", mxCreateDoubleScalar(2));
  // Mode 3 makes the plug-in describe its second argument: the answer has the same field names,
  // each holding a text about the value's type.
  const ArrayPtr mode = mexhost::scalar(3);
  const CallResult result = report_plugin().call(1, {mode.get(), argument.get()});
  ASSERT_TRUE(result.ok) << result.identifier << ": " << result.message;
  const mxArray& description = *result.outputs.at(0);
  EXPECT_EQ(mexhost::field_names(description),
            (std::vector<std::string>{"yes", "word", "inner", "x", "unset"}));
  EXPECT_EQ(string_field(description, "yes"), "logical");
  // The 5 is the number of characters in "three".
  EXPECT_EQ(string_field(description, "word"), "char:5");
  EXPECT_EQ(string_field(description, "inner"), "struct");
  EXPECT_EQ(string_field(description, "x"), "double");
  // This field was named at creation and never set, so the plug-in finds no value in it.
  EXPECT_EQ(string_field(description, "unset"), "none");
}

// The plug-in is cut off in the middle of its work by an error raised in the host. That nothing
// leaks is not checked in the body but by the count in TearDown.
TEST_F(PluginCalls, HostErrorFromAFieldCallLeavesThePluginNothingToLeak) {
  const CallResult result = call(report_plugin(), 1, {4});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.identifier, "MATLAB:standin:unknownField") << result.message;
  EXPECT_TRUE(result.outputs.empty());
}

TEST_F(PluginCalls, WarningsAreRecordedInOrderWithTheirFormattedText) {
  const CallResult result = call(report_plugin(), 1, {1, 2.5});
  ASSERT_TRUE(result.ok) << result.identifier << ": " << result.message;
  // The comparison covers the order as well as the text, and the second value passed, 2.5, appears
  // in the first message.
  EXPECT_EQ(result.warnings, (std::vector<Warning>{{"reportplug:count", "count is 2.5"},
                                                   {"reportplug:label", "label draft replaced"}}));
}

TEST_F(PluginCalls, WarningsAreKeptOnAnErrorResult) {
  const CallResult result = call(fail_plugin(), 1, {7});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.identifier, "failplug:afterWarnings");
  EXPECT_EQ(result.message, "failed after 2 warnings");
  // The warnings issued before the error must survive it, in order, although the call returns no
  // outputs.
  EXPECT_EQ(result.warnings, (std::vector<Warning>{{"failplug:first", "warning number 1"},
                                                   {"failplug:second", "plain"}}));
}

TEST_F(PluginCalls, EachCallHasOnlyItsOwnWarnings) {
  EXPECT_EQ(call(fail_plugin(), 1, {7}).warnings.size(), 2u);
  const CallResult quiet = call(fail_plugin(), 1, {6});
  ASSERT_TRUE(quiet.ok) << quiet.identifier;
  EXPECT_TRUE(quiet.warnings.empty()) << "an earlier call's warnings";

  // Issued by the test itself, so it is waiting in the host's record when the next call starts.
  // That call must not report it as its own, and must not leave it behind either.
  mexWarnMsgIdAndTxt("test:outside", "issued outside any call");
  const CallResult after = call(fail_plugin(), 1, {6});
  EXPECT_TRUE(after.warnings.empty()) << "a warning issued before the call";
  EXPECT_TRUE(mexhost::take_warnings().empty()) << "the call took them all";
}

TEST_F(PluginCalls, WarningIssuedDirectlyIsTakenOnce) {
  mexWarnMsgIdAndTxt("test:one", "%d%s", 1, "st");
  // A null identifier and a null format are accepted and recorded as empty strings.
  mexWarnMsgIdAndTxt(nullptr, nullptr);
  // Long enough to show that the message is not cut to a small fixed buffer: all 3000 characters
  // must come back.
  const std::string long_text(3000, 'w');
  mexWarnMsgIdAndTxt("test:long", "%s", long_text.c_str());
  EXPECT_EQ(mexhost::take_warnings(),
            (std::vector<Warning>{{"test:one", "1st"}, {"", ""}, {"test:long", long_text}}));
  EXPECT_TRUE(mexhost::take_warnings().empty());
}

TEST_F(PluginCalls, NoInterruptIsPendingUnlessAsked) {
  // Mode 2 polls for an interrupt up to the given number of times and stops at the first true
  // answer. None comes here, so all 25 polls are made, and the host counts the same 25.
  const CallResult result = call(report_plugin(), 1, {2, 25});
  ASSERT_TRUE(result.ok) << result.identifier << ": " << result.message;
  EXPECT_EQ(number(*result.outputs[0], "polls"), 25.0);
  EXPECT_FALSE(flag(*result.outputs[0], "interrupted"));
  EXPECT_EQ(mexhost::interrupt_polls(), 25);
}

TEST_F(PluginCalls, InterruptArrivesAtThePollAskedFor) {
  // The argument is the number of polls that still answer false: after 3, the fourth is true and
  // the plug-in reports 4 polls. The largest case, 9, needs the tenth poll, just within the
  // plug-in's limit of 10.
  for (const long earlier : {0L, 1L, 3L, 9L}) {
    SCOPED_TRACE(earlier);
    mexhost::interrupt_after_polls(earlier);
    // Asking for an interrupt also sets the count of polls back to 0.
    EXPECT_EQ(mexhost::interrupt_polls(), 0);
    const CallResult result = call(report_plugin(), 1, {2, 10});
    ASSERT_TRUE(result.ok) << result.identifier << ": " << result.message;
    EXPECT_EQ(number(*result.outputs[0], "polls"), static_cast<double>(earlier + 1));
    EXPECT_TRUE(flag(*result.outputs[0], "interrupted"));
    EXPECT_EQ(mexhost::interrupt_polls(), earlier + 1);
  }
}

TEST_F(PluginCalls, InterruptStaysPendingAcrossCallsUntilCleared) {
  // The count runs on across calls. The first call uses polls 0 to 2, so the second needs only
  // three more to reach the true one.
  mexhost::interrupt_after_polls(5);
  const CallResult before = call(report_plugin(), 1, {2, 3});
  ASSERT_TRUE(before.ok) << before.identifier;
  EXPECT_FALSE(flag(*before.outputs[0], "interrupted")) << "polls 0 to 2";
  const CallResult reaching = call(report_plugin(), 1, {2, 10});
  ASSERT_TRUE(reaching.ok) << reaching.identifier;
  EXPECT_EQ(number(*reaching.outputs[0], "polls"), 3.0) << "polls 3 and 4 false, 5 true";
  EXPECT_TRUE(flag(*reaching.outputs[0], "interrupted"));
  for (int k = 0; k < 3; ++k) {
    const CallResult later = call(report_plugin(), 1, {2, 10});
    ASSERT_TRUE(later.ok) << later.identifier;
    EXPECT_EQ(number(*later.outputs[0], "polls"), 1.0) << "a later poll is true at once";
  }
  // Three polls in the first call, three in the second and one in each of the three later calls
  // make 9.
  EXPECT_EQ(mexhost::interrupt_polls(), 9);

  // Clearing removes the pending interrupt and resets the count, so the next call makes all four
  // of its polls.
  mexhost::clear_interrupt();
  EXPECT_EQ(mexhost::interrupt_polls(), 0);
  const CallResult cleared = call(report_plugin(), 1, {2, 4});
  ASSERT_TRUE(cleared.ok) << cleared.identifier;
  EXPECT_FALSE(flag(*cleared.outputs[0], "interrupted"));
  EXPECT_EQ(mexhost::interrupt_polls(), 4);
}

TEST_F(PluginCalls, PluginAndHostPollTheSameInterrupt) {
  mexhost::interrupt_after_polls(2);
  // This poll uses up one of the two false answers, so the plug-in gets the other and then true: 2
  // polls, not 3.
  EXPECT_FALSE(utIsInterruptPending());
  const CallResult result = call(report_plugin(), 1, {2, 10});
  ASSERT_TRUE(result.ok) << result.identifier;
  EXPECT_EQ(number(*result.outputs[0], "polls"), 2.0) << "the host's poll counts too";
  EXPECT_TRUE(utIsInterruptPending());
  // One poll by the test, two by the plug-in and one more by the test.
  EXPECT_EQ(mexhost::interrupt_polls(), 4);

  mexhost::interrupt_after_polls(1);  // asking again counts afresh
  EXPECT_EQ(mexhost::interrupt_polls(), 0);
  EXPECT_FALSE(utIsInterruptPending());
  EXPECT_TRUE(utIsInterruptPending());
}

TEST_F(PluginCalls, NegativePollCountIsRefused) {
  EXPECT_THROW(mexhost::interrupt_after_polls(-1), std::invalid_argument);
  // The refused request must leave nothing behind: no interrupt is pending afterwards.
  EXPECT_FALSE(utIsInterruptPending());
}

}  // namespace

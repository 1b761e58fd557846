// Loading plug-ins and calling them the way a host does.
#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mex_loader.h"
#include "test_plugins.h"

namespace {

using mexhost::ArrayPtr;
using mexhost::CallResult;
using mexhost::Plugin;

// The checks are all non-fatal, so one bad call reports every mismatch, and the test goes on to
// its own message check. The message is printed beside a wrong identifier because it usually tells
// which error arrived instead.
void expect_error(const CallResult& result, const std::string& identifier) {
  EXPECT_FALSE(result.ok) << "no error";
  EXPECT_EQ(result.identifier, identifier) << result.message;
  EXPECT_TRUE(result.outputs.empty()) << "a failed call must hand back no results";
}

// Values are listed column by column, so 2, 3 with {1, -2, 3.5, 0, 5, 6} has 3.5 in row 1 of
// column 2. The last check rereads the input, which the plug-in receives as const and must leave
// as it was.
TEST(Loader, ResultComesBackWithItsShape) {
  const ArrayPtr input = mexhost::double_matrix(2, 3, {1, -2, 3.5, 0, 5, 6});
  const CallResult result = echo_plugin().call(1, {input.get()});
  // Fatal on purpose: a failed call has no outputs, and indexing outputs[0] below would then be
  // out of range.
  ASSERT_TRUE(result.ok) << result.identifier << ": " << result.message;
  ASSERT_EQ(result.outputs.size(), 1u);
  const mxArray& output = *result.outputs[0];
  EXPECT_EQ(mexhost::rows(output), 2u);
  EXPECT_EQ(mexhost::cols(output), 3u);
  EXPECT_EQ(mexhost::values(output), (std::vector<double>{2, -4, 7, 0, 10, 12}));
  EXPECT_EQ(mexhost::values(*input), (std::vector<double>{1, -2, 3.5, 0, 5, 6}));
}

// The plug-in never reads the second argument, it only counts it. Two results requested and two
// arguments passed give [2 2], while the first result is 2 * 4 = 8.
TEST(Loader, GatewaySeesTheCountsAndSlotsOfTheCall) {
  const ArrayPtr input = mexhost::scalar(4);
  const ArrayPtr extra = mexhost::empty_double();
  const CallResult result = echo_plugin().call(2, {input.get(), extra.get()});
  ASSERT_TRUE(result.ok) << result.identifier << ": " << result.message;
  ASSERT_EQ(result.outputs.size(), 2u);
  EXPECT_EQ(mexhost::values(*result.outputs[0]), std::vector<double>{8});
  EXPECT_EQ(mexhost::values(*result.outputs[1]), (std::vector<double>{2, 2}));
}

TEST(Loader, NoResultRequestedStillGivesOneSlot) {
  const ArrayPtr input = mexhost::scalar(1.25);
  // The gateway writes plhs[0] even when nlhs is 0, so the host has to provide that slot and hand
  // back what was put there.
  const CallResult result = echo_plugin().call(0, {input.get()});
  ASSERT_TRUE(result.ok) << result.identifier << ": " << result.message;
  ASSERT_EQ(result.outputs.size(), 1u);
  ASSERT_NE(result.outputs[0], nullptr);
  EXPECT_EQ(mexhost::values(*result.outputs[0]), std::vector<double>{2.5});

  // Mode 3 assigns nothing. With no result requested that is a success, and the one slot comes
  // back null.
  const ArrayPtr silent = mexhost::scalar(3);
  const CallResult unassigned = fail_plugin().call(0, {silent.get()});
  ASSERT_TRUE(unassigned.ok) << unassigned.identifier;
  ASSERT_EQ(unassigned.outputs.size(), 1u);
  EXPECT_EQ(unassigned.outputs[0], nullptr);
}

TEST(Loader, RequestedResultLeftUnassignedIsAnError) {
  const ArrayPtr silent = mexhost::scalar(3);
  expect_error(fail_plugin().call(1, {silent.get()}), "standin:unassignedOutput");
}

// The plug-in has already stored a 2-by-2 matrix in plhs[0] when it raises the error, and
// expect_error checks that this matrix is not returned. The call has one argument, so %d prints 1,
// and %.2f turns 2.5 into 2.50.
TEST(Loader, HostErrorArrivesFormattedAndDropsTheResults) {
  const ArrayPtr mode = mexhost::scalar(1);
  const CallResult result = fail_plugin().call(1, {mode.get()});
  expect_error(result, "failplug:formatted");
  EXPECT_EQ(result.message, "argument 1 is too large (2.50)");
}

TEST(Loader, LongErrorMessageIsKeptWhole) {
  const ArrayPtr mode = mexhost::scalar(5);
  // The width feeds "%0*d" with the value 7, which gives 4999 zeros and a 7. A message cut to a
  // shorter buffer would lose the final digit.
  const ArrayPtr width = mexhost::scalar(5000);
  const CallResult result = fail_plugin().call(1, {mode.get(), width.get()});
  expect_error(result, "failplug:long");
  EXPECT_EQ(result.message, std::string(4999, '0') + "7");
}

TEST(Loader, NegativeDimensionInsideAPluginIsAHostError) {
  const ArrayPtr mode = mexhost::scalar(2);
  expect_error(fail_plugin().call(1, {mode.get()}), "MATLAB:standin:negativeDimension");
}

TEST(Loader, EscapingExceptionIsCaughtAndNamed) {
  // With no arguments the gateway throws before it touches plhs. The what() text of the exception
  // becomes the message of the result.
  const CallResult result = echo_plugin().call(1, {});
  expect_error(result, "standin:uncaughtException");
  EXPECT_EQ(result.message, "nothing to echo");
}

// The C plug-in reads the class predicates across the C/C++ boundary.
TEST(Loader, PredicatesReadTheSameFromC) {
  struct Case {
    const char* name;
    ArrayPtr array;
    std::vector<double> expected;  // double, numeric, complex, sparse, empty
  };
  // Complex and sparse doubles still count as double and numeric. The 0-by-3 int16 is numeric and
  // empty but not double, and the cell is expected to be non-empty.
  Case cases[] = {
      {"double", mexhost::scalar(1), {1, 1, 0, 0, 0}},
      {"complex", mexhost::complex_matrix(1, 1, {1}, {2}), {1, 1, 1, 0, 0}},
      {"sparse", mexhost::sparse_matrix(1, 1, {1}), {1, 1, 0, 1, 0}},
      {"empty int16", mexhost::numeric_matrix(mxINT16_CLASS, 0, 3, {}), {0, 1, 0, 0, 1}},
      {"cell", mexhost::cell_array(), {0, 0, 0, 0, 0}},
  };
  const ArrayPtr mode = mexhost::scalar(4);
  for (const Case& c : cases) {
    const CallResult result = fail_plugin().call(1, {mode.get(), c.array.get()});
    ASSERT_TRUE(result.ok) << c.name << ": " << result.identifier << " " << result.message;
    EXPECT_EQ(mexhost::values(*result.outputs.at(0)), c.expected) << c.name;
  }
}

TEST(Loader, FileThatCannotBeLoadedIsReported) {
  const std::string missing = "/nonexistent/none.mexa64";
  try {
    // The constructor itself must throw; reaching the next line means that it did not. An
    // exception of another type passes the handler and fails the test as well.
    const Plugin plugin(missing);
    ADD_FAILURE() << "loaded " << missing;
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
  }
}

TEST(Loader, LibraryWithoutGatewayIsReported) {
  try {
    const Plugin plugin(NOT_A_PLUGIN);
    ADD_FAILURE() << "accepted a library without mexFunction";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("mexFunction"), std::string::npos) << error.what();
  }
}

// std::unique_ptr does not call its deleter for a null pointer, so a failed dlopen never leads to
// dlclose.
struct Unload {
  void operator()(void* handle) const { dlclose(handle); }
};

// Only mexFunction, under version MEX, is visible to a host.
TEST(Loader, PluginExportsTheGatewayAloneUnderVersionMex) {
  for (const char* path : {ECHO_PLUGIN, FAIL_PLUGIN}) {
    SCOPED_TRACE(path);
    const std::unique_ptr<void, Unload> handle(dlopen(path, RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(handle, nullptr) << dlerror();
    // dlvsym finds the symbol only under the version asked for. The plain dlsym lookup must give
    // the same address, and a version name the library does not define must give null.
    void* versioned = dlvsym(handle.get(), "mexFunction", "MEX");
    EXPECT_NE(versioned, nullptr);
    EXPECT_EQ(dlsym(handle.get(), "mexFunction"), versioned);
    EXPECT_EQ(dlvsym(handle.get(), "mexFunction", "MEX_2"), nullptr);
  }
  const std::unique_ptr<void, Unload> echo(dlopen(ECHO_PLUGIN, RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(echo, nullptr) << dlerror();
  EXPECT_EQ(dlsym(echo.get(), "echo_internal_helper"), nullptr);
}

}  // namespace

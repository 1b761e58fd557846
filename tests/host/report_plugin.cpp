// Test plug-in for the struct, warning and interrupt calls. Argument 1
// selects what it does:
//   1  returns the struct {count: argument 2, done: true, label: 'final',
//      empty: no value}, its label set to 'draft' first and then replaced;
//      warns "reportplug:count" and then "reportplug:label". A second result,
//      when requested, is the number of fields of the first.
//   2  polls utIsInterruptPending until it answers true, at most argument 2
//      times; returns the struct {polls: the polls made, interrupted: logical}
//   3  describes the struct argument 2: a struct with the same field names,
//      each holding a string: "logical", "char:<number of characters>",
//      "struct", "double", "other", or "none" for a field with no value
//   4  returns a struct, then sets a field it does not have: a host error,
//      after which the value it tried to set is still its own to destroy
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mex.h"

// As a plug-in for MATLAB declares it: MATLAB's mex.h does not.
extern "C" bool utIsInterruptPending(void);

namespace {

struct Destroy {
  void operator()(mxArray* array) const noexcept { mxDestroyArray(array); }
};
using Owned = std::unique_ptr<mxArray, Destroy>;

mxArray* report(mxArray* plhs[]) {
  const char* names[] = {"count", "done", "label", "empty"};
  plhs[0] = mxCreateStructMatrix(1, 1, 4, names);
  return plhs[0];
}

void build_report(int nlhs, mxArray* plhs[], double count) {
  mxArray* result = report(plhs);
  mxSetField(result, 0, "count", mxCreateDoubleScalar(count));
  mexWarnMsgIdAndTxt("reportplug:count", "count is %g", count);
  mxSetField(result, 0, "done", mxCreateLogicalScalar(true));
  mxSetField(result, 0, "label", mxCreateString("draft"));
  mxSetField(result, 0, "label", mxCreateString("final"));
  mexWarnMsgIdAndTxt("reportplug:label", "label %s replaced", "draft");
  if (nlhs >= 2) plhs[1] = mxCreateDoubleScalar(mxGetNumberOfFields(result));
}

void poll(mxArray* plhs[], double limit) {
  const char* names[] = {"polls", "interrupted"};
  plhs[0] = mxCreateStructMatrix(1, 1, 2, names);
  double polls = 0;
  bool interrupted = false;
  while (!interrupted && polls < limit) {
    interrupted = utIsInterruptPending();
    ++polls;
  }
  mxSetField(plhs[0], 0, "polls", mxCreateDoubleScalar(polls));
  mxSetField(plhs[0], 0, "interrupted", mxCreateLogicalScalar(interrupted));
}

std::string describe(const mxArray* value) {
  if (value == nullptr) return "none";
  if (mxIsLogical(value)) return "logical";
  if (mxIsStruct(value)) return "struct";
  if (mxIsDouble(value)) return "double";
  if (mxIsChar(value)) return "char:" + std::to_string(mxGetNumberOfElements(value));
  return "other";
}

void describe_struct(mxArray* plhs[], const mxArray* argument) {
  const int count = mxGetNumberOfFields(argument);
  std::vector<const char*> names;
  for (int k = 0; k < count; ++k) names.push_back(mxGetFieldNameByNumber(argument, k));
  plhs[0] = mxCreateStructMatrix(1, 1, count, names.data());
  for (const char* name : names) {
    mxSetField(plhs[0], 0, name, mxCreateString(describe(mxGetField(argument, 0, name)).c_str()));
  }
}

void set_unknown_field(mxArray* plhs[]) {
  report(plhs);
  const Owned value(mxCreateDoubleScalar(4));
  mxSetField(plhs[0], 0, "missing", value.get());
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const int mode = nrhs > 0 ? static_cast<int>(mxGetScalar(prhs[0])) : 0;
  const double argument = nrhs > 1 ? mxGetScalar(prhs[1]) : 0.0;
  switch (mode) {
    case 1:
      build_report(nlhs, plhs, argument);
      break;
    case 2:
      poll(plhs, argument);
      break;
    case 3:
      describe_struct(plhs, prhs[1]);
      break;
    case 4:
      set_unknown_field(plhs);
      break;
    default:
      mexErrMsgIdAndTxt("reportplug:mode", "unknown mode %d", mode);
  }
}

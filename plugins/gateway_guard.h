#pragma once

// Nothing thrown inside a plug-in may reach the host. guarded() runs a step of
// the gateway and turns every exception into a GatewayFailure, a plain record
// that owns no memory. The host's error function is then called outside any
// try block and with no C++ object alive that a long jump out of it would
// leak: report_failure() follows each step, once the step's objects are gone.

#include <cstdio>
#include <exception>
#include <new>

#include "gateway_checks.h"
#include "mex.h"

namespace degree_prox::detail {

struct GatewayFailure {
  bool failed = false;
  char identifier[96] = {};
  char message[640] = {};

  void set(const char* plugin, const char* mnemonic, const char* text) noexcept {
    failed = true;
    std::snprintf(identifier, sizeof identifier, "%s:%s", plugin, mnemonic);
    std::snprintf(message, sizeof message, "%s", text);
  }
};

template <class Step>
void guarded(const char* plugin, GatewayFailure& failure, Step&& step) noexcept {
  try {
    step();
  } catch (const ArgumentError& error) {
    failure.set(plugin, error.mnemonic(), error.what());
  } catch (const std::bad_alloc&) {
    failure.set(plugin, "outOfMemory", "not enough memory for a problem of this size");
  } catch (const std::exception& error) {
    failure.set(plugin, "internal", error.what());
  } catch (...) {
    failure.set(plugin, "internal", "unexpected failure");
  }
}

inline void report_failure(const GatewayFailure& failure) {
  if (failure.failed) mexErrMsgIdAndTxt(failure.identifier, "%s", failure.message);
}

// The frame of every gateway: read and check the arguments into a Call (a
// plain record with the node count n), create the (n*n)-by-1 result, solve
// into it. A failure in either step becomes the host error.
template <class Call, class Read, class Solve>
void run_gateway(const char* plugin, mxArray* plhs[], Read read, Solve solve) {
  GatewayFailure failure;
  Call call;
  guarded(plugin, failure, [&] { call = read(); });
  report_failure(failure);

  // n * n in 32-bit arithmetic, as the host's 32-bit constructor takes it;
  // the node count check keeps it below 2^31.
  const int cells = call.n * call.n;
  plhs[0] = mxCreateDoubleMatrix(static_cast<mwSize>(cells), 1, mxREAL);
  double* result = mxGetPr(plhs[0]);
  guarded(plugin, failure, [&] { solve(call, result); });
  report_failure(failure);
}

}  // namespace degree_prox::detail

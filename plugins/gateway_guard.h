#pragma once

// Nothing thrown inside a plug-in may reach the host. guarded() runs a step of
// the gateway and turns every exception into a GatewayFailure, a plain record
// that owns no memory. The host's error function is then called outside any
// try block and with no C++ object alive that a long jump out of it would
// leak: report_failure() follows each step, once the step's objects are gone.

#include <cstdio>
#include <exception>
#include <new>

#include "degree_prox.h"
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
  } catch (const Interrupted&) {
    failure.set(plugin, "interrupted", "interrupted by the user (Ctrl-C)");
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

}  // namespace degree_prox::detail

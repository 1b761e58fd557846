#pragma once

// Nothing thrown inside a plug-in may reach the host, except the host's own
// exceptions (an exit the host asked for, its errors), which go on as the
// host threw them. guarded() runs a step of the gateway and turns every other
// exception into a GatewayFailure, a plain record that owns no memory. The
// host's error function is then called outside any try block and with no C++
// object alive that a long jump out of it would leak: report_failure()
// follows each step, once the step's objects are gone. A host exception is
// rethrown by guarded() itself, also once the step's objects are gone (the
// call's threads joined, its buffers freed) and outside any try block.

#include <cstdio>
#include <exception>
#include <new>

#include "degree_prox.h"
#include "host_interrupt.h"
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

inline void set_interrupted(const char* plugin, GatewayFailure& failure) noexcept {
  failure.set(plugin, "interrupted", "interrupted by the user (Ctrl-C)");
}

// Records error, which is not the host's, as the plug-in's failure.
inline void record_failure(const char* plugin, GatewayFailure& failure,
                           const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const ArgumentError& e) {
    failure.set(plugin, e.mnemonic(), e.what());
  } catch (const Interrupted&) {
    set_interrupted(plugin, failure);
  } catch (const std::bad_alloc&) {
    failure.set(plugin, "outOfMemory", "not enough memory for a problem of this size");
  } catch (const std::exception& e) {
    failure.set(plugin, "internal", e.what());
  } catch (...) {
    failure.set(plugin, "internal", "unexpected failure");
  }
}

// Records error as the plug-in's failure, or returns it when it is one of the
// host's own, to go on to the host; returns null otherwise.
inline std::exception_ptr take_failure(const char* plugin, GatewayFailure& failure,
                                       std::exception_ptr error) noexcept {
  switch (host_exception(error)) {
    case HostException::own:
      return error;
    case HostException::interrupt:
      set_interrupted(plugin, failure);
      return nullptr;
    case HostException::none:
      break;
  }
  record_failure(plugin, failure, error);
  return nullptr;
}

template <class Step>
void guarded(const char* plugin, GatewayFailure& failure, Step&& step) {
  std::exception_ptr host_error;
  try {
    step();
  } catch (...) {
    host_error = take_failure(plugin, failure, std::current_exception());
  }
  if (host_error) std::rethrow_exception(host_error);
}

inline void report_failure(const GatewayFailure& failure) {
  if (failure.failed) mexErrMsgIdAndTxt(failure.identifier, "%s", failure.message);
}

}  // namespace degree_prox::detail

#pragma once

// What the plug-ins ask of the host beyond the MEX interface: whether its user
// asked to stop the call in progress (Ctrl-C), and which exceptions are its
// own. Each host build links the one definition that fits it: MATLAB's
// pending-interrupt query (libut, which the stand-in host provides too), or
// Octave's signal state and exception types.

#include <exception>

namespace degree_prox::detail {

// Polled by the solver on the host's calling thread only.
bool host_interrupt_pending();

// What an exception that left a step of the gateway is to the host: not its
// own; its interrupt, taken over as the call's own interrupt; or another of
// its own (an exit, an error), which must go on to the host as it was thrown.
enum class HostException { none, interrupt, own };
HostException host_exception(const std::exception_ptr& error) noexcept;

}  // namespace degree_prox::detail

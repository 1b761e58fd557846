#pragma once

// Whether the host's user asked to stop the call in progress (Ctrl-C). Polled
// by the solver on the host's calling thread only. Each host build links the
// one definition that fits it: MATLAB's pending-interrupt query (libut, which
// the stand-in host provides too), or Octave's signal state.
namespace degree_prox::detail {
bool host_interrupt_pending();
}

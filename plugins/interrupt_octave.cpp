// Octave's signal state: its signal handlers mark a signal caught, and the
// interpreter responds to it where it next checks. A pending signal is
// handled here as the interpreter would. When it was an interrupt, the
// interpreter's exception says so, and it is taken over as this call's
// interrupt (the gateway then raises the plug-in's own error). Any other
// exception, such as the exit exception a SIGTERM throws, leaves the query:
// the solver unwinds, and the gateway hands it back to the interpreter.
#include <quit.h>

#include "host_interrupt.h"

namespace degree_prox::detail {

namespace {

// Taken over here: the interpreter does not see this interrupt again.
void take_over_interrupt() { octave_interrupt_state = 0; }

}  // namespace

bool host_interrupt_pending() {
  if (octave_signal_caught == 0) return false;
  try {
    octave_quit();
  } catch (const octave::interrupt_exception&) {
    take_over_interrupt();
    return true;
  }
  return false;
}

HostException host_exception(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const octave::interrupt_exception&) {
    take_over_interrupt();
    return HostException::interrupt;
  } catch (const octave::exit_exception&) {
    return HostException::own;
  } catch (const octave::execution_exception&) {
    return HostException::own;
  } catch (...) {
    return HostException::none;
  }
}

}  // namespace degree_prox::detail

// Octave's signal state: its SIGINT handler marks a signal caught, and the
// interpreter turns it into an interrupt where it next checks. A pending
// signal is handled here as the interpreter would; when it was an
// interrupt, the interpreter's exception says so, and it is taken over as
// this call's interrupt (the gateway then raises the plug-in's own error).
#include <quit.h>

#include "host_interrupt.h"

namespace degree_prox::detail {

bool host_interrupt_pending() {
  if (octave_signal_caught == 0) return false;
  try {
    octave_quit();
  } catch (const octave::interrupt_exception&) {
    // Taken over here: the interpreter does not see this interrupt again.
    octave_interrupt_state = 0;
    return true;
  }
  return false;
}

}  // namespace degree_prox::detail

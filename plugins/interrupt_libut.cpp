// The pending-interrupt query of MATLAB's utility library, libut. MATLAB
// documents no header for it, so it is declared here.
#include "host_interrupt.h"

extern "C" bool utIsInterruptPending(void);

namespace degree_prox::detail {
bool host_interrupt_pending() { return utIsInterruptPending(); }
}  // namespace degree_prox::detail

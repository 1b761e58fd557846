// The pending-interrupt query of MATLAB's utility library, libut. MATLAB
// documents no header for it, so it is declared here. MATLAB's C interface
// throws nothing into the steps the gateway guards, so no exception met
// there is the host's.
#include "host_interrupt.h"

extern "C" bool utIsInterruptPending(void);

namespace degree_prox::detail {

bool host_interrupt_pending() { return utIsInterruptPending(); }

HostException host_exception(const std::exception_ptr&) noexcept { return HostException::none; }

}  // namespace degree_prox::detail

#pragma once

#include "deliverable.h"
#include "mex.h"

namespace degree_prox::detail {

// The gateway of every plug-in, by its deliverable: reads the positional
// arguments and the options 'Threads' and 'Seed' after them, checks them
// (counts, the options' form, classes, shapes, values), warns of shapes read
// other than they look, solves into the (n*n)-by-1 result and, for a second
// result, reports what the solve did in a struct. Only the calling thread
// calls the host; the solve's other threads never do. The host's own
// exceptions (an exit it was asked for) leave as the host threw them, once
// the solve's threads are joined and its buffers freed.
void plugin_gateway(const Deliverable& d, int nlhs, mxArray* plhs[], int nrhs,
                    const mxArray* prhs[]);

}  // namespace degree_prox::detail

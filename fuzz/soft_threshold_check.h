#pragma once

// gateway_fuzz's soft-threshold route: flatprox on a symmetric target.
// flatprox charges every rank alike, so on a symmetric target each of its
// off-diagonal results is the target's entry soft-thresholded by beta/rho,
// whatever the magnitudes beside it. See soft_threshold_check.cpp.

#include "byte_reader.h"
#include "mex_loader.h"

// Decodes the case from the rest of the input, calls flatprox through the
// stand-in host and checks the result entry by entry; fails on the first
// entry out of place.
void check_soft_threshold(ByteReader& in, const mexhost::Plugin& flatprox);

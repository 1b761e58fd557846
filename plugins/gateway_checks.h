#pragma once

// Argument checks shared by every gateway: the host's arrays read and judged
// by the rules of argument_rules.h. Each check either returns the value it
// read or throws ArgumentError, whose mnemonic becomes the second half of
// the error identifier "<plugin>:<mnemonic>". Checks run in the order
// counts, classes, sizes, values.

#include <cstddef>
#include <string>

#include "argument_rules.h"
#include "mex.h"
#include "seed.h"

namespace degree_prox::detail {

// An argument as messages name it: "argument 5 (n)".
struct ArgumentName {
  int position;
  const char* name;
};

void check_argument_count(int nrhs, int required, int optional);
void check_result_count(int nlhs);

// Real, dense double array (any shape).
void require_real_double_array(const mxArray* array, ArgumentName arg);
// Real, dense numeric array of exactly one element.
void require_real_scalar(const mxArray* array, ArgumentName arg);
void require_length(const mxArray* array, ArgumentName arg, std::size_t needed);

int read_node_count(const mxArray* array, ArgumentName arg);
int read_whole_count(const mxArray* array, ArgumentName arg);
double read_finite(const mxArray* array, ArgumentName arg);
double read_rho(const mxArray* array, ArgumentName arg);
void require_degrees_in_range(const double* degrees, int n, ArgumentName arg);
// The optional seed at the given 1-based position: a whole number in
// 0 .. 2^32 - 1 when present, else the clock.
Seed read_optional_seed(int nrhs, const mxArray* const prhs[], ArgumentName arg);

}  // namespace degree_prox::detail

/*
 * Turns host arrays into checked C++ values, throwing ArgumentError when a rule is broken. Callers
 * check the counts first, because the other checks are given elements of prhs, and the classes
 * next, because the readers call mxGetScalar without looking at class or size. The readers leave
 * the judging to the shared rule functions and add only the label that names the argument.
 */
#include "gateway_checks.h"

namespace degree_prox::detail {

namespace {

std::string label(ArgumentName arg) {
  return "argument " + std::to_string(arg.position) + " (" + arg.name + ")";
}

}  // namespace

void check_argument_count(int nrhs, int required, int optional) {
  // With 8 required and 1 optional, 8 and 9 pass while 7 and 10 throw.
  if (nrhs < required || nrhs > required + optional) {
    throw ArgumentError("nargin", "expects " + std::to_string(required) + " arguments" +
                                      (optional > 0 ? " (and an optional seed)" : "") +
                                      ", got " + std::to_string(nrhs));
  }
}

void check_result_count(int nlhs) {
  // Zero passes too, since the host can still take one result as ans.
  if (nlhs > 1) {
    throw ArgumentError("nargout",
                        "returns one result, " + std::to_string(nlhs) + " were requested");
  }
}

void require_real_double_array(const mxArray* array, ArgumentName arg) {
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array)) {
    throw ArgumentError("notRealDouble", label(arg) + " must be a real, dense double array");
  }
}

void require_real_scalar(const mxArray* array, ArgumentName arg) {
  // Integer and single classes pass, logical and char do not; an empty array fails the element
  // count, so mxGetScalar has something to read.
  if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
      mxGetNumberOfElements(array) != 1) {
    throw ArgumentError("notScalar", label(arg) + " must be a real numeric scalar");
  }
}

void require_length(const mxArray* array, ArgumentName arg, std::size_t needed) {
  check_length(mxGetNumberOfElements(array), needed, label(arg));
}

int read_node_count(const mxArray* array, ArgumentName arg) {
  return checked_node_count(mxGetScalar(array), label(arg));
}

int read_whole_count(const mxArray* array, ArgumentName arg) {
  return checked_whole_count(mxGetScalar(array), label(arg));
}

double read_finite(const mxArray* array, ArgumentName arg) {
  return checked_finite(mxGetScalar(array), label(arg));
}

double read_rho(const mxArray* array, ArgumentName arg) {
  return checked_rho(mxGetScalar(array), label(arg));
}

void require_degrees_in_range(const double* degrees, int n, ArgumentName arg) {
  check_degrees_in_range(degrees, n, label(arg));
}

Seed read_optional_seed(int nrhs, const mxArray* const prhs[], ArgumentName arg) {
  // Settled before prhs is indexed: for position 9, nrhs = 8 means no seed, and nrhs = 9 puts it
  // at prhs[8].
  if (nrhs < arg.position) return std::nullopt;
  const mxArray* array = prhs[arg.position - 1];
  require_real_scalar(array, arg);
  return checked_seed(mxGetScalar(array), label(arg));
}

}  // namespace degree_prox::detail

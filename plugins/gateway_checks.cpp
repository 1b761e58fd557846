#include "gateway_checks.h"

#include <cmath>
#include <cstdint>

namespace {

std::string label(ArgumentName arg) {
  return "argument " + std::to_string(arg.position) + " (" + arg.name + ")";
}

// The largest n whose square n * n fits a signed 32-bit length.
constexpr double largest_node_count = 46340.0;

}  // namespace

void check_argument_count(int nrhs, int required, int optional) {
  if (nrhs < required || nrhs > required + optional) {
    throw ArgumentError("nargin", "expects " + std::to_string(required) + " arguments" +
                                      (optional > 0 ? " (and an optional seed)" : "") +
                                      ", got " + std::to_string(nrhs));
  }
}

void check_result_count(int nlhs) {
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
  if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
      mxGetNumberOfElements(array) != 1) {
    throw ArgumentError("notScalar", label(arg) + " must be a real numeric scalar");
  }
}

void require_length(const mxArray* array, ArgumentName arg, std::size_t needed) {
  const std::size_t held = mxGetNumberOfElements(array);
  if (held < needed) {
    throw ArgumentError("tooShort", label(arg) + " holds " + std::to_string(held) +
                                        " values, at least " + std::to_string(needed) +
                                        " are needed");
  }
}

int read_node_count(const mxArray* array, ArgumentName arg) {
  const double value = std::trunc(mxGetScalar(array));
  if (!(value >= 0.0 && value <= largest_node_count)) {
    throw ArgumentError("badNodeCount",
                        label(arg) + " must be a finite number from 0 to 46340 (n*n must fit "
                                     "a 32-bit length); fractions are truncated");
  }
  return static_cast<int>(value);
}

int read_whole_count(const mxArray* array, ArgumentName arg) {
  const double value = std::trunc(mxGetScalar(array));
  if (!(value >= 0.0 && value <= 2147483647.0)) {
    throw ArgumentError("badCount", label(arg) +
                                        " must be a finite number from 0 to 2147483647; "
                                        "fractions are truncated");
  }
  return static_cast<int>(value);
}

double read_finite(const mxArray* array, ArgumentName arg) {
  const double value = mxGetScalar(array);
  if (!std::isfinite(value)) throw ArgumentError("notFinite", label(arg) + " must be finite");
  return value;
}

double read_rho(const mxArray* array, ArgumentName arg) {
  const double value = mxGetScalar(array);
  if (!(value > 0.0 && std::isfinite(value))) {
    throw ArgumentError("badRho", label(arg) + " must be finite and positive");
  }
  return value;
}

void require_degrees_in_range(const double* degrees, int n, ArgumentName arg) {
  for (int i = 0; i < n; ++i) {
    const double degree = std::trunc(degrees[i]);
    if (!(degree >= 0.0 && degree <= static_cast<double>(n))) {
      throw ArgumentError("badDegree", label(arg) + " value " + std::to_string(i + 1) +
                                           " must truncate to a degree from 0 to n = " +
                                           std::to_string(n));
    }
  }
}

Seed read_optional_seed(int nrhs, const mxArray* const prhs[], ArgumentName arg) {
  if (nrhs < arg.position) return std::nullopt;
  const mxArray* array = prhs[arg.position - 1];
  require_real_scalar(array, arg);
  const double value = mxGetScalar(array);
  if (!(value >= 0.0 && value <= 4294967295.0 && value == std::trunc(value))) {
    throw ArgumentError("badSeed", label(arg) + " must be a whole number from 0 to 4294967295");
  }
  return static_cast<std::uint32_t>(value);
}

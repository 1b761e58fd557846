#include "plugin_gateway.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "gateway_guard.h"
#include "host_interrupt.h"

namespace degree_prox::detail {

namespace {

// A warning for the host, held in a plain record until it is raised.
struct HostWarning {
  char identifier[96] = {};
  char message[320] = {};
};

// Everything the driver needs, read and checked; owns no memory, so that a
// host error or warning may leave the gateway with it alive.
struct PluginCall {
  const double* A = nullptr;
  const double* B = nullptr;
  const double* degrees = nullptr;
  CheckedCall call;
  int warnings = 0;
  HostWarning warning[3];

  void warn(const Deliverable& d, const char* mnemonic, const std::string& text) {
    HostWarning& w = warning[warnings++];
    std::snprintf(w.identifier, sizeof w.identifier, "%s:%s", d.name, mnemonic);
    std::snprintf(w.message, sizeof w.message, "%s", text.c_str());
  }
};

const mxArray* argument(const Deliverable& d, const mxArray* prhs[], const char* name) {
  return prhs[position_of(d, name)];
}

void check_counts(const Deliverable& d, int nlhs, int nrhs) {
  if (nrhs < d.required_arguments || nrhs > d.required_arguments + 1) {
    throw ArgumentError("nargin", "expects " + std::to_string(d.required_arguments) +
                                      " arguments (and an optional seed), got " +
                                      std::to_string(nrhs));
  }
  if (nlhs > 2) {
    throw ArgumentError("nargout", "returns the solution and a report, " +
                                       std::to_string(nlhs) + " results were requested");
  }
}

void require_real_double_array(const mxArray* array, const std::string& label,
                               const char* name) {
  if (!mxIsDouble(array) || mxIsComplex(array) || mxIsSparse(array)) {
    throw ArgumentError("notRealDouble", label + " must be a real, dense double array: pass " +
                                             "double(full(" + name + "))");
  }
}

void require_real_scalar(const mxArray* array, const std::string& label) {
  if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
      mxGetNumberOfElements(array) != 1) {
    throw ArgumentError("notScalar", label + " must be a real numeric scalar");
  }
}

// Counts first, then classes; the values' own checks follow in check_call.
void check_classes(const Deliverable& d, int nrhs, const mxArray* prhs[],
                   const Wording& wording) {
  for (int k = 0; k < nrhs; ++k) {
    const char* name = d.arguments[k];
    const bool array = std::strcmp(name, "A") == 0 || std::strcmp(name, "B") == 0 ||
                       std::strcmp(name, "degrees") == 0;
    if (array) {
      require_real_double_array(prhs[k], wording.argument(name), name);
    } else if (std::strcmp(name, "unused") != 0) {
      require_real_scalar(prhs[k], wording.argument(name));
    }
  }
}

CallValues values_of(const Deliverable& d, int nrhs, const mxArray* prhs[]) {
  CallValues values;
  auto scalar = [&](const char* name) { return mxGetScalar(argument(d, prhs, name)); };
  values.n = scalar("n");
  values.A_length = mxGetNumberOfElements(argument(d, prhs, "A"));
  values.B_length = mxGetNumberOfElements(argument(d, prhs, "B"));
  values.rho = scalar("rho");
  values.beta = scalar("beta");
  if (d.family == Family::given_degree) {
    const mxArray* degrees = argument(d, prhs, "degrees");
    values.degrees = mxGetPr(degrees);
    values.degrees_length = mxGetNumberOfElements(degrees);
    values.exponent = scalar("exponent");
  } else {
    values.alpha = scalar("alpha");
    values.edge_count = scalar("edge_count");
  }
  if (nrhs > d.required_arguments) values.seed = scalar("seed");
  return values;
}

// A and B are read as n*n values in column order: fine for an n-by-n matrix
// or a vector of n*n values (a previous result), a surprise otherwise.
void warn_of_shapes(const Deliverable& d, const mxArray* prhs[], const Wording& wording,
                    PluginCall& out) {
  const auto n = static_cast<std::size_t>(out.call.n);
  for (const char* name : {"A", "B"}) {
    const mxArray* array = argument(d, prhs, name);
    const std::size_t rows = mxGetM(array);
    const std::size_t cols = mxGetN(array);
    const bool square = rows == n && cols == n;
    const bool vector = (rows == 1 || cols == 1) && rows * cols == n * n;
    if (!square && !vector) {
      out.warn(d, "notSquare",
               wording.argument(name) + " is " + std::to_string(rows) + "-by-" +
                   std::to_string(cols) + ": its first " + std::to_string(n * n) +
                   " values are read in column order as an n-by-n matrix, n = " +
                   std::to_string(n));
    }
  }
  if (d.degrees_matter) {
    const std::size_t held = mxGetNumberOfElements(argument(d, prhs, "degrees"));
    if (held > n) {
      out.warn(d, "longDegrees",
               wording.argument("degrees") + " holds " + std::to_string(held) +
                   " values: only the first n = " + std::to_string(n) + " are read");
    }
  }
}

PluginCall read_call(const Deliverable& d, int nlhs, int nrhs, const mxArray* prhs[]) {
  check_counts(d, nlhs, nrhs);
  const Wording wording = plugin_wording(d);
  check_classes(d, nrhs, prhs, wording);
  PluginCall out;
  out.call = check_call(d, values_of(d, nrhs, prhs), wording);
  out.A = mxGetPr(argument(d, prhs, "A"));
  out.B = mxGetPr(argument(d, prhs, "B"));
  if (d.family == Family::given_degree) out.degrees = mxGetPr(argument(d, prhs, "degrees"));
  warn_of_shapes(d, prhs, wording, out);
  return out;
}

// The second result: what the solve did.
mxArray* report_struct(const Deliverable& d, const CallReport& report) {
  const bool ranked = d.family == Family::rank_driven;
  const char* fields[] = {"passes", "converged", "largest_disagreement", "iterations", "stop"};
  mxArray* info = mxCreateStructMatrix(1, 1, ranked ? 5 : 3, fields);
  mxSetField(info, 0, "passes", mxCreateDoubleScalar(report.last_solve.passes));
  mxSetField(info, 0, "converged", mxCreateLogicalScalar(report.last_solve.converged));
  mxSetField(info, 0, "largest_disagreement",
             mxCreateDoubleScalar(report.last_solve.largest_disagreement));
  if (ranked) {
    mxSetField(info, 0, "iterations", mxCreateDoubleScalar(report.rank_loop.iterations));
    mxSetField(info, 0, "stop",
               mxCreateString(report.rank_loop.settled ? "settled" : "iterationLimit"));
  }
  return info;
}

}  // namespace

void plugin_gateway(const Deliverable& d, int nlhs, mxArray* plhs[], int nrhs,
                    const mxArray* prhs[]) {
  GatewayFailure failure;
  PluginCall call;
  guarded(d.name, failure, [&] { call = read_call(d, nlhs, nrhs, prhs); });
  report_failure(failure);
  for (int k = 0; k < call.warnings; ++k) {
    mexWarnMsgIdAndTxt(call.warning[k].identifier, "%s", call.warning[k].message);
  }

  // n * n in 32-bit arithmetic, as the host's 32-bit constructor takes it;
  // the node count check keeps it below 2^31.
  const int cells = call.call.n * call.call.n;
  plhs[0] = mxCreateDoubleMatrix(static_cast<mwSize>(cells), 1, mxREAL);
  double* result = mxGetPr(plhs[0]);
  CallReport report;
  guarded(d.name, failure, [&] {
    solve(d, call.call, call.A, call.B, call.degrees, result,
          CallControl{&host_interrupt_pending, nlhs >= 2 ? &report : nullptr});
  });
  report_failure(failure);
  if (nlhs >= 2) plhs[1] = report_struct(d, report);
}

}  // namespace degree_prox::detail

#include "plugin_gateway.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string>

#include "degree_prox.h"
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
  HostWarning warning[5];  // two shapes, long degrees, and two of the call's data

  void warn(const Deliverable& d, const char* mnemonic, const std::string& text) {
    HostWarning& w = warning[warnings++];
    std::snprintf(w.identifier, sizeof w.identifier, "%s:%s", d.name, mnemonic);
    std::snprintf(w.message, sizeof w.message, "%s", text.c_str());
  }
};

// The name-value options after the positional arguments.
enum Option { threads_option, seed_option, option_count };
constexpr const char* option_names[option_count] = {"Threads", "Seed"};
constexpr const char* option_list = "'Threads' and 'Seed'";
constexpr const char* option_choice = "'Threads' or 'Seed'";

// Where a call's seed and thread count are, as 0-based positions (-1 for
// none): plain numbers, so that it owns no memory.
struct CallForm {
  int seed = -1;  // by position or, seed_named, the value of 'Seed'
  bool seed_named = false;
  int threads = -1;  // the value of 'Threads'
};

// The option's number in option_names, matched without regard to case, or
// option_count for none.
Option option_named(const char* name) {
  for (int k = 0; k < option_count; ++k) {
    const char* a = option_names[k];
    const char* b = name;
    while (*a != '\0' && std::tolower(static_cast<unsigned char>(*a)) ==
                             std::tolower(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    if (*a == '\0' && *b == '\0') return static_cast<Option>(k);
  }
  return option_count;
}

std::string argument_number(int position) { return "argument " + std::to_string(position + 1); }

std::string nargin_message(const Deliverable& d, int positional, int nrhs) {
  return "expects " + std::to_string(d.required_arguments) +
         " arguments and an optional seed, then the options " + option_list +
         " as name-value pairs, got " + std::to_string(positional) +
         (positional < nrhs ? " before the first option name" : "");
}

void check_counts(const Deliverable& d, int nlhs, int nrhs) {
  if (nrhs < d.required_arguments) {
    throw ArgumentError("nargin", nargin_message(d, nrhs, nrhs));
  }
  if (nlhs > 2) {
    throw ArgumentError("nargout", "returns the solution and a report, " +
                                       std::to_string(nlhs) + " results were requested");
  }
}

// The positional arguments come first, up to the first char array after the
// required ones, which starts the options: char rows naming an option, each
// followed by its value, each option at most once, and the seed by position
// or by name, not both.
CallForm read_form(const Deliverable& d, int nrhs, const mxArray* prhs[]) {
  int positional = d.required_arguments;
  while (positional < nrhs && !mxIsChar(prhs[positional])) ++positional;
  if (positional > d.required_arguments + 1) {
    throw ArgumentError("nargin", nargin_message(d, positional, nrhs));
  }
  CallForm form;
  if (positional > d.required_arguments) form.seed = d.required_arguments;
  int given[option_count] = {-1, -1};  // where each option's name stands
  for (int k = positional; k < nrhs; k += 2) {
    const mxArray* name = prhs[k];
    if (!mxIsChar(name) || mxGetM(name) > 1) {
      throw ArgumentError("notOptionName", argument_number(k) + " must be an option name, " +
                                               option_choice + ", as a char row");
    }
    char text[64];
    const bool whole = mxGetString(name, text, sizeof text) == 0;
    const std::string quoted = std::string("'") + text + (whole ? "'" : "...'");
    const Option option = whole ? option_named(text) : option_count;
    if (option == option_count) {
      throw ArgumentError("unknownOption", argument_number(k) + " (" + quoted +
                                               ") is not an option: the options are " +
                                               option_list);
    }
    if (k + 1 == nrhs) {
      throw ArgumentError("noOptionValue", argument_number(k) + " (" + quoted +
                                               ") names an option but no value follows it");
    }
    if (given[option] >= 0) {
      throw ArgumentError("repeatedOption", argument_number(k) + " (" + quoted +
                                                ") gives '" + option_names[option] +
                                                "' again, after " +
                                                argument_number(given[option]));
    }
    given[option] = k;
    if (option == seed_option && form.seed >= 0) {
      throw ArgumentError("seedTwice", argument_number(k) + " (" + quoted +
                                           ") gives the seed again, after " +
                                           argument_number(form.seed) + " (seed)");
    }
    if (option == threads_option) {
      form.threads = k + 1;
    } else {
      form.seed = k + 1;
      form.seed_named = true;
    }
  }
  return form;
}

// The plug-ins' wording, with the options named where this call gives them.
Wording call_wording(const Deliverable& d, const CallForm& form) {
  Wording wording = plugin_wording(d);
  wording.argument = [positional = wording.argument, form](Role role) {
    if (role == Role::threads) return argument_number(form.threads) + " (Threads)";
    if (role == Role::seed && form.seed_named) return argument_number(form.seed) + " (Seed)";
    return positional(role);
  };
  return wording;
}

const mxArray* argument(const Deliverable& d, const mxArray* prhs[], Role role) {
  return prhs[position_of(d, role)];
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

bool is_array(Role role) { return role == Role::A || role == Role::B || role == Role::degrees; }

// The form first, then classes; the values' own checks follow in check_call.
void check_classes(const Deliverable& d, const CallForm& form, const mxArray* prhs[],
                   const Wording& wording) {
  for (int k = 0; k < d.required_arguments; ++k) {
    const Argument& a = d.arguments[static_cast<std::size_t>(k)];
    if (is_array(a.role)) {
      require_real_double_array(prhs[k], wording.argument(a.role), a.name);
    } else if (a.role != Role::unused) {
      require_real_scalar(prhs[k], wording.argument(a.role));
    }
  }
  // The seed before the thread count, as check_call takes their values.
  if (form.seed >= 0) require_real_scalar(prhs[form.seed], wording.argument(Role::seed));
  if (form.threads >= 0) {
    require_real_scalar(prhs[form.threads], wording.argument(Role::threads));
  }
}

CallValues values_of(const Deliverable& d, const CallForm& form, const mxArray* prhs[]) {
  CallValues values;
  auto scalar = [&](Role role) { return mxGetScalar(argument(d, prhs, role)); };
  values.n = scalar(Role::n);
  values.A_length = mxGetNumberOfElements(argument(d, prhs, Role::A));
  values.B_length = mxGetNumberOfElements(argument(d, prhs, Role::B));
  values.rho = scalar(Role::rho);
  values.beta = scalar(Role::beta);
  if (d.family == Family::given_degree) {
    const mxArray* degrees = argument(d, prhs, Role::degrees);
    values.degrees = mxGetPr(degrees);
    values.degrees_length = mxGetNumberOfElements(degrees);
    values.exponent = scalar(Role::exponent);
  } else {
    values.alpha = scalar(Role::alpha);
    values.edge_count = scalar(Role::edge_count);
  }
  if (form.seed >= 0) values.seed = mxGetScalar(prhs[form.seed]);
  if (form.threads >= 0) values.threads = mxGetScalar(prhs[form.threads]);
  return values;
}

// A and B are read as n*n values in column order: fine for an n-by-n matrix
// or a vector of n*n values (a previous result), a surprise otherwise.
void warn_of_shapes(const Deliverable& d, const mxArray* prhs[], const Wording& wording,
                    PluginCall& out) {
  const auto n = static_cast<std::size_t>(out.call.n);
  for (const Role role : {Role::A, Role::B}) {
    const mxArray* array = argument(d, prhs, role);
    const std::size_t rows = mxGetM(array);
    const std::size_t cols = mxGetN(array);
    const bool square = rows == n && cols == n;
    const bool vector = (rows == 1 || cols == 1) && rows * cols == n * n;
    if (!square && !vector) {
      out.warn(d, "notSquare",
               wording.argument(role) + " is " + std::to_string(rows) + "-by-" +
                   std::to_string(cols) + ": its first " + std::to_string(n * n) +
                   " values are read in column order as an n-by-n matrix, n = " +
                   std::to_string(n));
    }
  }
  if (d.degrees_matter) {
    const std::size_t held = mxGetNumberOfElements(argument(d, prhs, Role::degrees));
    if (held > n) {
      out.warn(d, "longDegrees",
               wording.argument(Role::degrees) + " holds " + std::to_string(held) +
                   " values: only the first n = " + std::to_string(n) + " are read");
    }
  }
}

// Counts, the form of the options, classes, then values (check_call).
PluginCall read_call(const Deliverable& d, int nlhs, int nrhs, const mxArray* prhs[]) {
  check_counts(d, nlhs, nrhs);
  const CallForm form = read_form(d, nrhs, prhs);
  const Wording wording = call_wording(d, form);
  check_classes(d, form, prhs, wording);
  PluginCall out;
  out.call = check_call(d, values_of(d, form, prhs), wording);
  out.A = mxGetPr(argument(d, prhs, Role::A));
  out.B = mxGetPr(argument(d, prhs, Role::B));
  if (d.family == Family::given_degree) out.degrees = mxGetPr(argument(d, prhs, Role::degrees));
  warn_of_shapes(d, prhs, wording, out);
  for (const CallWarning& w : call_warnings(d, out.call, out.A, out.B)) {
    out.warn(d, w.mnemonic, w.message);
  }
  return out;
}

// The second result: what the solve did.
mxArray* report_struct(const Deliverable& d, const CallReport& report) {
  const bool rank_driven = d.family == Family::rank_driven;
  const char* fields[] = {"passes",      "converged", "largest_disagreement", "disagreeing_pairs",
                          "largest_gap", "threads",   "iterations",           "stop"};
  mxArray* info = mxCreateStructMatrix(1, 1, rank_driven ? 8 : 6, fields);
  const SolveReport& last = report.last_solve;
  mxSetField(info, 0, "passes", mxCreateDoubleScalar(last.passes));
  mxSetField(info, 0, "converged", mxCreateLogicalScalar(last.converged));
  mxSetField(info, 0, "largest_disagreement", mxCreateDoubleScalar(last.largest_disagreement));
  mxSetField(info, 0, "disagreeing_pairs",
             mxCreateDoubleScalar(static_cast<double>(last.disagreeing_pairs)));
  mxSetField(info, 0, "largest_gap", mxCreateDoubleScalar(last.largest_gap));
  mxSetField(info, 0, "threads", mxCreateDoubleScalar(report.threads));
  if (rank_driven) {
    mxSetField(info, 0, "iterations", mxCreateDoubleScalar(report.rank_loop.iterations));
    mxSetField(info, 0, "stop",
               mxCreateString(degree_prox::stop_text(report.rank_loop.settled)));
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

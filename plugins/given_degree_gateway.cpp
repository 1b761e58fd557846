/*
 * Serves two plug-ins that share one argument list and differ only by their GivenDegreePlugin
 * record. read_call checks counts, classes, sizes and then values, and gathers numbers and
 * pointers into the host's arrays in a GivenDegreeCall. The second lambda passes these, with the
 * result buffer, to the driver the record names.
 */
#include "given_degree_gateway.h"

#include <cstddef>

#include "gateway_checks.h"
#include "gateway_guard.h"
#include "given_degree_entry.h"

namespace degree_prox::detail {

const GivenDegreePlugin degprox_plugin{"degprox", &degprox::Lovasz, true};
const GivenDegreePlugin flatprox_plugin{"flatprox", &flatprox::Lovasz, false};

namespace {

// 0-based indexes into prhs, in the same order as name_of, whose positions are 1-based: IN_N is 4
// and its messages say "argument 5 (n)".
enum { IN_A, IN_B, IN_DEGREES, IN_UNUSED, IN_N, IN_RHO, IN_BETA, IN_EXPONENT, IN_SEED };
constexpr int required_arguments = 8;

constexpr ArgumentName name_of[] = {{1, "A"},   {2, "B"},    {3, "degrees"},
                                    {4, "unused"}, {5, "n"},    {6, "rho"},
                                    {7, "beta"}, {8, "exponent"}, {9, "seed"}};

// Everything the driver needs, read and checked; owns nothing.
struct GivenDegreeCall {
  const double* A = nullptr;
  const double* B = nullptr;
  const double* degrees = nullptr;
  const double* unused = nullptr;
  int n = 0;
  double rho = 0;
  double beta = 0;
  double exponent = 0;
  Seed seed;
};

GivenDegreeCall read_call(const GivenDegreePlugin& plugin, int nlhs, int nrhs,
                          const mxArray* prhs[]) {
  check_argument_count(nrhs, required_arguments, 1);
  check_result_count(nlhs);
  for (int k : {IN_A, IN_B, IN_DEGREES}) require_real_double_array(prhs[k], name_of[k]);
  // IN_UNUSED is in neither list, so an argument of any class is accepted there.
  for (int k : {IN_N, IN_RHO, IN_BETA, IN_EXPONENT}) require_real_scalar(prhs[k], name_of[k]);

  GivenDegreeCall call;
  call.n = read_node_count(prhs[IN_N], name_of[IN_N]);
  const auto cells = static_cast<std::size_t>(call.n) * static_cast<std::size_t>(call.n);
  require_length(prhs[IN_A], name_of[IN_A], cells);
  require_length(prhs[IN_B], name_of[IN_B], cells);
  // Must precede the degree range check below, which is told to look at n values.
  require_length(prhs[IN_DEGREES], name_of[IN_DEGREES], static_cast<std::size_t>(call.n));

  call.A = mxGetPr(prhs[IN_A]);
  call.B = mxGetPr(prhs[IN_B]);
  call.degrees = mxGetPr(prhs[IN_DEGREES]);
  // Null for any other class, so the driver never gets a double pointer to data of another type.
  call.unused = mxIsDouble(prhs[IN_UNUSED]) ? mxGetPr(prhs[IN_UNUSED]) : nullptr;
  call.rho = read_rho(prhs[IN_RHO], name_of[IN_RHO]);
  call.beta = read_finite(prhs[IN_BETA], name_of[IN_BETA]);
  // Taken as it stands for flatprox, so a NaN exponent is no error there; degprox reads it again
  // through read_finite.
  call.exponent = mxGetScalar(prhs[IN_EXPONENT]);
  if (plugin.judges_degrees) {
    call.exponent = read_finite(prhs[IN_EXPONENT], name_of[IN_EXPONENT]);
    require_degrees_in_range(call.degrees, call.n, name_of[IN_DEGREES]);
  }
  call.seed = read_optional_seed(nrhs, prhs, name_of[IN_SEED]);
  return call;
}

}  // namespace

void given_degree_gateway(const GivenDegreePlugin& plugin, int nlhs, mxArray* plhs[], int nrhs,
                          const mxArray* prhs[]) {
  run_gateway<GivenDegreeCall>(
      plugin.name, plhs, [&] { return read_call(plugin, nlhs, nrhs, prhs); },
      [&](const GivenDegreeCall& call, double* result) {
        // The result buffer sits between beta and exponent in the driver's parameter order.
        plugin.Lovasz(call.A, call.B, call.degrees, call.unused, call.n, call.rho, call.beta,
                      result, call.exponent, call.seed);
      });
}

}  // namespace degree_prox::detail

/*
 * Reads the seven required arguments and optional seed of rankprox, checks them and passes them to
 * its driver. There is no degrees argument: alpha and edge_count go to the driver instead.
 * read_call fills a RankDrivenCall whose pointers refer to the host's arrays, so these must
 * outlive the solve.
 */
#include "rank_driven_gateway.h"

#include <cstddef>

#include "gateway_checks.h"
#include "gateway_guard.h"
#include "rank_driven_entry.h"

namespace degree_prox::detail {

namespace {

constexpr const char* plugin_name = "rankprox";

enum { IN_A, IN_B, IN_N, IN_ALPHA, IN_RHO, IN_BETA, IN_EDGE_COUNT, IN_SEED };
constexpr int required_arguments = 7;

// Indexed by the enum above, so both must keep the same order; entry k holds position k + 1, the
// number shown in messages.
constexpr ArgumentName name_of[] = {{1, "A"},    {2, "B"},    {3, "n"},
                                    {4, "alpha"}, {5, "rho"},  {6, "beta"},
                                    {7, "edge_count"}, {8, "seed"}};

// Everything the driver needs, read and checked; owns nothing.
struct RankDrivenCall {
  const double* A = nullptr;
  const double* B = nullptr;
  int n = 0;
  double alpha = 0;
  double rho = 0;
  double beta = 0;
  int edge_count = 0;
  Seed seed;
};

RankDrivenCall read_call(int nlhs, int nrhs, const mxArray* prhs[]) {
  check_argument_count(nrhs, required_arguments, 1);
  check_result_count(nlhs);
  for (int k : {IN_A, IN_B}) require_real_double_array(prhs[k], name_of[k]);
  for (int k : {IN_N, IN_ALPHA, IN_RHO, IN_BETA, IN_EDGE_COUNT}) {
    require_real_scalar(prhs[k], name_of[k]);
  }

  RankDrivenCall call;
  // Read before the lengths, which depend on it: n = 3 makes 9 the needed length of A and of B.
  call.n = read_node_count(prhs[IN_N], name_of[IN_N]);
  const auto cells = static_cast<std::size_t>(call.n) * static_cast<std::size_t>(call.n);
  require_length(prhs[IN_A], name_of[IN_A], cells);
  require_length(prhs[IN_B], name_of[IN_B], cells);

  call.A = mxGetPr(prhs[IN_A]);
  call.B = mxGetPr(prhs[IN_B]);
  call.alpha = read_finite(prhs[IN_ALPHA], name_of[IN_ALPHA]);
  call.rho = read_rho(prhs[IN_RHO], name_of[IN_RHO]);
  call.beta = read_finite(prhs[IN_BETA], name_of[IN_BETA]);
  call.edge_count = read_whole_count(prhs[IN_EDGE_COUNT], name_of[IN_EDGE_COUNT]);
  // Position 8 is filled only when nrhs is 8; with 7 arguments the seed stays empty.
  call.seed = read_optional_seed(nrhs, prhs, name_of[IN_SEED]);
  return call;
}

}  // namespace

void rank_driven_gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_gateway<RankDrivenCall>(
      plugin_name, plhs, [&] { return read_call(nlhs, nrhs, prhs); },
      [](const RankDrivenCall& call, double* result) {
        // alpha, rho and beta are adjacent doubles, so swapping them would still compile; keep the
        // order of the driver's declaration.
        rankprox::Lovasz(call.A, call.B, call.n, call.alpha, call.rho, call.beta,
                         call.edge_count, result, call.seed);
      });
}

}  // namespace degree_prox::detail

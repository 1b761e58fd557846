#include "rank_driven.h"

#include <cstdint>

#include "host_layout.h"
#include "page_release.h"
#include "padded.h"
#include "rank_reweighting.h"
#include "weight_tables.h"

namespace degree_prox::detail {

void rankprox::Lovasz(const double* A, const double* B, int n, double alpha, double rho,
                      double beta, int edge_count, double* result, Seed seed,
                      const SolveControl& control, RankLoopReport* report) {
  // The solution is the one matrix kept here; the target is read from A
  // and B whenever a solve starts (see the solver for its own buffers).
  // It is left unwritten here: the solve writes every entry that is read,
  // each row on the thread that solves it.
  PADDED_MATRIX solution(n, Unwritten{});
  auto log_increment = padded_vector<double>(n);
  auto target_degree = padded_vector<std::int32_t>(n);
  auto rank_weight = padded_vector<double>(n);
  auto node_weight = padded_vector<double>(n);

  GENH(n, log_increment);
  GENP(n, alpha, target_degree, edge_count);
  TH(n, rank_weight);
  TG(n, target_degree, rank_weight, node_weight);
  ADJUST(n, solution, target_of(n, A, B), log_increment, rank_weight, node_weight, rho, beta, seed,
         nullptr, RandomDraws::Source::copy_where_exact, control, report);
  copy_solution_out(n, solution, result, control.team);
  release_pages_on_team(solution, control.team);
}

}  // namespace degree_prox::detail

#include "given_degree.h"

#include "host_layout.h"
#include "page_release.h"
#include "symmetric_solver.h"
#include "weight_tables.h"

namespace degree_prox::detail {

const GivenDegreeTables degprox_tables{&degprox::GENPP, &degprox::TH, &degprox::TG};
const GivenDegreeTables flatprox_tables{&flatprox::GENPP, &flatprox::TH, &flatprox::TG};

namespace given_degree {

void ADJUST(PADDED_MATRIX& solution, const TargetSource& target, int n,
            const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
            double rho, double beta, Seed seed, const SolveControl& control) {
  const PADDED_VECTOR<double> weight_copy(node_weight);
  DD(n, solution, target, rank_weight, weight_copy, rho, beta, seed, control);
}

void Lovasz(const GivenDegreeTables& tables, const double* A, const double* B,
            const double* degrees, const double* /*unused*/, int n, double rho, double beta,
            double* result, double exponent, Seed seed, const SolveControl& control) {
  // The solution is the one matrix kept here; the solve writes its working
  // target straight from A and B (see the solver for its own buffers).
  // It is left unwritten here: the solve writes every entry that is read,
  // each row on the thread that solves it.
  PADDED_MATRIX solution(n, Unwritten{});
  auto degree_input = padded_vector<double>(n);
  auto target_degree = padded_vector<std::int32_t>(n);
  auto rank_weight = padded_vector<double>(n);
  auto node_weight = padded_vector<double>(n);

  for (int i = 1; i <= n; ++i) degree_input[i] = degrees[i - 1];

  tables.GENPP(n, degree_input, target_degree);
  tables.TH(n, rank_weight, exponent);
  tables.TG(n, target_degree, rank_weight, node_weight);
  ADJUST(solution, target_of(n, A, B), n, rank_weight, node_weight, rho, beta, seed, control);
  copy_solution_out(n, solution, result, control.team);
  release_pages_on_team(solution, control.team);
}

}  // namespace given_degree

void degprox::Lovasz(const double* A, const double* B, const double* degrees,
                     const double* unused, int n, double rho, double beta, double* result,
                     double exponent, Seed seed) {
  given_degree::Lovasz(degprox_tables, A, B, degrees, unused, n, rho, beta, result, exponent,
                       seed);
}

void flatprox::Lovasz(const double* A, const double* B, const double* degrees,
                      const double* unused, int n, double rho, double beta, double* result,
                      double exponent, Seed seed) {
  given_degree::Lovasz(flatprox_tables, A, B, degrees, unused, n, rho, beta, result, exponent,
                       seed);
}

}  // namespace degree_prox::detail

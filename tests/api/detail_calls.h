#pragma once

// A problem of api_calls.h solved by the call that the C++ API and the
// plug-ins make (detail::solve), with the solve plan's thread grain replaced
// by the test's: a team at sizes where the plan's grain gives one thread.

#include <cstddef>
#include <optional>
#include <vector>

#include "api_calls.h"
#include "argument_rules.h"
#include "deliverable.h"
#include "solve_plan.h"

inline const degree_prox::detail::Deliverable& deliverable_of(Operator op) { return *op; }

inline degree_prox::detail::SolveForm form_of(Operator op) {
  return rank_driven(op) ? degree_prox::detail::SolveForm::rank_driven
                         : degree_prox::detail::SolveForm::given_degree;
}

struct DetailSolved {
  std::vector<double> solution;
  degree_prox::detail::CallReport report;
};

// p at most threads threads (0: the cores the process may use, as the front
// ends resolve it), at grain (none: the plan's); p's values are taken as
// valid, and its seed is used. The same bits as api_result(p).
inline DetailSolved detail_solve(const Problem& p, int threads,
                                 std::optional<std::size_t> grain) {
  degree_prox::detail::CheckedCall call;
  call.n = p.n;
  call.rho = p.rho;
  call.beta = p.beta;
  call.exponent = p.exponent;
  call.alpha = p.alpha;
  call.edge_count = static_cast<int>(p.edge_count);
  call.seed = p.seed;
  call.threads = degree_prox::detail::checked_threads(threads, "threads");
  DetailSolved out;
  out.solution.assign(static_cast<std::size_t>(p.n) * static_cast<std::size_t>(p.n), 0.0);
  // A deliverable that reads no degrees (flatprox) is handed zeros, as the
  // API hands them.
  const std::vector<double> zeros(static_cast<std::size_t>(p.n), 0.0);
  const double* degrees = p.op->degrees_matter ? p.degrees.data() : zeros.data();
  degree_prox::detail::CallControl control;
  control.report = &out.report;
  control.thread_grain = grain;
  degree_prox::detail::solve(deliverable_of(p.op), call, p.A.data(), p.B.data(), degrees,
                             out.solution.data(), control);
  return out;
}

/*
 * Makes reproducible benchmark problems and runs them either through the library's drivers or
 * through the plain transcription. Both routes use the same constants, data and seed, which is
 * what lets their results be compared bit for bit. The caller sets the problem's beta between
 * make_problem and the calls, guided by the density measured at the end.
 */
#include "calls.h"

#include <random>

#include "deliverable.h"
#include "given_degree.h"
#include "rank_driven.h"
#include "solve_control.h"
#include "solve_plan.h"
#include "usable_cores.h"
#include "worker_team.h"

using namespace degree_prox::detail;

namespace {

constexpr double rho = 1.0;
constexpr double exponent = 1.0;  // degprox rank weights log(k+1)
constexpr double alpha = 2.5;     // rankprox degree sequence
constexpr std::uint32_t call_seed = 7;

// Grows with n to keep the mean degree near 8: n = 400 gives 1600 edges, a degree sum of about
// 3200.
int edge_count(int n) { return 4 * n; }

std::vector<double> uniform_values(std::mt19937& rng, int count, double low, double high) {
  std::uniform_real_distribution<double> value(low, high);
  std::vector<double> v(static_cast<std::size_t>(count));
  for (double& x : v) x = value(rng);
  return v;
}

}  // namespace

const char* plugin_name(Plugin plugin) {
  switch (plugin) {
    case Plugin::degprox: return "degprox";
    case Plugin::flatprox: return "flatprox";
    case Plugin::rankprox: return "rankprox";
  }
  return "?";
}

// The generator is seeded with n alone and A and B are drawn before the degrees, so every plug-in
// gets the same A and B at a given size.
Problem make_problem(Plugin plugin, int n) {
  std::mt19937 rng(static_cast<std::uint32_t>(n));
  // Braced initializers are evaluated left to right, which fixes that A is drawn before B.
  Problem p{plugin, n, uniform_values(rng, n * n, 0.0, 1.0),
            uniform_values(rng, n * n, -0.05, 0.05), {}};
  if (plugin != Plugin::rankprox) {
    std::uniform_int_distribution<int> degree(5, 15);
    for (int i = 0; i < n; ++i) p.degrees.push_back(degree(rng));
  }
  return p;
}

// Returns the size of the team used, which may differ from threads; zero or less asks for the
// usable cores.
int driver_call(const Problem& p, double* result, int threads) {
  const Deliverable& deliverable = p.plugin == Plugin::degprox    ? degprox_deliverable
                                   : p.plugin == Plugin::flatprox ? flatprox_deliverable
                                                                  : rankprox_deliverable;
  const int asked = threads > 0 ? threads : process_cpus::usable();
  // Declared before control, which keeps a pointer to it, and alive until the solve has ended.
  WorkerTeam team(call_team_size(deliverable, p.n, asked, SolvePlan{}.thread_grain),
                  WorkerTeam::Resting::when_waiting);
  SolveControl control;
  control.team = &team;
  switch (p.plugin) {
    case Plugin::degprox:
    case Plugin::flatprox:
      // Both given-degree plug-ins share this driver and differ only in the tables passed.
      given_degree::Lovasz(p.plugin == Plugin::degprox ? degprox_tables : flatprox_tables,
                           p.A.data(), p.B.data(), p.degrees.data(), nullptr, p.n, rho, p.beta,
                           result, exponent, call_seed, control);
      break;
    case Plugin::rankprox:
      rankprox::Lovasz(p.A.data(), p.B.data(), p.n, alpha, rho, p.beta, edge_count(p.n), result,
                       call_seed, control);
      break;
  }
  return team.size();
}

plain::RankCall plain_call(const Problem& p) {
  plain::RankCall call;
  switch (p.plugin) {
    case Plugin::degprox:
      call.result = plain::degprox_call(p.A.data(), p.B.data(), p.degrees.data(), p.n, rho,
                                        p.beta, exponent, call_seed, &call.tied);
      return call;
    case Plugin::flatprox:
      call.result =
          plain::flatprox_call(p.A.data(), p.B.data(), p.n, rho, p.beta, call_seed, &call.tied);
      return call;
    case Plugin::rankprox:
      return plain::rankprox_call(p.A.data(), p.B.data(), p.n, alpha, rho, p.beta,
                                  edge_count(p.n), call_seed);
  }
  // Reached only for a value outside the enumeration, and gives an empty call.
  return call;
}

double off_diagonal_density(const double* x, int n) {
  // Without this, n = 1 would divide by zero below.
  if (n < 2) return 0.0;
  long long nonzero = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i != j && x[static_cast<std::size_t>(i) * n + j] != 0.0) ++nonzero;
    }
  }
  // Ordered pairs are counted, so one nonzero mirrored pair at n = 3 gives 2 / 6. A NaN entry
  // counts as nonzero.
  return static_cast<double>(nonzero) / (static_cast<double>(n) * (n - 1));
}

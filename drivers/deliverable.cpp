/*
 * Describes each deliverable in constant tables and carries a call from raw values to its driver.
 * A front end finds a Deliverable, has check_call turn its CallValues into a CheckedCall, may ask
 * call_warnings about the data, and then calls solve. The checks come first because the later
 * steps rely on them: call_warnings and the cell counts trust n and the array lengths. The family
 * field selects which arguments are checked, how the work is estimated and which driver runs.
 * Solves share one mutex, which makes them run one after another within this copy of the library.
 */
#include "deliverable.h"

#include <cmath>
#include <cstdint>
#include <mutex>

#include "argument_rules.h"
#include "given_degree.h"
#include "rank_driven.h"
#include "solve_plan.h"
#include "usable_cores.h"

namespace degree_prox::detail {

const char* role_name(Role role) {
  switch (role) {
    case Role::A: return "A";
    case Role::B: return "B";
    case Role::degrees: return "degrees";
    case Role::unused: return "unused";
    case Role::n: return "n";
    case Role::rho: return "rho";
    case Role::beta: return "beta";
    case Role::exponent: return "exponent";
    case Role::alpha: return "alpha";
    case Role::edge_count: return "edge_count";
    case Role::seed: return "seed";
    case Role::threads: return "threads";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default, so a
  // compiler can warn when a new role lacks its case.
  return "";
}

namespace {

// The order is the calling convention: position_of and the argument numbers in messages come from
// it. The unused entry must keep its place, as it makes n argument 5 and rho argument 6.
constexpr Argument given_degree_arguments[] = {
    {"A", Role::A},     {"B", Role::B},       {"degrees", Role::degrees},
    {"unused", Role::unused}, {"n", Role::n}, {"rho", Role::rho},
    {"beta", Role::beta}, {"exponent", Role::exponent}, {"seed", Role::seed}};
constexpr Argument rank_driven_arguments[] = {
    {"A", Role::A},       {"B", Role::B},       {"n", Role::n},
    {"alpha", Role::alpha}, {"rho", Role::rho}, {"beta", Role::beta},
    {"edge_count", Role::edge_count}, {"seed", Role::seed}};

// Every solve reseeds the C library's process-wide generator (srand), checks
// its copy against rand() and leaves the generator where rand() alone would
// have; where the copy cannot be used, it draws from rand() throughout. Two
// solves at once would reseed and draw under each other, and either could
// get other numbers than alone, so a solve holds this lock from start to
// end. It is this copy of the library's own: plug-ins, Python modules and
// programs that each carry a copy share the generator but not the lock.
std::mutex generator_mutex;

}  // namespace

// Of its nine arguments the first eight are required, which leaves the seed optional.
const Deliverable degprox_deliverable{"degprox",    Family::given_degree, &degprox_tables, true,
                                      true,         given_degree_arguments, 8};
// Takes the same argument list as degprox, but with both flags false the degree values and the
// exponent are not judged; the degrees array must still hold n values.
const Deliverable flatprox_deliverable{"flatprox",    Family::given_degree, &flatprox_tables,
                                       false,         false,                given_degree_arguments,
                                       8};
// The tables pointer is null, so it may be dereferenced only after the family is known to be
// given_degree, as solve does.
const Deliverable rankprox_deliverable{"rankprox", Family::rank_driven, nullptr, false, false,
                                       rank_driven_arguments, 7};

namespace {

constexpr const Deliverable* deliverables[] = {&degprox_deliverable, &flatprox_deliverable,
                                               &rankprox_deliverable};

}  // namespace

std::span<const Deliverable* const> all_deliverables() { return deliverables; }

const Deliverable* deliverable_named(std::string_view name) {
  for (const Deliverable* d : deliverables) {
    if (name == d->name) return d;
  }
  return nullptr;
}

// Reads n * n entries of both arrays without checking their lengths, so it must follow check_call.
// It returns an empty vector when there is nothing to warn about and never throws for the data's
// content.
std::vector<CallWarning> call_warnings(const Deliverable& d, const CheckedCall& call,
                                       const double* A, const double* B) {
  std::vector<CallWarning> warnings;
  const auto cells = static_cast<std::size_t>(call.n) * static_cast<std::size_t>(call.n);
  std::size_t nan_entries = 0;
  // Testing the sum catches NaN in either array and Inf + -Inf in one step; Inf + Inf stays Inf
  // and is not counted.
  for (std::size_t k = 0; k < cells; ++k) nan_entries += std::isnan(A[k] + B[k]) ? 1 : 0;
  if (nan_entries > 0) {
    warnings.push_back(
        {"nanTarget", "the target max(0, A + B) holds " + std::to_string(nan_entries) +
                          (nan_entries == 1 ? " NaN entry" : " NaN entries") +
                          " (NaN in A or B, or Inf + -Inf): off the diagonal each comes out 0 "
                          "and pulls its mirrored entry toward 0; on it, it stays NaN"});
  }
  // Computed in 64 bits. For n = 4 it is 4 * 3 / 2 = 6, so an edge_count of 6 gives no warning and
  // 7 does; n = 0 gives 0.
  const auto pairs = static_cast<std::int64_t>(call.n) * (call.n - 1) / 2;
  if (d.family == Family::rank_driven && call.edge_count > pairs) {
    warnings.push_back({"edgeCountAbovePairs",
                        "edge_count = " + std::to_string(call.edge_count) + " is above the " +
                            std::to_string(pairs) + " pairs that n = " + std::to_string(call.n) +
                            " nodes have: the degree sequence scaled to sum to 2*edge_count "
                            "has each degree capped at n - 1, and sums to less"});
  }
  return warnings;
}

// Returns the first match. No argument table lists threads, so that role always gives -1.
int position_of(const Deliverable& d, Role role) {
  for (std::size_t k = 0; k < d.arguments.size(); ++k) {
    if (d.arguments[k].role == role) return static_cast<int>(k);
  }
  return -1;
}

// The returned closure holds d by reference, so d must outlive the Wording; the deliverables
// defined above last for the whole program. Position 5 in the given-degree table becomes "argument
// 6 (rho)".
Wording plugin_wording(const Deliverable& d) {
  Wording wording;
  wording.argument = [&d](Role role) {
    const int k = position_of(d, role);
    // An option has no position: the gateway names it where it was given.
    if (k < 0) return std::string(role_name(role));
    return "argument " + std::to_string(k + 1) + " (" +
           d.arguments[static_cast<std::size_t>(k)].name + ")";
  };
  wording.first_index = 1;
  wording.truncates = true;
  return wording;
}

CheckedCall check_call(const Deliverable& d, const CallValues& values, const Wording& wording) {
  const auto& label = wording.argument;
  CheckedCall call;
  call.n = checked_node_count(values.n, label(Role::n), wording.truncates);
  const auto cells = static_cast<std::size_t>(call.n) * static_cast<std::size_t>(call.n);
  check_length(values.A_length, cells, label(Role::A));
  check_length(values.B_length, cells, label(Role::B));
  if (d.family == Family::given_degree) {
    check_length(values.degrees_length, static_cast<std::size_t>(call.n), label(Role::degrees));
    call.rho = checked_rho(values.rho, label(Role::rho));
    call.beta = checked_beta(values.beta, label(Role::beta));
    // Where the exponent does not matter it is copied unchecked, so it may be NaN or infinite in
    // the CheckedCall.
    call.exponent = d.exponent_matters ? checked_finite(values.exponent, label(Role::exponent))
                                       : values.exponent;
    if (d.degrees_matter) {
      check_degrees_in_range(values.degrees, call.n, "degrees", wording.first_index);
    }
  } else {
    call.alpha = checked_finite(values.alpha, label(Role::alpha));
    call.rho = checked_rho(values.rho, label(Role::rho));
    call.beta = checked_beta(values.beta, label(Role::beta));
    call.edge_count = checked_whole_count(values.edge_count, label(Role::edge_count),
                                          wording.truncates);
  }
  // An absent seed or thread count keeps the CheckedCall default, which for threads is 1. That
  // differs from an explicit 0, which check_call resolves to the usable cores.
  if (values.seed) call.seed = checked_seed(*values.seed, label(Role::seed));
  if (values.threads) call.threads = checked_threads(*values.threads, label(Role::threads));
  return call;
}

int call_team_size(const Deliverable& d, int n, int threads, std::size_t grain) {
  const SolveForm form =
      d.family == Family::given_degree ? SolveForm::given_degree : SolveForm::rank_driven;
  return team_size(threads, call_work(n, form), grain, process_cpus::usable);
}

// Expects a call from check_call and arrays of the lengths checked there, since none of that is
// tested again.
void solve(const Deliverable& d, const CheckedCall& call, const double* A, const double* B,
           const double* degrees, double* result, const CallControl& control) {
  const int threads = call_team_size(d, call.n, call.threads,
                                     control.thread_grain.value_or(SolvePlan{}.thread_grain));
  // Taken before the team is built, so a call that waits its turn has started no threads yet.
  // Being declared first, it is also released last: the team's destructor joins its threads before
  // the next solve can begin, even when the driver throws. The mutex is not recursive, so an
  // interrupted callback that called solve would lock it twice on one thread.
  const std::scoped_lock hold(generator_mutex);
  CallReport* report = control.report;
  WorkerTeam team(threads, WorkerTeam::Resting::when_waiting, process_cpus::usable(),
                  SolvePlan{}.team);
  // Read from the team rather than from threads, because the system may refuse some of the threads
  // asked for.
  if (report != nullptr) report->threads = team.size();
  const SolveControl solve_control{control.interrupted,
                                   report != nullptr ? &report->last_solve : nullptr, &team};
  if (d.family == Family::given_degree) {
    given_degree::Lovasz(*d.tables, A, B, degrees, nullptr, call.n, call.rho, call.beta, result,
                         call.exponent, call.seed, solve_control);
  } else {
    rankprox::Lovasz(A, B, call.n, call.alpha, call.rho, call.beta, call.edge_count, result,
                     call.seed, solve_control, report != nullptr ? &report->rank_loop : nullptr);
  }
}

}  // namespace degree_prox::detail

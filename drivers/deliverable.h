#pragma once

// The deliverables, each stated once: its name, its driver family and
// tables, its arguments and what each one is, which of them matter, and the
// one check of a call's values that every front end (the plug-ins, the C++
// API, Python) applies, each naming the arguments in its own terms.
// all_deliverables() lists them; the build's list of plug-ins,
// plugins/plugin_list.txt, names the same ones in the same order.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seed.h"
#include "solve_control.h"

namespace degree_prox::detail {

struct GivenDegreeTables;

enum class Family { given_degree, rank_driven };

// What an argument is to a call. threads is an option, never positional.
enum class Role { A, B, degrees, unused, n, rho, beta, exponent, alpha, edge_count, seed, threads };

// The name of an argument of that role, as the messages and the C++ API
// spell it ("edge_count").
const char* role_name(Role role);

struct Argument {
  const char* name;
  Role role;
};

struct Deliverable {
  const char* name;  // also the first half of the error identifiers
  Family family;
  const GivenDegreeTables* tables;  // the given-degree family's weight tables
  bool degrees_matter;              // the degrees are used, and so judged
  bool exponent_matters;            // the exponent is used, and so judged
  // The host arguments in order, the optional seed last.
  std::span<const Argument> arguments;
  int required_arguments;
};

extern const Deliverable degprox_deliverable;
extern const Deliverable flatprox_deliverable;
extern const Deliverable rankprox_deliverable;

// Every deliverable, in the order of plugins/plugin_list.txt.
std::span<const Deliverable* const> all_deliverables();

// The deliverable called name, or nullptr.
const Deliverable* deliverable_named(std::string_view name);

// The 0-based position of the host argument of that role, or -1 where the
// deliverable has none.
int position_of(const Deliverable& d, Role role);

// A call's values as a front end read them, not yet checked. Counts come as
// doubles, as the hosts hand them over; lengths are what the arrays hold.
struct CallValues {
  double n = 0;
  std::size_t A_length = 0;
  std::size_t B_length = 0;
  const double* degrees = nullptr;  // given-degree family
  std::size_t degrees_length = 0;
  double rho = 0;
  double beta = 0;
  double exponent = 0;    // given-degree family
  double alpha = 0;       // rank-driven family
  double edge_count = 0;  // rank-driven family
  std::optional<double> seed;
  std::optional<double> threads;  // 0: the cores the process may use
};

// A checked call: everything a driver needs but the arrays.
struct CheckedCall {
  int n = 0;
  double rho = 0;
  double beta = 0;
  double exponent = 0;
  double alpha = 0;
  int edge_count = 0;
  Seed seed;
  // The most threads the call may take, 1..max_threads (a count of 0 is
  // resolved to the cores the process may use); its team may be smaller.
  int threads = 1;
};

// What a checked call deserves a warning for: its identifier's second half
// ("nanTarget") and its message, which starts with no plug-in name.
struct CallWarning {
  const char* mnemonic;
  std::string message;
};

// The warnings of a call whose data A and B (n * n values each, host order)
// it has checked: NaN entries of the target (every front end says how many,
// once a call), and a rankprox edge_count above the pairs that n nodes have.
std::vector<CallWarning> call_warnings(const Deliverable& d, const CheckedCall& call,
                                       const double* A, const double* B);

// How a front end names what it was given in its messages.
struct Wording {
  // The argument of that role: "argument 6 (rho)" in a plug-in, "rho" in C++.
  std::function<std::string(Role role)> argument;
  // Index of the first element: 1 in MATLAB and Octave ("degrees(3)"), 0 in
  // C++ and Python ("degrees[2]").
  int first_index = 0;
  // Whether counts may carry fractions, which are truncated.
  bool truncates = false;
};

// The plug-ins' wording for deliverable d.
Wording plugin_wording(const Deliverable& d);

// Checks values in argument order, the seed and the thread count last
// (resolving 0 threads to the cores the process may use); throws
// ArgumentError for the first value outside the deliverable's contract.
CheckedCall check_call(const Deliverable& d, const CallValues& values, const Wording& wording);

// What a call did, for the caller that asks (control.report): the report
// is formed only then.
struct CallReport {
  SolveReport last_solve;
  RankLoopReport rank_loop;  // rank-driven family
  int threads = 1;           // the threads the call solved on: its team's size
};

// What a caller hands a call besides its values.
struct CallControl {
  std::function<bool()> interrupted;  // polled on the calling thread
  CallReport* report = nullptr;
  // Replaces the plan's thread_grain (SolvePlan), for tests that want a
  // team at a small size; the result is the same bits at any grain.
  std::optional<std::size_t> thread_grain{};
};

// The size of the team that solves a call of n nodes of deliverable d,
// given at most threads threads: team_size (solve_plan.h) of the call's
// work, at grain, with the cores the process may use.
int call_team_size(const Deliverable& d, int n, int threads, std::size_t grain);

// Runs the deliverable's driver: A, B (n*n doubles, host order) and, for the
// given-degree family, n degrees; writes the n*n solution to result. The
// call solves on call_team_size threads (the calling one included). Solves
// run one at a time, each holding the process-wide generator for its whole
// course (calls from other threads wait), so that each gives the bits it
// gives alone; control.interrupted is polled while it is held, and must not
// call solve.
void solve(const Deliverable& d, const CheckedCall& call, const double* A, const double* B,
           const double* degrees, double* result, const CallControl& control = {});

}  // namespace degree_prox::detail

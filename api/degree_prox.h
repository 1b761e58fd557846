#pragma once

// degprox, flatprox and rankprox without a host: the same checks, the same
// drivers and, for the same inputs and seed, the same bits as the plug-ins.
//
// A and B hold at least n * n doubles. Row i of the target is
// max(0, A + B) at positions i * n .. i * n + n - 1 (0-based), so a
// row-major n-by-n array is read as it stands (a host's column-major array
// is read by columns: host column i is target row i). A and B are read
// throughout the call, not copied, so they must not change while it runs.
// The result is the symmetric n-by-n solution, n * n doubles, in either
// order.
//
// Every call reseeds the process-wide C generator (srand), draws from it or
// a copy of it, and leaves it where rand() alone would have: seeded as the
// call's last solve was and drawn from as many times. Calls from several
// threads at once each give the bits they give alone: they take turns, each
// holding a lock of the library's from the start of its solve to its end
// (the arguments are checked before, without it), and the generator is left
// where the last call to end leaves it. The lock belongs to one copy of the
// library: a process that holds two copies (each shared object linked with
// this static library has one, as each plug-in and the Python module do)
// has two locks, which do not keep each other's calls apart; nor does the
// lock keep the program's own srand and rand away from a call.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Seed, ArgumentError and Interrupted, the seed a call takes and the errors
// it throws.
#include "seed_and_errors.h"

namespace degree_prox {

// A warning of a call about its data, as the plug-ins raise it: the second
// half of its identifier ("nanTarget", "edgeCountAbovePairs") and its text.
struct Warning {
  std::string mnemonic;
  std::string message;
};

// What a call did: its (last) symmetric solve, and for rankprox its rank loop.
struct Info {
  int passes = 0;          // passes over the rows
  bool converged = false;  // every pair agreed within the tolerance at the last sweep
  // The largest relative disagreement |x - y| / (|x| + |y|) of a mirrored
  // pair before the final average (which makes the result symmetric).
  double largest_disagreement = 0.0;
  // The mirrored pairs that failed the tolerance at the last sweep (0 where
  // converged), and the largest |x - y| of a pair before the final average.
  std::int64_t disagreeing_pairs = 0;
  double largest_gap = 0.0;
  int iterations = 0;      // rankprox: iterations of the rank loop; 0 otherwise
  bool settled = false;    // rankprox: the rankings settled before the iteration limit
  // The threads the call solved on, the calling one included: at most
  // Options::threads (0: the cores the process may use), fewer where the
  // call is too small to gain from them or the process may use fewer cores.
  int threads = 1;
  // What the plug-ins would have warned of: NaN entries in the target, a
  // rankprox edge_count above the pairs of n nodes.
  std::vector<Warning> warnings;
};

// How the plug-ins and Python spell a rankprox call's stop, from
// Info::settled: "settled" or "iterationLimit".
inline const char* stop_text(bool settled) { return settled ? "settled" : "iterationLimit"; }

// Options of a call besides its values.
struct Options {
  Seed seed;
  // The most threads the call may solve on, the calling one included: 1 to
  // 256, or 0 for the cores this process may use (its CPU affinity, and its
  // control group's CPU quota where one is set; at most 256). The call takes
  // as many as its work warrants, up to this count and to those cores;
  // Info::threads says how many. Any count gives the same bits. Outside
  // 0..256 the call throws ArgumentError (badThreads).
  int threads = 1;
  // Polled on the calling thread alone, between passes and within them;
  // returning true stops the call, which throws Interrupted. It runs while
  // the call holds the library's lock: it must not call an operator, nor
  // wait for a thread that does.
  std::function<bool()> cancel;
};

struct Result {
  std::vector<double> solution;  // n * n doubles, symmetric
  Info info;
};

// Degrees from the caller, one per node, truncated toward zero into 0..n;
// rank weights log(k + 1)^exponent. rho finite and above 0, beta and
// exponent finite, n from 0 to 46340.
std::vector<double> degprox(int n, std::span<const double> A, std::span<const double> B,
                            std::span<const double> degrees, double rho, double beta,
                            double exponent, Seed seed = {});
Result degprox(int n, std::span<const double> A, std::span<const double> B,
               std::span<const double> degrees, double rho, double beta, double exponent,
               const Options& options);

// Every weight 1: soft thresholding by beta / rho, row by row.
std::vector<double> flatprox(int n, std::span<const double> A, std::span<const double> B,
                             double rho, double beta, Seed seed = {});
Result flatprox(int n, std::span<const double> A, std::span<const double> B, double rho,
                double beta, const Options& options);

// A power-law degree sequence of exponent alpha summing to about
// 2 * edge_count (0 .. 2^31 - 1), handed to the nodes by rank. alpha finite.
std::vector<double> rankprox(int n, std::span<const double> A, std::span<const double> B,
                             double alpha, double rho, double beta, std::int64_t edge_count,
                             Seed seed = {});
Result rankprox(int n, std::span<const double> A, std::span<const double> B, double alpha,
                double rho, double beta, std::int64_t edge_count, const Options& options);

// The operators as one list, for a front end that defines a call for each
// from it (the Python package does): a new operator then needs no line of
// its own there.
struct Operator {
  const char* name;    // "degprox", "flatprox", "rankprox"
  bool rank_driven;    // reads alpha and edge_count
  bool reads_degrees;  // reads degrees and exponent (a given-degree operator)
};
std::span<const Operator> operators();

// A call's values for call_operator. What the operator does not read is not
// looked at: a given-degree operator that does not read degrees gets n
// zeros, and an exponent of 1.
struct OperatorValues {
  int n = 0;
  std::span<const double> A;
  std::span<const double> B;
  std::span<const double> degrees;  // given-degree operators
  double rho = 0;
  double beta = 0;
  double exponent = 0;          // given-degree operators
  double alpha = 0;             // rank-driven operators
  std::int64_t edge_count = 0;  // rank-driven operators
};

// The operator of the list called name, as its own function would call it;
// std::invalid_argument for a name not on the list.
Result call_operator(std::string_view name, const OperatorValues& values,
                     const Options& options);

// The checks the operators make of a value that arrives as a double, as a
// host's or an interpreter's numbers do, for a front end that converts it
// before the call. Each returns the value converted, or throws
// ArgumentError, its message naming the argument by label.

// Truncated toward zero into 0 .. 46340 (badNodeCount).
int checked_node_count(double value, const std::string& label);
// A rankprox edge_count, truncated toward zero into 0 .. 2^31 - 1 (badCount).
std::int64_t checked_edge_count(double value, const std::string& label);
// A whole number from 0 to 2^32 - 1 (badSeed).
std::uint32_t checked_seed(double value, const std::string& label);
// A whole number from 0 to 256 (badThreads), as Options::threads takes it,
// 0 turned into the cores this process may use (at most 256).
int checked_threads(double value, const std::string& label);

}  // namespace degree_prox

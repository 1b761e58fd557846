#pragma once

// The rules every front end applies to the values it is given, whatever
// host they come from: each returns the value it checked, converted where a
// count is wanted, or throws degree_prox::ArgumentError naming the argument
// by label ("argument 6 (rho)" in a plug-in, "rho" in the C++ API).

#include <cstddef>
#include <cstdint>
#include <string>

#include "seed_and_errors.h"

namespace degree_prox::detail {

// Truncated toward zero into 0 .. 46340, so that n * n fits a signed 32-bit
// length (the hosts' result length). truncates: whether the message should
// say that fractions are truncated (not where n arrives as an integer).
int checked_node_count(double value, const std::string& label, bool truncates = true);
// Truncated toward zero into 0 .. 2^31 - 1.
int checked_whole_count(double value, const std::string& label, bool truncates = true);
double checked_finite(double value, const std::string& label);
// Finite and above 0: rho divides the weights and the dual steps, and a
// negative rho pushes every mirrored pair apart instead of together.
double checked_rho(double value, const std::string& label);
// Finite and not below 0: a negative beta turns the penalty into a reward
// that pushes every entry away from zero.
double checked_beta(double value, const std::string& label);
// Every one of the n values truncates toward zero into 0 .. n; the message
// names the first that does not as name(first_index + i) where first_index
// is 1 ("degrees(3)"), or name[i] where it is 0 ("degrees[2]").
void check_degrees_in_range(const double* degrees, int n, const std::string& name,
                            int first_index);
void check_length(std::size_t held, std::size_t needed, const std::string& label);
// A whole number from 0 to 2^32 - 1.
std::uint32_t checked_seed(double value, const std::string& label);
// A whole number from 0 to max_threads (worker_team.h), as the most threads
// one call may take: 0 means the cores this process may use
// (process_cpus::usable, usable_cores.h), at most max_threads.
int checked_threads(double value, const std::string& label);

}  // namespace degree_prox::detail

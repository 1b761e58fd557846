/*
 * Turns the doubles a front end read into checked counts, seeds and parameters, or throws
 * ArgumentError with a short identifier and a message built around the caller's label. Ranges are
 * mostly tested as the negation of a condition that must hold, so NaN, which fails every ordered
 * comparison, lands in the error branch. Casts to an integer type come after the range test,
 * because casting a double outside the target's range is undefined behaviour. The functions share
 * no state and can be called in any order.
 */
#include "argument_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "usable_cores.h"
#include "worker_team.h"

namespace degree_prox::detail {

namespace {

// The largest n whose square n * n fits a signed 32-bit length.
constexpr double largest_node_count = 46340.0;
// The largest signed 32-bit int; a double holds it exactly, so a value that passes the comparison
// also survives the cast.
constexpr double largest_whole_count = 2147483647.0;
constexpr double largest_seed = 4294967295.0;

const char* truncation(bool truncates) { return truncates ? "; fractions are truncated" : ""; }

// A value as the hosts print it: NaN, Inf and -Inf by those names.
std::string number_text(double value) {
  // Named by hand because printf spells non-finite values its own way, in lower case under %g.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

// Truncates before it compares, so 46340.9 is accepted as 46340 and -0.5 as 0, while 46341 is
// refused. NaN and the infinities pass through trunc unchanged and fail the test.
int checked_node_count(double value, const std::string& label, bool truncates) {
  const double whole = std::trunc(value);
  if (!(whole >= 0.0 && whole <= largest_node_count)) {
    throw ArgumentError("badNodeCount", label +
                                            " must be a finite number from 0 to 46340 (n*n "
                                            "must fit a 32-bit length)" +
                                            truncation(truncates));
  }
  return static_cast<int>(whole);
}

int checked_whole_count(double value, const std::string& label, bool truncates) {
  const double whole = std::trunc(value);
  if (!(whole >= 0.0 && whole <= largest_whole_count)) {
    throw ArgumentError("badCount", label + " must be a finite number from 0 to 2147483647" +
                                        truncation(truncates));
  }
  return static_cast<int>(whole);
}

double checked_finite(double value, const std::string& label) {
  if (!std::isfinite(value)) throw ArgumentError("notFinite", label + " must be finite");
  return value;
}

// Infinity passes value > 0.0, hence the separate isfinite; NaN already fails the first half.
double checked_rho(double value, const std::string& label) {
  if (!(value > 0.0 && std::isfinite(value))) {
    throw ArgumentError("badRho", label + " must be finite and positive");
  }
  return value;
}

// Stops at the first bad element. With n = 4, a degree of 4.7 passes as 4 and 5 is refused; the
// message prints the value as given, before truncation. With n = 0 nothing is read.
void check_degrees_in_range(const double* degrees, int n, const std::string& name,
                            int first_index) {
  for (int i = 0; i < n; ++i) {
    const double degree = std::trunc(degrees[i]);
    if (!(degree >= 0.0 && degree <= static_cast<double>(n))) {
      const std::string index = std::to_string(first_index + i);
      const std::string element =
          first_index == 1 ? name + "(" + index + ")" : name + "[" + index + "]";
      char value[32];
      std::snprintf(value, sizeof value, "%.15g", degrees[i]);
      throw ArgumentError("badDegree", element + " = " + value + " is outside 0..n = " +
                                           std::to_string(n));
    }
  }
}

void check_length(std::size_t held, std::size_t needed, const std::string& label) {
  if (held < needed) {
    throw ArgumentError("tooShort", label + " holds " + std::to_string(held) +
                                        (held == 1 ? " value" : " values") + ", at least " +
                                        std::to_string(needed) + " are needed");
  }
}

// The finite check must come first: NaN < 0.0 is false, so NaN would otherwise get past the sign
// test.
double checked_beta(double value, const std::string& label) {
  checked_finite(value, label);
  if (value < 0.0) {
    throw ArgumentError("badBeta", label + " must not be negative (it scales the penalty), got " +
                                       number_text(value));
  }
  return value;
}

// Unlike the counts, a fraction is refused here rather than truncated: 1.5 differs from its trunc
// and throws.
std::uint32_t checked_seed(double value, const std::string& label) {
  if (!(value >= 0.0 && value <= largest_seed && value == std::trunc(value))) {
    throw ArgumentError("badSeed", label + " must be a whole number from 0 to 4294967295, got " +
                                       number_text(value));
  }
  return static_cast<std::uint32_t>(value);
}

int checked_threads(double value, const std::string& label) {
  if (!(value >= 0.0 && value <= max_threads && value == std::trunc(value))) {
    throw ArgumentError("badThreads", label + " must be a whole number from 0 (every core) to " +
                                          std::to_string(max_threads) + ", got " +
                                          number_text(value));
  }
  // A positive request is returned as it is, even above the core count; only 0 is resolved here,
  // so 300 usable cores would give 256.
  if (value > 0.0) return static_cast<int>(value);
  return std::min(process_cpus::usable(), max_threads);
}

}  // namespace degree_prox::detail

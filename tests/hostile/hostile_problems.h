#pragma once

// Calls whose numbers are hostile to the final steps of the solve: diagonal
// entries of -0, +-Inf, NaN, huge and subnormal values, and mirrored pairs of
// huge finite entries whose sum overflows. Shared by the stand-in host's test
// and the cross-host recording, so that Octave replays the same calls.

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "deliverable.h"

namespace hostile {

// A host argument: rows by cols doubles, column-major.
struct Arg {
  int rows = 0;
  int cols = 0;
  std::vector<double> values;
};

struct HostileCall {
  std::string plugin;
  std::string label;
  std::vector<Arg> args;  // A, B first
};

constexpr int order = 8;
constexpr double huge = 1.7976931348623157e308;

inline double& at(Arg& m, int i, int j) { return m.values[(i - 1) + (j - 1) * m.rows]; }

// A and B of order 8. Diagonal sums: -0 + -0, Inf, NaN, 1.5e308 + 0.4e308
// (overflows to Inf in the sum), the largest double, a subnormal, -Inf
// (clipped to 0) and 0.5. Pairs (1, 2) and (3, 4) sum to the largest
// double in both entries; (5, 6) to 1.2e308 and 1.19e308.
inline std::vector<Arg> hostile_pair() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Arg A{order, order, std::vector<double>(order * order, 0.0)};
  Arg B = A;
  for (int i = 1; i <= order; ++i) {
    for (int j = 1; j <= order; ++j) at(A, i, j) = 0.05 * ((i * 7 + j * 3) % 11);
  }
  const double a_diagonal[] = {-0.0, inf, std::numeric_limits<double>::quiet_NaN(), 1.5e308,
                               huge, 4.9e-324, -inf, 0.5};
  const double b_diagonal[] = {-0.0, 0.0, 0.0, 0.4e308, 0.0, 0.0, 0.0, 0.0};
  for (int i = 1; i <= order; ++i) {
    at(A, i, i) = a_diagonal[i - 1];
    at(B, i, i) = b_diagonal[i - 1];
  }
  at(A, 1, 2) = at(A, 2, 1) = huge;
  at(A, 3, 4) = at(A, 4, 3) = 0.9e308;
  at(B, 3, 4) = at(B, 4, 3) = huge - 0.9e308;
  at(A, 5, 6) = 1.2e308;
  at(A, 6, 5) = 1.19e308;
  return {A, B};
}

inline Arg scalar(double v) { return {1, 1, {v}}; }

// Each plug-in on the pair, seeded, with a small beta so that the huge
// entries survive the shrinking.
inline std::vector<HostileCall> hostile_calls() {
  const std::vector<Arg> ab = hostile_pair();
  const Arg degrees{order, 1, {1, 2, 3, 1, 0, 2, 8, 4}};
  std::vector<HostileCall> calls;
  for (const degree_prox::detail::Deliverable* d : degree_prox::detail::all_deliverables()) {
    if (d->family != degree_prox::detail::Family::given_degree) continue;
    const char* plugin = d->name;
    // A subnormal rho makes every step (2 * s) / rho infinite.
    for (const auto& [rho, text] : {std::pair{1.0, "1"}, std::pair{1e-310, "1e-310"}}) {
      calls.push_back({plugin, std::string(plugin) + " hostile numbers, rho " + text,
                       {ab[0], ab[1], degrees, Arg{}, scalar(order), scalar(rho), scalar(0.2),
                        scalar(1.0), scalar(77)}});
    }
  }
  for (const degree_prox::detail::Deliverable* d : degree_prox::detail::all_deliverables()) {
    if (d->family != degree_prox::detail::Family::rank_driven) continue;
    calls.push_back({d->name, std::string(d->name) + " hostile numbers",
                     {ab[0], ab[1], scalar(order), scalar(2.0), scalar(1.0), scalar(0.2),
                      scalar(12), scalar(78)}});
  }
  return calls;
}

// flatprox on symmetric targets whose rows mix one range of magnitude with
// entries of 0.9, at rho 1 and beta 0.1: every entry must come out
// soft thresholded, max(0, t - 0.1), an infinite one infinite and a NaN +0.
// Of order 3, the pair (1, 2) holds big; of order 5, the pairs (1, 2),
// (1, 3) and (4, 5) do, so that a row holds two of them; with NaN beside
// Inf, (1, 2) is infinite and (1, 3) NaN.
struct RangeCase {
  std::string label;
  int order;
  std::vector<double> A;  // column-major, symmetric
};

inline std::vector<RangeCase> range_cases() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Range {
    const char* label;
    double big;
    double beside;  // the entry of pair (1, 3) in order 5
  };
  const Range ranges[] = {{"1e8", 1e8, 1e8},        {"1e12", 1e12, 1e12},
                          {"1e16", 1e16, 1e16},     {"1e17", 1e17, 1e17},
                          {"1e100", 1e100, 1e100},  {"9e307", 9e307, 9e307},
                          {"Inf", inf, inf},        {"NaN beside Inf", inf, nan}};
  std::vector<RangeCase> cases;
  for (const Range& r : ranges) {
    for (const int n : {3, 5}) {
      RangeCase c{std::string("flatprox ") + r.label + ", order " + std::to_string(n), n,
                  std::vector<double>(static_cast<std::size_t>(n) * n, 0.9)};
      auto set = [&](int i, int j, double v) {
        c.A[(i - 1) + (j - 1) * n] = c.A[(j - 1) + (i - 1) * n] = v;
      };
      for (int i = 1; i <= n; ++i) set(i, i, 0.0);
      set(1, 2, r.big);
      if (n == 5) {
        set(1, 3, r.beside);
        set(4, 5, r.big);
      } else if (std::isnan(r.beside)) {
        set(1, 3, r.beside);
      }
      cases.push_back(c);
    }
  }
  return cases;
}

// The call of a range case: flatprox(A, zeros, ones, [], n, 1, 0.1, 0, seed 1).
inline HostileCall range_call(const RangeCase& c) {
  const int n = c.order;
  return {"flatprox", c.label,
          {Arg{n, n, c.A}, Arg{n, n, std::vector<double>(static_cast<std::size_t>(n) * n, 0.0)},
           Arg{n, 1, std::vector<double>(static_cast<std::size_t>(n), 1.0)}, Arg{},
           scalar(n), scalar(1.0), scalar(0.1), scalar(0.0), scalar(1)}};
}

}  // namespace hostile

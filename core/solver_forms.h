#pragma once

namespace degree_prox::detail {

// What tells the solver of one deliverable from the other: the constants and
// step formulas of the dual decomposition loop. m is a draw of 0..99, s the
// pair's current step; the parentheses fix the order of operations.
//
//                      given degrees (degprox, flatprox)   rank-driven degrees (rankprox)
//   initial step       1.0                                 2.0
//   step grows to      (m / 100 + 1) * (1.2 * s)           ((m * 0.01 + 1) * 2) * s
//   step shrinks to    s / ((m / 100 + 1) * 1.2)           s / ((m * 0.01 + 1) * 2)
//   tolerance          0.0005                              0.005
//   pass limit         50                                  30
//
// How a solve runs, which changes no result, is its plan (solve_plan.h).

struct GivenDegreeForm {
  static constexpr double initial_step = 1.0;
  static constexpr double tolerance = 0.0005;
  static constexpr int pass_limit = 50;
  static double grown(double s, double m) { return (m / 100.0 + 1.0) * (1.2 * s); }
  static double shrunk(double s, double m) { return s / ((m / 100.0 + 1.0) * 1.2); }
};

struct RankDrivenForm {
  static constexpr double initial_step = 2.0;
  static constexpr double tolerance = 0.005;
  static constexpr int pass_limit = 30;
  static double grown(double s, double m) { return ((m * 0.01 + 1.0) * 2.0) * s; }
  static double shrunk(double s, double m) { return s / ((m * 0.01 + 1.0) * 2.0); }
};

}  // namespace degree_prox::detail

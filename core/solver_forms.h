#pragma once

// What tells the solver of one deliverable from the other: the constants and
// step formulas of the dual decomposition loop. m is a draw of 0..99, s the
// pair's current step; the parentheses fix the order of operations.
//
//                      given degrees (degprox, flatprox)   ranked degrees (rankprox)
//   initial step       1.0                                 2.0
//   step grows to      (m / 100 + 1) * (1.2 * s)           ((m * 0.01 + 1) * 2) * s
//   step shrinks to    s / ((m / 100 + 1) * 1.2)           s / ((m * 0.01 + 1) * 2)
//   tolerance          0.0005                              0.005
//   pass limit         50                                  30
//
// keeps_every_pair: whether the sweep keeps every pair's step below
// large_order, which is faster than keeping only the pairs that left their
// initial state but takes half a matrix whatever the density. The ranked
// form solves 2 to 50 times a call, so the sweep weighs most there; the
// given-degree results are sparse, and their memory stays lower without.

struct GivenDegreeForm {
  static constexpr double initial_step = 1.0;
  static constexpr double tolerance = 0.0005;
  static constexpr int pass_limit = 50;
  static constexpr bool keeps_every_pair = false;
  static double grown(double s, double m) { return (m / 100.0 + 1.0) * (1.2 * s); }
  static double shrunk(double s, double m) { return s / ((m / 100.0 + 1.0) * 1.2); }
};

struct RankForm {
  static constexpr double initial_step = 2.0;
  static constexpr double tolerance = 0.005;
  static constexpr int pass_limit = 30;
  static constexpr bool keeps_every_pair = true;
  static double grown(double s, double m) { return ((m * 0.01 + 1.0) * 2.0) * s; }
  static double shrunk(double s, double m) { return s / ((m * 0.01 + 1.0) * 2.0); }
};

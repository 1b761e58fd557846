#pragma once

#include <cmath>
#include <functional>
#include <limits>

#include "degree_prox.h"
#include "worker_team.h"

namespace degree_prox::detail {

// What one symmetric solve did.
struct SolveReport {
  int passes = 0;          // passes over the rows
  bool converged = false;  // every pair agreed within the tolerance at the last sweep
  // The largest relative disagreement |x - y| / (|x| + |y|) of a mirrored
  // pair before the final average, 0 when every pair agrees; NaN where a
  // pair holds NaN.
  double largest_disagreement = 0.0;

  void disagree(double x, double y) {
    disagree_by(std::fabs(x - y) / (std::fabs(x) + std::fabs(y)));
  }
  // A NaN, once met, stays, as the one quiet NaN whichever pair's it was.
  void disagree_by(double d) {
    if (std::isnan(largest_disagreement)) return;
    if (std::isnan(d)) {
      largest_disagreement = std::numeric_limits<double>::quiet_NaN();
    } else if (!(d <= largest_disagreement)) {
      largest_disagreement = d;
    }
  }
};

// How a rank loop of solves ended: after how many iterations, and whether
// the rankings settled before the iteration limit.
struct RankLoopReport {
  int iterations = 0;
  bool settled = false;
};

// What a caller hands a solve besides the problem: an interrupt check,
// polled on the calling thread between passes and every few rows within a
// pass (true stops the solve by throwing Interrupted), and where the solve
// reports what it did, and the threads that share its work (null: the
// calling thread alone; every count gives the same bits). Interrupted is the
// C++ API's.
struct SolveControl {
  std::function<bool()> interrupted;
  SolveReport* report = nullptr;
  WorkerTeam* team = nullptr;

  void poll() const {
    if (interrupted && interrupted()) throw Interrupted();
  }
};

// Rows of a pass between two interrupt checks.
inline constexpr int rows_between_polls = 64;

}  // namespace degree_prox::detail

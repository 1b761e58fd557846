#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "seed_and_errors.h"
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
  // The mirrored pairs that failed the tolerance at the last sweep, and
  // the largest |x - y| of a pair before the final average (NaN where a
  // pair holds NaN). A NaN or infinite difference passes the tolerance, as
  // it does in the sweep.
  std::int64_t disagreeing_pairs = 0;
  double largest_gap = 0.0;

  // The pair of entries x and y before the average, against tolerance as
  // the sweep tests it.
  void disagree(double x, double y, double tolerance) {
    const double gap = std::fabs(x - y);
    if (gap > (std::fabs(y) + std::fabs(x)) * tolerance) ++disagreeing_pairs;
    disagree_by(gap / (std::fabs(x) + std::fabs(y)));
    keep_largest(largest_gap, gap);
  }
  void disagree_by(double d) { keep_largest(largest_disagreement, d); }
  // A part's pairs, in any order of the parts.
  void merge(const SolveReport& part) {
    disagreeing_pairs += part.disagreeing_pairs;
    disagree_by(part.largest_disagreement);
    keep_largest(largest_gap, part.largest_gap);
  }

 private:
  // A NaN, once met, stays, as the one quiet NaN whichever pair's it was.
  static void keep_largest(double& largest, double d) {
    if (std::isnan(largest)) return;
    if (std::isnan(d)) {
      largest = std::numeric_limits<double>::quiet_NaN();
    } else if (!(d <= largest)) {
      largest = d;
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
// calling thread alone; every count gives the same bits).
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

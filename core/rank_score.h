#pragma once

#include <cmath>
#include <cstdint>

namespace degree_prox::detail {

// One entry of a row (signed value, column) or one node (score, node number).
struct RANK_SCORE {
  double score;
  std::int32_t index;
};

// Larger magnitude first; false when either magnitude is NaN.
inline bool cmp_absolute_score(const RANK_SCORE& a, const RANK_SCORE& b) {
  return std::fabs(a.score) > std::fabs(b.score);
}

}  // namespace degree_prox::detail

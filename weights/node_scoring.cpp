#include "node_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace degree_prox::detail {

namespace {

// The order of the magnitudes: plain < , with NaN above every number so
// that the order stays strict and weak. A row holding a NaN scores NaN
// whichever way its magnitudes are consumed, so this changes no result.
bool below(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// Score of one row: the magnitudes are consumed largest first, and the k-th
// is added as m * weight[k] + score. Equal magnitudes are interchangeable,
// so sorting them gives the sum that a max-heap gives. With finite weights a
// zero magnitude adds a zero product to a score that is never -0, which
// leaves it as it is: zeros then stay out, and the sum stops after the last
// nonzero magnitude.
double row_score(int n, int i, const double* row, const double* weight, bool skip_zeros,
                 std::vector<double>& magnitudes) {
  magnitudes.clear();
  for (int j = 1; j <= n; ++j) {
    const double m = std::fabs(row[j]);
    if (j == i || (skip_zeros && m == 0)) continue;
    magnitudes.push_back(m);
  }
  std::sort(magnitudes.begin(), magnitudes.end(), [](double a, double b) { return below(b, a); });
  double score = 0.0;
  for (std::size_t k = 0; k < magnitudes.size(); ++k) {
    score = magnitudes[k] * weight[k + 1] + score;
  }
  return score;
}

// Rows scored by a thread at a time.
constexpr std::size_t rows_per_score_chunk = 16;

bool all_finite(int n, const double* weight) {
  for (int k = 1; k <= n - 1; ++k) {
    if (!std::isfinite(weight[k])) return false;
  }
  return true;
}

}  // namespace

bool cmp_score(const RANK_SCORE& a, const RANK_SCORE& b) { return a.score > b.score; }

void CAL_SCORE(int n, const PADDED_MATRIX& matrix, const PADDED_VECTOR<double>& weight,
               std::vector<RANK_SCORE>& scores, WorkerTeam* team) {
  // One buffer per thread for all its rows.
  std::vector<std::vector<double>> magnitudes(static_cast<std::size_t>(worker_count(team)));
  const bool skip_zeros = all_finite(n, weight.data());
  share_chunks(team, static_cast<std::size_t>(n), rows_per_score_chunk,
               [&](int worker, std::size_t first, std::size_t last) {
                 std::vector<double>& buffer = magnitudes[static_cast<std::size_t>(worker)];
                 for (auto i = static_cast<int>(first) + 1; i <= static_cast<int>(last); ++i) {
                   scores[static_cast<std::size_t>(i)] = RANK_SCORE{
                       row_score(n, i, matrix[i], weight.data(), skip_zeros, buffer), i};
                 }
               });
}

// cmp_score does not order a NaN against anything, so a sort over NaN scores
// would have no defined result. The entries with NaN scores are therefore
// moved behind all others first and the sort sees only numbers; NaN scores
// rank last, in no particular order among themselves. Without NaN scores the
// partition moves nothing and this is the plain unstable sort.
void rank_nodes(int n, std::vector<RANK_SCORE>& scores) {
  if (n < 2) return;
  const auto first = scores.begin() + 1;
  const auto last = scores.begin() + 1 + n;
  const auto numbers_end =
      std::partition(first, last, [](const RANK_SCORE& e) { return !std::isnan(e.score); });
  std::sort(first, numbers_end, cmp_score);
}

}  // namespace degree_prox::detail

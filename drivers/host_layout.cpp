#include "host_layout.h"

#include <cstddef>

namespace degree_prox::detail {

void fill_target(int n, const double* A, const double* B, PADDED_MATRIX& target) {
  for (int k = 0; k <= n; ++k) {
    target[0][k] = 0.0;
    target[k][0] = 0.0;
  }
  std::size_t p = 0;
  for (int i = 1; i <= n; ++i) {
    double* row = target[i];
    for (int j = 1; j <= n; ++j, ++p) {
      const double s = A[p] + B[p];
      row[j] = s < 0.0 ? 0.0 : s;
    }
  }
}

TargetSource target_of(int n, const double* A, const double* B) {
  return TargetSource([n, A, B](PADDED_MATRIX& into) { fill_target(n, A, B, into); });
}

void copy_solution_out(int n, const PADDED_MATRIX& solution, double* result) {
  std::size_t p = 0;
  for (int i = 1; i <= n; ++i) {
    const double* row = solution[i];
    for (int j = 1; j <= n; ++j, ++p) result[p] = row[j];
  }
}

}  // namespace degree_prox::detail

#pragma once

#include <cstdint>
#include <vector>

#include "rank_score.h"

// Scratch of the row operator for rows of order n: the entries of a row, the
// running sums R, and the block ends E and values S of the pooling stack, each
// indexed from 0. A pass reuses one scratch for all its rows.
class RowScratch {
 public:
  explicit RowScratch(int n);

  std::vector<RANK_SCORE> entries;
  std::vector<double> running_sum;
  std::vector<std::int32_t> block_end;
  std::vector<double> block_value;
  int top = 0;
};

// Solves row i under the ordered weighted L1 penalty: the entry of the k-th
// largest off-diagonal magnitude is charged (weight_scale / rho) *
// row_weight[k]. Writes solution_row[1..n]; the diagonal is copied from
// target_row. Rows are padded: position 0 is neither read nor written.
void ROW_SCORE(int n, int i, double* solution_row, const double* target_row,
               const double* row_weight, double rho, double weight_scale);

// The same, and records in row_scores[i] the row score: the sum over rank
// positions p of rank_weight[p] times the magnitude written at rank p.
void ROW_SCORE(int n, int i, double* solution_row, const double* target_row,
               const double* row_weight, double rho, double weight_scale,
               RANK_SCORE* row_scores, const double* rank_weight);

// Both forms with a caller-held scratch of order n; row_scores and rank_weight
// are null in the form without a row score.
void ROW_SCORE(RowScratch& scratch, int n, int i, double* solution_row,
               const double* target_row, const double* row_weight, double rho,
               double weight_scale, RANK_SCORE* row_scores = nullptr,
               const double* rank_weight = nullptr);

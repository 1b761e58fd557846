#pragma once

#include <cstdint>
#include <vector>

#include "rank_score.h"
#include "solve_plan.h"

namespace degree_prox::detail {

// One block of the pooling stack: its value S, the running sum R at its last
// rank, and that rank E.
struct PoolBlock {
  double value;
  double end_sum;
  std::int32_t end;
};

// Scratch of the row operator for rows of order n: the entries of a row in
// slots 1..n-1, the pooling stack blocks[0..top] (block 0 ends at rank 0 with
// sum 0), the sort's buffer, the row weights of ranks 1..n-1, a map from
// columns to slots and a row of bits by column, and the plan of the row's
// sorts. A pass reuses one scratch for all its rows. When the running sums
// cannot keep a row's values (see row_pooling.h), the row is pooled again
// from the blocks' own sums, held in own_sum, and by_running_sums is false.
class RowScratch {
 public:
  explicit RowScratch(int n, const SortPlan& sort_plan = {});

  std::vector<RANK_SCORE> entries;
  std::vector<PoolBlock> blocks;
  std::vector<RANK_SCORE> sort_buffer;
  std::vector<double> weight;               // a row's weights by rank, 1..n-1
  std::vector<std::int32_t> slot_of;        // all 0 between rows
  std::vector<std::uint64_t> column_bits;   // a bit per column, all 0 between rows
  std::vector<long double> own_sum;         // sized on the first row that needs it
  SortPlan sort;
  int top = 0;
  bool by_running_sums = true;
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
// are null in the form without a row score. rank_order, when given, holds in
// positions 1..n-1 the off-diagonal columns of row i in the rank order of the
// row's previous solve (any order the first time) and receives their order in
// this one: a solver that solves the same row again and again sorts it faster.
void ROW_SCORE(RowScratch& scratch, int n, int i, double* solution_row,
               const double* target_row, const double* row_weight, double rho,
               double weight_scale, RANK_SCORE* row_scores = nullptr,
               const double* rank_weight = nullptr, std::int32_t* rank_order = nullptr);

}  // namespace degree_prox::detail

/*
 * Solves one row by copying its off-diagonal entries into the scratch, sorting them by magnitude,
 * pooling the charged magnitudes into blocks, and writing each block's value back to its entries'
 * columns. The stages communicate only through the scratch, so their order is fixed. Two overloads
 * build a scratch for a single call and forward to the one that does the work.
 */
#include "row_prox.h"

#include <cstddef>
#include <cstdint>

#include "magnitude_sort.h"
#include "row_pooling.h"

namespace degree_prox::detail {

namespace {

// Fills slots 1..n-1 with the off-diagonal entries and sorts them by
// magnitude, largest first. With rank_order, the entries are gathered in the
// order of the row's previous solve, sorted from there, and their new order
// is written back to rank_order; otherwise they are gathered by column.
void gather_and_sort(RowScratch& scratch, int n, int i, const double* y,
                     std::int32_t* rank_order) {
  RANK_SCORE* slot = scratch.entries.data();
  if (rank_order == nullptr) {
    int filled = 0;
    for (int j = 1; j <= n; ++j) {
      if (j != i) slot[++filled] = RANK_SCORE{y[j], j};
    }
    sort_by_magnitude(slot + 1, slot + n, scratch.sort_buffer, scratch.sort);
    return;
  }
  // rank_order must hold each off-diagonal column exactly once: a column left out would get no
  // slot, and its solution cell would stay unwritten.
  for (int p = 1; p <= n - 1; ++p) slot[p] = RANK_SCORE{y[rank_order[p]], rank_order[p]};
  sort_nearly_sorted_by_magnitude(slot + 1, slot + n, scratch.sort_buffer, scratch.sort);
  for (int p = 1; p <= n - 1; ++p) rank_order[p] = slot[p].index;
}

}  // namespace

// The bit row has n / 64 + 1 words to cover bits 0 through n: with n = 64, bit 64 falls in the
// second word.
RowScratch::RowScratch(int n, const SortPlan& sort_plan)
    : entries(static_cast<std::size_t>(n) + 2),
      blocks(static_cast<std::size_t>(n) + 2),
      sort_buffer(static_cast<std::size_t>(n) + 2),
      weight(static_cast<std::size_t>(n) + 2),
      slot_of(static_cast<std::size_t>(n) + 2, 0),
      column_bits(static_cast<std::size_t>(n) / 64 + 1, 0),
      sort(sort_plan) {}

void ROW_SCORE(RowScratch& scratch, int n, int i, double* solution_row,
               const double* target_row, const double* row_weight, double rho,
               double weight_scale, RANK_SCORE* row_scores, const double* rank_weight,
               std::int32_t* rank_order) {
  const double c = weight_scale / rho;
  // With n = 1 nothing is pooled, and this reset makes the row score 0 instead of a sum over the
  // previous row's blocks.
  scratch.top = 0;
  if (n > 1) {
    gather_and_sort(scratch, n, i, target_row, rank_order);
    // With c = 0.5, magnitudes 5, 4 and weights 4, 1 give 3 and 3.5, which rise, so both ranks
    // share 3.25.
    pool_ranks(scratch, n - 1, row_weight, c);
    write_pooled(scratch, solution_row);
  }
  if (row_scores != nullptr) row_scores[i] = RANK_SCORE{pooled_row_score(scratch, rank_weight), i};
  // No slot holds column i, so write_pooled leaves the diagonal untouched.
  solution_row[i] = target_row[i];
}

void ROW_SCORE(int n, int i, double* solution_row, const double* target_row,
               const double* row_weight, double rho, double weight_scale) {
  RowScratch scratch(n);
  ROW_SCORE(scratch, n, i, solution_row, target_row, row_weight, rho, weight_scale);
}

void ROW_SCORE(int n, int i, double* solution_row, const double* target_row,
               const double* row_weight, double rho, double weight_scale,
               RANK_SCORE* row_scores, const double* rank_weight) {
  RowScratch scratch(n);
  ROW_SCORE(scratch, n, i, solution_row, target_row, row_weight, rho, weight_scale, row_scores,
            rank_weight);
}

}  // namespace degree_prox::detail

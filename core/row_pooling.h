#pragma once

#include "row_prox.h"

namespace degree_prox::detail {

// The steps of the row operator after the sort. scratch.entries[1..count]
// hold the entries of ranks 1..count, largest magnitude first. The full
// solve of a row (ROW_SCORE, row_prox.cpp) and the solve from its candidates
// (candidate_row.cpp) both pool with pool_ranks; the full solve then writes
// its row and row score with write_pooled and pooled_row_score, and the
// symmetric solver writes a row solved from its candidates through
// for_each_nonzero_rank. All but that template are defined in row_pooling.cpp.

// What a solve from candidates knows of the first rank it left out: a
// bound above its magnitude, and its charge.
struct RankLeftOut {
  double magnitude_bound;
  double charge;
};

// Pools adjacent violators over z[k] = a[k] - c * row_weight[k], k = 1..count,
// keeping every block value at least 0: blocks 1..scratch.top, the last one
// ending at count. The running sum R[k] = (a[k] + R[k-1]) - c * row_weight[k]
// is kept at each block's end, and the values are its differences, where
// they keep the values to within 2^-26 of the entries' magnitudes. Where
// they cannot (a huge or infinite entry ahead of smaller ones), the row is
// pooled from each block's own sum instead and scratch.by_running_sums is
// false; the end sums are then not kept. NaN entries, ranked last, come out
// +0 and leave the other ranks as they would be without them. left_out
// describes rank count + 1 where the row goes on beyond count (a solve from
// candidates); it is null where the row ends at count.
void pool_ranks(RowScratch& scratch, int count, const double* row_weight, double c,
                const RankLeftOut* left_out = nullptr);

// x[column] = the value of the entry's block, negated unless the entry is
// positive (so a zero comes back +0), for every entry of blocks 1..top.
void write_pooled(const RowScratch& scratch, double* x);

// Calls visit(p, value) for every rank p of the blocks of nonzero value, in
// rank order, with the value of its block.
template <class Visit>
void for_each_nonzero_rank(const RowScratch& scratch, Visit visit) {
  const PoolBlock* blocks = scratch.blocks.data();
  for (int m = 1; m <= scratch.top; ++m) {
    const double value = blocks[m].value;
    if (value == 0) continue;
    for (int p = blocks[m - 1].end + 1; p <= blocks[m].end; ++p) visit(p, value);
  }
}

// The sum over ranks p of blocks 1..top, in order from 0, of the block value
// times rank_weight[p].
double pooled_row_score(const RowScratch& scratch, const double* rank_weight);

}  // namespace degree_prox::detail

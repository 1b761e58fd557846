#pragma once

namespace degree_prox::detail {

// The state of one pair (i, j), i < j, of the dual sweep: its step size and
// the sign of its last difference.
struct PairState {
  double step;
  int sign;
};

// Both stores of the pairs' states, SparsePairSteps and DensePairSteps, take
// the same calls:
//   reset()            every pair back in its initial state (the initial
//                      step, sign 0);
//   active(i, w)       bits of word w of row i's pairs of nonzero sign;
//   negative(i, j)     whether active pair (i, j)'s last sign is -1;
//   open_row(i, rewritten, by_column)
//                      a cursor over row i's pairs: read(j) gives pair
//                      (i, j)'s state and write(j, s) its new one, for
//                      ascending columns j, each read followed by its
//                      write; close() once after the row's last write.
//                      rewritten is a buffer of the sweeping thread's;
//                      by_column, how the sparse store's bits by column
//                      are kept while other threads sweep other rows. A
//                      thread has one row open at a time.

}  // namespace degree_prox::detail

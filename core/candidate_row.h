#pragma once

#include <cstdint>
#include <vector>

#include "row_prox.h"
#include "solve_plan.h"

namespace degree_prox::detail {

// The charges of one row, computed as the row operator computes them:
// c * row_weight[k] with row_weight[k] = scale * rank_weight[k].
struct RowCharges {
  const double* rank_weight;  // ranks 1..n-1
  double scale;               // beta * node_weight[i]
  double c;                   // weight_scale / rho

  double row_weight(int k) const { return scale * rank_weight[k]; }
  double charge(int k) const { return c * row_weight(k); }
};

// Whether charges built from these rank weights cannot decrease with the rank
// for any row: rank weights finite and nondecreasing over ranks 1..n-1, c
// finite and not negative. The row's scale must then be finite and not
// negative too (see row_charges_nondecreasing).
bool rank_weights_nondecreasing(int n, const double* rank_weight);
bool row_charges_nondecreasing(const RowCharges& charges);

// What a row's last gather left for its next solve: the columns of its
// candidates in rank order, and a bound on the magnitudes of all its other
// entries as they were then. Unknown until the row is first gathered, for
// rows of so many candidates that keeping them all would take much memory,
// and for orders above 65535, whose columns do not fit the 16 bits kept.
struct CandidateMemory {
  std::vector<std::uint16_t> order;
  double rest_max = 0.0;
  bool known = false;
};

// Solves row i of the working target y as the row operator does, but sorts
// and pools only the candidates: the entries whose magnitude exceeds the
// charge of rank m, for an m at which at least m-1 entries do. Every other
// entry then takes a rank of at least m and has a magnitude at most its
// rank's charge, so in exact arithmetic it comes out 0. The solve succeeds
// only where it can also show that the full operator's rounding gives +0 at
// every such rank and leaves the pooled candidates as they are; otherwise it
// returns false and the caller solves the row in full.
//
// Requires charges that do not decrease with the rank. guess is the number
// of nonzero entries the row had last time (0 if unknown). When memory is
// known and moved marks every column j whose entry may have changed since
// (bit j % 64 of word j / 64), only those entries and the remembered
// candidates are read; otherwise the whole row is. The candidates are
// sorted from their remembered order, and memory receives the new gather.
// On success scratch holds the candidates in rank order (ranks 1..count)
// pooled into blocks 1..top; entries outside them come out +0. Nothing is
// written to the solution. plan says when a gather is narrowed and which
// rows remember theirs; scratch's sort plan orders the candidates.
bool solve_from_candidates(RowScratch& scratch, int n, int i, const double* y,
                           const RowCharges& charges, int guess, CandidateMemory& memory,
                           const std::uint64_t* moved, const SolvePlan& plan);

}  // namespace degree_prox::detail

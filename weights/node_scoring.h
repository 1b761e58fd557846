#pragma once

#include <vector>

#include "padded.h"
#include "rank_score.h"
#include "worker_team.h"

namespace degree_prox::detail {

// The node ranking's order: a comes before b when its score is higher.
// A NaN score compares false both ways.
bool cmp_score(const RANK_SCORE& a, const RANK_SCORE& b);

// Scores every node i = 1..n into scores[i] = (node score, i): the off-diagonal
// magnitudes of row i, largest first, the k-th weighted by weight[k], summed
// from 0. Only rows are read, so a non-symmetric matrix is scored by its rows.
// scores needs room for n+1 entries; entry 0 is not touched. The rows are
// shared among team's threads where it is given.
void CAL_SCORE(int n, const PADDED_MATRIX& matrix, const PADDED_VECTOR<double>& weight,
               std::vector<RANK_SCORE>& scores, WorkerTeam* team = nullptr);

// Ranks entries 1..n, highest score first, with an unstable sort: equal scores
// end in any order. NaN scores rank last.
void rank_nodes(int n, std::vector<RANK_SCORE>& scores);

}  // namespace degree_prox::detail

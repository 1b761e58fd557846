#pragma once

// A slow, literal rendering of the row operator and the symmetric solver,
// kept apart from the production code: its own storage (every row a separate
// allocation), its own scratch per row, its own generator calls. The tests
// compare the production results with it bit for bit.

#include <cstdint>
#include <vector>

namespace reference {

using Row = std::vector<double>;  // n+1 elements (or more), position 0 unused
using Matrix = std::vector<Row>;  // n+1 rows, each allocated on its own

struct Score {
  double score;
  std::int32_t index;
};

enum class Form { given_degree, rank_driven };

// What a solve did besides its results.
struct Outcome {
  int passes = 0;
  int draws = 0;
  int tied_rows = 0;  // rows solved with a tie across blocks, summed over the passes
  int own_sum_rows = 0;  // rows pooled from their blocks' own sums, summed over the passes
  // Before the averaging: the pairs i < j whose |x - y| exceeds the
  // tolerance times |x| + |y|, and the largest |x - y| (NaN where one is).
  long long disagreeing_pairs = 0;
  double largest_gap = 0.0;
};

// One row. row_scores and rank_weight are null in the form without a score.
// tied, when given, tells whether two entries of equal magnitude fell into
// blocks of different value: which of them gets which value then depends on
// the order of the sort, which is not defined. own_sums, when given, tells
// whether the row was pooled from its blocks' own sums, its running sums
// not keeping its values.
void row_score(int n, int i, Row& x, const Row& y, const Row& row_weight, double rho,
               double weight_scale, std::vector<Score>* row_scores, const Row* rank_weight,
               bool* tied = nullptr, bool* own_sums = nullptr);

// One pass over rows 1..n; tied_rows and own_sum_rows, when given, count
// the rows with a tie across blocks and those pooled from their own sums.
void one_pass(int n, Matrix& solution, const Matrix& working_target, const Row& rank_weight,
              const Row& node_weight, double rho, double beta, std::vector<Score>* row_scores,
              int* tied_rows = nullptr, int* own_sum_rows = nullptr);

// How the sweep and the averaging treat the diagonal: kept leaves it out of
// both, so the result's diagonal is the target's; swept visits the diagonal
// pair (i, i) and averages it like any other pair, as the solver did before
// (an infinite diagonal entry then turns NaN, -0 turns +0, and a huge one
// overflows in the average).
enum class Diagonal { kept, swept };

// The whole solve with the generator seeded by seed. row_scores is used in the
// rank-driven form only (pass null otherwise).
Outcome dd(Form form, int n, Matrix& solution, const Matrix& target, const Row& rank_weight,
           const Row& node_weight, double rho, double beta, std::vector<Score>* row_scores,
           std::uint32_t seed, Diagonal diagonal = Diagonal::kept);

// The mirrored pair's average (x + y) * 0.5, or x * 0.5 + y * 0.5 where x and
// y are finite and their sum is not.
double pair_average(double x, double y);

}  // namespace reference

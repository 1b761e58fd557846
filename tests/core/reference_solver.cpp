#include "reference_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace reference {

namespace {

struct Entry {
  double score;
  std::int32_t index;
};

// Ignores the sign, so 3 and -3 tie and std::sort may leave them in either order. NaN would break
// the ordering that the sort requires.
bool larger_magnitude(const Entry& a, const Entry& b) {
  return std::fabs(a.score) > std::fabs(b.score);
}

// Whether neighbours of equal magnitude in slots 1..n-1 lie in blocks of
// different value.
bool tie_across_blocks(int n, const std::vector<Entry>& slot, const std::vector<std::int32_t>& E,
                       const std::vector<double>& S) {
  int block = 1;
  for (int p = 2; p <= n - 1; ++p) {
    const int previous = block;
    while (E[block] < p) ++block;
    // A tie inside one block does no harm: both entries get the same magnitude whichever ranks
    // first.
    if (S[block] != S[previous] && std::fabs(slot[p].score) == std::fabs(slot[p - 1].score)) {
      return true;
    }
  }
  return false;
}

// Whether the ranks after P, which come out 0, are within 2^-26 of their
// a + |charge|. Their exact values are 0 where no charge falls after rank
// P + 1 and a <= charge at rank P + 1. Otherwise none exceeds U = 2^-50 *
// (2 * largest |R[k]| + largest |charge|) + 2^-1069 over k = P..numbers,
// and each of them after rank P + 1 (from rank 1 where P is 0) holds where
// U <= 2^-26 of its a + |charge|, or where its a is at most 2^-26 of its a
// + charge; a U of at most 2^-1068 always holds. U is taken over the sums
// before the first one that is not finite. A NaN charge there leaves the
// running sums' values as they are.
bool cleared_ranks_hold(int numbers, const std::vector<Entry>& slot, const std::vector<double>& R,
                        int P, const Row& row_weight, double c) {
  if (P + 1 > numbers) return true;
  bool no_fall = true;
  for (int k = P + 2; k <= numbers; ++k) {
    if (!(c * row_weight[k] >= c * row_weight[k - 1])) no_fall = false;
  }
  if (no_fall && std::fabs(slot[P + 1].score) <= c * row_weight[P + 1]) return true;
  for (int k = P + 1; k <= numbers; ++k) {
    if (std::isnan(c * row_weight[k])) return true;
  }
  double largest_R = std::fabs(R[P]);
  double largest_charge = 0;
  for (int k = P + 1; k <= numbers && std::isfinite(R[k]); ++k) {
    if (std::fabs(R[k]) > largest_R) largest_R = std::fabs(R[k]);
    if (std::fabs(c * row_weight[k]) > largest_charge) largest_charge = std::fabs(c * row_weight[k]);
  }
  const double U = std::ldexp(1.0, -50) * (2.0 * largest_R + largest_charge) + std::ldexp(1.0, -1069);
  if (U <= std::ldexp(1.0, -1068)) return true;
  const double tolerance = std::ldexp(1.0, -26);
  for (int k = (P == 0 ? 1 : P + 2); k <= numbers; ++k) {
    const double a = std::fabs(slot[k].score);
    const double charge = c * row_weight[k];
    if (U <= tolerance * (a + std::fabs(charge))) continue;
    if (charge > 0 && a <= tolerance * (a + charge)) continue;
    return false;
  }
  return true;
}

// Whether the running sums keep the values to within 2^-26 of their ranks'
// a + |charge|: the error bound 2^-53 * 4 * W, W the sum of a + |charge|
// over ranks 1..P, P the last rank of value above 0, against rank P and
// against rank P + 1, the first cleared,
// which also holds where its a is at most 2^-26 of its a + charge, and the
// ranks after it as cleared_ranks_hold finds. A row
// without any charge, or an error bound of at most 2^-1069, always holds.
bool running_sums_hold(int numbers, const std::vector<Entry>& slot, const std::vector<double>& R,
                       const std::vector<std::int32_t>& E, const std::vector<double>& S, int top,
                       const Row& row_weight, double c) {
  const double tolerance = std::ldexp(1.0, -26);
  int positive = top;
  if (positive > 0 && S[positive] == 0) positive = positive - 1;
  if (positive == 0) return cleared_ranks_hold(numbers, slot, R, 0, row_weight, c);
  const int P = E[positive];
  double W = 0;
  bool charged = false;
  for (int k = 1; k <= P; ++k) {
    W = W + (std::fabs(slot[k].score) + std::fabs(c * row_weight[k]));
    if (c * row_weight[k] != 0) charged = true;
  }
  // Without any charge in the row the running sums' rounding stands.
  if (!charged) {
    for (int k = P + 1; k <= numbers; ++k) {
      if (c * row_weight[k] != 0) charged = true;
    }
    if (!charged) return true;
  }
  const double error = std::ldexp(1.0, -53) * 4.0 * W;
  if (!std::isfinite(error) || !std::isfinite(R[P])) return false;
  const auto holds = [&](int k, bool cleared) {
    const double a = std::fabs(slot[k].score);
    const double charge = c * row_weight[k];
    if (error <= std::ldexp(1.0, -1069)) return true;
    if (error <= tolerance * (a + std::fabs(charge))) return true;
    return cleared && charge > 0 && a <= tolerance * (a + charge);
  };
  if (!holds(P, false)) return false;
  if (P < numbers && !holds(P + 1, true)) return false;
  return cleared_ranks_hold(numbers, slot, R, P, row_weight, c);
}

// Pool-adjacent-violators over z[k] = a[k] - charge of k, k = 1..numbers,
// each block's sum of its own z kept in long double; a block's value is
// its mean, at most the z of its last rank, and 0 where the mean is not
// above 0. Returns the number of blocks.
int pool_by_own_sums(int numbers, const std::vector<Entry>& slot, std::vector<std::int32_t>& E,
                     std::vector<double>& S, const Row& row_weight, double c) {
  std::vector<long double> sum(static_cast<std::size_t>(numbers) + 2);
  int top = 0;
  for (int k = 1; k <= numbers; ++k) {
    const double z = std::fabs(slot[k].score) - c * row_weight[k];
    long double block_sum = z;
    int start = k;
    while (top > 0) {
      const int below_start = E[top - 1] + 1;
      const long double below_mean =
          sum[top] / static_cast<long double>(E[top] - below_start + 1);
      if (!(block_sum / static_cast<long double>(k - start + 1) > below_mean)) break;
      block_sum = block_sum + sum[top];
      start = below_start;
      top = top - 1;
    }
    top = top + 1;
    sum[top] = block_sum;
    E[top] = k;
    const double mean = static_cast<double>(block_sum / static_cast<long double>(k - start + 1));
    S[top] = mean > 0 ? std::min(mean, z) : 0.0;
  }
  return top;
}

}  // namespace

void row_score(int n, int i, Row& x, const Row& y, const Row& row_weight, double rho,
               double weight_scale, std::vector<Score>* row_scores, const Row* rank_weight,
               bool* tied, bool* own_sums) {
  const double c = weight_scale / rho;
  if (tied != nullptr) *tied = false;
  if (own_sums != nullptr) *own_sums = false;

  // The four scratch arrays, n+2 elements each, indexed from 0.
  std::vector<Entry> slot(static_cast<std::size_t>(n) + 2);
  std::vector<double> R(static_cast<std::size_t>(n) + 2);
  std::vector<std::int32_t> E(static_cast<std::size_t>(n) + 2);
  std::vector<double> S(static_cast<std::size_t>(n) + 2);

  // 1. Gather in column order.
  for (int j = 1; j <= i - 1; ++j) slot[j] = Entry{y[j], j};
  for (int j = i + 1; j <= n; ++j) slot[j - 1] = Entry{y[j], j};

  // 2. Sort slots 1..n-1, largest magnitude first, NaN entries behind every
  // number: ranks 1..numbers hold the numbers.
  int numbers = 0;
  if (n > 1) {
    const auto first_nan = std::stable_partition(slot.begin() + 1, slot.begin() + n,
                                                 [](const Entry& e) { return !std::isnan(e.score); });
    numbers = static_cast<int>(first_nan - (slot.begin() + 1));
    std::sort(slot.begin() + 1, first_nan, larger_magnitude);
  }

  // 3. No off-diagonal entries.
  if (n == 1) {
    if (row_scores != nullptr) (*row_scores)[i] = Score{0.0, i};
    x[i] = y[i];
    return;
  }

  // 4. Pool the numbers by the running sums.
  R[0] = 0.0;
  E[0] = 0;
  int top = 0;
  for (int k = 1; k <= numbers; ++k) {
    const double a_k = std::fabs(slot[k].score);
    R[k] = (a_k + R[k - 1]) - c * row_weight[k];

    int t = 0;
    if (top == 0) {
      t = 1;
    } else {
      int lo = 1;
      int hi = top;
      bool stopped = false;
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const double L = static_cast<double>(k - E[mid - 1]);
        const double d = L * S[mid] - (R[k] - R[E[mid - 1]]);
        if (d == 0 || S[mid] == 0) {
          t = mid;
          stopped = true;
          break;
        } else if (d > 0) {
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
      if (!stopped) t = hi + 1;
    }

    E[t] = k;
    const double difference = R[k] - R[E[t - 1]];
    const double clipped = difference > 0 ? difference : 0.0;
    S[t] = clipped / static_cast<double>(k - E[t - 1]);
    top = t;
  }

  // Where the running sums do not keep the values, pool again from each
  // block's own sum; the NaN ranks then form a block of 0.
  if (!running_sums_hold(numbers, slot, R, E, S, top, row_weight, c)) {
    top = pool_by_own_sums(numbers, slot, E, S, row_weight, c);
    if (own_sums != nullptr) *own_sums = true;
  }
  if (numbers < n - 1) {
    ++top;
    E[top] = n - 1;
    S[top] = 0.0;
  }

  if (tied != nullptr) *tied = tie_across_blocks(n, slot, E, S);

  // 5. Write back.
  for (int m = 1; m <= top; ++m) {
    for (int p = E[m - 1] + 1; p <= E[m]; ++p) {
      const Entry& e = slot[p];
      if (e.score > 0) {
        x[e.index] = S[m];
      } else {
        x[e.index] = 0 - S[m];
      }
    }
  }
  if (row_scores != nullptr) {
    double sum = 0;
    for (int p = 1; p <= n - 1; ++p) {
      int block = 1;
      while (E[block] < p) ++block;
      sum = sum + S[block] * (*rank_weight)[p];
    }
    (*row_scores)[i] = Score{sum, i};
  }

  // 6. Diagonal.
  x[i] = y[i];
}

void one_pass(int n, Matrix& solution, const Matrix& working_target, const Row& rank_weight,
              const Row& node_weight, double rho, double beta, std::vector<Score>* row_scores,
              int* tied_rows, int* own_sum_rows) {
  Matrix row_weight(static_cast<std::size_t>(n) + 1, Row(static_cast<std::size_t>(n) + 1));
  for (int i = 1; i <= n; ++i) {
    if (n > 1) {
      for (int k = 1; k <= n - 1; ++k) {
        row_weight[i][k] = (beta * node_weight[i]) * rank_weight[k];
      }
    }
    bool tied = false;
    bool own_sums = false;
    row_score(n, i, solution[i], working_target[i], row_weight[i], rho, 1.0, row_scores,
              row_scores != nullptr ? &rank_weight : nullptr, &tied, &own_sums);
    if (tied && tied_rows != nullptr) ++*tied_rows;
    if (own_sums && own_sum_rows != nullptr) ++*own_sum_rows;
  }
}

namespace {

double initial_step(Form form) { return form == Form::rank_driven ? 2.0 : 1.0; }
double tolerance(Form form) { return form == Form::rank_driven ? 0.005 : 0.0005; }
int pass_limit(Form form) { return form == Form::rank_driven ? 30 : 50; }

double grown(Form form, double m, double s) {
  if (form == Form::rank_driven) return ((m * 0.01 + 1) * 2) * s;
  return (m / 100 + 1) * (1.2 * s);
}

double shrunk(Form form, double m, double s) {
  if (form == Form::rank_driven) return s / ((m * 0.01 + 1) * 2);
  return s / ((m / 100 + 1) * 1.2);
}

}  // namespace

Outcome dd(Form form, int n, Matrix& solution, const Matrix& target, const Row& rank_weight,
           const Row& node_weight, double rho, double beta, std::vector<Score>* row_scores,
           std::uint32_t seed, Diagonal diagonal) {
  Outcome outcome;
  const int off = diagonal == Diagonal::kept ? 1 : 0;  // first column after i
  std::vector<Score>* scores = form == Form::rank_driven ? row_scores : nullptr;

  // 1. Seed.
  std::srand(seed);

  // 2. Working state.
  Matrix working_target = target;
  Matrix step_size(static_cast<std::size_t>(n) + 1,
                   Row(static_cast<std::size_t>(n) + 1, initial_step(form)));
  std::vector<std::vector<std::int32_t>> last_sign(
      static_cast<std::size_t>(n) + 1,
      std::vector<std::int32_t>(static_cast<std::size_t>(n) + 1, 0));
  int sweeps = 0;

  // 3. Pass 1.
  one_pass(n, solution, working_target, rank_weight, node_weight, rho, beta, scores,
           &outcome.tied_rows, &outcome.own_sum_rows);
  outcome.passes = 1;

  // 4.
  if (n < 1) return outcome;

  while (true) {
    // 5. Sweep.
    bool converged = true;
    for (int i = 1; i <= n; ++i) {
      for (int j = i + off; j <= n; ++j) {
        const double x = solution[i][j];
        const double y = solution[j][i];
        const double d = x - y;
        if (std::fabs(d) > (std::fabs(y) + std::fabs(x)) * tolerance(form)) converged = false;
        const double p = d * static_cast<double>(last_sign[i][j]);
        if (p > 0) {
          const double m = static_cast<double>(std::rand() % 100);
          ++outcome.draws;
          step_size[i][j] = grown(form, m, step_size[i][j]);
        } else if (p < 0) {
          const double m = static_cast<double>(std::rand() % 100);
          ++outcome.draws;
          step_size[i][j] = shrunk(form, m, step_size[i][j]);
        }
        if (d > 0) {
          last_sign[i][j] = 1;
        } else if (d < 0) {
          last_sign[i][j] = -1;
        } else {
          last_sign[i][j] = 0;
        }
        const double s = step_size[i][j];
        // A move that is not finite moves nothing: it would turn a working
        // target infinite or NaN.
        const double move = ((2 * s) / rho) * d;
        const double a = std::isfinite(move) ? move : 0.0;
        working_target[i][j] = working_target[i][j] - a;
        working_target[j][i] = working_target[j][i] + a;
      }
    }

    // 6.
    sweeps = sweeps + 1;
    if (converged || sweeps == pass_limit(form)) break;
    one_pass(n, solution, working_target, rank_weight, node_weight, rho, beta, scores,
             &outcome.tied_rows, &outcome.own_sum_rows);
    outcome.passes = outcome.passes + 1;
  }

  // 7. Averaging.
  for (int i = 1; i <= n; ++i) {
    for (int j = i + off; j <= n; ++j) {
      const double x = solution[i][j];
      const double y = solution[j][i];
      const double gap = j == i ? 0.0 : std::fabs(x - y);
      if (gap > (std::fabs(x) + std::fabs(y)) * tolerance(form)) {
        outcome.disagreeing_pairs = outcome.disagreeing_pairs + 1;
      }
      if (std::isnan(gap) || std::isnan(outcome.largest_gap)) {
        outcome.largest_gap = NAN;
      } else if (gap > outcome.largest_gap) {
        outcome.largest_gap = gap;
      }
      const double v = diagonal == Diagonal::kept ? pair_average(solution[i][j], solution[j][i])
                                                  : (solution[i][j] + solution[j][i]) * 0.5;
      solution[j][i] = v;
      solution[i][j] = v;
    }
  }
  return outcome;
}

double pair_average(double x, double y) {
  const double sum = x + y;
  // Halving first avoids overflow, as for two entries of 1.5e308, but is kept to that case because
  // it can round subnormals away.
  if (!std::isfinite(sum) && std::isfinite(x) && std::isfinite(y)) return x * 0.5 + y * 0.5;
  return sum * 0.5;
}

}  // namespace reference

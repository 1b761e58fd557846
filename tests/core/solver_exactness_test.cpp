// The symmetric solver against the literal reference, bit for bit with the
// seed pinned, in both forms: on random problems whose outcomes run from
// nearly empty to full under growing, flat and shrinking rank weights; on
// targets whose first pass sits on the row charges; and with -0, NaN and
// infinite values where the reference can follow. The reference cannot sort
// a row holding NaN, so NaN rows are compared through the rule that clears
// them: such a row solves as one whose charges exceed every entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core_test_support.h"
#include "margin_rows.h"
#include "padded.h"
#include "plan_variants.h"
#include "rank_score.h"
#include "reference_solver.h"
#include "symmetric_solver.h"
#include "worker_team.h"

using namespace degree_prox::detail;

namespace {

using core_test::kSentinel;
using core_test::same_bits;
using core_test::to_padded;
using reference::Matrix;

// Row 0 and column 0 of every input, and the unread weights, hold this NaN.
const double kGuard = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'0F0FULL});
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kNoIndex = -31;

struct Problem {
  std::string name;
  bool rank_driven = false;
  int n = 0;
  double rho = 1.0;
  double beta = 1.0;
  std::uint32_t seed = 1;
  Matrix target;
  reference::Row rank_weight;
  reference::Row node_weight;
};

Problem blank_problem(std::string name, bool rank_driven, int n) {
  Problem p;
  p.name = std::move(name);
  p.rank_driven = rank_driven;
  p.n = n;
  const auto size = static_cast<std::size_t>(n) + 1;
  p.target.assign(size, reference::Row(size, 0.0));
  for (std::size_t k = 0; k < size; ++k) p.target[0][k] = p.target[k][0] = kGuard;
  p.rank_weight.assign(size, 1.0);
  p.node_weight.assign(size, 1.0);
  p.rank_weight[0] = p.node_weight[0] = p.rank_weight[n] = kGuard;
  return p;
}

// The charge of rank k in row i, as the solver forms it.
double charge(const Problem& p, int i, int k) {
  return (1.0 / p.rho) * ((p.beta * p.node_weight[i]) * p.rank_weight[k]);
}

std::string difference(const PADDED_MATRIX& a, const Matrix& b) {
  const int n = static_cast<int>(b.size()) - 1;
  int count = 0;
  std::string first;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      if (same_bits(a[i][j], b[i][j])) continue;
      if (count++ == 0) {
        char buffer[120];
        std::snprintf(buffer, sizeof buffer, "first at (%d, %d): solver %a, reference %a", i, j,
                      a[i][j], b[i][j]);
        first = buffer;
      }
    }
  }
  return std::to_string(count) + " elements differ, " + first;
}

std::string describe(const Problem& p) {
  return p.name + (p.rank_driven ? " rank-driven" : " given-degree") + " n=" + std::to_string(p.n) +
         " seed=" + std::to_string(p.seed);
}

struct Literal {
  Matrix solution;
  reference::Outcome outcome;
};

// The solve's report against the reference's passes: a solve that stopped
// before the pass limit converged, and a converged solve's pairs all agreed
// within the tolerance before the average (the sweep that found them so is
// the last; no pass follows it), while one that did not has a pair beyond.
void expect_report_fits(const SolveReport& report, const reference::Outcome& outcome,
                        bool rank_driven) {
  const double tolerance = rank_driven ? 0.005 : 0.0005;
  const int limit = rank_driven ? 30 : 50;
  EXPECT_EQ(report.passes, outcome.passes);
  if (report.passes < limit) {
    EXPECT_TRUE(report.converged);
  }
  EXPECT_EQ(report.disagreeing_pairs, outcome.disagreeing_pairs);
  EXPECT_EQ(report.converged, report.disagreeing_pairs == 0);
  if (std::isnan(outcome.largest_gap)) {
    EXPECT_TRUE(std::isnan(report.largest_gap));
  } else {
    EXPECT_EQ(report.largest_gap, outcome.largest_gap);
  }
  if (std::isnan(report.largest_disagreement)) return;
  if (report.converged) {
    EXPECT_LE(report.largest_disagreement, tolerance);
  } else {
    EXPECT_GT(report.largest_disagreement, tolerance);
  }
}

// Whether a problem may meet entries of equal magnitude in blocks of
// different value. Which of them gets which value is not defined, so such a
// solve is not compared; the problems of most tests are chosen to meet none.
enum class Ties { fail, skip };

// Solves real with DD, by the plan chosen for it or by plan, and literal (the
// same problem, or one that must solve alike) with the reference, and expects
// the same bits in the solution, row 0 and column 0 included, in the row
// scores and in the generator afterwards.
Literal expect_same_solve(const Problem& real, const Problem& literal, Ties ties = Ties::fail,
                          const core_test::NamedPlan* plan = nullptr,
                          WorkerTeam* team = nullptr) {
  SCOPED_TRACE(describe(real) + (plan != nullptr ? ", plan: " + plan->name : "") + ", " +
               std::to_string(worker_count(team)) + " threads");
  const int n = real.n;
  const auto size = static_cast<std::size_t>(n) + 2;
  const PADDED_MATRIX target = to_padded(real.target);
  PADDED_MATRIX solution(n, kSentinel);
  std::vector<RANK_SCORE> scores(size, RANK_SCORE{kSentinel, kNoIndex});
  const SolvePlan chosen =
      chosen_plan(n, real.rank_driven ? SolveForm::rank_driven : SolveForm::given_degree, false);
  const SolvePlan& how = plan != nullptr ? plan->plan : chosen;
  SolveReport report;
  report.passes = -1;
  const SolveControl control{{}, &report, team};
  if (real.rank_driven) {
    DD(how, n, solution, TargetSource(target), real.rank_weight, real.node_weight, real.rho,
       real.beta, scores, real.seed, nullptr, control);
  } else {
    DD(how, n, solution, TargetSource(target), real.rank_weight, real.node_weight, real.rho,
       real.beta, real.seed, control);
  }
  const core_test::Draws after = core_test::next_draws();
  EXPECT_TRUE(same_bits(target, real.target)) << "target changed";

  Literal out{Matrix(static_cast<std::size_t>(n) + 1,
                     reference::Row(static_cast<std::size_t>(n) + 1, kSentinel)),
              {}};
  std::vector<reference::Score> literal_scores(size, reference::Score{kSentinel, kNoIndex});
  out.outcome = reference::dd(
      real.rank_driven ? reference::Form::rank_driven : reference::Form::given_degree, n,
      out.solution, literal.target, literal.rank_weight, literal.node_weight, literal.rho,
      literal.beta, real.rank_driven ? &literal_scores : nullptr, literal.seed);
  SCOPED_TRACE("the reference made " + std::to_string(out.outcome.passes) + " passes and " +
               std::to_string(out.outcome.draws) + " draws");
  if (out.outcome.tied_rows > 0) {
    if (ties == Ties::fail) ADD_FAILURE() << "the problem meets a tie across blocks";
    return out;
  }
  expect_report_fits(report, out.outcome, real.rank_driven);
  EXPECT_TRUE(same_bits(solution, out.solution)) << difference(solution, out.solution);
  for (std::size_t k = 0; k < size; ++k) {
    EXPECT_TRUE(same_bits(scores[k].score, literal_scores[k].score) &&
                scores[k].index == literal_scores[k].index)
        << "row score " << k << ": " << scores[k].score << " vs " << literal_scores[k].score;
  }
  EXPECT_EQ(after, core_test::draws_after(real.seed, out.outcome.draws)) << "generator position";
  return out;
}

Literal expect_same_solve(const Problem& p) { return expect_same_solve(p, p); }

// Teams of two and three threads: a block per thread, in rounds.
WorkerTeam* team_of(int threads) {
  static WorkerTeam two(2);
  static WorkerTeam three(3);
  return threads == 2 ? &two : &three;
}

// The same under every plan, on one thread and on teams of two and three.
void expect_same_solve_by_every_plan(const Problem& p) {
  const SolveForm form = p.rank_driven ? SolveForm::rank_driven : SolveForm::given_degree;
  for (const core_test::NamedPlan& plan : core_test::every_plan(p.n, form, false)) {
    for (WorkerTeam* team : {static_cast<WorkerTeam*>(nullptr), team_of(2), team_of(3)}) {
      expect_same_solve(p, p, Ties::fail, &plan, team);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Whether (i, j) or (j, i) is nonzero, for i < j.
std::vector<bool> nonzero_pairs(const Matrix& m, int n) {
  std::vector<bool> out;
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) out.push_back(m[i][j] != 0 || m[j][i] != 0);
  }
  return out;
}

// The reference's first pass; row scores too when given.
Matrix first_pass(const Problem& p, std::vector<reference::Score>* scores = nullptr) {
  Matrix pass(static_cast<std::size_t>(p.n) + 1,
              reference::Row(static_cast<std::size_t>(p.n) + 1, kSentinel));
  reference::one_pass(p.n, pass, p.target, p.rank_weight, p.node_weight, p.rho, p.beta, scores);
  return pass;
}

// ---------------------------------------------------------------------------
// Random problems.

// A share of the entries above every charge of their row, the others below
// the smallest or just beside it; zeros only where the weights do not
// decrease (there tied zeros come out +0 in any order).
Problem random_problem(bool rank_driven, margin::Shape shape, double share, int n,
                       std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Problem p = blank_problem(std::string(margin::name_of(shape)) + " share " + std::to_string(share),
                            rank_driven, n);
  const double rhos[] = {0.5, 1.0, 3.0};
  const double betas[] = {0.1, 0.5, 2.0};
  p.rho = rhos[gen() % 3];
  p.beta = betas[gen() % 3];
  p.seed = static_cast<std::uint32_t>(gen());
  p.rank_weight = margin::rank_weights(n, margin::exponent_of(shape, gen), kGuard);
  for (int i = 1; i <= n; ++i) p.node_weight[i] = unit(gen) < 0.05 ? 0.0 : 0.3 + 2.7 * unit(gen);
  const bool zeros = shape != margin::Shape::decreasing;
  for (int i = 1; i <= n; ++i) {
    double lo = kInf;
    double hi = 0.0;
    for (int k = 1; k < n; ++k) {
      lo = std::min(lo, charge(p, i, k));
      hi = std::max(hi, charge(p, i, k));
    }
    for (int j = 1; j <= n; ++j) {
      double v = 0.0;
      if (j == i) {
        v = 3.0 * unit(gen);
      } else if (unit(gen) < share) {
        v = (hi > 0 ? hi : 1.0) * (1.05 + 2.0 * unit(gen));
      } else if (zeros && unit(gen) < 0.3) {
        v = unit(gen) < 0.5 ? 0.0 : -0.0;
      } else {
        v = (lo > 0 ? lo : 0.5) * 1.02 * unit(gen);
      }
      p.target[i][j] = j != i && unit(gen) < 0.15 ? -v : v;
    }
  }
  return p;
}

TEST(SolverExactness, RandomProblemsOfEveryDensityAsTheReference) {
  std::mt19937_64 gen(6061);
  const int sizes[] = {2, 3, 5, 8, 13, 21, 34, 55, 89, 150};
  const margin::Shape shapes[] = {margin::Shape::increasing, margin::Shape::flat,
                                  margin::Shape::decreasing};
  double sparsest = 1.0;
  double densest = 0.0;
  int pattern_changed = 0;
  int at_limit = 0;
  int draws = 0;
  int problem = 0;
  for (const bool rank_driven : {false, true}) {
    for (const margin::Shape shape : shapes) {
      for (const double share : {0.01, 0.1, 0.5, 1.0}) {
        for (int t = 0; t < 2; ++t, ++problem) {
          const int n = sizes[problem % 10];
          const Problem p = random_problem(rank_driven, shape, share, n, gen);
          const Literal literal = expect_same_solve(p);
          if (::testing::Test::HasFailure()) return;

          const std::vector<bool> first = nonzero_pairs(first_pass(p), n);
          const std::vector<bool> last = nonzero_pairs(literal.solution, n);
          if (first != last) ++pattern_changed;
          if (n >= 20) {
            const double density =
                static_cast<double>(std::count(last.begin(), last.end(), true)) / last.size();
            sparsest = std::min(sparsest, density);
            densest = std::max(densest, density);
          }
          at_limit += literal.outcome.passes == (rank_driven ? 30 : 50);
          draws += literal.outcome.draws;
        }
      }
    }
  }
  // The outcomes span the densities, the nonzero pairs change between the
  // first pass and the last, and the loop both converges and runs out.
  EXPECT_LT(sparsest, 0.03);
  EXPECT_GT(densest, 0.9);
  EXPECT_GT(pattern_changed, 10);
  EXPECT_GT(at_limit, 0);
  EXPECT_LT(at_limit, problem);
  EXPECT_GT(draws, 10000);
}

// Every plan of the solver, in both forms, on sparse and dense outcomes under
// growing and flat rank weights: each path gives the chosen plan's bits.
TEST(SolverExactness, EveryPlanAsTheReference) {
  std::mt19937_64 gen(1717);
  struct Outcome {
    double share;
    double low, high;  // the density of nonzero pairs the solve must reach
  };
  for (const bool rank_driven : {false, true}) {
    for (const margin::Shape shape : {margin::Shape::increasing, margin::Shape::flat}) {
      for (const Outcome o : {Outcome{0.005, 0.0, 0.05}, Outcome{0.5, 0.3, 0.7}}) {
        const int n = 70;
        const Problem p = random_problem(rank_driven, shape, o.share, n, gen);
        const Literal literal = expect_same_solve(p);
        const std::vector<bool> pairs = nonzero_pairs(literal.solution, n);
        const double density =
            static_cast<double>(std::count(pairs.begin(), pairs.end(), true)) / pairs.size();
        EXPECT_GE(density, o.low);
        EXPECT_LE(density, o.high);
        expect_same_solve_by_every_plan(p);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Charges of no effect or of the other sign: beta 0 (every charge 0) and
// beta < 0 (every entry grows; under shrinking rank weights by less at each
// later rank, so that rows do not pool into blocks whose working targets
// could come to tie).
TEST(SolverExactness, ZeroAndNegativeChargesAsTheReference) {
  std::mt19937_64 gen(77);
  for (const bool rank_driven : {false, true}) {
    for (const double beta : {0.0, -0.3}) {
      for (const int n : {4, 25, 70}) {
        const margin::Shape shape =
            beta < 0 ? margin::Shape::decreasing : margin::Shape::increasing;
        Problem p = random_problem(rank_driven, shape, 0.5, n, gen);
        p.beta = beta;
        expect_same_solve(p);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// rho of either sign and of extreme size, beta scaled along so that the
// charges stay as they were. A negative rho turns the charges negative and
// pushes each pair apart; one just above 1 / DBL_MAX keeps 1 / rho finite
// but makes every dual step infinite, so that even a pair of two zeros moves
// its targets by NaN and every pair must be visited. Small n keeps the reference's sort defined on the NaN rows that
// follow.
TEST(SolverExactness, RhoOfEverySignAndSizeAsTheReference) {
  std::mt19937_64 gen(4242);
  const double rhos[] = {-0.5, -3.0, 1e-308, 7e-309, 1e-300, 1e300};
  for (const bool rank_driven : {false, true}) {
    for (const double rho : rhos) {
      for (const int n : {2, 5, 12}) {
        Problem p = random_problem(rank_driven, margin::Shape::increasing, 0.3, n, gen);
        p.beta = p.beta * (std::fabs(rho) / p.rho);
        p.rho = rho;
        expect_same_solve_by_every_plan(p);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Targets whose first pass sits on the charges: rows that put one entry on a
// charge or one ulp beside it (margin_rows.h). Later passes start from
// there. Huge leading entries round the later values to a few bits, so that
// over many passes the working targets may come to tie; those solves are
// skipped. A target built so that the whole solve is one pass keeps the
// margins in the result.

Problem margin_weights(bool rank_driven, margin::Shape shape, bool tying, bool equal_node_weights,
                       int n, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Problem p = blank_problem(
      std::string("margins ") + margin::name_of(shape) + (tying ? " tying" : ""), rank_driven, n);
  p.seed = static_cast<std::uint32_t>(gen());
  p.rho = tying ? std::ldexp(1.0, static_cast<int>(gen() % 3) - 1) : 0.5 + 2.5 * unit(gen);
  p.beta = tying ? margin::dyadic_factor(gen) : 0.2 + unit(gen);
  p.rank_weight = tying ? margin::tying_rank_weights(n, kGuard)
                        : margin::rank_weights(n, margin::exponent_of(shape, gen), kGuard);
  for (int i = 1; i <= n; ++i) {
    p.node_weight[i] = equal_node_weights ? 1.0
                       : tying            ? margin::dyadic_factor(gen)
                                          : 0.5 + unit(gen);
  }
  return p;
}

// The magnitudes of one margin row of p, for the charges of row i.
std::vector<double> margin_row(const Problem& p, margin::Shape shape, bool tying, int i,
                               std::mt19937_64& gen) {
  std::vector<double> charges(static_cast<std::size_t>(p.n), 0.0);
  for (int k = 1; k < p.n; ++k) charges[k] = charge(p, i, k);
  const margin::Plan plan =
      tying ? margin::tying_plan(p.n - 1, gen)
            : margin::random_plan(p.n - 1, shape != margin::Shape::decreasing, gen);
  return margin::magnitudes(charges, p.n - 1, plan, gen);
}

// Every row its own margin row.
Problem row_margin_problem(bool rank_driven, margin::Shape shape, bool tying, int n,
                           std::mt19937_64& gen) {
  Problem p = margin_weights(rank_driven, shape, tying, gen() % 2 == 0, n, gen);
  for (int i = 1; i <= n; ++i) {
    margin::scatter(margin_row(p, shape, tying, i, gen), n, i, 0.2, gen, p.target[i].data());
    p.target[i][i] = 2.0 * static_cast<double>(gen() % 64) / 16.0;
  }
  return p;
}

// Lays the magnitudes a[1..n-1] out over p (n even) by a round-robin
// schedule, so that the target is symmetric, signs included, and every row
// holds the same magnitudes. Under equal node weights every row then solves
// alike, the first pass is symmetric, and the solve ends after it.
void round_robin(Problem& p, const std::vector<double>& a, std::mt19937_64& gen) {
  const int n = p.n;
  std::vector<int> rank_of_round(static_cast<std::size_t>(n) - 1);
  for (int r = 0; r < n - 1; ++r) rank_of_round[r] = r + 1;
  std::shuffle(rank_of_round.begin(), rank_of_round.end(), gen);
  // Node n meets node i in round 2(i-1); nodes i, j < n meet in round i+j-2
  // (mod n-1). Each node meets every other once and in a different round.
  const auto round = [n](int i, int j) {
    if (j == n) return 2 * (i - 1) % (n - 1);
    if (i == n) return 2 * (j - 1) % (n - 1);
    return (i + j - 2) % (n - 1);
  };
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      const double v = a[rank_of_round[round(i, j)]];
      p.target[i][j] = p.target[j][i] = gen() % 4 == 0 ? -v : v;
    }
    p.target[i][i] = 1.0 + static_cast<double>(i % 5);
  }
}

Problem one_pass_margin_problem(bool rank_driven, margin::Shape shape, bool tying, int n,
                                std::mt19937_64& gen) {
  Problem p = margin_weights(rank_driven, shape, tying, true, n, gen);
  round_robin(p, margin_row(p, shape, tying, 1, gen), gen);
  return p;
}

// NON_SYMMETRIC_OPT against the reference's pass; the reference's pass.
Matrix expect_same_first_pass(const Problem& p) {
  const int n = p.n;
  const PADDED_MATRIX target = to_padded(p.target);
  PADDED_MATRIX pass(n, kSentinel);
  std::vector<RANK_SCORE> scores(static_cast<std::size_t>(n) + 2, RANK_SCORE{kSentinel, 0});
  std::vector<reference::Score> literal_scores(scores.size(), reference::Score{kSentinel, 0});
  if (p.rank_driven) {
    NON_SYMMETRIC_OPT(n, pass, target, p.rank_weight, p.node_weight, p.rho, p.beta, scores);
  } else {
    NON_SYMMETRIC_OPT(n, pass, target, p.rank_weight, p.node_weight, p.rho, p.beta);
  }
  const Matrix literal = first_pass(p, p.rank_driven ? &literal_scores : nullptr);
  EXPECT_TRUE(same_bits(pass, literal)) << "first pass: " << difference(pass, literal);
  for (std::size_t k = 0; k < scores.size(); ++k) {
    EXPECT_TRUE(same_bits(scores[k].score, literal_scores[k].score) &&
                scores[k].index == literal_scores[k].index)
        << "row score " << k;
  }
  return literal;
}

void add_crossings(const Problem& p, const Matrix& pass, margin::Crossings& total) {
  for (int i = 1; i <= p.n; ++i) {
    const margin::Crossings row = margin::crossings(p.n, i, p.target[i].data(), pass[i].data(),
                                                    [&](int rank) { return charge(p, i, rank); });
    total.lifted += row.lifted;
    total.swallowed += row.swallowed;
  }
}

const margin::Shape kMarginShapes[] = {margin::Shape::increasing, margin::Shape::flat,
                                       margin::Shape::decreasing, margin::Shape::increasing};

// The first pass by itself, then the whole solve.
TEST(SolverExactness, RowsOnTheChargesAsTheReference) {
  std::mt19937_64 gen(3131);
  const int sizes[] = {6, 9, 17, 33, 64, 90};
  margin::Crossings crossed;
  int solved = 0;
  int own_sums = 0;
  for (int t = 0; t < 40; ++t) {
    const margin::Shape shape = kMarginShapes[t % 4];
    const bool tying = t % 4 == 3;
    const Problem p = row_margin_problem(t % 2 == 1, shape, tying, sizes[t % 6], gen);
    SCOPED_TRACE(describe(p));
    for (int i = 1; i <= p.n; ++i) ASSERT_FALSE(margin::has_tie(p.target[i].data(), p.n, i));
    const Matrix pass = expect_same_first_pass(p);
    if (shape != margin::Shape::decreasing) add_crossings(p, pass, crossed);
    const Literal literal = expect_same_solve(p, p, Ties::skip);
    if (::testing::Test::HasFailure()) return;
    solved += literal.outcome.tied_rows == 0;
    own_sums += literal.outcome.own_sum_rows;
  }
  // The rounding of the running sums moved entries across their charges in
  // the first passes, by less than it may move a value; rows whose sums would
  // have moved them further were pooled from their own sums; most solves met
  // no tie.
  EXPECT_GT(crossed.lifted + crossed.swallowed, 10);
  EXPECT_GT(own_sums, 100);
  EXPECT_GT(solved, 30);
}

TEST(SolverExactness, OnePassOnTheChargesAsTheReference) {
  std::mt19937_64 gen(5353);
  const int sizes[] = {6, 10, 16, 34, 64, 120};
  margin::Crossings crossed;
  int own_sums = 0;
  for (int t = 0; t < 48; ++t) {
    const margin::Shape shape = kMarginShapes[t % 4];
    const Problem p = one_pass_margin_problem(t % 2 == 1, shape, t % 4 == 3, sizes[t % 6], gen);
    for (int i = 1; i <= p.n; ++i) ASSERT_FALSE(margin::has_tie(p.target[i].data(), p.n, i));
    SCOPED_TRACE(describe(p));
    const Literal literal = expect_same_solve(p);
    ASSERT_EQ(literal.outcome.passes, 1);
    if (::testing::Test::HasFailure()) return;
    if (shape != margin::Shape::decreasing) add_crossings(p, literal.solution, crossed);
    own_sums += literal.outcome.own_sum_rows;
  }
  // As in the first passes of the solves above.
  EXPECT_GT(crossed.lifted + crossed.swallowed, 10);
  EXPECT_GT(own_sums, 100);
}

// Rows of extreme magnitudes, laid out so that the solve is one pass (every
// row solves alike from both sides, and an infinite pair passes the
// tolerance test): running sums that overflow, an infinite lead, a lead
// that would swallow the entries after it, all pooled from their blocks'
// own sums; subnormal entries and charges; zeros.
struct ExtremeRow {
  const char* name;
  std::vector<double> a;  // ranks 1..7
  double charge;
};

TEST(SolverExactness, ExtremeRowsInAOnePassSolveAsTheReference) {
  constexpr double tiny = std::numeric_limits<double>::denorm_min();
  const ExtremeRow rows[] = {
      {"overflowing_sum", {1.5e308, 1e308, 3, 2, 1, 0.5, 0.25}, 1.0},
      {"largest_double", {std::numeric_limits<double>::max(), 1e308, 5e307, 1, 0.5, 0.25, 0}, 1.0},
      {"overflowing_sum_then_zeros", {1.5e308, 1e308, 3, 2, 0, 0, 0}, 1.0},
      {"infinite_lead", {kInf, 3, 2, 1, 0.5, 0.25, 0}, 0.75},
      {"infinite_lead_then_zeros", {kInf, 3, 0, 0, 0, 0, 0}, 0.75},
      {"swallowed_by_lead", {1e300, 3e-300, 2.5e-300, 2e-300, 1.5e-300, 1e-300, 5e-301}, 1e-300},
      {"subnormal", {9 * tiny, 8 * tiny, 7 * tiny, 5 * tiny, 3 * tiny, 2 * tiny, tiny}, 2 * tiny},
      {"zeros", {0, 0, 0, 0, 0, 0, 0}, 0.5},
  };
  std::mt19937_64 gen(7);
  for (const bool rank_driven : {false, true}) {
    for (const double exponent : {0.0, 1.0}) {
      for (const ExtremeRow& row : rows) {
        Problem p = blank_problem(row.name, rank_driven, 8);
        p.rank_weight = margin::rank_weights(8, exponent, kGuard);
        p.beta = row.charge;
        std::vector<double> a = row.a;
        a.insert(a.begin(), 0.0);
        round_robin(p, a, gen);
        SCOPED_TRACE(describe(p) + " exponent " + std::to_string(exponent));
        const Literal literal = expect_same_solve(p);
        EXPECT_EQ(literal.outcome.passes, 1);
      }
    }
  }
}

// Rows whose candidates pass the gather but must still be solved in full,
// each caught by one check of the pooled candidates or of the entries left
// out, laid out so that the solve is one pass. The zero entries come out as
// zero_entry; a cleared row comes out +0 throughout.
struct HandedOverRow {
  const char* name;
  std::vector<double> a;            // ranks 1..n-1, n even
  std::vector<double> rank_weight;  // ranks 1..n-1
  double rho;
  double beta;
  double zero_entry;
  bool cleared;
};

TEST(SolverExactness, RowsSolvedInFullPastTheirCandidatesAsTheReference) {
  constexpr double tiny = std::numeric_limits<double>::denorm_min();
  const double below_binade = std::ldexp(1.0, -1021) - 8 * tiny;
  const double binade = std::ldexp(1.0, -1019);  // the ulp is 4 tiny below it, 8 above
  const std::vector<double> numbers_then_zeros = {5, -4, 3, 2, 0, 0, 0};
  const HandedOverRow rows[] = {
      // The running sum crosses 2^-1021, where the spacing of the doubles
      // doubles to 2 tiny: its steps round to (3, 3, 2, 4, 4, 4, 4) tiny,
      // which pool to 24/7 tiny, rounded down to 3 tiny. The zero behind
      // them, charged 1 tiny, leaves the sum as it is (a tie, to even), and
      // 8 * 3 tiny does not exceed the block's sum of 24 tiny: the zero
      // joins the block and comes out -3 tiny.
      {"pooled_value_rounded_down_across_a_binade",
       {below_binade, 3 * tiny, 3 * tiny, 3 * tiny, 3 * tiny, 3 * tiny, 3 * tiny, 3 * tiny, 0.0},
       {0, 0, 0, 0, tiny, tiny, tiny, tiny, tiny}, 1.0, 1.0, -3 * tiny, false},
      // rho = +Inf makes every charge 0 * (beta * rank weight): 0 where the
      // product is finite, NaN where it overflows, here from the first zero
      // on. The running sum turns NaN and clears the row.
      {"first_charge_left_out_nan", numbers_then_zeros, {1, 1, 1, 1, 1e10, 1e10, 1e10}, kInf,
       1e300, 0.0, true},
      // The same from the second zero on: the first charge left out is 0,
      // the last NaN.
      {"last_charge_nan", numbers_then_zeros, {1, 1, 1, 1, 1, 1e10, 1e10}, kInf, 1e300, 0.0,
       true},
      // The running sum after rank 1 is 2^-1019 - 4 tiny, one ulp below a
      // power of two. The entry of 9 tiny, charged 10, is a candidate of the
      // first gather, but a narrowed gather leaves it out, one tiny below the
      // charge of the first rank left out. In the full operator its step
      // rounds up twice, to 2^-1019 + 8 tiny and back to 2^-1019: the sum
      // rises by 4 tiny, the entry's value. The check of the entries left
      // out must not take that tiny gap for a margin.
      {"left_out_entry_lifted_past_a_binade", {binade, 9 * tiny, 0, 0, 0, 0, 0},
       {4 * tiny, 10 * tiny, 10 * tiny, 10 * tiny, 10 * tiny, 10 * tiny, 10 * tiny}, 1.0, 1.0,
       0.0, false},
  };
  std::mt19937_64 gen(9);
  for (const bool rank_driven : {false, true}) {
    for (const HandedOverRow& row : rows) {
      const int n = static_cast<int>(row.a.size()) + 1;
      Problem p = blank_problem(row.name, rank_driven, n);
      std::copy(row.rank_weight.begin(), row.rank_weight.end(), p.rank_weight.begin() + 1);
      p.rho = row.rho;
      p.beta = row.beta;
      std::vector<double> a = row.a;
      a.insert(a.begin(), 0.0);
      round_robin(p, a, gen);
      SCOPED_TRACE(describe(p));
      const Literal literal = expect_same_solve(p);
      ASSERT_EQ(literal.outcome.passes, 1);
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
          if (i == j) continue;
          const double x = literal.solution[i][j];
          if (p.target[i][j] == 0) {
            EXPECT_TRUE(same_bits(x, row.zero_entry)) << "(" << i << ", " << j << "): " << x;
          } else if (row.cleared) {
            EXPECT_TRUE(same_bits(x, 0.0)) << "(" << i << ", " << j << "): " << x;
          }
        }
      }
      expect_same_solve_by_every_plan(p);
    }
  }
}

// Rank weights below 0, finite and nondecreasing, so that rows are solved
// from their candidates under negative charges: a row's first gather takes
// every entry, and its zeros come out lifted to minus their charge. Node
// weights are equal and the charges of the last ranks flat, so a pair of
// zeros is lifted alike from both sides, never moves, and stays a pair of
// zeros in the working target. A later pass that regathers such a row from
// its last gather leaves the zeros out, and must solve the row in full.
TEST(SolverExactness, NegativeRankWeightsAsTheReference) {
  std::mt19937_64 gen(2929);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int lifted = 0;
  for (const bool rank_driven : {false, true}) {
    for (const int n : {4, 7, 16}) {
      Problem p = blank_problem("negative rank weights", rank_driven, n);
      p.seed = static_cast<std::uint32_t>(gen());
      p.rho = 0.5 + unit(gen);
      p.beta = 0.2 + unit(gen);
      const int flat = n / 2;  // ranks n-flat..n-1 share the weight -1
      for (int k = 1; k <= n - 1; ++k) p.rank_weight[k] = -1.0 - 0.5 * std::max(0, n - flat - k);
      std::vector<int> zeros(static_cast<std::size_t>(n) + 1, 0);
      for (int i = 1; i <= n; ++i) {
        p.target[i][i] = unit(gen);
        for (int j = i + 1; j <= n; ++j) {
          if (zeros[i] < flat - 1 && zeros[j] < flat - 1 && unit(gen) < 0.3) {
            ++zeros[i];
            ++zeros[j];
            p.target[i][j] = 0.0;
            p.target[j][i] = unit(gen) < 0.5 ? 0.0 : -0.0;
          } else {
            p.target[i][j] = 6.0 * unit(gen) - 3.0;
            p.target[j][i] = 6.0 * unit(gen) - 3.0;
          }
        }
      }
      SCOPED_TRACE(describe(p));
      const Literal literal = expect_same_solve(p);
      EXPECT_GT(literal.outcome.passes, 1);
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
          lifted += i != j && p.target[i][j] == 0 && literal.solution[i][j] != 0;
        }
      }
      expect_same_solve_by_every_plan(p);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(lifted, 20);
}

// When rho is twice the initial step, the first sweep moves each entry whose
// mirror came out 0 down by its own value: onto the charge of its rank, up
// to the rounding of the running sums, so that the second pass starts on the
// margins. Entries that land on the same charge tie, and where they fall into
// blocks of different value the solve is skipped.
TEST(SolverExactness, SecondPassOnTheChargesAsTheReference) {
  std::mt19937_64 gen(6262);
  int compared = 0;
  int problems = 0;
  for (const bool rank_driven : {false, true}) {
    for (const margin::Shape shape : {margin::Shape::increasing, margin::Shape::flat}) {
      for (const double share : {0.1, 0.5}) {
        for (const int n : {9, 30, 70}) {
          Problem p = random_problem(rank_driven, shape, share, n, gen);
          p.rho = rank_driven ? 4.0 : 2.0;
          const Literal literal = expect_same_solve(p, p, Ties::skip);
          if (::testing::Test::HasFailure()) return;
          compared += literal.outcome.tied_rows == 0;
          ++problems;
        }
      }
    }
  }
  EXPECT_GT(2 * compared, problems);
}

// ---------------------------------------------------------------------------
// -0, NaN and infinities.

// Diagonals are never sorted, so the reference follows any value there. A
// -0 diagonal is copied by the first pass; the first sweep adds +0 to its
// working target, so every later pass copies +0. An infinite one becomes NaN
// in the working target (Inf - NaN), a NaN stays NaN.
// The result's diagonal is the target's, bit for bit, whatever it holds; an
// infinite or NaN diagonal entry leaves the rest of the solve alone.
TEST(SolverExactness, DiagonalIsTheTargets) {
  std::mt19937_64 gen(404);
  const double payload = std::bit_cast<double>(std::uint64_t{0xFFF8'0000'0000'0123ULL});
  const double diagonals[] = {-0.0, payload, kInf, -kInf, 0.0, 1.7976931348623157e308,
                              -1e308, 4.9e-324};
  for (const bool rank_driven : {false, true}) {
    for (const int n : {8, 40}) {
      Problem p = random_problem(rank_driven, margin::Shape::increasing, 0.1, n, gen);
      Problem zeros = p;
      for (int i = 1; i <= 8; ++i) {
        p.target[i][i] = diagonals[i - 1];
        zeros.target[i][i] = 0.0;
      }
      SCOPED_TRACE(describe(p));
      const Literal literal = expect_same_solve(p);
      ASSERT_GT(literal.outcome.passes, 1);
      for (int i = 1; i <= n; ++i) {
        EXPECT_TRUE(same_bits(literal.solution[i][i], p.target[i][i])) << "diagonal " << i;
      }
      const Literal plain = expect_same_solve(zeros);
      EXPECT_EQ(literal.outcome.passes, plain.outcome.passes);
      EXPECT_EQ(literal.outcome.draws, plain.outcome.draws);
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
          if (i == j) continue;
          EXPECT_TRUE(same_bits(literal.solution[i][j], plain.solution[i][j])) << i << "," << j;
        }
      }
    }
  }
}

// With finite diagonal entries, leaving the diagonal pair out of the sweep
// and the average changes no other bit: its difference is 0, so it draws
// nothing, moves nothing and never fails the test. Only a -0 diagonal (the
// old sweep's t - 0 + 0 gave +0) and a huge one (whose average overflowed)
// came out otherwise.
TEST(SolverExactness, FiniteDiagonalsSolveAsWhenTheirPairWasSwept) {
  std::mt19937_64 gen(4242);
  const double diagonals[] = {-0.0, 1e308, 4.9e-324, 0.0, 2.5, 1.7976931348623157e308};
  for (const bool rank_driven : {false, true}) {
    for (const double share : {0.05, 0.5}) {
      Problem p = random_problem(rank_driven, margin::Shape::flat, share, 30, gen);
      for (int i = 1; i <= 6; ++i) p.target[i][i] = diagonals[i - 1];
      SCOPED_TRACE(describe(p));
      const Literal kept = expect_same_solve(p);
      Matrix swept(static_cast<std::size_t>(p.n) + 1,
                   reference::Row(static_cast<std::size_t>(p.n) + 1, kSentinel));
      std::vector<reference::Score> scores(static_cast<std::size_t>(p.n) + 2);
      const reference::Outcome outcome =
          reference::dd(rank_driven ? reference::Form::rank_driven : reference::Form::given_degree,
                        p.n, swept, p.target, p.rank_weight, p.node_weight, p.rho, p.beta,
                        rank_driven ? &scores : nullptr, p.seed, reference::Diagonal::swept);
      EXPECT_EQ(outcome.passes, kept.outcome.passes);
      EXPECT_EQ(outcome.draws, kept.outcome.draws);
      for (int i = 1; i <= p.n; ++i) {
        for (int j = 1; j <= p.n; ++j) {
          if (i == j) continue;
          EXPECT_TRUE(same_bits(swept[i][j], kept.solution[i][j])) << i << "," << j;
        }
      }
      EXPECT_TRUE(same_bits(swept[1][1], 0.0)) << "the swept -0 diagonal";
      EXPECT_EQ(swept[6][6], kInf) << "the swept huge diagonal's average";
    }
  }
}

// Two huge finite entries of a pair average as x * 0.5 + y * 0.5 where
// their sum overflows; every other pair keeps (x + y) * 0.5.
TEST(SolverExactness, HugePairsAverageWithoutOverflow) {
  std::mt19937_64 gen(808);
  for (const bool rank_driven : {false, true}) {
    Problem p = random_problem(rank_driven, margin::Shape::increasing, 0.1, 12, gen);
    p.target[1][2] = p.target[2][1] = 1.7976931348623157e308;
    p.target[3][4] = p.target[4][3] = -1.5e308;
    p.target[5][6] = 1.2e308;
    p.target[6][5] = 1.19e308;
    SCOPED_TRACE(describe(p));
    const Literal literal = expect_same_solve(p);
    const Matrix& x = literal.solution;
    EXPECT_EQ(x[1][2], 1.7976931348623157e308);
    EXPECT_EQ(x[3][4], -1.5e308);
    EXPECT_TRUE(x[5][6] > 1.18e308 && x[5][6] < 1.21e308) << x[5][6];
  }
  EXPECT_EQ(reference::pair_average(1.7976931348623157e308, 1.7976931348623157e308),
            1.7976931348623157e308);
  EXPECT_EQ(reference::pair_average(-1e308, -1e308), -1e308);
  EXPECT_TRUE(same_bits(reference::pair_average(kInf, 1.0), kInf));
  EXPECT_TRUE(std::isnan(reference::pair_average(kInf, -kInf)));
  EXPECT_TRUE(same_bits(reference::pair_average(-0.0, -0.0), -0.0));
  // Below overflow the one rounding of the sum is kept: 0.5 * 0x1p-1074
  // twice would round both halves to 0.
  EXPECT_EQ(reference::pair_average(4.9e-324, 4.9e-324), 4.9e-324);
}

// A NaN entry comes out +0 in every pass (it stays NaN in the working
// target) and leaves the other entries of its row alone: the solve follows
// the reference, which ranks NaN behind every number, over every pass.
TEST(SolverExactness, NaNEntriesSolveAsTheReference) {
  std::mt19937_64 gen(5150);
  const double payload = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'0ABCULL});
  const double nans[] = {core_test::kNaN, -core_test::kNaN, payload};
  const margin::Shape shapes[] = {margin::Shape::increasing, margin::Shape::flat,
                                  margin::Shape::decreasing};
  int t = 0;
  for (const bool rank_driven : {false, true}) {
    for (const int n : {3, 12, 30, 60}) {
      for (const double share : {0.1, 0.6}) {
        Problem real = random_problem(rank_driven, shapes[t++ % 3], share, n, gen);
        const int rows = 1 + static_cast<int>(gen() % 3);
        for (int r = 0; r < rows; ++r) {
          const int i = 1 + static_cast<int>(gen() % static_cast<unsigned>(n));
          for (int c = 0; c < 1 + static_cast<int>(gen() % 3); ++c) {
            int j = 1 + static_cast<int>(gen() % static_cast<unsigned>(n));
            if (j == i) j = j % n + 1;
            real.target[i][j] = nans[gen() % 3];
          }
        }
        const Literal literal = expect_same_solve(real);
        for (int i = 1; i <= n; ++i) {
          for (int j = 1; j <= n; ++j) {
            if (i != j && std::isnan(real.target[i][j]) && std::isnan(real.target[j][i])) {
              EXPECT_TRUE(same_bits(literal.solution[i][j], 0.0)) << i << ", " << j;
            }
          }
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Exact eighths, symmetric, with flat charges of 1: every row is solved
// exactly and alike from both sides. An infinite entry stays infinite, with
// its sign, and the other entries of its row are thresholded as usual. An
// infinite pair passes the tolerance test (Inf > Inf is false), so the
// solve is one pass.
TEST(SolverExactness, InfiniteEntriesInAOnePassSolveAsTheReference) {
  for (const bool rank_driven : {false, true}) {
    Problem p = blank_problem("infinities", rank_driven, 9);
    for (int i = 1; i <= 9; ++i) {
      for (int j = 1; j <= 9; ++j) p.target[i][j] = (i * j + i + j) / 8.0;
      p.target[i][i] = i / 2.0;
    }
    p.target[2][5] = p.target[5][2] = kInf;
    p.target[3][7] = p.target[7][3] = -kInf;
    p.target[2][4] = p.target[4][2] = 0.0;
    p.target[6][6] = kInf;
    SCOPED_TRACE(describe(p));
    const Literal literal = expect_same_solve(p);
    EXPECT_EQ(literal.outcome.passes, 1);
    EXPECT_EQ(literal.solution[2][5], kInf);
    EXPECT_TRUE(same_bits(literal.solution[2][4], 0.0));
    EXPECT_EQ(literal.solution[2][9], (18 + 2 + 9) / 8.0 - 1.0);
    EXPECT_EQ(literal.solution[3][7], -kInf);
    EXPECT_EQ(literal.solution[3][9], (27 + 3 + 9) / 8.0 - 1.0);
    EXPECT_EQ(literal.solution[1][9], (9 + 1 + 9) / 8.0 - 1.0);
    EXPECT_EQ(literal.solution[6][6], kInf);
  }
}

// Over many passes infinite entries turn the working targets to NaN, where
// the reference cannot follow; the solve still finishes with a symmetric
// result and every finite diagonal entry kept.
TEST(SolverExactness, InfiniteEntriesOverManyPassesFinishSymmetric) {
  std::mt19937_64 gen(2718);
  for (const bool rank_driven : {false, true}) {
    for (const int n : {5, 30}) {
      Problem p = random_problem(rank_driven, margin::Shape::increasing, 0.3, n, gen);
      p.target[1][2] = kInf;
      p.target[3][1] = -kInf;
      p.target[n][n - 1] = kInf;
      const PADDED_MATRIX target = to_padded(p.target);
      PADDED_MATRIX solution(n, kSentinel);
      std::vector<RANK_SCORE> scores(static_cast<std::size_t>(n) + 2);
      if (rank_driven) {
        DD(n, solution, TargetSource(target), p.rank_weight, p.node_weight, p.rho, p.beta, scores,
           p.seed);
      } else {
        DD(n, solution, TargetSource(target), p.rank_weight, p.node_weight, p.rho, p.beta, p.seed);
      }
      for (int i = 1; i <= n; ++i) {
        EXPECT_TRUE(same_bits(solution[i][i], p.target[i][i])) << "diagonal " << i;
        for (int j = i + 1; j <= n; ++j) {
          EXPECT_TRUE(same_bits(solution[i][j], solution[j][i])) << "(" << i << ", " << j << ")";
        }
      }
    }
  }
}

}  // namespace

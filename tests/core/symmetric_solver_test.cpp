// The symmetric solver against the literal reference, bit for bit, with the
// generator pinned; and the cases whose pass count and draws are known.

#include "symmetric_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core_test_support.h"
#include "padded.h"
#include "plan_variants.h"
#include "random_draws.h"
#include "rank_score.h"
#include "reference_solver.h"
#include "target_source.h"

using namespace degree_prox::detail;
using degree_prox::Seed;

namespace {

using core_test::Draws;
using core_test::draws_after;
using core_test::kSentinel;
using core_test::next_draws;
using core_test::same_bits;
using core_test::to_padded;
using reference::Form;

// A source keeps a reference to its matrix: it is made from a named matrix
// only, and only when asked for by name.
static_assert(std::is_constructible_v<TargetSource, const PADDED_MATRIX&>);
static_assert(std::is_constructible_v<TargetSource, PADDED_MATRIX&>);
static_assert(!std::is_constructible_v<TargetSource, PADDED_MATRIX&&>);
static_assert(!std::is_constructible_v<TargetSource, PADDED_MATRIX>);
static_assert(!std::is_convertible_v<const PADDED_MATRIX&, TargetSource>);
static_assert(!std::is_convertible_v<PADDED_MATRIX&, TargetSource>);
static_assert(!std::is_convertible_v<PADDED_MATRIX, TargetSource>);

// Row 0 and column 0 of every input hold this; any use of them would spread it.
const double kGuard = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'0BADULL});
constexpr std::int32_t kIndexSentinel = 12345;

enum class Deliverable { degprox, flatprox, rankprox };

std::ostream& operator<<(std::ostream& out, Deliverable d) {
  return out << (d == Deliverable::degprox    ? "degprox"
                 : d == Deliverable::flatprox ? "flatprox"
                                              : "rankprox");
}

Form form_of(Deliverable d) {
  return d == Deliverable::rankprox ? Form::rank_driven : Form::given_degree;
}

struct Problem {
  Deliverable deliverable = Deliverable::degprox;
  int n = 0;
  reference::Matrix target;
  reference::Row rank_weight;
  reference::Row node_weight;
  double rho = 1.0;
  double beta = 1.0;
};

reference::Matrix guarded_matrix(int n, double fill) {
  reference::Matrix m(static_cast<std::size_t>(n) + 1,
                      reference::Row(static_cast<std::size_t>(n) + 1, fill));
  for (int k = 0; k <= n; ++k) {
    m[0][k] = kGuard;
    m[k][0] = kGuard;
  }
  return m;
}

// Nonnegative entries, as A + B clipped at 0 gives them; without magnitude
// ties within a row apart from the zeros.
reference::Matrix random_target(int n, double zero_share, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  reference::Matrix t = guarded_matrix(n, 0.0);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) t[i][j] = unit(gen) < zero_share ? 0.0 : 0.05 + 1.95 * unit(gen);
  }
  return t;
}

// Node weight of target degree d, as the deliverables derive it.
double node_weight_of(const reference::Row& rank_weight, int d) {
  return d != 0 ? 1.0 / rank_weight[d] : 1.1 / rank_weight[1];
}

void fill_weights(Problem& p, double exponent, std::mt19937_64& gen) {
  const int n = p.n;
  p.rank_weight.assign(static_cast<std::size_t>(n) + 1, kGuard);
  p.node_weight.assign(static_cast<std::size_t>(n) + 1, kGuard);
  std::uniform_int_distribution<int> degree(0, std::max(n - 1, 0));
  switch (p.deliverable) {
    case Deliverable::degprox:
      for (int k = 1; k <= n; ++k) p.rank_weight[k] = std::pow(std::log(k + 1.0), exponent);
      for (int j = 1; j <= n; ++j) p.node_weight[j] = node_weight_of(p.rank_weight, degree(gen));
      break;
    case Deliverable::flatprox:
      for (int k = 1; k <= n; ++k) p.rank_weight[k] = 1.0;
      for (int j = 1; j <= n; ++j) p.node_weight[j] = 1.0;
      break;
    case Deliverable::rankprox: {
      for (int k = 1; k <= n; ++k) p.rank_weight[k] = std::pow(std::log(k + 1.0), 0.25);
      std::vector<int> degrees(static_cast<std::size_t>(n));
      for (int& d : degrees) d = degree(gen);
      std::sort(degrees.begin(), degrees.end(), std::greater<>());
      for (int j = 1; j <= n; ++j) {
        p.node_weight[n + 1 - j] =
            node_weight_of(p.rank_weight, degrees[static_cast<std::size_t>(j) - 1]);
      }
      break;
    }
  }
  // The solver reads rank weights 1..n-1 only.
  if (n >= 1) p.rank_weight[n] = kGuard;
}

// What the production solver gives, with everything it must leave alone
// pre-filled.
struct Solved {
  PADDED_MATRIX solution;
  std::vector<RANK_SCORE> row_scores;
  Draws after;  // the generator's next numbers once DD has returned
};

std::vector<RANK_SCORE> prefilled_scores(int n) {
  std::vector<RANK_SCORE> scores(static_cast<std::size_t>(n) + 3);
  for (std::size_t k = 0; k < scores.size(); ++k) {
    scores[k] = RANK_SCORE{kGuard, kIndexSentinel - static_cast<std::int32_t>(k)};
  }
  return scores;
}

Solved run_dd(const Problem& p, Seed seed) {
  Solved out{PADDED_MATRIX(p.n, kSentinel), prefilled_scores(p.n), {}};
  const PADDED_MATRIX target = to_padded(p.target);
  if (p.deliverable == Deliverable::rankprox) {
    DD(p.n, out.solution, TargetSource(target), p.rank_weight, p.node_weight, p.rho, p.beta,
       out.row_scores, seed);
  } else {
    DD(p.n, out.solution, TargetSource(target), p.rank_weight, p.node_weight, p.rho, p.beta, seed);
  }
  out.after = next_draws();
  EXPECT_TRUE(same_bits(target, p.target)) << "target changed";
  return out;
}

struct Literal {
  reference::Matrix solution;
  std::vector<reference::Score> row_scores;
  reference::Outcome outcome;
  Draws after;
};

Literal run_reference(const Problem& p, std::uint32_t seed) {
  Literal out;
  out.solution = reference::Matrix(static_cast<std::size_t>(p.n) + 1,
                                   reference::Row(static_cast<std::size_t>(p.n) + 1, kSentinel));
  for (const RANK_SCORE& r : prefilled_scores(p.n)) out.row_scores.push_back({r.score, r.index});
  out.outcome = reference::dd(form_of(p.deliverable), p.n, out.solution, p.target, p.rank_weight,
                              p.node_weight, p.rho, p.beta, &out.row_scores, seed);
  out.after = next_draws();
  return out;
}

void expect_same_scores(const std::vector<RANK_SCORE>& real,
                        const std::vector<reference::Score>& literal) {
  ASSERT_EQ(real.size(), literal.size());
  for (std::size_t k = 0; k < real.size(); ++k) {
    EXPECT_TRUE(same_bits(real[k].score, literal[k].score))
        << "row score " << k << ": " << real[k].score << " vs " << literal[k].score;
    EXPECT_EQ(real[k].index, literal[k].index) << "row score index " << k;
  }
}

void expect_symmetric(const PADDED_MATRIX& s, int n) {
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      EXPECT_TRUE(same_bits(s[i][j], s[j][i])) << "(" << i << ", " << j << ")";
    }
  }
}

// First disagreeing element, for the failure message.
std::string first_difference(const PADDED_MATRIX& a, const reference::Matrix& b) {
  const int n = static_cast<int>(b.size()) - 1;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      if (!same_bits(a[i][j], b[i][j])) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "(%d, %d): solver %.17g, reference %.17g", i, j,
                      a[i][j], b[i][j]);
        return buffer;
      }
    }
  }
  return "none";
}

// ---------------------------------------------------------------------------
// The production solver equals the literal reference bit for bit.

struct SolveCase {
  const char* name;
  Deliverable deliverable;
  int n;
  double exponent;  // of the given-degree rank weights
  double rho;
  double beta;
  double zero_share;
  std::uint32_t seed;
};

const SolveCase kSolveCases[] = {
    {"degprox_e1", Deliverable::degprox, 30, 1.0, 1.0, 0.3, 0.0, 11},
    {"degprox_e2_small_rho", Deliverable::degprox, 30, 2.0, 0.5, 0.1, 0.0, 12},
    {"degprox_e_half_large_rho", Deliverable::degprox, 30, 0.5, 4.0, 1.0, 0.0, 13},
    {"degprox_negative_exponent", Deliverable::degprox, 30, -1.0, 1.0, 0.5, 0.0, 14},
    {"degprox_with_zeros", Deliverable::degprox, 30, 1.0, 2.0, 0.3, 0.3, 15},
    {"degprox_large_beta", Deliverable::degprox, 30, 1.5, 1.0, 2.0, 0.1, 16},
    {"degprox_n8", Deliverable::degprox, 8, 1.5, 1.0, 0.4, 0.0, 17},
    {"degprox_n3", Deliverable::degprox, 3, 1.0, 1.0, 0.3, 0.0, 18},
    {"degprox_n2", Deliverable::degprox, 2, 1.0, 0.7, 0.5, 0.0, 19},
    {"flatprox_n30", Deliverable::flatprox, 30, 0.0, 1.0, 0.2, 0.0, 21},
    {"flatprox_with_zeros", Deliverable::flatprox, 30, 0.0, 3.0, 0.5, 0.3, 22},
    {"flatprox_n5", Deliverable::flatprox, 5, 0.0, 0.5, 0.1, 0.0, 23},
    {"rankprox_n30", Deliverable::rankprox, 30, 0.0, 1.0, 0.3, 0.0, 31},
    {"rankprox_small_rho", Deliverable::rankprox, 30, 0.0, 0.5, 0.1, 0.0, 32},
    {"rankprox_large_rho", Deliverable::rankprox, 30, 0.0, 4.0, 1.0, 0.0, 33},
    {"rankprox_with_zeros", Deliverable::rankprox, 30, 0.0, 2.0, 0.3, 0.3, 34},
    {"rankprox_large_beta", Deliverable::rankprox, 30, 0.0, 1.0, 2.0, 0.0, 35},
    {"rankprox_n8", Deliverable::rankprox, 8, 0.0, 1.0, 0.4, 0.0, 36},
    {"rankprox_n3", Deliverable::rankprox, 3, 0.0, 1.0, 0.3, 0.0, 37},
    {"rankprox_n2", Deliverable::rankprox, 2, 0.0, 0.7, 0.5, 0.0, 38},
};

Problem make_problem(const SolveCase& c) {
  std::mt19937_64 gen(1000 + c.seed);
  Problem p;
  p.deliverable = c.deliverable;
  p.n = c.n;
  p.rho = c.rho;
  p.beta = c.beta;
  p.target = random_target(c.n, c.zero_share, gen);
  fill_weights(p, c.exponent, gen);
  return p;
}

TEST(SymmetricSolverReference, EqualsTheLiteralSolveBitForBit) {
  int at_limit = 0;
  int before_limit_with_draws = 0;
  int total_draws = 0;
  for (const SolveCase& c : kSolveCases) {
    const Problem p = make_problem(c);
    const Solved real = run_dd(p, c.seed);
    const Literal literal = run_reference(p, c.seed);
    const int limit = p.deliverable == Deliverable::rankprox ? 30 : 50;
    SCOPED_TRACE(std::string(c.name) + ": reference made " +
                 std::to_string(literal.outcome.passes) + " passes, " +
                 std::to_string(literal.outcome.draws) + " draws");

    EXPECT_TRUE(same_bits(real.solution, literal.solution))
        << "first difference " << first_difference(real.solution, literal.solution);
    expect_same_scores(real.row_scores, literal.row_scores);
    EXPECT_EQ(real.after, draws_after(c.seed, literal.outcome.draws))
        << "generator position after the solve";
    EXPECT_EQ(real.after, literal.after);

    expect_symmetric(real.solution, p.n);
    for (int i = 1; i <= p.n; ++i) {
      EXPECT_TRUE(same_bits(real.solution[i][i], p.target[i][i])) << "diagonal " << i;
    }
    if (p.deliverable == Deliverable::rankprox) {
      for (int i = 1; i <= p.n; ++i) EXPECT_EQ(real.row_scores[i].index, i);
    }
    for (int k : {0, p.n + 1, p.n + 2}) {
      EXPECT_TRUE(same_bits(real.row_scores[k].score, kGuard)) << "row score " << k;
      EXPECT_EQ(real.row_scores[k].index, kIndexSentinel - k) << "row score " << k;
    }

    if (literal.outcome.passes == limit) ++at_limit;
    if (literal.outcome.passes < limit && literal.outcome.draws > 0) ++before_limit_with_draws;
    total_draws += literal.outcome.draws;
  }
  // The table covers both ends of the loop and exercises the step rules.
  EXPECT_GT(at_limit, 0);
  EXPECT_GT(before_limit_with_draws, 0);
  EXPECT_GT(total_draws, 1000);
}

// Without a pinned seed the generator is seeded from the clock in whole
// seconds: the result is that of the seed read just before or just after.
TEST(SymmetricSolverReference, UnpinnedSeedIsTheCalendarSecond) {
  for (const SolveCase& c : {kSolveCases[0], kSolveCases[12]}) {
    SCOPED_TRACE(c.name);
    const Problem p = make_problem(c);
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const Solved real = run_dd(p, std::nullopt);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    const Literal early = run_reference(p, before);
    ASSERT_GT(early.outcome.draws, 0);
    if (same_bits(real.solution, early.solution)) {
      EXPECT_EQ(real.after, early.after);
    } else {
      const Literal late = run_reference(p, after);
      EXPECT_TRUE(same_bits(real.solution, late.solution));
      EXPECT_EQ(real.after, late.after);
    }
  }
}

// ---------------------------------------------------------------------------
// One pass.

class OnePass : public ::testing::TestWithParam<int> {};

TEST_P(OnePass, EqualsTheLiteralPassAndDrawsNothing) {
  const SolveCase& c = kSolveCases[GetParam()];
  SCOPED_TRACE(c.name);
  const Problem p = make_problem(c);
  const PADDED_MATRIX working_target = to_padded(p.target);
  PADDED_MATRIX solution(p.n, kSentinel);
  std::vector<RANK_SCORE> scores = prefilled_scores(p.n);

  reference::Matrix literal(static_cast<std::size_t>(p.n) + 1,
                            reference::Row(static_cast<std::size_t>(p.n) + 1, kSentinel));
  std::vector<reference::Score> literal_scores;
  for (const RANK_SCORE& r : scores) literal_scores.push_back({r.score, r.index});
  const bool rank_driven = p.deliverable == Deliverable::rankprox;
  reference::one_pass(p.n, literal, p.target, p.rank_weight, p.node_weight, p.rho, p.beta,
                      rank_driven ? &literal_scores : nullptr);

  std::srand(4242);
  if (rank_driven) {
    NON_SYMMETRIC_OPT(p.n, solution, working_target, p.rank_weight, p.node_weight, p.rho, p.beta,
                      scores);
  } else {
    NON_SYMMETRIC_OPT(p.n, solution, working_target, p.rank_weight, p.node_weight, p.rho, p.beta);
  }
  const Draws after_pass = next_draws();
  EXPECT_EQ(after_pass, draws_after(4242, 0)) << "a pass drew numbers";
  EXPECT_TRUE(same_bits(solution, literal)) << first_difference(solution, literal);
  expect_same_scores(scores, literal_scores);
  EXPECT_TRUE(same_bits(working_target, p.target));
}

INSTANTIATE_TEST_SUITE_P(Cases, OnePass, ::testing::Values(0, 3, 9, 12, 16, 19),
                         [](const auto& test_case) {
                           return std::string(kSolveCases[test_case.param].name);
                         });

// ---------------------------------------------------------------------------
// Cases with a known pass count and known draws, in both forms.

class SolverForm : public ::testing::TestWithParam<Deliverable> {
 protected:
  Form form() const { return form_of(GetParam()); }
  int pass_limit() const { return form() == Form::rank_driven ? 30 : 50; }
  bool rank_driven() const { return form() == Form::rank_driven; }
};

// n = 0: nothing is solved or written, nothing drawn, the generator reseeded.
TEST_P(SolverForm, NoNodesDrawsNothingAndWritesNothing) {
  Problem p;
  p.deliverable = GetParam();
  p.n = 0;
  p.target = guarded_matrix(0, 0.0);
  p.rank_weight.assign(1, kGuard);
  p.node_weight.assign(1, kGuard);
  std::srand(999);
  static_cast<void>(std::rand());
  const Solved real = run_dd(p, 77u);
  EXPECT_EQ(real.after, draws_after(77, 0));
  EXPECT_TRUE(same_bits(real.solution[0][0], kSentinel));
  for (std::size_t k = 0; k < real.row_scores.size(); ++k) {
    EXPECT_TRUE(same_bits(real.row_scores[k].score, kGuard));
    EXPECT_EQ(real.row_scores[k].index, kIndexSentinel - static_cast<std::int32_t>(k));
  }
}

// n = 1: one pass, the diagonal copied, nothing drawn.
TEST_P(SolverForm, SingleNodeCopiesTheDiagonal) {
  Problem p;
  p.deliverable = GetParam();
  p.n = 1;
  p.target = guarded_matrix(1, -3.5);
  p.rank_weight = {kGuard, kGuard};
  p.node_weight = {kGuard, 2.0};
  p.beta = 0.5;
  const Solved real = run_dd(p, 5u);
  EXPECT_TRUE(same_bits(real.solution[1][1], -3.5));
  EXPECT_TRUE(same_bits(real.solution[0][0], kSentinel));
  EXPECT_TRUE(same_bits(real.solution[0][1], kSentinel));
  EXPECT_TRUE(same_bits(real.solution[1][0], kSentinel));
  EXPECT_EQ(real.after, draws_after(5, 0));
  if (rank_driven()) {
    EXPECT_TRUE(same_bits(real.row_scores[1].score, 0.0));
    EXPECT_EQ(real.row_scores[1].index, 1);
  }
  for (std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{3}}) {
    EXPECT_TRUE(same_bits(real.row_scores[k].score, kGuard));
    EXPECT_EQ(real.row_scores[k].index, kIndexSentinel - static_cast<std::int32_t>(k));
  }
}

// Equal weights make every row a soft thresholding, so a target that is
// symmetric but for a relative 1e-7 gives a first pass that agrees within
// the tolerance without being exactly symmetric: one pass, no draw, and the
// result is the average of that pass.
TEST_P(SolverForm, FirstPassThatAgreesEndsTheLoop) {
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Problem p;
  p.deliverable = GetParam();
  p.n = 7;
  p.rho = 1.0;
  p.beta = 0.5;
  p.target = guarded_matrix(p.n, 0.0);
  for (int i = 1; i <= p.n; ++i) {
    for (int j = i; j <= p.n; ++j) {
      const double base = 0.6 + 1.4 * unit(gen);
      p.target[i][j] = base;
      p.target[j][i] = base * (1.0 + 1e-7 * unit(gen));
    }
  }
  p.rank_weight.assign(static_cast<std::size_t>(p.n) + 1, 1.0);
  p.node_weight.assign(static_cast<std::size_t>(p.n) + 1, 1.0);
  p.rank_weight[0] = kGuard;
  p.node_weight[0] = kGuard;
  p.rank_weight[p.n] = kGuard;

  // The single pass, averaged.
  PADDED_MATRIX one_pass(p.n, kSentinel);
  std::vector<RANK_SCORE> pass_scores = prefilled_scores(p.n);
  const PADDED_MATRIX target = to_padded(p.target);
  if (rank_driven()) {
    NON_SYMMETRIC_OPT(p.n, one_pass, target, p.rank_weight, p.node_weight, p.rho, p.beta,
                      pass_scores);
  } else {
    NON_SYMMETRIC_OPT(p.n, one_pass, target, p.rank_weight, p.node_weight, p.rho, p.beta);
  }
  int unequal_pairs = 0;
  for (int i = 1; i <= p.n; ++i) {
    for (int j = i + 1; j <= p.n; ++j) {
      if (one_pass[i][j] != one_pass[j][i]) ++unequal_pairs;
      const double v = (one_pass[i][j] + one_pass[j][i]) * 0.5;
      one_pass[i][j] = v;
      one_pass[j][i] = v;
    }
  }
  // Otherwise a second pass would change nothing and could not be told apart.
  ASSERT_GT(unequal_pairs, 10);

  const Solved real = run_dd(p, 8u);
  EXPECT_EQ(real.after, draws_after(8, 0));
  EXPECT_TRUE(same_bits(real.solution, one_pass, p.n));
  if (rank_driven()) {
    for (int i = 1; i <= p.n; ++i) {
      EXPECT_TRUE(same_bits(real.row_scores[i].score, pass_scores[i].score));
      EXPECT_EQ(real.row_scores[i].index, i);
    }
  }
  const Literal literal = run_reference(p, 8);
  EXPECT_EQ(literal.outcome.passes, 1);
  EXPECT_TRUE(same_bits(real.solution, literal.solution));
}

// A pair that never agrees. Row 1 carries a node weight so large that its
// entry stays 0; row 2 carries node weight 0, so its entry is its working
// target exactly. With rho = 1e30 every dual step moves that target by a
// relative 1e-11 at most (mostly by nothing at all), so it stays near 1, the pair keeps failing the
// test (one entry 0, the other not), its sign stays -1 and it draws once in
// every sweep from the second on: pass limit - 1 draws.
TEST_P(SolverForm, PairThatNeverAgreesStopsAtThePassLimit) {
  Problem p;
  p.deliverable = GetParam();
  p.n = 2;
  p.rho = 1e30;
  p.beta = 1.0;
  p.target = guarded_matrix(2, 0.0);
  p.target[1][1] = 4.0;
  p.target[1][2] = 0.5;
  p.target[2][1] = 1.0;
  p.target[2][2] = 0.25;
  p.rank_weight = {kGuard, 1.0, kGuard};
  p.node_weight = {kGuard, 1e300, 0.0};

  const Solved real = run_dd(p, 2024u);
  EXPECT_EQ(real.after, draws_after(2024, pass_limit() - 1));
  EXPECT_NE(real.after, draws_after(2024, pass_limit() - 2));
  EXPECT_TRUE(same_bits(real.solution[1][2], real.solution[2][1]));
  EXPECT_NEAR(real.solution[1][2], 0.5, 1e-9);
  EXPECT_TRUE(same_bits(real.solution[1][1], 4.0));
  EXPECT_TRUE(same_bits(real.solution[2][2], 0.25));

  const Literal literal = run_reference(p, 2024);
  EXPECT_EQ(literal.outcome.passes, pass_limit());
  EXPECT_EQ(literal.outcome.draws, pass_limit() - 1);
  EXPECT_TRUE(same_bits(real.solution, literal.solution))
      << first_difference(real.solution, literal.solution);
  expect_same_scores(real.row_scores, literal.row_scores);
}

// The convergence test |d| > (|y| + |x|) * tolerance is strict. With beta = 0
// a pass of two nodes returns the working target exactly, so the pair's two
// entries are chosen: exactly on the bound the first pass agrees (no draw);
// one ulp beyond, sweep 1 moves each target by d / 4 (rho = 8 times the
// initial step), pass 2 agrees, and its sweep draws once.
TEST_P(SolverForm, ToleranceBoundIsStrict) {
  // Pairs found to meet the bound with equality in double arithmetic.
  const double tolerance = rank_driven() ? 0.005 : 0.0005;
  const double x = rank_driven() ? 0.58220000000000005 : 4.2401;
  const double on_bound = rank_driven() ? 0.58805125628140709 : 4.2443422211105553;
  const double beyond = std::nextafter(on_bound, 10.0);
  ASSERT_EQ(std::fabs(x - on_bound), (std::fabs(on_bound) + std::fabs(x)) * tolerance);
  ASSERT_GT(std::fabs(x - beyond), (std::fabs(beyond) + std::fabs(x)) * tolerance);

  for (const double y : {on_bound, beyond}) {
    SCOPED_TRACE(y == on_bound ? "on the bound" : "one ulp beyond");
    Problem p;
    p.deliverable = GetParam();
    p.n = 2;
    p.rho = 8.0 * (rank_driven() ? 2.0 : 1.0);
    p.beta = 0.0;
    p.target = guarded_matrix(2, 0.0);
    p.target[1][1] = 1.0;
    p.target[1][2] = x;
    p.target[2][1] = y;
    p.target[2][2] = 2.0;
    p.rank_weight = {kGuard, 1.0, kGuard};
    p.node_weight = {kGuard, 1.0, 1.0};
    const Solved real = run_dd(p, 31u);
    const Literal literal = run_reference(p, 31);
    const int draws = y == on_bound ? 0 : 1;
    EXPECT_EQ(literal.outcome.draws, draws);
    EXPECT_EQ(real.after, draws_after(31, draws));
    EXPECT_TRUE(same_bits(real.solution, literal.solution));
    if (y == on_bound) {
      EXPECT_TRUE(same_bits(real.solution[1][2], (x + y) * 0.5));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, SolverForm,
                         ::testing::Values(Deliverable::degprox, Deliverable::rankprox),
                         [](const auto& test_case) {
                           return std::string(test_case.param == Deliverable::rankprox
                                                  ? "rank_driven"
                                                  : "given_degree");
                         });

// ---------------------------------------------------------------------------
// Plans that combine paths which exclude each other are refused: valid()
// says so, and a solve by such a plan throws std::invalid_argument before it
// writes anything or draws, leaving the generator seeded. Every plan that
// chosen_plan() picks and that the tests take is valid.

TEST(SolvePlans, ValidRefusesPathsThatExcludeEachOtherAndASolveRefusesThem) {
  struct Case {
    const char* name;
    void (*change)(SolvePlan&);
    bool valid;
  };
  const Case cases[] = {
      {"as chosen", [](SolvePlan&) {}, true},
      {"windowed sweep, sparse pair steps",
       [](SolvePlan& p) {
         p.windowed_sweep = true;
         p.dense_pair_steps = false;
       },
       true},
      {"sweep in place, dense pair steps",
       [](SolvePlan& p) {
         p.windowed_sweep = false;
         p.dense_pair_steps = true;
       },
       true},
      {"windowed sweep, dense pair steps",
       [](SolvePlan& p) {
         p.windowed_sweep = true;
         p.dense_pair_steps = true;
       },
       false},
      {"radix sorts from one entry", [](SolvePlan& p) { p.sort.radix_from = 1; }, true},
      {"radix sorts from no entry", [](SolvePlan& p) { p.sort.radix_from = 0; }, false},
      {"every mover set aside", [](SolvePlan& p) { p.sort.far_move = 0; }, true},
      {"a far move below 0", [](SolvePlan& p) { p.sort.far_move = -1; }, false},
      {"no row remembers", [](SolvePlan& p) { p.remembered_candidates = 0; }, true},
      {"fewer than no candidates remembered", [](SolvePlan& p) { p.remembered_candidates = -1; },
       false},
  };
  const std::uint32_t seed = 61;
  for (const Deliverable d : {Deliverable::degprox, Deliverable::rankprox}) {
    const bool rank_driven = d == Deliverable::rankprox;
    const Problem p = make_problem(kSolveCases[rank_driven ? 17 : 6]);
    const PADDED_MATRIX target = to_padded(p.target);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rank_driven ? "rank-driven, " : "given degree, ") + c.name);
      const SolveForm form = rank_driven ? SolveForm::rank_driven : SolveForm::given_degree;
      SolvePlan plan = chosen_plan(p.n, form, false);
      c.change(plan);
      ASSERT_EQ(plan.valid(), c.valid);
      if (c.valid) continue;
      PADDED_MATRIX solution(p.n, kSentinel);
      std::vector<RANK_SCORE> scores = prefilled_scores(p.n);
      std::srand(5);
      if (rank_driven) {
        EXPECT_THROW(DD(plan, p.n, solution, TargetSource(target), p.rank_weight, p.node_weight,
                        p.rho, p.beta, scores, seed),
                     std::invalid_argument);
        EXPECT_THROW(
            static_cast<void>(RankDrivenSolves(plan, p.n, solution, TargetSource(target),
                                               p.rank_weight, p.node_weight, p.rho, p.beta)),
            std::invalid_argument);
      } else {
        EXPECT_THROW(DD(plan, p.n, solution, TargetSource(target), p.rank_weight, p.node_weight,
                        p.rho, p.beta, seed),
                     std::invalid_argument);
      }
      const Draws after = next_draws();
      EXPECT_EQ(after, draws_after(seed, 0)) << "the generator after the refusal";
      EXPECT_TRUE(same_bits(solution, PADDED_MATRIX(p.n, kSentinel), p.n)) << "written";
      for (std::size_t k = 0; k < scores.size(); ++k) {
        EXPECT_TRUE(same_bits(scores[k].score, kGuard)) << "row score " << k;
      }
    }
  }
  for (const SolveForm form : {SolveForm::given_degree, SolveForm::rank_driven}) {
    for (const bool repeated : {false, true}) {
      for (const int n : {0, 2, 30, large_order - 1, large_order, 5000}) {
        EXPECT_TRUE(chosen_plan(n, form, repeated).valid()) << "chosen plan, n = " << n;
        for (const core_test::NamedPlan& named : core_test::every_plan(n, form, repeated)) {
          EXPECT_TRUE(named.plan.valid()) << named.name << ", n = " << n;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Repeated rank-driven solves on one set of buffers: each solve equals a fresh
// literal solve for its own node weights and seed, whatever the solve before
// it left behind.

// Node weights for step s of a sequence: the same multiset handed out in
// another order each time, with every second step pulling the first half of
// the nodes far below the rest, so that rows kept dense in one solve are
// sparse in the next and their targets were pushed far from where they start.
reference::Row node_weights_for_step(const reference::Row& base, int step) {
  const int n = static_cast<int>(base.size()) - 1;
  reference::Row w(base.size(), kGuard);
  for (int i = 1; i <= n; ++i) w[i] = base[static_cast<std::size_t>((i - 1 + 7 * step) % n) + 1];
  if (step % 2 == 1) {
    for (int i = 1; i <= n / 2; ++i) w[i] = w[i] * 0.05;
  }
  return w;
}

struct Sequence {
  int n;
  double rho;
  double beta;
  double zero_share;
  std::uint32_t seed;
};

// Five solves of one RankDrivenSolves by plan, each against a fresh literal
// solve of the same node weights.
void expect_sequence_as_literal(const Sequence& q, const core_test::NamedPlan& plan) {
  SolveCase c{"sequence", Deliverable::rankprox, q.n, 0.0, q.rho, q.beta, q.zero_share, q.seed};
  Problem p = make_problem(c);
  const reference::Row base = p.node_weight;
  const PADDED_MATRIX target = to_padded(p.target);
  PADDED_MATRIX solution(p.n, kSentinel);
  PADDED_VECTOR<double> node_weight = node_weights_for_step(base, 0);
  RankDrivenSolves solves(plan.plan, p.n, solution, TargetSource(target), p.rank_weight,
                          node_weight, p.rho, p.beta);
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE("n = " + std::to_string(q.n) + ", plan: " + plan.name + ", step " +
                 std::to_string(step));
    p.node_weight = node_weights_for_step(base, step);
    node_weight = p.node_weight;
    const std::uint32_t seed = q.seed + static_cast<std::uint32_t>(step % 2);
    std::vector<RANK_SCORE> scores = prefilled_scores(p.n);
    // Drawing from rand() itself, or from the copy, settled after the solve.
    RandomDraws random(step % 3 == 1 ? RandomDraws::Source::copy_where_exact
                                     : RandomDraws::Source::process);
    random.seed(seed);
    const std::int64_t draws = solves.solve(node_weight, scores, random);
    random.settle();
    const Draws after = next_draws();
    const Literal literal = run_reference(p, seed);
    EXPECT_TRUE(same_bits(solution, literal.solution))
        << "first difference " << first_difference(solution, literal.solution);
    expect_same_scores(scores, literal.row_scores);
    EXPECT_EQ(draws, literal.outcome.draws);
    EXPECT_EQ(after, literal.after);
  }
  EXPECT_TRUE(same_bits(target, p.target)) << "target changed";
}

// Under every plan: the reused buffers (the sweep's pair steps, the kept
// values, the rows' memories and the first pass's) must leave nothing of
// one solve in the next.
TEST(RankDrivenSolves, EachSolveEqualsAFreshLiteralSolve) {
  const Sequence sequences[] = {{30, 1.0, 0.3, 0.0, 41}, {40, 0.5, 0.15, 0.2, 42},
                                {8, 1.0, 0.4, 0.0, 43},  {2, 0.7, 0.5, 0.0, 44}};
  for (const Sequence& q : sequences) {
    for (const core_test::NamedPlan& plan :
         core_test::every_plan(q.n, SolveForm::rank_driven, true)) {
      expect_sequence_as_literal(q, plan);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace

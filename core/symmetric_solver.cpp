#include "symmetric_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bit_grid.h"
#include "candidate_row.h"
#include "dual_sweep.h"
#include "nonzero_pattern.h"
#include "page_release.h"
#include "random_draws.h"
#include "row_pooling.h"
#include "row_prox.h"
#include "solve_control.h"
#include "solve_plan.h"
#include "solver_forms.h"
#include "target_source.h"
#include "worker_team.h"

namespace degree_prox::detail {

namespace {

// The penalty weights of one row at a time, built when the row is solved:
// (beta * node_weight[i]) * rank_weight[k], the first product formed first,
// into a buffer of n+1 doubles of the solving thread's.
class RowWeights {
 public:
  RowWeights(int n, const PADDED_VECTOR<double>& rank_weight,
             const PADDED_VECTOR<double>& node_weight, double beta)
      : n_(n), rank_weight_(rank_weight), node_weight_(&node_weight), beta_(beta) {}

  void use(const PADDED_VECTOR<double>& node_weight) { node_weight_ = &node_weight; }
  double scale(int i) const { return beta_ * (*node_weight_)[i]; }
  const double* of_row(int i, PADDED_VECTOR<double>& into) const {
    const double s = scale(i);
    for (int k = 1; k <= n_ - 1; ++k) into[k] = s * rank_weight_[k];
    return into.data();
  }

 private:
  int n_;
  const PADDED_VECTOR<double>& rank_weight_;
  const PADDED_VECTOR<double>* node_weight_;
  double beta_;
};

// What one thread needs to solve rows: O(n) each. A row solved in full
// takes its weights into the scratch's buffer of weights, which only a
// solve from the candidates uses otherwise.
struct RowWorker {
  RowWorker(int n, const SortPlan& sort, std::size_t words) : scratch(n, sort), row_bits(words) {}
  RowScratch scratch;
  std::vector<std::uint64_t> row_bits;  // the row's nonzero entries, while recorded
};

// One symmetric solve. The solution's off-diagonal entries that are not
// known to be nonzero hold +0; rows are solved from their candidates where
// their charges allow, and a row whose working target has not moved keeps
// its result. The sweep visits only the pairs that are nonzero or whose
// last sign is not 0 (see DualSweep).
//
// Besides the caller's solution it holds the working target (the target
// stays with its source), the rows' candidate memories, a few bit grids and
// the sweep's pair steps, as the plan (chosen_plan) has them: at most about
// 3 matrices of (n+1)^2 doubles in all, accounted for in doc/design.md
// ("Memory of a call").
//
// The buffers are kept from one run to the next, so that the repeated solves
// of a rank loop do not allocate them anew each time.
template <class Form>
class SymmetricSolve {
 public:
  SymmetricSolve(const SolvePlan& plan, int n, PADDED_MATRIX& solution, TargetSource target,
                 const PADDED_VECTOR<double>& rank_weight,
                 const PADDED_VECTOR<double>& node_weight, double rho, double beta)
      : plan_(checked(plan)), n_(n), rho_(rho), rank_weight_(rank_weight), solution_(solution),
        target_(std::move(target)), working_target_(n, Unwritten{}),
        weights_(n, rank_weight, node_weight, beta),
        nonzero_(n, plan.keeps_values, plan.value_limit),
        sweep_(n, rho, solution, working_target_, nonzero_, plan),
        stale_(static_cast<std::size_t>(n) + 1), guess_(static_cast<std::size_t>(n) + 1),
        moved_(n), memories_(static_cast<std::size_t>(n) + 1),
        candidates_(plan.solves_from_candidates &&
                    rank_weights_nondecreasing(n, rank_weight.data())) {
    workers_.push_back(std::make_unique<RowWorker>(n, plan.sort, nonzero_.words()));
  }
  // Its parts refer to one another.
  SymmetricSolve(const SymmetricSolve&) = delete;
  SymmetricSolve& operator=(const SymmetricSolve&) = delete;

  // After the last run: the working target's pages back to the system,
  // shared by the team, before the solve is freed.
  void release_pages(WorkerTeam* team) { release_pages_on_team(working_target_, team); }

  // Solves for these node weights, drawing from random as it stands, and
  // polling control's interrupt check on the way; returns the number of its
  // draws, and reports to control what it did.
  std::int64_t run(const PADDED_VECTOR<double>& node_weight, RANK_SCORE* row_scores,
                   RandomDraws& random, const SolveControl& control) {
    const std::int64_t drawn_before = random.drawn();
    SolveReport report;
    start(node_weight, row_scores, control.team);
    add_workers(worker_count(control.team));
    pass(control, report, random);
    if (plan_.keeps_first_pass) {
      first_memories_ = memories_;
      first_guess_ = guess_;
    }
    report.converged = true;
    for (int sweeps = 1; n_ >= 1; ++sweeps) {
      control.poll();
      report.converged = sweep_.run(stale_, moved_, random, control.team);
      if (report.converged || sweeps == Form::pass_limit) break;
      pass(control, report, random);
    }
    // The disagreements are measured only for a caller that asks.
    average_pairs(control.report != nullptr ? &report : nullptr, control.team);
    if (control.report != nullptr) *control.report = report;
    return random.drawn() - drawn_before;
  }

 private:
  // Every buffer as for a new solve. The diagonal is the target's: the
  // sweep never moves it, and no solve of a row from its candidates writes
  // it.
  void start(const PADDED_VECTOR<double>& node_weight, RANK_SCORE* row_scores,
             WorkerTeam* team) {
    weights_.use(node_weight);
    row_scores_ = row_scores;
    target_.write_to(working_target_, team);
    if (runs_++ > 0) {
      nonzero_.reset();
      sweep_.reset();
      moved_.clear_all();
    }
    std::fill(stale_.begin(), stale_.end(), 1);
    if (runs_ > 1 && plan_.keeps_first_pass) {
      // The first pass solves every row against the target itself, as the
      // last run's first pass did: that pass's gathers describe the rows.
      memories_ = first_memories_;
      guess_ = first_guess_;
    } else {
      for (CandidateMemory& memory : memories_) memory.known = false;
      std::fill(guess_.begin(), guess_.end(), 0);
    }
    share_evenly(team, static_cast<std::size_t>(n_), [&](int, std::size_t first, std::size_t last) {
      for (int i = static_cast<int>(first) + 1; i <= static_cast<int>(last); ++i) {
        std::fill(solution_[i] + 1, solution_[i] + n_ + 1, 0.0);
        solution_[i][i] = working_target_[i][i];
      }
    });
  }

  // One thread's row scratch per worker of the team.
  void add_workers(int count) {
    while (static_cast<int>(workers_.size()) < count) {
      workers_.push_back(std::make_unique<RowWorker>(n_, plan_.sort, nonzero_.words()));
    }
  }

  // Rows whose working target has not moved since their last solve keep
  // their result. The rows are shared among the team's threads in chunks;
  // each row writes only its own data, and the bits by column, which rows
  // share, are made after them (see NonzeroPattern). The interrupt check
  // runs on the calling thread, which also catches rand() up with the
  // copy's draws between its chunks where the copy's state cannot be
  // placed.
  void pass(const SolveControl& control, SolveReport& report, RandomDraws& random) {
    control.poll();
    ++report.passes;
    shared_pass_ = share_now(control.team);
    if (!shared_pass_) {
      for (int i = 1; i <= n_; ++i) {
        if (i % rows_between_polls == 0) control.poll();
        solve_if_stale(*workers_[0], i);
      }
    } else {
      int chunks = 0;
      const int chunks_between_polls = std::max(rows_between_polls / plan_.rows_per_chunk, 1);
      share_chunks(
          control.team, static_cast<std::size_t>(n_), row_chunk(),
          [&](int worker, std::size_t first, std::size_t last) {
            RowWorker& w = *workers_[static_cast<std::size_t>(worker)];
            for (auto i = static_cast<int>(first) + 1; i <= static_cast<int>(last); ++i) {
              solve_if_stale(w, i);
            }
          },
          [&] {
            random.catch_up(plan_.draws_between_chunks);
            if (++chunks % chunks_between_polls == 0) control.poll();
          });
      share_evenly(control.team, nonzero_.words(), [&](int, std::size_t first, std::size_t last) {
        nonzero_.columns_from_rows(first, last);
      });
    }
    nonzero_.end_pass();
  }

  void solve_if_stale(RowWorker& worker, int i) {
    if (stale_[static_cast<std::size_t>(i)]) {
      stale_[static_cast<std::size_t>(i)] = 0;
      solve_row(worker, i);
    }
  }

  void solve_row(RowWorker& worker, int i) {
    nonzero_.drop_values(i);
    const double* y = working_target_[i];
    const RowCharges charges{rank_weight_.data(), weights_.scale(i), 1.0 / rho_};
    const bool eligible = candidates_ && row_charges_nondecreasing(charges);
    if (!eligible) memories_[i].known = false;
    RowScratch& scratch = worker.scratch;
    const bool from_candidates =
        eligible && solve_from_candidates(scratch, n_, i, y, charges, guess_[i], memories_[i],
                                          moved_.row(i), plan_);
    // The row is gathered anew: it has seen every move so far.
    std::fill(moved_.row(i), moved_.row(i) + moved_.words(), 0);
    if (from_candidates) {
      write_candidates(worker, i);
    } else {
      ROW_SCORE(scratch, n_, i, solution_[i], y, weights_.of_row(i, scratch.weight), rho_, 1.0,
                row_scores_, rank_weight_.data());
      record_nonzeros(worker, i, [](int, int, double) {});  // every entry is written already
    }
    nonzero_.keep_values(i, solution_[i]);
  }

  // Writes the entries of the pooled blocks of nonzero value, records them
  // and, for row scores, sums them as the row operator does. Every other
  // entry of the row is +0 once set_row has cleared those that were nonzero
  // before, and its rank adds a product of +0 and a finite rank weight,
  // which leaves the sum as it is.
  void write_candidates(RowWorker& worker, int i) {
    double* x = solution_[i];
    const RowScratch& scratch = worker.scratch;
    const double* rank_weight = rank_weight_.data();
    const bool scored = row_scores_ != nullptr;
    double score = 0.0;
    record_nonzeros(worker, i, [&](int p, int j, double value) {
      x[j] = scratch.entries[p].score > 0 ? value : 0.0 - value;
      if (scored) score = score + value * rank_weight[p];
    });
    if (scored) row_scores_[i] = RANK_SCORE{score, i};
  }

  // Makes the entries of the pooled blocks of nonzero value row i's pattern,
  // calling also(p, j, value) for each, in rank order, before set_row clears
  // the entries that leave the pattern.
  template <class Also>
  void record_nonzeros(RowWorker& worker, int i, Also also) {
    std::vector<std::uint64_t>& bits = worker.row_bits;
    std::fill(bits.begin(), bits.end(), 0);
    int nonzero = 0;
    for_each_nonzero_rank(worker.scratch, [&](int p, double value) {
      const int j = worker.scratch.entries[p].index;
      also(p, j, value);
      bits[BitGrid::word(j)] |= BitGrid::mask(j);
      ++nonzero;
    });
    nonzero_.set_row(i, bits.data(), solution_[i], shared_pass_);
    guess_[i] = nonzero;
  }

  // Every pair that is not two zeros gets the average of its entries, its
  // disagreement reported first where report is given; the diagonal stays
  // the target's. Shared by rows among the team: row i's pairs are (i, j),
  // j > i, and each thread reports on its own pairs.
  void average_pairs(SolveReport* report, WorkerTeam* team) {
    std::vector<SolveReport> reports(static_cast<std::size_t>(worker_count(team)));
    share_chunks(team, static_cast<std::size_t>(n_), row_chunk(),
                 [&](int worker, std::size_t first, std::size_t last) {
                   SolveReport* mine =
                       report != nullptr ? &reports[static_cast<std::size_t>(worker)] : nullptr;
                   for (auto i = static_cast<int>(first) + 1; i <= static_cast<int>(last); ++i) {
                     average_row(i, mine);
                   }
                 });
    if (report == nullptr) return;
    for (const SolveReport& part : reports) report->merge(part);
  }

  void average_row(int i, SolveReport* report) {
    for (std::size_t w = BitGrid::word(i); w <= BitGrid::word(n_); ++w) {
      std::uint64_t bits = nonzero_.by_row(i)[w] | nonzero_.by_column(i)[w];
      if (w == BitGrid::word(i)) bits &= ~BitGrid::through(i);
      for_each_bit(bits, w, [&](int j) { average(i, j, report); });
    }
  }

  // (x + y) * 0.5, unless two finite entries overflow in the sum: then
  // x * 0.5 + y * 0.5, which cannot.
  void average(int i, int j, SolveReport* report) {
    const double x = solution_[i][j];
    const double y = solution_[j][i];
    if (report != nullptr) report->disagree(x, y, Form::tolerance);
    const double sum = x + y;
    const bool overflows = !std::isfinite(sum) && std::isfinite(x) && std::isfinite(y);
    const double v = overflows ? x * 0.5 + y * 0.5 : sum * 0.5;
    solution_[j][i] = v;
    solution_[i][j] = v;
  }

  std::size_t row_chunk() const { return static_cast<std::size_t>(plan_.rows_per_chunk); }

  static const SolvePlan& checked(const SolvePlan& plan) {
    if (!plan.valid()) throw std::invalid_argument("the solve plan combines paths that exclude each other");
    return plan;
  }

  SolvePlan plan_;
  int n_;
  double rho_;
  const PADDED_VECTOR<double>& rank_weight_;
  RANK_SCORE* row_scores_ = nullptr;
  PADDED_MATRIX& solution_;
  TargetSource target_;
  PADDED_MATRIX working_target_;
  RowWeights weights_;
  NonzeroPattern nonzero_;
  DualSweep<Form> sweep_;
  std::vector<unsigned char> stale_;  // row's working target moved since its last solve
  std::vector<int> guess_;            // row's nonzero count at its last solve
  BitGrid moved_;      // working_target[i][j] moved since row i was last gathered
  std::vector<CandidateMemory> memories_;    // each row's last gather
  // Where the plan keeps them: the gathers and nonzero counts that the
  // last run's first pass left (at most 3/16 of a matrix more).
  std::vector<CandidateMemory> first_memories_;
  std::vector<int> first_guess_;
  bool candidates_;                   // rows may be solved from their candidates
  std::vector<std::unique_ptr<RowWorker>> workers_;  // one per thread that solves rows
  bool shared_pass_ = false;                         // the pass runs on a team
  int runs_ = 0;
};

void run_pass(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
              const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
              double rho, double beta, RANK_SCORE* row_scores) {
  const RowWeights weights(n, rank_weight, node_weight, beta);
  RowScratch scratch(n);
  auto weight = padded_vector<double>(n);
  for (int i = 1; i <= n; ++i) {
    ROW_SCORE(scratch, n, i, solution[i], working_target[i], weights.of_row(i, weight), rho, 1.0,
              row_scores, rank_weight.data());
  }
}

template <class Form>
std::int64_t solve_symmetric(const SolvePlan& plan, int n, PADDED_MATRIX& solution,
                             const TargetSource& target, const PADDED_VECTOR<double>& rank_weight,
                             const PADDED_VECTOR<double>& node_weight, double rho, double beta,
                             RANK_SCORE* row_scores, Seed seed, const SolveControl& control) {
  // The draws come from a copy of the generator where it is exact, which
  // takes no lock; on a team the calling thread draws a sweep's numbers in
  // sweep order.
  RandomDraws random(RandomDraws::Source::copy_where_exact);
  random.seed(seed_value(seed));
  const SettleOnExit settle(random);
  SymmetricSolve<Form> solve(plan, n, solution, target, rank_weight, node_weight, rho, beta);
  const std::int64_t draws = solve.run(node_weight, row_scores, random, control);
  solve.release_pages(control.team);
  return draws;
}

}  // namespace

struct RankDrivenSolves::State {
  State(const SolvePlan& plan, int n, PADDED_MATRIX& solution, const TargetSource& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta)
      : solve(plan, n, solution, target, rank_weight, node_weight, rho, beta) {}
  SymmetricSolve<RankDrivenForm> solve;
};

RankDrivenSolves::RankDrivenSolves(int n, PADDED_MATRIX& solution, const TargetSource& target,
                                   const PADDED_VECTOR<double>& rank_weight,
                                   const PADDED_VECTOR<double>& first_node_weight, double rho,
                                   double beta)
    : RankDrivenSolves(chosen_plan(n, SolveForm::rank_driven, true), n, solution, target,
                       rank_weight, first_node_weight, rho, beta) {}

RankDrivenSolves::RankDrivenSolves(const SolvePlan& plan, int n, PADDED_MATRIX& solution,
                                   const TargetSource& target,
                                   const PADDED_VECTOR<double>& rank_weight,
                                   const PADDED_VECTOR<double>& first_node_weight, double rho,
                                   double beta)
    : state_(std::make_unique<State>(plan, n, solution, target, rank_weight, first_node_weight, rho,
                                     beta)) {}

RankDrivenSolves::~RankDrivenSolves() = default;

std::int64_t RankDrivenSolves::solve(const PADDED_VECTOR<double>& node_weight,
                                     std::vector<RANK_SCORE>& row_scores, RandomDraws& random,
                                     const SolveControl& control) {
  return state_->solve.run(node_weight, row_scores.data(), random, control);
}

void NON_SYMMETRIC_OPT(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
                       const PADDED_VECTOR<double>& rank_weight,
                       const PADDED_VECTOR<double>& node_weight, double rho, double beta) {
  run_pass(n, solution, working_target, rank_weight, node_weight, rho, beta, nullptr);
}

void NON_SYMMETRIC_OPT(int n, PADDED_MATRIX& solution, const PADDED_MATRIX& working_target,
                       const PADDED_VECTOR<double>& rank_weight,
                       const PADDED_VECTOR<double>& node_weight, double rho, double beta,
                       std::vector<RANK_SCORE>& row_scores) {
  run_pass(n, solution, working_target, rank_weight, node_weight, rho, beta, row_scores.data());
}

void DD(int n, PADDED_MATRIX& solution, const TargetSource& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, Seed seed, const SolveControl& control) {
  DD(chosen_plan(n, SolveForm::given_degree, false), n, solution, target, rank_weight,
     node_weight, rho, beta, seed, control);
}

void DD(const SolvePlan& plan, int n, PADDED_MATRIX& solution, const TargetSource& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, Seed seed, const SolveControl& control) {
  solve_symmetric<GivenDegreeForm>(plan, n, solution, target, rank_weight, node_weight, rho,
                                   beta, nullptr, seed, control);
}

void DD(int n, PADDED_MATRIX& solution, const TargetSource& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, std::vector<RANK_SCORE>& row_scores, Seed seed,
        std::int64_t* draws, const SolveControl& control) {
  DD(chosen_plan(n, SolveForm::rank_driven, false), n, solution, target, rank_weight, node_weight,
     rho, beta, row_scores, seed, draws, control);
}

void DD(const SolvePlan& plan, int n, PADDED_MATRIX& solution, const TargetSource& target,
        const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
        double rho, double beta, std::vector<RANK_SCORE>& row_scores, Seed seed,
        std::int64_t* draws, const SolveControl& control) {
  const std::int64_t made =
      solve_symmetric<RankDrivenForm>(plan, n, solution, target, rank_weight, node_weight, rho,
                                      beta, row_scores.data(), seed, control);
  if (draws != nullptr) *draws = made;
}

}  // namespace degree_prox::detail

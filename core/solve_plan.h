#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "team_plan.h"

namespace degree_prox::detail {

// How one symmetric solve runs: every switch that chooses a path through the
// solver, and every number that tunes one. No switch changes a result:
// every valid plan gives the same bits, and chosen_plan() picks the fastest
// for a size and form. Tests set others to reach every path at a small
// size.

// The two sorts of a row's entries by magnitude.
struct SortPlan {
  // From this many entries on, a radix sort (8 passes of 256 buckets, most
  // skipped) beats a comparison sort. At least 1.
  std::size_t radix_from = 300;
  // The insertion sort of nearly ordered entries sets aside an entry that
  // would move more than this many places, to be sorted apart and merged
  // in: past about a dozen places, moving it costs more than merging it.
  std::ptrdiff_t far_move = 12;
};

struct SolvePlan {
  // Sweep rows in windows, gathering the mirrored entries of a window's
  // pairs row by row, instead of reading each where it lies: from the size
  // at which the matrices outgrow the cache. Needs the sparse pair steps.
  bool windowed_sweep = false;
  // A window holds at most this many pairs, and at least one row: enough
  // rows to amortize the gather, few enough to keep its lists in the cache.
  std::size_t window_pairs = 0;
  // Keep every pair's step and sign (half a matrix, fastest where the
  // cache holds it) instead of only those that left their initial state.
  bool dense_pair_steps = false;
  // Keep each row's nonzero values in short lists for the sweep, which then
  // reads no solution row: worth it only where the matrices outgrow the
  // cache.
  bool keeps_values = false;
  // Stop keeping them once they number more than this (an eighth of the
  // matrix's cells): beyond it the lists cost more than they save.
  std::size_t value_limit = 0;
  // A row remembers its gather for the next solve of the row only while it
  // has at most this many candidates (3n/4): the memories of all rows then
  // take at most 3/16 of a matrix.
  int remembered_candidates = 0;
  // A gather of more than 2 * split + this many candidates is narrowed to
  // those above a higher split before it is sorted.
  int overfull_slack = 64;
  // Solve rows from their candidates where the charges allow; otherwise
  // every row by the full row operator.
  bool solves_from_candidates = true;
  // In the repeated solves of a rank loop, start each first pass from the
  // gathers of the last run's first pass, which solved the same target rows
  // (at most 3/16 of a matrix more): below the size where that memory
  // would crowd the cache.
  bool keeps_first_pass = false;
  // A team shares a sweep only where a round of its blocks may hold this
  // many pairs (a round's lists take at most cells / 48 of them) and the
  // sweep visits as many: below, handing a round from thread to thread
  // costs more than its pairs take on one thread.
  std::size_t shared_round_pairs = 16384;
  // A shared round holds this many blocks per thread: enough to even out
  // blocks of uneven cost.
  std::size_t blocks_per_thread = 4;
  // A round's lists take at most about 0.2 of a matrix: 20 bytes a pair,
  // cells / round_cells_per_pair pairs, and at least round_block_pairs
  // pairs a block (more: fewer, larger rounds at small sizes, against a
  // longer wait for a round's last block). Each round reads and writes
  // every mirrored row after its first, whatever its size: at n = 1000,
  // rankprox at 53 % on 8 threads took 9.1 s with rounds of cells / 48
  // pairs, 7.8 s with cells / 16, 7.5 s with cells / 12 and 7.3 s with
  // cells / 8.
  std::size_t round_cells_per_pair = 12;
  std::size_t round_block_pairs = 64;
  // The sweep asks for the working target's entries this many pairs ahead
  // of the pair it steps: they were last read a pass ago. More, a fetch
  // that has longer to arrive, against one that may be evicted again
  // before it is used.
  std::size_t prefetch_ahead = 6;
  // Where the copy of the generator draws, a shared round makes its numbers
  // ahead of its count of them: as many as the last round drew, 1 /
  // draws_ahead_share more (a quarter) and draws_ahead_slack more, so that
  // most rounds need none made after the count. More, fewer rounds that
  // make numbers after their count, against more numbers made and thrown
  // away.
  std::size_t draws_ahead_share = 4;
  std::size_t draws_ahead_slack = 256;
  // The numbers made ahead keep the generator's state every this many
  // numbers, from which the stream is taken up where a round drew fewer:
  // more, fewer states kept, against more numbers run through to reach
  // the place.
  std::size_t draw_mark_every = 256;
  // Rows of a shared pass handed to a thread at a time: few enough to
  // balance rows of uneven cost, enough to make the handing out cheap.
  int rows_per_chunk = 8;
  // Draws that the calling thread catches rand() up with before each chunk
  // of rows it takes, where the copy's state cannot be placed in the
  // generator: about a chunk's time.
  std::int64_t draws_between_chunks = 32768;
  // A call takes a thread for each this much of its work (call_work), up to
  // its count: two grains are large_order^2 cells, below which a second
  // thread of degprox or flatprox cost up to 1.27 times one thread's time on
  // the development machine (doc/threads.md).
  std::size_t thread_grain = 500000;
  SortPlan sort;
  // How the call's team waits and cuts its jobs: the plug-ins make their
  // team with this (WorkerTeam).
  TeamPlan team;

  // The windowed sweep reads the pairs' activity by column, which only the
  // sparse store keeps; every other combination is valid.
  bool valid() const {
    return !(windowed_sweep && dense_pair_steps) && sort.radix_from >= 1 && sort.far_move >= 0 &&
           remembered_candidates >= 0 && blocks_per_thread >= 1 && round_cells_per_pair >= 1 &&
           draws_ahead_share >= 1 && draw_mark_every >= 1 && rows_per_chunk >= 1 &&
           draws_between_chunks >= 0 && team.valid();
  }
};

enum class SolveForm { given_degree, rank_driven };

// From this many nodes on, the solver's matrices outgrow the cache.
constexpr int large_order = 1000;

// The plan the plug-ins take: by size, and for the rank-driven form, whose 2 to 50
// solves a call weigh most on the sweep, every pair's step kept below
// large_order. repeated: the solves of a rank loop.
inline SolvePlan chosen_plan(int n, SolveForm form, bool repeated) {
  const auto cells = static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(n + 1);
  const bool large = n >= large_order;
  SolvePlan plan;
  plan.windowed_sweep = large;
  plan.window_pairs = 4 * static_cast<std::size_t>(n) + 64;
  plan.dense_pair_steps = !large && form == SolveForm::rank_driven;
  plan.keeps_values = large;
  plan.value_limit = cells / 8;
  plan.remembered_candidates = 3 * (n / 4);
  plan.keeps_first_pass = repeated && !large;
  return plan;
}

// A call's work, for the size of its team: the cells of its matrices, n * n,
// counted rank_driven_work_factor times for the rank-driven form, whose 2 to 50 solves
// a call share one team.
inline constexpr std::size_t rank_driven_work_factor = 4;
inline std::size_t call_work(int n, SolveForm form) {
  const auto nodes = static_cast<std::size_t>(std::max(n, 0));
  const std::size_t cells = nodes * nodes;
  return form == SolveForm::rank_driven ? cells * rank_driven_work_factor : cells;
}

// The threads of a call's team: as many as asked (at least 1), no more than
// work / grain (a grain of 0: no limit), nor than cores(), the cores the
// process may use, which is asked only where more than one thread would
// otherwise be taken. At least 1.
template <class Cores>
int team_size(int asked, std::size_t work, std::size_t grain, Cores cores) {
  std::size_t size = asked > 1 ? static_cast<std::size_t>(asked) : 1;
  if (grain > 0) size = std::min(size, work / grain);
  if (size <= 1) return 1;
  const int usable = cores();
  return usable > 1 ? static_cast<int>(std::min(size, static_cast<std::size_t>(usable))) : 1;
}

}  // namespace degree_prox::detail

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "padded.h"
#include "random_draws.h"

namespace degree_prox::detail {

// What the dual sweep's two ways of running share: the calling thread
// alone, or a team's threads by rounds of blocks (shared_sweep.h). The
// words are doc/design.md's (the sweep's glossary).

// Who sweeps. Alone, a visited pair moves and marks both of its entries at
// once; shared, a block's rows move and mark only their own entries, and
// list the moves and marks that fall in other blocks' rows, which the
// threads that own those rows make after the round.
enum class Sweeping { alone, shared };

// A visited pair (i, j), i < j, as the lists of a window or a round hold
// it. Its one double is the mirrored solution entry y = solution[j][i]
// while the pair waits in a window's list to be visited (entry()), and the
// move a to add to working_target[j][i] once it is visited (move()): the
// visit reads the first and writes the second in its place
// (record_move()). Two fields would take 24 bytes a pair where a round's
// lists hold millions of pairs. flipped: in a shared sweep, whether the
// pair's activity changed, so that its bit by column is set after the
// round.
class Mirror {
  double value_;  // entry() until the pair is visited, then move()

 public:
  std::int32_t i;
  std::uint32_t j : 31;
  std::uint32_t flipped : 1;

  Mirror() = default;  // left unwritten: see MirrorLists
  // A pair gathered before its visit, with y = solution[j][i].
  static Mirror gathered(double y, int i, int j) { return Mirror(y, i, j, false); }
  // A pair visited, with its move a and whether its activity changed.
  static Mirror moved(double a, int i, int j, bool flipped) { return Mirror(a, i, j, flipped); }

  double entry() const { return value_; }
  double move() const { return value_; }
  void record_move(double a) { value_ = a; }

 private:
  Mirror(double value, int row, int mirrored_row, bool changed)
      : value_(value), i(row), j(static_cast<std::uint32_t>(mirrored_row)),
        flipped(changed ? 1U : 0U) {}
};
static_assert(sizeof(Mirror) == 16);
static_assert(std::is_trivially_copyable_v<Mirror>);

// The pairs of a window or of a round, and their index by row: one buffer
// for both ways of running, every element written before it is read, so
// growing them writes nothing.
struct MirrorLists {
  std::vector<Mirror, DefaultInitAllocator<Mirror>> pairs;
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> in_rows;
};

// Where a block's draws come from: the generator itself, or numbers drawn
// from it beforehand, in sweep order, each as percent() gives it.
class LaneDraws {
 public:
  void use(RandomDraws& random) { random_ = &random; }
  void use(const std::uint8_t* drawn) {
    random_ = nullptr;
    next_ = drawn;
  }
  // As RandomDraws::percent_if; a number drawn beforehand is read either
  // way (the numbers end with a spare one). Every visited pair calls it.
  [[gnu::always_inline]] double percent_if(bool draw) {
    if (random_ != nullptr) return random_->percent_if(draw);
    const double m = static_cast<double>(*next_);
    next_ += draw ? 1 : 0;
    return m;
  }
  const std::uint8_t* next() const { return next_; }

 private:
  RandomDraws* random_ = nullptr;
  const std::uint8_t* next_ = nullptr;
};

// What one block of rows first..end-1 works with (alone: a window, or all
// rows): its lists and buffers, its draws and its findings. Aligned to a
// cache line of its own: a thread writes its lane's findings at every
// pair.
struct alignas(64) Lane {
  int first = 1;
  int end = 1;
  // The block's part of its window's or round's lists, in one of two
  // orders. A windowed block's pairs are gathered by_mirrored_row, in
  // ascending mirrored row j, and in_rows indexes them by row i, then
  // column j. A shared block swept in place lists them in by_row as it
  // visits them (rows i, then columns j), then reorders them in place
  // into by_mirrored_row, grouped by chunk (see segment), leaving by_row
  // empty.
  std::span<Mirror> by_mirrored_row;
  std::span<Mirror> by_row;
  std::span<std::uint32_t> in_rows;    // into by_mirrored_row
  std::size_t listed = 0;              // in place: the pairs listed in by_row so far
  std::vector<std::size_t> row_start;  // row first + r: in_rows[row_start[r]..row_start[r+1])
  // by_mirrored_row[segment[k]..segment[k+1]): the pairs of chunk k.
  std::vector<std::size_t> segment;
  std::vector<std::size_t> fill;           // scratch: the next place of each row or chunk
  std::vector<double>* rewritten = nullptr;  // the sweeping thread's (sparse store)
  LaneDraws draws;
  std::size_t draw_count = 0;  // the block's, counted before it is swept
  double last_move = 0.0;
  bool converged = true;
  bool infinite_factor = false;
  bool* every_pair = nullptr;  // set where a step's factor is not finite

  void start(bool* every_pair_flag) {
    converged = true;
    infinite_factor = false;
    every_pair = every_pair_flag;
  }

  // Indexes the block's pairs, gathered by ascending mirrored row j, by
  // row i and then column j (in_rows, row_start).
  void index_by_row() {
    row_start.assign(static_cast<std::size_t>(end - first) + 1, 0);
    for (const Mirror& m : by_mirrored_row) {
      ++row_start[static_cast<std::size_t>(m.i - first) + 1];
    }
    for (std::size_t r = 1; r < row_start.size(); ++r) row_start[r] += row_start[r - 1];
    fill.assign(row_start.begin(), row_start.end() - 1);
    for (std::size_t q = 0; q < by_mirrored_row.size(); ++q) {
      in_rows[fill[static_cast<std::size_t>(by_mirrored_row[q].i - first)]++] =
          static_cast<std::uint32_t>(q);
    }
  }
};

[[noreturn]] inline void throw_miscounted_pairs() {
  throw std::logic_error("a block of the sweep visited other pairs than it counted");
}

// An open row's pair steps (sparse store), one thread's: each on a cache
// line of its own, as a thread writes its vector at every step it keeps.
struct alignas(64) Rewritten {
  std::vector<double> steps;
};

}  // namespace degree_prox::detail
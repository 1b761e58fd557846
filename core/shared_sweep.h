#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bit_grid.h"
#include "draws_ahead.h"
#include "random_draws.h"
#include "solve_plan.h"
#include "sweep_lane.h"
#include "worker_team.h"

namespace degree_prox::detail {

// The dual sweep shared by a team's threads, by blocks of rows with about
// equal numbers of pairs, a round of blocks at a time, a few blocks per
// thread. Only the draws are sequential, and whether a pair draws depends
// only on the last pass's solution and the pair's last sign: so each block
// first counts its draws, the calling thread draws the round's numbers in
// sweep order (DrawsAhead: most of them while the blocks count), and each
// block is swept with its share of them, mostly by the thread that counted
// it (its home thread). A block's rows write their own pairs' states and
// working targets; the moves and marks that fall in other rows are listed,
// and made after the round by chunks of those rows, each chunk by one
// thread. A pair's non-finite step factor makes every pair visited from
// the next sweep on, where the sweep alone starts at the next pair: the
// pairs in between hold two +0 entries and a finite factor, and are moved
// by zeros either way.
//
// Each function named *_phase is one job of the team and ends in a join:
// the next starts once every thread has left it. A round runs:
//
//   gather_count_phase   windowed: counts each chunk's pairs of each block
//   gather_phase         windowed: lists them, reading each mirrored row once
//   count_draws_phase    each block counts its draws; the calling thread
//                        meanwhile makes numbers ahead
//   (the draws)          the calling thread alone draws the round's numbers
//   sweep_blocks_phase   each block sweeps its pairs
//   mark_mirrors_phase   each chunk makes the moves and marks in its rows
//
// A round swept in place has no gather: its blocks list their pairs as
// they visit them. Before the rounds, count_pairs_phase counts each row's
// pairs, from which plan_rounds() cuts the blocks.
//
// Sweep is the sweep whose blocks are shared, DualSweep<Form>: it counts a
// row's pairs (row_pairs), lists a mirrored row's (for_each_mirrored),
// counts a block's draws (count_draws), sweeps a block (sweep_block), makes
// a listed pair's mirrored move and marks (apply_mirrored,
// prefetch_mirrored) and tells its order, whether its sweeps are windowed
// and whether its store is dense.
template <class Sweep>
class SharedSweep {
 public:
  // What the blocks found: whether every pair agreed, and whether a step's
  // factor was not finite.
  struct Findings {
    bool converged;
    bool infinite_factor;
  };

  SharedSweep(Sweep& sweep, MirrorLists& lists, const SolvePlan& plan)
      : sweep_(sweep), lists_(lists), window_pairs_(plan.window_pairs),
        shared_round_pairs_(plan.shared_round_pairs), blocks_per_thread_(plan.blocks_per_thread),
        round_cells_per_pair_(plan.round_cells_per_pair),
        round_block_pairs_(plan.round_block_pairs), prefetch_ahead_(plan.prefetch_ahead),
        draws_(plan) {}

  // Cuts rows 1..n into the blocks of team's rounds (see plan_blocks);
  // false where the rounds would be too small to share
  // (SolvePlan::shared_round_pairs), and the sweep should run alone. Runs
  // count_pairs_phase, which ends in a join.
  template <class Pairs>
  bool plan_rounds(const Pairs& pairs, WorkerTeam& team) {
    per_round_ = static_cast<std::size_t>(team.size()) * blocks_per_thread_;
    count_pairs_phase(pairs, team);
    return plan_blocks();
  }

  // The sweep that plan_rounds() planned for team, round after round, each
  // block in a lane of its own until its round ends.
  template <class Pairs>
  Findings sweep(Pairs& pairs, std::vector<unsigned char>& stale, BitGrid& moved,
                 RandomDraws& random, WorkerTeam& team) {
    start_lanes(team);
    const std::size_t blocks = block_start_.size() - 1;
    for (std::size_t first_block = 0; first_block < blocks; first_block += per_round_) {
      const Round round = start_round(first_block, std::min(per_round_, blocks - first_block));
      plan_chunks(round, team);
      if (sweep_.windowed()) {
        gather_count_phase(round, team);
        list_round(round, [&](std::size_t b) { return round.lanes[b].segment.back(); });
        gather_phase(round, team);
      } else {
        list_round(round, [&](std::size_t b) { return block_pairs_[first_block + b]; });
      }
      const bool made_ahead = count_draws_phase(pairs, round, random, team);
      hand_out_draws(round, random, made_ahead);
      sweep_blocks_phase(pairs, round, stale, moved, team);
      mark_mirrors_phase(round, stale, moved, team);
    }
    return findings();
  }

 private:
  // The blocks first_block..first_block+lanes.size()-1 of a sweep, block
  // first_block + b in lanes[b].
  struct Round {
    std::span<Lane> lanes;
    std::size_t first_block;
  };

  void start_lanes(const WorkerTeam& team) {
    if (lanes_.size() < per_round_) lanes_.resize(per_round_);
    if (rewritten_.size() < static_cast<std::size_t>(team.size())) {
      rewritten_.resize(static_cast<std::size_t>(team.size()));
    }
    for (Lane& lane : lanes_) lane.start(&lane.infinite_factor);
  }

  Round start_round(std::size_t first_block, std::size_t count) {
    const Round round{std::span<Lane>(lanes_).first(count), first_block};
    for (std::size_t b = 0; b < count; ++b) {
      round.lanes[b].first = block_start_[first_block + b];
      round.lanes[b].end = block_start_[first_block + b + 1];
    }
    return round;
  }

  Findings findings() const {
    Findings found{true, false};
    for (const Lane& lane : lanes_) {
      found.converged = found.converged && lane.converged;
      found.infinite_factor = found.infinite_factor || lane.infinite_factor;
    }
    return found;
  }

  // Each row's pairs into pairs_of_row_, rows shared evenly. Ends in a
  // join.
  template <class Pairs>
  void count_pairs_phase(const Pairs& pairs, WorkerTeam& team) {
    const int n = sweep_.n();
    pairs_of_row_.assign(static_cast<std::size_t>(n) + 1, 0);
    share_evenly(&team, static_cast<std::size_t>(n), [&](int, std::size_t first,
                                                         std::size_t last) {
      for (auto i = static_cast<int>(first) + 1; i <= static_cast<int>(last); ++i) {
        pairs_of_row_[static_cast<std::size_t>(i)] = sweep_.row_pairs(pairs, i);
      }
    });
  }

  // Splits rows 1..n into blocks of about equal numbers of pairs: whole
  // rounds of per_round_ blocks, each block of at most about window_pairs_
  // pairs, and fewer where the rounds' lists would take much memory. Block
  // k starts at the first row that the pairs before it reach k / blocks of
  // all pairs: a block holds at most one row more than its share, and no
  // sweep ends with a round of a few blocks that leaves most threads idle.
  // False where the rounds would be too small to share.
  bool plan_blocks() {
    const int n = sweep_.n();
    std::size_t total = 0;
    for (const std::size_t count : pairs_of_row_) total += count;
    // A round's pairs: see SolvePlan::round_cells_per_pair.
    const auto cells = static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(n + 1);
    const std::size_t round_pairs =
        std::max(per_round_ * round_block_pairs_, cells / round_cells_per_pair_);
    if (std::min(round_pairs, total) < shared_round_pairs_) return false;
    const std::size_t limit =
        std::max<std::size_t>(std::min(window_pairs_, round_pairs / per_round_), 1);
    std::size_t blocks = std::max(per_round_, (total + limit - 1) / limit);
    blocks = (blocks + per_round_ - 1) / per_round_ * per_round_;
    block_start_.assign(1, 1);
    block_pairs_.assign(1, 0);
    std::size_t before = 0;  // the pairs of rows 1..i-1
    for (int i = 1; i <= n; ++i) {
      const std::size_t made = block_pairs_.size();
      if (made < blocks && i > block_start_.back() && before * blocks >= made * total) {
        block_start_.push_back(i);
        block_pairs_.push_back(0);
      }
      const std::size_t count = pairs_of_row_[static_cast<std::size_t>(i)];
      block_pairs_.back() += count;
      before += count;
    }
    block_start_.push_back(n + 1);
    return true;
  }

  // Splits the rows j after the round's first into chunks, a few per
  // thread, each later gathered and marked by one thread; chunk_of_ finds
  // a row's where the round is swept in place.
  void plan_chunks(const Round& round, const WorkerTeam& team) {
    const int first = round.lanes[0].first;
    const auto rows = static_cast<std::size_t>(sweep_.n() - first);
    const std::size_t chunks =
        std::max<std::size_t>(std::min(rows, static_cast<std::size_t>(team.size()) * 4), 1);
    chunk_start_.resize(chunks + 1);
    for (std::size_t k = 0; k <= chunks; ++k) {
      chunk_start_[k] = first + 1 + static_cast<int>(rows * k / chunks);
    }
    if (sweep_.windowed()) return;
    chunk_of_.resize(rows);
    for (std::size_t k = 0; k < chunks; ++k) {
      for (int j = chunk_start_[k]; j < chunk_start_[k + 1]; ++j) {
        chunk_of_[static_cast<std::size_t>(j - first - 1)] = static_cast<std::uint32_t>(k);
      }
    }
  }

  std::size_t chunk_count() const { return chunk_start_.size() - 1; }

  // Calls body(k) for each chunk k of the mirrored rows once, on team's
  // threads, the last chunk first: the rows within the round hold fewer
  // of its pairs than those after it, so the smaller chunks, handed out
  // last, fill the ends of the threads' shares. A job of the team: ends in
  // a join.
  template <class Body>
  void each_mirrored_chunk(WorkerTeam& team, Body body) const {
    const std::size_t chunks = chunk_count();
    share_chunks(&team, chunks, 1,
                 [&](int, std::size_t k, std::size_t) { body(chunks - 1 - k); });
  }

  // Calls per_pair(k, j, c, y, b) for each pair (c, j) of the round's
  // blocks, gathered from its mirrored row j, by chunks k of those rows,
  // each chunk on one thread: every mirrored row is read once a round, not
  // once a block. c lies in block b; y = solution[j][c]. Ends in a join.
  template <class PerPair>
  void gather_each_pair(const Round& round, WorkerTeam& team, PerPair per_pair) {
    const int first = round.lanes.front().first;
    const int end = round.lanes.back().end;
    each_mirrored_chunk(team, [&](std::size_t k) {
      for (int j = chunk_start_[k]; j < chunk_start_[k + 1]; ++j) {
        sweep_.for_each_mirrored(j, first, end, [&](double y, int c) {
          per_pair(k, j, c, y, block_of_[static_cast<std::size_t>(c - first)]);
        });
      }
    });
  }

  // Windowed: counts each chunk's pairs of each block, and places each
  // block's pairs by chunk, each chunk's in a segment of its own, so that
  // each block lists its pairs by ascending mirrored row j and
  // mark_mirrors_phase finds each chunk's rows together. Ends in a join.
  void gather_count_phase(const Round& round, WorkerTeam& team) {
    const int first = round.lanes.front().first;
    const int end = round.lanes.back().end;
    block_of_.resize(static_cast<std::size_t>(end - first));
    for (std::size_t b = 0; b < round.lanes.size(); ++b) {
      for (int c = round.lanes[b].first; c < round.lanes[b].end; ++c) {
        block_of_[static_cast<std::size_t>(c - first)] = static_cast<std::uint32_t>(b);
      }
    }
    const std::size_t chunks = chunk_count();
    const std::size_t blocks = round.lanes.size();
    places_.assign(chunks * blocks, 0);
    gather_each_pair(round, team, [&](std::size_t k, int, int, double, std::size_t b) {
      ++places_[k * blocks + b];
    });
    for (std::size_t b = 0; b < blocks; ++b) {
      Lane& lane = round.lanes[b];
      lane.segment.resize(chunks + 1);
      std::size_t total = 0;
      for (std::size_t k = 0; k < chunks; ++k) {
        lane.segment[k] = total;
        total += std::exchange(places_[k * blocks + b], total);
      }
      lane.segment[chunks] = total;
    }
  }

  // Windowed: lists the round's pairs in the places gather_count_phase
  // gave them. Ends in a join.
  void gather_phase(const Round& round, WorkerTeam& team) {
    const std::size_t blocks = round.lanes.size();
    gather_each_pair(round, team, [&](std::size_t k, int j, int c, double y, std::size_t b) {
      round.lanes[b].by_mirrored_row[places_[k * blocks + b]++] = Mirror::gathered(y, c, j);
    });
  }

  // Gives each of the round's lanes b its part of the round's lists, of
  // pairs(b) pairs: by mirrored row where windowed, by row where swept in
  // place.
  template <class PairsOf>
  void list_round(const Round& round, PairsOf pairs) {
    const bool windowed = sweep_.windowed();
    std::size_t total = 0;
    for (std::size_t b = 0; b < round.lanes.size(); ++b) total += pairs(b);
    lists_.pairs.resize(total);
    if (windowed) lists_.in_rows.resize(total);
    std::size_t offset = 0;
    for (std::size_t b = 0; b < round.lanes.size(); ++b) {
      Lane& lane = round.lanes[b];
      const std::size_t count = pairs(b);
      const std::span<Mirror> part = std::span<Mirror>(lists_.pairs).subspan(offset, count);
      lane.by_mirrored_row = windowed ? part : std::span<Mirror>();
      lane.by_row = windowed ? std::span<Mirror>() : part;
      if (windowed) lane.in_rows = std::span<std::uint32_t>(lists_.in_rows).subspan(offset, count);
      lane.listed = 0;
      offset += count;
    }
  }

  // Each block counts the draws it will make (windowed, after indexing its
  // pairs by row), on its home thread; the calling thread, before its
  // first block, makes about as many numbers ahead as the last round drew.
  // Returns whether it did. Ends in a join.
  template <class Pairs>
  bool count_draws_phase(const Pairs& pairs, const Round& round, RandomDraws& random,
                         WorkerTeam& team) {
    bool made_ahead = false;
    share_by_home(
        &team, round.lanes.size(),
        [&](int, std::size_t b) {
          Lane& lane = round.lanes[b];
          if (sweep_.windowed()) lane.index_by_row();
          lane.draw_count = sweep_.count_draws(pairs, lane);
        },
        [&] {
          if (!std::exchange(made_ahead, true)) draws_.make_ahead(random);
        });
    return made_ahead;
  }

  // The round's numbers, drawn in sweep order on the calling thread, and
  // each lane's share of them.
  void hand_out_draws(const Round& round, RandomDraws& random, bool made_ahead) {
    std::size_t total = 0;
    for (const Lane& lane : round.lanes) total += lane.draw_count;
    const std::uint8_t* drawn = draws_.draw(random, total, made_ahead);
    for (Lane& lane : round.lanes) {
      lane.draws.use(drawn);
      drawn += lane.draw_count;
    }
  }

  // Each block sweeps its pairs with its share of the numbers, where it
  // can on its home thread, which then finds the block's lists and rows in
  // its cache. A block swept in place then places its listed pairs by
  // chunk (into_chunks). Ends in a join.
  template <class Pairs>
  void sweep_blocks_phase(Pairs& pairs, const Round& round, std::vector<unsigned char>& stale,
                          BitGrid& moved, WorkerTeam& team) {
    share_by_home(&team, round.lanes.size(), [&](int worker, std::size_t b) {
      Lane& lane = round.lanes[b];
      lane.rewritten = &rewritten_[static_cast<std::size_t>(worker)].steps;
      const std::uint8_t* expected = lane.draws.next() + lane.draw_count;
      sweep_.sweep_block(pairs, lane, stale, moved);
      if (!sweep_.windowed()) {
        if (lane.listed != lane.by_row.size()) throw_miscounted_pairs();
        into_chunks(lane);
      }
      if (lane.draws.next() != expected) {
        throw std::logic_error("a block of the sweep drew other than it counted");
      }
    });
  }

  // A block swept in place lists its pairs by row i; they are placed by
  // the chunk of their mirrored row j, each chunk's in a segment, as a
  // window's are, and the list becomes the lane's by_mirrored_row. The
  // placing swaps the pairs within the list: each pair moves the entry of
  // its own mirrored row once, so their order within a segment does not
  // matter, and no second list is needed.
  void into_chunks(Lane& lane) {
    const std::size_t chunks = chunk_count();
    const int first = chunk_start_[0] - 1;
    const auto chunk = [&](const Mirror& m) {
      return chunk_of_[static_cast<std::size_t>(m.j - first - 1)];
    };
    const std::span<Mirror> listed = std::exchange(lane.by_row, std::span<Mirror>());
    lane.segment.assign(chunks + 1, 0);
    for (const Mirror& m : listed) ++lane.segment[chunk(m) + 1];
    for (std::size_t k = 1; k <= chunks; ++k) lane.segment[k] += lane.segment[k - 1];
    lane.fill.assign(lane.segment.begin(), lane.segment.end() - 1);
    for (std::size_t k = 0; k < chunks; ++k) {
      while (lane.fill[k] < lane.segment[k + 1]) {
        Mirror& m = listed[lane.fill[k]];
        const std::size_t c = chunk(m);
        if (c == k) {
          ++lane.fill[k];
        } else {
          std::swap(m, listed[lane.fill[c]++]);
        }
      }
    }
    lane.by_mirrored_row = listed;
  }

  // Each chunk of the mirrored rows j, on one thread, moves its rows'
  // working targets by the round's pairs, marks the rows whose targets
  // moved and the moved entries, and sets the bits by column of the pairs
  // whose activity changed, all in rows of its own. Ends in a join.
  void mark_mirrors_phase(const Round& round, std::vector<unsigned char>& stale, BitGrid& moved,
                          WorkerTeam& team) {
    const auto ahead_by = static_cast<std::ptrdiff_t>(prefetch_ahead_);
    each_mirrored_chunk(team, [&](std::size_t k) {
      for (const Lane& lane : round.lanes) {
        const Mirror* m = lane.by_mirrored_row.data() + lane.segment[k];
        const Mirror* const stop = lane.by_mirrored_row.data() + lane.segment[k + 1];
        for (; m != stop; ++m) {
          // Each row j's entries lie a row's length apart: asked for ahead.
          if (stop - m > ahead_by) sweep_.prefetch_mirrored(m[ahead_by]);
          sweep_.apply_mirrored(*m, stale, moved);
        }
      }
    });
  }

  Sweep& sweep_;
  MirrorLists& lists_;  // the sweep's, shared with its windows alone
  std::size_t window_pairs_;
  std::size_t shared_round_pairs_;
  std::size_t blocks_per_thread_;
  std::size_t round_cells_per_pair_;
  std::size_t round_block_pairs_;
  std::size_t prefetch_ahead_;
  std::size_t per_round_ = 1;  // blocks a round, for the team of the last plan_rounds()
  std::vector<Lane> lanes_;    // one per block of a round
  std::vector<Rewritten> rewritten_;  // per thread
  std::vector<std::size_t> pairs_of_row_;
  std::vector<int> block_start_;  // block b: rows block_start_[b]..block_start_[b+1]-1
  std::vector<std::size_t> block_pairs_;  // block b's pairs
  std::vector<std::uint32_t> block_of_;  // a round's row first + r: in block block_of_[r]
  std::vector<int> chunk_start_;  // a round's chunk k: mirrored rows chunk_start_[k]..[k+1]-1
  std::vector<std::size_t> places_;  // chunk k's next place in block b: [k * blocks + b]
  std::vector<std::uint32_t> chunk_of_;  // in place: row first + 1 + r is in chunk chunk_of_[r]
  DrawsAhead draws_;
};

}  // namespace degree_prox::detail
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_grid.h"

namespace degree_prox::detail {

// Which off-diagonal entries of a solution are nonzero, by row and by column:
// bit (i, j) of by_row and bit (j, i) of by_column for solution[i][j] != 0.
// Where asked to, and while they number at most value_limit, it also keeps
// each row's nonzero values in column order, so that the windowed sweep
// reads them from a short list instead of a cache line of the solution each.
//
// The rows of a pass may be set by several threads at once, each row by
// one: the bits by column, a word of which 64 rows share, are then left
// alone and made anew from the bits by row after the pass (columns_from_rows),
// and the count of kept values is atomic. Where that count passes
// value_limit, rows keep no more values, and end_pass() drops them all.
class NonzeroPattern {
 public:
  // Row i's kept nonzero entries: columns ascending, and their values.
  struct RowValues {
    std::vector<std::int32_t> columns;
    std::vector<double> values;
  };

  NonzeroPattern(int n, bool keeps_values, std::size_t value_limit)
      : n_(n), by_row_(n), by_column_(n), rows_(static_cast<std::size_t>(n) + 1),
        value_limit_(value_limit), asked_to_keep_(keeps_values), keeps_values_(keeps_values) {}

  // No entry nonzero, as for a new solution of zeros.
  void reset() {
    by_row_.clear_all();
    by_column_.clear_all();
    keeps_values_ = asked_to_keep_;
    rows_.resize(static_cast<std::size_t>(n_) + 1);
    for (RowValues& row : rows_) {
      row.columns.clear();
      row.values.clear();
    }
    value_count_.store(0, std::memory_order_relaxed);
    over_limit_.store(false, std::memory_order_relaxed);
  }

  const std::uint64_t* by_row(int i) const { return by_row_.row(i); }
  const std::uint64_t* by_column(int i) const { return by_column_.row(i); }
  std::size_t words() const { return by_row_.words(); }

  // Drops row i's kept values, before the row is solved again.
  void drop_values(int i) {
    if (!keeps_values_) return;
    RowValues& row = rows_[static_cast<std::size_t>(i)];
    value_count_.fetch_sub(row.columns.size(), std::memory_order_relaxed);
    row.columns.clear();
    row.values.clear();
  }

  // Makes bits (words() words) row i's pattern, and writes +0 to the
  // entries of solution_row that leave it. Alone, it flips the bits by
  // column that change (they lie in other rows, far apart); where shared
  // says that other rows are set meanwhile, it leaves them to
  // columns_from_rows: flipped atomically, the words that neighbouring
  // rows share went from core to core at every change, and took rankprox's
  // passes on 8 threads 20 times as long as alone.
  void set_row(int i, const std::uint64_t* bits, double* solution_row, bool shared) {
    std::uint64_t* row = by_row_.row(i);
    for (std::size_t w = 0; w < words(); ++w) {
      for_each_bit(row[w] & ~bits[w], w, [&](int j) { solution_row[j] = 0.0; });
      if (!shared) {
        for_each_bit(row[w] ^ bits[w], w,
                     [&](int j) { by_column_.row(j)[BitGrid::word(i)] ^= BitGrid::mask(i); });
      }
      row[w] = bits[w];
    }
  }

  // Makes the bits by column of columns 64 * first_band .. 64 * last_band
  // - 1 (bands of words(), up to column n) anew from the bits by row:
  // after a pass whose rows were set shared, each band by one thread.
  void columns_from_rows(std::size_t first_band, std::size_t last_band) {
    for (std::size_t band = first_band; band < last_band; ++band) {
      for (std::size_t w = 0; w < words(); ++w) {
        std::uint64_t block[64];
        for (std::size_t k = 0; k < 64; ++k) {
          const std::size_t i = w * 64 + k;
          block[k] = i <= static_cast<std::size_t>(n_) ? by_row_.row(static_cast<int>(i))[band] : 0;
        }
        transpose(block);
        for (std::size_t k = 0; k < 64; ++k) {
          const std::size_t j = band * 64 + k;
          if (j <= static_cast<std::size_t>(n_)) by_column_.row(static_cast<int>(j))[w] = block[k];
        }
      }
    }
  }

  // Copies row i's nonzero values, once its bits are set, unless the values
  // kept number more than value_limit.
  void keep_values(int i, const double* solution_row) {
    if (!keeps_values_ || over_limit_.load(std::memory_order_relaxed)) return;
    RowValues& row = rows_[static_cast<std::size_t>(i)];
    const std::uint64_t* bits = by_row_.row(i);
    // Room for the row's values at once, with some to spare for the next
    // passes: a row that grows a value at a time would otherwise move at
    // every doubling, leaving freed blocks in the allocating thread's heap.
    std::size_t nonzero = 0;
    for (std::size_t w = 0; w < words(); ++w) {
      nonzero += static_cast<std::size_t>(std::popcount(bits[w]));
    }
    if (nonzero > row.columns.capacity()) {
      row.columns.reserve(nonzero + nonzero / 4);
      row.values.reserve(nonzero + nonzero / 4);
    }
    for (std::size_t w = 0; w < words(); ++w) {
      for_each_bit(bits[w], w, [&](int j) {
        row.columns.push_back(j);
        row.values.push_back(solution_row[j]);
      });
    }
    const std::size_t count =
        value_count_.fetch_add(row.columns.size(), std::memory_order_relaxed) +
        row.columns.size();
    if (count > value_limit_) over_limit_.store(true, std::memory_order_relaxed);
  }

  // After a pass: once the values kept have numbered more than value_limit,
  // none are kept until the next reset.
  void end_pass() {
    if (!keeps_values_ || !over_limit_.load(std::memory_order_relaxed)) return;
    keeps_values_ = false;
    rows_ = std::vector<RowValues>();
  }

  // Row i's kept nonzero entries, or null when none are kept.
  const RowValues* values(int i) const {
    return keeps_values_ ? &rows_[static_cast<std::size_t>(i)] : nullptr;
  }

 private:
  // Bit m of word k to bit k of word m: at each width, the bits whose row
  // and column differ in that bit of their numbers swap places.
  static void transpose(std::uint64_t (&block)[64]) {
    std::uint64_t low = 0x00000000FFFFFFFFULL;
    for (std::size_t width = 32; width > 0; width /= 2, low ^= low << width) {
      for (std::size_t k = 0; k < 64; k = (k + width + 1) & ~width) {
        const std::uint64_t t = ((block[k] >> width) ^ block[k + width]) & low;
        block[k] ^= t << width;
        block[k + width] ^= t;
      }
    }
  }

  int n_;
  BitGrid by_row_;
  BitGrid by_column_;
  std::vector<RowValues> rows_;
  std::size_t value_limit_;
  std::atomic<std::size_t> value_count_{0};
  std::atomic<bool> over_limit_{false};
  bool asked_to_keep_;
  bool keeps_values_;
};

}  // namespace degree_prox::detail

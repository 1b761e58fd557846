#include "magnitude_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace degree_prox::detail {

namespace {

constexpr int digit_bits = 8;
constexpr int digits = 64 / digit_bits;
constexpr int buckets = 1 << digit_bits;

// For magnitudes that are numbers, the bit pattern of |y| read as an unsigned
// integer orders like |y|; its complement orders largest first.
std::uint64_t descending_key(const RANK_SCORE& e) {
  return ~std::bit_cast<std::uint64_t>(std::fabs(e.score));
}

unsigned digit_of(std::uint64_t key, int d) {
  return static_cast<unsigned>(key >> (d * digit_bits)) & (buckets - 1);
}

// Least significant digit first; a digit that every key shares is skipped.
void radix_sort(RANK_SCORE* first, std::size_t count, std::vector<RANK_SCORE>& buffer) {
  std::array<std::array<std::uint32_t, buckets>, digits> histogram{};
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint64_t key = descending_key(first[p]);
    for (int d = 0; d < digits; ++d) ++histogram[d][digit_of(key, d)];
  }
  RANK_SCORE* from = first;
  RANK_SCORE* to = buffer.data();
  const std::uint64_t some_key = descending_key(first[0]);
  for (int d = 0; d < digits; ++d) {
    auto& counts = histogram[d];
    if (counts[digit_of(some_key, d)] == count) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& c : counts) {
      const std::uint32_t size = c;
      c = start;
      start += size;
    }
    for (std::size_t p = 0; p < count; ++p) {
      to[counts[digit_of(descending_key(from[p]), d)]++] = from[p];
    }
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + count, first);
}

// Numbers only: a radix sort for long ranges, a comparison sort otherwise.
void order_numbers(RANK_SCORE* first, RANK_SCORE* last, std::vector<RANK_SCORE>& buffer,
                   const SortPlan& plan) {
  const auto count = static_cast<std::size_t>(last - first);
  if (count >= plan.radix_from) {
    if (buffer.size() < count) buffer.resize(count);
    radix_sort(first, count, buffer);
    return;
  }
  // Through a lambda, so that the comparison is inlined into the sort.
  std::sort(first, last,
            [](const RANK_SCORE& a, const RANK_SCORE& b) { return cmp_absolute_score(a, b); });
}

// Merges the ordered ranges [first, middle) and [middle, last) in place,
// stably: the second range goes to buffer and is merged in from the back,
// so that the entries of the first range that precede all of it stay put.
void merge_sorted(RANK_SCORE* first, RANK_SCORE* middle, RANK_SCORE* last,
                  std::vector<RANK_SCORE>& buffer) {
  const auto tail = static_cast<std::size_t>(last - middle);
  if (buffer.size() < tail) buffer.resize(tail);
  std::copy(middle, last, buffer.begin());
  const RANK_SCORE* const taken = buffer.data();
  const RANK_SCORE* b = taken + tail;
  RANK_SCORE* a = middle;
  RANK_SCORE* out = last;
  while (b != taken) {
    // The smaller magnitude goes last; on equal ones the second range's.
    *--out = a != first && cmp_absolute_score(b[-1], a[-1]) ? *--a : *--b;
  }
}

// Numbers only, close to order: an insertion sort, except that an entry that
// would move more than far_move places is set aside. The entries set aside
// are then sorted on their own and merged in. So a few entries that moved
// far cost little more than their own sort.
void order_nearly_ordered_numbers(RANK_SCORE* first, RANK_SCORE* last,
                                  std::vector<RANK_SCORE>& buffer, const SortPlan& plan) {
  const std::ptrdiff_t far_move = plan.far_move;
  const auto count = static_cast<std::size_t>(last - first);
  if (count < 2) return;
  if (buffer.size() < count) buffer.resize(count);
  RANK_SCORE* end = first + 1;  // [first, end) is in order
  std::size_t aside = 0;
  for (const RANK_SCORE* p = first + 1; p < last; ++p) {
    const RANK_SCORE entry = *p;
    if (end - first > far_move && cmp_absolute_score(entry, end[-far_move - 1])) {
      buffer[aside++] = entry;
      continue;
    }
    RANK_SCORE* q = end;
    for (; q != first && cmp_absolute_score(entry, q[-1]); --q) *q = q[-1];
    *q = entry;
    ++end;
  }
  if (aside == 0) return;
  std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(aside), end);
  order_numbers(end, last, buffer, plan);
  merge_sorted(first, end, last, buffer);
}

RANK_SCORE* move_nan_behind(RANK_SCORE* first, RANK_SCORE* last) {
  return std::partition(first, last, [](const RANK_SCORE& e) { return !std::isnan(e.score); });
}

}  // namespace

void sort_by_magnitude(RANK_SCORE* first, RANK_SCORE* last, std::vector<RANK_SCORE>& buffer,
                       const SortPlan& plan) {
  order_numbers(first, move_nan_behind(first, last), buffer, plan);
}

void sort_known_then_new_by_magnitude(RANK_SCORE* first, RANK_SCORE* middle, RANK_SCORE* last,
                                      std::vector<RANK_SCORE>& buffer, const SortPlan& plan) {
  order_nearly_ordered_numbers(first, middle, buffer, plan);
  if (middle == last) return;
  order_numbers(middle, last, buffer, plan);
  merge_sorted(first, middle, last, buffer);
}

void sort_nearly_sorted_by_magnitude(RANK_SCORE* first, RANK_SCORE* last,
                                     std::vector<RANK_SCORE>& buffer, const SortPlan& plan) {
  order_nearly_ordered_numbers(first, move_nan_behind(first, last), buffer, plan);
}

}  // namespace degree_prox::detail

// The ordering of a row's entries by magnitude: both of its algorithms (a
// comparison sort for short rows, a radix sort for long ones), ties, signed
// zeros, infinities, subnormals and NaN; and the row operator on long rows
// against the literal transcription.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "magnitude_sort.h"
#include "row_prox.h"

using namespace degree_prox::detail;

namespace {

using core_test::same_bits;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

enum class Values { distinct, ties, awkward };

std::vector<RANK_SCORE> random_entries(std::mt19937& rng, int count, Values kind) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const double awkward[] = {0.0, -0.0, inf, -inf, nan, 5e-324, -5e-324, 1e308, -2.0, 2.0};
  std::vector<RANK_SCORE> entries;
  for (int j = 1; j <= count; ++j) {
    double v = value(rng);
    if (kind == Values::ties) v = std::round(v * 4) / 4;
    if (kind == Values::awkward && rng() % 3 == 0) v = awkward[rng() % 10];
    entries.push_back(RANK_SCORE{v, j});
  }
  return entries;
}

// A permutation of the input: numbers first, by magnitude, largest first,
// then every NaN.
void expect_ordered(const std::vector<RANK_SCORE>& input, const std::vector<RANK_SCORE>& sorted) {
  const auto numbers_end = std::partition_point(
      sorted.begin(), sorted.end(), [](const RANK_SCORE& e) { return !std::isnan(e.score); });
  EXPECT_TRUE(std::all_of(numbers_end, sorted.end(),
                          [](const RANK_SCORE& e) { return std::isnan(e.score); }));
  EXPECT_TRUE(std::is_sorted(sorted.begin(), numbers_end, cmp_absolute_score));
  std::vector<int> in, out;
  std::vector<double> value_of(input.size() + 1);
  for (const RANK_SCORE& e : input) {
    in.push_back(e.index);
    value_of[static_cast<std::size_t>(e.index)] = e.score;
  }
  for (const RANK_SCORE& e : sorted) {
    out.push_back(e.index);
    EXPECT_TRUE(same_bits(e.score, value_of[static_cast<std::size_t>(e.index)]))
        << "entry " << e.index << " changed";
  }
  std::sort(in.begin(), in.end());
  std::sort(out.begin(), out.end());
  EXPECT_EQ(in, out);
}

TEST(SortByMagnitude, OrdersRowsOfEverySizeAndKind) {
  std::mt19937 rng(9);
  std::vector<RANK_SCORE> buffer;
  for (int count : {0, 1, 2, 17, 299, 300, 301, 1000, 4099}) {
    for (Values kind : {Values::distinct, Values::ties, Values::awkward}) {
      const auto input = random_entries(rng, count, kind);
      auto sorted = input;
      sort_by_magnitude(sorted.data(), sorted.data() + sorted.size(), buffer);
      SCOPED_TRACE(testing::Message() << "count " << count << " kind " << static_cast<int>(kind));
      expect_ordered(input, sorted);
    }
  }
}

// Inputs a few swaps away from sorted, and far from it (where the insertion
// sort sets many entries aside).
TEST(SortNearlySortedByMagnitude, OrdersRowsOfEverySizeAndKind) {
  std::mt19937 rng(12);
  std::vector<RANK_SCORE> buffer;
  for (int count : {0, 1, 2, 40, 301, 2000}) {
    for (Values kind : {Values::distinct, Values::ties, Values::awkward}) {
      for (int swaps : {0, 3, count}) {
        auto input = random_entries(rng, count, kind);
        sort_by_magnitude(input.data(), input.data() + input.size(), buffer);
        for (int s = 0; s < swaps && count > 1; ++s) {
          const auto p = rng() % static_cast<unsigned>(count - 1);
          std::swap(input[p], input[p + (s % 2 == 0 ? 1 : (count - 1 - p) / 2)]);
        }
        auto sorted = input;
        sort_nearly_sorted_by_magnitude(sorted.data(), sorted.data() + sorted.size(), buffer);
        SCOPED_TRACE(testing::Message() << "count " << count << " kind " << static_cast<int>(kind)
                                        << " swaps " << swaps);
        expect_ordered(input, sorted);
      }
    }
  }
}

// Sorted rows with entries moved d places up or down, for every d up to
// beyond the distance the insertion sort follows an entry: one entry, or
// every eighth, as the entries of a row move between passes. The result
// must equal the comparison sort's where the magnitudes are distinct.
TEST(SortNearlySortedByMagnitude, EntriesMovedAnyDistanceComeBackInOrder) {
  std::mt19937 rng(15);
  std::vector<RANK_SCORE> buffer;
  for (int count : {60, 400}) {
    for (int d = 1; d <= 40; ++d) {
      for (bool up : {true, false}) {
        for (int every : {count, 8}) {
          auto sorted = random_entries(rng, count, Values::distinct);
          sort_by_magnitude(sorted.data(), sorted.data() + count, buffer);
          auto input = sorted;
          for (int from = d + 1; from + d < count; from += every) {
            const auto at = input.begin() + from;
            if (up) {
              std::rotate(at - d, at, at + 1);
            } else {
              std::rotate(at, at + 1, at + d + 1);
            }
          }
          auto result = input;
          sort_nearly_sorted_by_magnitude(result.data(), result.data() + count, buffer);
          SCOPED_TRACE(testing::Message() << "count " << count << " d " << d << " up " << up
                                          << " every " << every);
          expect_ordered(input, result);
          for (int p = 0; p < count; ++p) ASSERT_EQ(result[p].index, sorted[p].index) << p;
        }
      }
    }
  }
}

// A part close to order followed by a part in any order, as a row's
// candidates come when some are new: numbers only, of every kind but NaN,
// with the split anywhere (at either end included).
TEST(SortKnownThenNewByMagnitude, OrdersBothPartsTogether) {
  std::mt19937 rng(14);
  std::vector<RANK_SCORE> buffer;
  for (int count : {1, 2, 40, 301, 2000}) {
    for (Values kind : {Values::distinct, Values::ties, Values::awkward}) {
      for (int known : {0, 1, count / 2, count - 1, count}) {
        auto input = random_entries(rng, count, kind);
        for (RANK_SCORE& e : input) {
          if (std::isnan(e.score)) e.score = 0.5;
        }
        sort_by_magnitude(input.data(), input.data() + known, buffer);
        for (int s = 0; s < 3 && known > 1; ++s) {
          const auto p = rng() % static_cast<unsigned>(known - 1);
          std::swap(input[p], input[p + 1]);
        }
        auto sorted = input;
        sort_known_then_new_by_magnitude(sorted.data(), sorted.data() + known,
                                         sorted.data() + sorted.size(), buffer);
        SCOPED_TRACE(testing::Message() << "count " << count << " kind " << static_cast<int>(kind)
                                        << " known " << known);
        expect_ordered(input, sorted);
      }
    }
  }
}

TEST(SortByMagnitude, DistinctMagnitudesGiveTheComparisonSortsOrder) {
  std::mt19937 rng(10);
  std::vector<RANK_SCORE> buffer;
  for (int count : {50, 300, 2000}) {
    const auto input = random_entries(rng, count, Values::distinct);
    auto sorted = input;
    auto expected = input;
    sort_by_magnitude(sorted.data(), sorted.data() + sorted.size(), buffer);
    std::sort(expected.begin(), expected.end(), cmp_absolute_score);
    for (std::size_t p = 0; p < sorted.size(); ++p) {
      ASSERT_EQ(sorted[p].index, expected[p].index) << "count " << count << " rank " << p + 1;
    }
  }
}

// Rows long enough for the radix sort: the operator must still equal the
// literal transcription bit for bit.
TEST(RowScoreLongRows, EqualsTheLiteralOperatorBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int n : {302, 640, 1500}) {
    for (double power : {1.0, -0.5}) {
      reference::Row y(n + 1), w(n + 1), rank_weight(n + 1);
      for (int j = 1; j <= n; ++j) y[j] = value(rng);
      for (int k = 1; k <= n; ++k) {
        w[k] = 0.3 * std::pow(std::log(k + 1.0), power);
        rank_weight[k] = std::pow(std::log(k + 1.0), 0.25);
      }
      const int i = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
      reference::Row expected(n + 1, core_test::kSentinel);
      std::vector<reference::Score> expected_scores(n + 1, reference::Score{0.0, 0});
      reference::row_score(n, i, expected, y, w, 1.5, 1.0, &expected_scores, &rank_weight);

      std::vector<double> x(n + 1, core_test::kSentinel);
      std::vector<RANK_SCORE> scores(n + 1, RANK_SCORE{0.0, 0});
      ROW_SCORE(n, i, x.data(), y.data(), w.data(), 1.5, 1.0, scores.data(), rank_weight.data());
      for (int j = 0; j <= n; ++j) {
        ASSERT_TRUE(same_bits(x[j], expected[j])) << "n=" << n << " column " << j;
      }
      EXPECT_TRUE(same_bits(scores[i].score, expected_scores[i].score));
      EXPECT_EQ(scores[i].index, i);
    }
  }
}

// A row solved again from the rank order of its previous solve gives the same
// row, and leaves the new rank order behind.
TEST(RowScoreRankOrder, ResolvingFromThePreviousOrderChangesNothing) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int n : {2, 9, 120, 700}) {
    std::vector<double> y(n + 1), w(n + 1);
    for (int k = 1; k <= n; ++k) w[k] = 0.2 * std::log(k + 1.0);
    std::vector<std::int32_t> order(n + 1, 0);
    const int i = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    for (int p = 1, j = 1; j <= n; ++j) {
      if (j != i) order[p++] = j;
    }
    RowScratch scratch(n);
    for (int solve = 0; solve < 3; ++solve) {
      for (int j = 1; j <= n; ++j) y[j] = solve == 0 ? value(rng) : y[j] + 0.01 * value(rng);
      std::vector<double> plain(n + 1, core_test::kSentinel), remembered = plain;
      ROW_SCORE(n, i, plain.data(), y.data(), w.data(), 1.0, 1.0);
      ROW_SCORE(scratch, n, i, remembered.data(), y.data(), w.data(), 1.0, 1.0, nullptr, nullptr,
                order.data());
      for (int j = 0; j <= n; ++j) ASSERT_TRUE(same_bits(plain[j], remembered[j])) << j;
      for (int p = 2; p <= n - 1; ++p) {
        ASSERT_GT(std::fabs(y[order[p - 1]]), std::fabs(y[order[p]])) << "n=" << n << " rank " << p;
      }
    }
  }
}

}  // namespace

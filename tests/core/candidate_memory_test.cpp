// A row's remembered gather across solves of changing candidate counts: it
// holds the row's candidates, and its room never passes the most a row may
// remember, on which the solver's memory bound rests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "candidate_row.h"
#include "bit_grid.h"
#include "solve_plan.h"

using namespace degree_prox::detail;

namespace {

TEST(CandidateMemory, HoldsTheCandidatesWithinTheRowLimit) {
  constexpr int n = 400;
  constexpr int i = 1;
  const SolvePlan plan = chosen_plan(n, SolveForm::given_degree, false);
  const auto limit = static_cast<std::size_t>(plan.remembered_candidates);
  ASSERT_EQ(limit, 300u);
  const std::vector<double> rank_weight(n + 1, 1.0);
  const RowCharges charges{rank_weight.data(), 1.0, 1.0};
  // Every off-diagonal entry may have moved: the whole row is read each
  // time.
  std::vector<std::uint64_t> moved(n / 64 + 1, 0);
  for (int j = 1; j <= n; ++j) {
    if (j != i) moved[BitGrid::word(j)] |= BitGrid::mask(j);
  }
  RowScratch scratch(n, plan.sort);
  CandidateMemory memory;
  // Counts that grow a little, jump, shrink and pass the limit.
  for (const int count : {5, 6, 120, 151, 299, 300, 10, 250, 301, 40, 290}) {
    SCOPED_TRACE("candidates " + std::to_string(count));
    // count entries well above the charge of 1, in columns 2.., the rest 0.
    std::vector<double> y(n + 1, 0.0);
    for (int k = 0; k < count; ++k) y[2 + k] = 5.0 + 0.001 * k;
    ASSERT_TRUE(
        solve_from_candidates(scratch, n, i, y.data(), charges, 0, memory, moved.data(), plan));
    EXPECT_LE(memory.order.capacity(), limit);
    if (static_cast<std::size_t>(count) > limit) {
      EXPECT_FALSE(memory.known);
      EXPECT_EQ(memory.order.capacity(), 0u) << "a row over the limit keeps no room";
      continue;
    }
    ASSERT_TRUE(memory.known);
    std::vector<std::uint16_t> columns = memory.order;
    std::sort(columns.begin(), columns.end());
    std::vector<std::uint16_t> expected(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      expected[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(2 + k);
    }
    EXPECT_EQ(columns, expected);
  }
}

}  // namespace

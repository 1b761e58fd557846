#pragma once

// Solve plans that together take every path of the solver at a small size:
// each switch of SolvePlan takes each of its settings in at least one plan,
// with windows, value limits and sort limits small enough for rows of tens
// of entries. Every one must give the chosen plan's bits.

#include <cstddef>
#include <string>
#include <vector>

#include "solve_plan.h"

using namespace degree_prox::detail;

namespace core_test {

struct NamedPlan {
  std::string name;
  SolvePlan plan;
};

inline std::vector<NamedPlan> every_plan(int n, SolveForm form, bool repeated) {
  const SolvePlan chosen = chosen_plan(n, form, repeated);
  const auto cells = static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(n + 1);
  std::vector<NamedPlan> plans;
  // Every plan but the chosen one shares even the smallest sweep with a
  // team, so that teams take both paths at these sizes.
  auto add = [&](std::string name, auto change) {
    SolvePlan plan = chosen;
    if (!plans.empty()) plan.shared_round_pairs = 0;
    change(plan);
    plans.push_back(NamedPlan{std::move(name), plan});
  };
  add("chosen", [](SolvePlan&) {});
  add("in place, sparse steps, radix sorts, every mover set aside", [](SolvePlan& p) {
    p.windowed_sweep = false;
    p.dense_pair_steps = false;
    p.sort = SortPlan{1, 0};
  });
  add("in place, dense steps, values kept unread, first pass kept", [&](SolvePlan& p) {
    p.windowed_sweep = false;
    p.dense_pair_steps = true;
    p.keeps_values = true;
    p.value_limit = cells;
    p.keeps_first_pass = true;
  });
  add("one-row windows, values kept", [&](SolvePlan& p) {
    p.windowed_sweep = true;
    p.dense_pair_steps = false;
    p.window_pairs = 0;
    p.keeps_values = true;
    p.value_limit = cells;
  });
  add("seven-pair windows, values dropped early, gathers narrowed", [&](SolvePlan& p) {
    p.windowed_sweep = true;
    p.dense_pair_steps = false;
    p.window_pairs = 7;
    p.keeps_values = true;
    p.value_limit = static_cast<std::size_t>(n);
    p.overfull_slack = 0;
    p.sort = SortPlan{8, 1};
  });
  add("windows as chosen for a large order, no kept values, no memories", [&](SolvePlan& p) {
    p.windowed_sweep = true;
    p.dense_pair_steps = false;
    p.window_pairs = 4 * static_cast<std::size_t>(n) + 64;
    p.keeps_values = false;
    p.remembered_candidates = 0;
    p.keeps_first_pass = false;
  });
  add("every row by the full operator", [](SolvePlan& p) { p.solves_from_candidates = false; });
  add("every row remembers its gather", [&](SolvePlan& p) {
    p.remembered_candidates = n;
    p.sort = SortPlan{1, 2};
  });
  return plans;
}

}  // namespace core_test

#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

// The rank re-weighting loop written out step by step, as plainly as it reads,
// for comparison with ADJUST. The solve and the node scoring are passed in
// (the real DD and CAL_SCORE, or plain transcriptions of them); its sort is
// its own, and it reports whether any ranking met equal scores, where the
// order of the real, unstable sort is not defined. Entry is the node score
// type, anything with members score and index. Nothing here uses the
// production code, so the plain whole-call transcriptions can build on it.
struct TranscribedRun {
  int dd_calls = 0;
  bool tied = false;
  std::vector<double> score_offset;
  std::vector<double> offset_step;
};

// Insertion sort of entries 1..n, highest score first. Returns true when two
// entries have equal scores.
template <class Entry>
bool sort_highest_first(int n, std::vector<Entry>& a) {
  bool tie = false;
  for (int i = 2; i <= n; ++i) {
    const Entry moving = a[i];
    int j = i - 1;
    while (j >= 1 && a[j].score < moving.score) {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = moving;
  }
  for (int r = 2; r <= n; ++r) {
    if (a[r - 1].score == a[r].score) tie = true;
  }
  return tie;
}

// solve(assigned_weight, row_scores) runs one symmetric solve into the
// solution; score(matrix, scores) scores the nodes of target or solution.
template <class Entry, class Matrix, class Solve, class Score>
TranscribedRun reweighting_loop(int n, const Matrix& solution, const Matrix& target,
                                const std::vector<double>& node_weight, std::uint32_t seed,
                                Solve solve, Score score) {
  TranscribedRun run;
  const std::size_t size = static_cast<std::size_t>(n) + 1;

  // Setup.
  std::srand(seed);
  std::vector<Entry> row_scores(size);
  std::vector<Entry> solution_scores(size);
  std::vector<double> assigned_weight(size);
  std::vector<double> solution_weight(size);
  std::vector<double> score_offset(size, 0.0);
  std::vector<double> offset_step(size, 0.5);
  std::vector<double> last_gap(size, 0.0);
  bool previous_settled = false;
  int finished = 0;

  score(target, row_scores);
  if (sort_highest_first(n, row_scores)) run.tied = true;
  for (int r = 1; r <= n; ++r) assigned_weight[row_scores[r].index] = node_weight[n + 1 - r];

  while (true) {
    // Solve.
    solve(assigned_weight, row_scores);
    run.dd_calls = run.dd_calls + 1;

    // Offsets.
    for (int i = 1; i <= n; ++i) row_scores[i].score = row_scores[i].score + score_offset[i];

    // Row ranking.
    if (sort_highest_first(n, row_scores)) run.tied = true;
    for (int r = 1; r <= n; ++r) assigned_weight[row_scores[r].index] = node_weight[n + 1 - r];

    // Solution ranking.
    score(solution, solution_scores);
    if (sort_highest_first(n, solution_scores)) run.tied = true;
    for (int r = 1; r <= n; ++r) {
      solution_weight[solution_scores[r].index] = node_weight[n + 1 - r];
    }

    // Gap update.
    bool every_node_agrees = true;
    for (int i = 1; i <= n; ++i) {
      const double g = assigned_weight[i] - solution_weight[i];
      const double t = g * last_gap[i];
      if (t > 0) {
        const double u = std::rand() % 100;
        offset_step[i] = ((u * 0.005 + 1.0) * 1.3) * offset_step[i];
      } else if (t < 0) {
        const double u = std::rand() % 100;
        offset_step[i] = offset_step[i] / (u * 0.005 + 1.0);
      }
      score_offset[i] = g * offset_step[i] + score_offset[i];
      last_gap[i] = g;
      if (assigned_weight[i] != solution_weight[i]) every_node_agrees = false;
    }

    if (every_node_agrees && previous_settled) break;

    const int half = static_cast<int>(n * 0.5);
    bool settled = true;
    if (half > 1) {
      for (int r = 1; r <= half - 1; ++r) {
        const int node = row_scores[r].index;
        if (assigned_weight[node] != solution_weight[node]) settled = false;
      }
    }
    if (settled && previous_settled) break;

    finished = finished + 1;
    if (finished == 50) break;
    previous_settled = settled;
  }
  run.score_offset = score_offset;
  run.offset_step = offset_step;
  return run;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "random_draws.h"
#include "solve_plan.h"

namespace degree_prox::detail {

// The numbers of a shared sweep's rounds, drawn on the calling thread in
// sweep order. While the team counts a round's draws, the calling thread
// makes the copy's next numbers ahead of knowing how many the round takes:
// as many as the last round drew and a share more
// (SolvePlan::draws_ahead_share). Once the counts are in, it makes only
// those still missing and moves the copy past the numbers drawn.
class DrawsAhead {
 public:
  explicit DrawsAhead(const SolvePlan& plan)
      : share_(plan.draws_ahead_share), slack_(plan.draws_ahead_slack),
        ahead_(plan.draw_mark_every) {}

  // Numbers of the copy made ahead of the round's count; nothing where the
  // draws do not come from the copy.
  void make_ahead(RandomDraws& random) {
    if (!random.copying()) return;
    const std::size_t guess = last_draws_ + last_draws_ / share_ + slack_;
    drawn_.resize(guess + 1);
    random.start_ahead(ahead_);
    RandomDraws::make_ahead(ahead_, drawn_.data(), guess);
  }

  // The round's total numbers, drawn in sweep order (from those made ahead
  // this round, where made_ahead says make_ahead() ran), followed by a
  // spare 0.
  const std::uint8_t* draw(RandomDraws& random, std::size_t total, bool made_ahead) {
    drawn_.resize(total + 1);
    if (random.copying()) {
      if (!made_ahead) random.start_ahead(ahead_);
      const std::size_t made = ahead_.made();
      if (made < total) RandomDraws::make_ahead(ahead_, drawn_.data() + made, total - made);
      random.take_ahead(ahead_, total);
    } else {
      random.percents(drawn_.data(), total);
    }
    drawn_[total] = 0;
    last_draws_ = total;
    return drawn_.data();
  }

 private:
  std::size_t share_;
  std::size_t slack_;
  std::vector<std::uint8_t> drawn_;
  RandomDraws::Ahead ahead_;    // the copy's numbers made into drawn_ before a round's count
  std::size_t last_draws_ = 0;  // the last round's
};

}  // namespace degree_prox::detail
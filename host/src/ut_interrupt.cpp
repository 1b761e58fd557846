// libut: MATLAB's pending-interrupt query, answered as the test asked through
// interrupt_after_polls (mex_loader.h): false until the chosen poll, true
// from it on.
#include <atomic>
#include <stdexcept>
#include <string>

#include "mex_loader.h"

namespace {

// Polls since the last interrupt_after_polls or clear_interrupt, and the
// number of polls that come before the first one answered true (-1: none is).
std::atomic<long> polls_made{0};
std::atomic<long> polls_before_interrupt{-1};

}  // namespace

extern "C" bool utIsInterruptPending(void) {
  const long earlier = polls_made.fetch_add(1);
  const long threshold = polls_before_interrupt.load();
  return threshold >= 0 && earlier >= threshold;
}

namespace mexhost {

void interrupt_after_polls(long polls) {
  if (polls < 0) {
    throw std::invalid_argument("interrupt_after_polls: " + std::to_string(polls) +
                                " earlier polls");
  }
  polls_before_interrupt.store(-1);
  polls_made.store(0);
  polls_before_interrupt.store(polls);
}

void clear_interrupt() {
  polls_before_interrupt.store(-1);
  polls_made.store(0);
}

long interrupt_polls() { return polls_made.load(); }

}  // namespace mexhost

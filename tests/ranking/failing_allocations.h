#pragma once

#include <cstdint>

// Makes operator new fail with std::bad_alloc, as when memory runs out
// part-way through a call. While a FailingAllocations lives, the allocations
// of operator new are counted from 1, and the one numbered fail_at and every
// one after it fail (the nothrow forms return null); with fail_at 0 none
// fails and they are only counted. The replaced operators are in
// failing_allocations.cpp, which the test program links; threads count alike, in the order they
// allocate.
class FailingAllocations {
 public:
  explicit FailingAllocations(std::int64_t fail_at);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // The allocations asked for so far, the failed ones included.
  std::int64_t count() const;
};

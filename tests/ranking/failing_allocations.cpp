#include "failing_allocations.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The replaced allocation functions take their memory from malloc and give
// it back with free, every form alike, so that a sanitizer sees matching
// pairs. The aligned forms are left as they are: they pair with each other.

namespace {

// Atomic: the threads of a call allocate too.
std::atomic<bool> armed{false};
std::atomic<std::int64_t> fail_from{0};
std::atomic<std::int64_t> counted{0};

// Counts an allocation while armed; whether it fails.
bool fails() noexcept {
  if (!armed.load()) return false;
  const std::int64_t number = counted.fetch_add(1) + 1;
  const std::int64_t from = fail_from.load();
  return from > 0 && number >= from;
}

void* allocate(std::size_t size) noexcept {
  return fails() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

FailingAllocations::FailingAllocations(std::int64_t fail_at) {
  fail_from.store(fail_at);
  counted.store(0);
  armed.store(true);
}

FailingAllocations::~FailingAllocations() { armed.store(false); }

std::int64_t FailingAllocations::count() const { return counted.load(); }

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

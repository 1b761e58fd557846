#pragma once

// Reads a fuzz input front to back. Past the end every read gives zeros, so
// any input, the empty one included, decodes to some case.

#include <bit>
#include <cstddef>
#include <cstdint>

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  std::uint64_t bytes(int count) {
    std::uint64_t value = 0;
    for (int k = 0; k < count; ++k) value = (value << 8) | byte();
    return value;
  }

  std::uint16_t u16() { return static_cast<std::uint16_t>(bytes(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(bytes(4)); }
  double raw_double() { return std::bit_cast<double>(bytes(8)); }

  // A number in 0 .. bound - 1, from one byte when bound fits one, else two.
  int below(int bound) {
    const int drawn = bound <= 256 ? byte() : u16();
    return bound > 0 ? drawn % bound : 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

#pragma once

// Doubles decoded from a fuzz input, shared by every target.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_reader.h"

// A double chosen by one byte: an edge value (zeros of both signs, NaN of
// either sign or with a payload, infinities, the extreme normal and
// subnormal numbers, the neighbours of 2^31 and 2^32), a multiple of 1/4
// from -8 to 8, or the next eight bytes taken as a bit pattern.
double edge_value(ByteReader& in);

// count values in one of five patterns, with the scale s = 2^e (e from the
// input: near 0 mostly, near +-1016 at the extremes): uniform in [0, s) or
// in (-s, s); whole multiples 0..7 of s with either sign, whose magnitudes
// tie; one edge value throughout; magnitudes spread over 2^-40 s .. 2^40 s.
// Then up to 15 cells are overwritten with edge values.
std::vector<double> fill_values(ByteReader& in, std::size_t count);

// A small generator for the bulk of a pattern, seeded from the input.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)

 private:
  std::uint64_t state_;
};

#pragma once

// What every solution of the three plug-ins is, whatever the numbers: read
// as n-by-n, column-major, its mirrored entries have the same bits (or are
// both NaN), and its diagonal is the target's bit for bit, A(i,i) + B(i,i)
// raised to +0 where it compares below 0 (so NaN and -0 stay).

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Empty when x has both properties; else what it breaks first.
inline std::string solution_fault(int n, const double* A, const double* B, const double* x) {
  const auto at = [n](int row, int col) {
    return static_cast<std::size_t>(col) * static_cast<std::size_t>(n) +
           static_cast<std::size_t>(row);
  };
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (int i = 0; i < n; ++i) {
    const double s = A[at(i, i)] + B[at(i, i)];
    const double target = s < 0.0 ? 0.0 : s;
    if (bits(x[at(i, i)]) != bits(target)) {
      char text[160];
      std::snprintf(text, sizeof text, "diagonal %d is %.17g, the target's %.17g", i + 1,
                    x[at(i, i)], target);
      return text;
    }
    for (int j = i + 1; j < n; ++j) {
      const double upper = x[at(i, j)];
      const double lower = x[at(j, i)];
      if (bits(upper) != bits(lower) && !(std::isnan(upper) && std::isnan(lower))) {
        return "not symmetric at (" + std::to_string(i + 1) + ", " + std::to_string(j + 1) + ")";
      }
    }
  }
  return {};
}

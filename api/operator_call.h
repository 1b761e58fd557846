#pragma once

// The C++ API's call of any deliverable by its descriptor, which each of
// the named operators (degprox, flatprox, rankprox) makes for its own; for
// the front ends and tests that go through the list of deliverables. Not
// installed: the descriptor is the library's own.

#include <cstdint>
#include <span>

#include "degree_prox.h"
#include "deliverable.h"

namespace degree_prox::detail {

// A call's values as the operators take them. What the deliverable does not
// read is not looked at: a given-degree deliverable whose degrees do not
// matter gets n zeros, one whose exponent does not matter gets 1.
struct OperatorValues {
  int n = 0;
  std::span<const double> A;
  std::span<const double> B;
  std::span<const double> degrees;  // given-degree family
  double rho = 0;
  double beta = 0;
  double exponent = 0;         // given-degree family
  double alpha = 0;            // rank-driven family
  std::int64_t edge_count = 0;  // rank-driven family
};

Result call_operator(const Deliverable& d, const OperatorValues& v, const Options& options);

// The same with only a seed.
std::vector<double> call_operator(const Deliverable& d, const OperatorValues& v, Seed seed);

}  // namespace degree_prox::detail

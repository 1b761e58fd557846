#pragma once

// The C++ API's call of any deliverable by its descriptor, which each of
// the named operators (degprox, flatprox, rankprox) and call_operator make;
// for the tests and fuzzers that go through the list of deliverables. Not
// installed: the descriptor is the library's own.

#include <vector>

#include "degree_prox.h"
#include "deliverable.h"

namespace degree_prox::detail {

Result call_operator(const Deliverable& d, const OperatorValues& v, const Options& options);

// The same with only a seed.
std::vector<double> call_operator(const Deliverable& d, const OperatorValues& v, Seed seed);

}  // namespace degree_prox::detail

#pragma once

// Calls of every plug-in of the list (all_deliverables) for the leak loop: random valid calls, and
// every fault the gateways reject, each applied to a random valid call.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "deliverable.h"
#include "mex_loader.h"

namespace leaks {

// What an argument is for, as its plug-in's descriptor says: it decides the
// valid values and the faults.
using Role = degree_prox::detail::Role;

struct Signature {
  const char* plugin;
  std::vector<Role> roles;  // in argument order; the optional seed last
  bool judges_degrees;      // degprox checks its degrees and exponent, flatprox ignores them
};

// One for each plug-in of the list, from its descriptor.
const std::vector<Signature>& signatures();

using Random = std::mt19937_64;

struct Call {
  std::vector<mexhost::ArrayPtr> args;
  int nlhs = 1;
  int n = 0;  // the node count a successful call solves: the result has n * n values
};

// A valid call of n nodes; the seed is given or left to the clock at random.
Call valid_call(const Signature& signature, int n, Random& random);

struct Fault {
  std::string what;
  std::function<void(Call&, Random&)> apply;
  const char* expected;  // the error mnemonic, or nullptr where the call still succeeds
};

// Every fault of the signature's gateway, for a valid call of at least one node.
std::vector<Fault> faults(const Signature& signature);

}  // namespace leaks

#pragma once

// Plain transcriptions of the three whole calls, from the host's arrays to
// the result: the target, the weight tables, the literal solver, the node
// scoring and the re-weighting loop (rankprox), the copy out. They use none
// of the production code; the driver tests and the benchmarks compare the
// drivers with them bit for bit. A result is n*n doubles in the drivers'
// output layout; the seed pins the generator as the drivers' Seed does.
//
// Where a row met entries of equal magnitude in blocks of different value,
// or a ranking nodes of equal score, the order of the tie is not defined and
// a driver may rightly differ; the calls say so through tied.

#include <cstdint>
#include <vector>

namespace plain {

// tied, when given, is set to whether a row met a tie across blocks.
std::vector<double> degprox_call(const double* A, const double* B, const double* degrees, int n,
                                 double rho, double beta, double exponent, std::uint32_t seed,
                                 bool* tied = nullptr);

std::vector<double> flatprox_call(const double* A, const double* B, int n, double rho,
                                  double beta, std::uint32_t seed, bool* tied = nullptr);

// The given-degree call on weights of the caller's: rank_weight and
// node_weight hold n + 1 values, element 0 unread.
std::vector<double> given_degree_call(const double* A, const double* B, int n,
                                      const std::vector<double>& rank_weight,
                                      const std::vector<double>& node_weight, double rho,
                                      double beta, std::uint32_t seed, bool* tied = nullptr);

struct RankCall {
  std::vector<double> result;
  bool tied = false;  // a row met a tie across blocks, or a ranking equal scores
};

// n >= 1.
RankCall rankprox_call(const double* A, const double* B, int n, double alpha, double rho,
                       double beta, int edge_count, std::uint32_t seed);

}  // namespace plain

#include "degree_prox.h"

#include <cstddef>

#include "argument_rules.h"
#include "given_degree_entry.h"
#include "rank_driven_entry.h"

namespace degree_prox {

namespace {

// n, then A and B of at least n * n values each; returns n * n.
std::size_t checked_square(int n, std::span<const double> A, std::span<const double> B) {
  detail::checked_node_count(static_cast<double>(n), "n");
  const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  detail::check_length(A.size(), cells, "A");
  detail::check_length(B.size(), cells, "B");
  return cells;
}

}  // namespace

std::vector<double> degprox(int n, std::span<const double> A, std::span<const double> B,
                            std::span<const double> degrees, double rho, double beta,
                            double exponent, Seed seed) {
  const std::size_t cells = checked_square(n, A, B);
  detail::check_length(degrees.size(), static_cast<std::size_t>(n), "degrees");
  detail::checked_rho(rho, "rho");
  detail::checked_finite(beta, "beta");
  detail::checked_finite(exponent, "exponent");
  detail::check_degrees_in_range(degrees.data(), n, "degrees");
  std::vector<double> result(cells);
  detail::degprox::Lovasz(A.data(), B.data(), degrees.data(), nullptr, n, rho, beta,
                          result.data(), exponent, seed);
  return result;
}

std::vector<double> flatprox(int n, std::span<const double> A, std::span<const double> B,
                             double rho, double beta, Seed seed) {
  const std::size_t cells = checked_square(n, A, B);
  detail::checked_rho(rho, "rho");
  detail::checked_finite(beta, "beta");
  // flatprox reads neither the degrees nor the exponent.
  const std::vector<double> no_degrees(static_cast<std::size_t>(n), 0.0);
  std::vector<double> result(cells);
  detail::flatprox::Lovasz(A.data(), B.data(), no_degrees.data(), nullptr, n, rho, beta,
                           result.data(), 1.0, seed);
  return result;
}

std::vector<double> rankprox(int n, std::span<const double> A, std::span<const double> B,
                             double alpha, double rho, double beta, std::int64_t edge_count,
                             Seed seed) {
  const std::size_t cells = checked_square(n, A, B);
  detail::checked_finite(alpha, "alpha");
  detail::checked_rho(rho, "rho");
  detail::checked_finite(beta, "beta");
  const int edges = detail::checked_whole_count(static_cast<double>(edge_count), "edge_count");
  std::vector<double> result(cells);
  detail::rankprox::Lovasz(A.data(), B.data(), n, alpha, rho, beta, edges, result.data(), seed);
  return result;
}

}  // namespace degree_prox

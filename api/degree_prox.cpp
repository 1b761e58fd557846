/*
 * Turns a typed C++ call into the plain values that the shared argument check reads, checks them,
 * and solves into a freshly allocated n by n vector. The named operators and the lookup by name
 * all pack their arguments into OperatorValues and meet in detail::call_operator, which decides by
 * family what is read. From there run checks, collects warnings, solves and copies the solver's
 * report into Info, in that order. The overloads that take a seed go the same way and keep only
 * the solution.
 */
#include "degree_prox.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "argument_rules.h"
#include "deliverable.h"
#include "operator_call.h"

namespace degree_prox {

namespace {

// C++ names each argument as it is declared, counts are integers, and
// elements are indexed from 0.
detail::Wording cpp_wording() {
  detail::Wording wording;
  wording.argument = [](detail::Role role) { return std::string(detail::role_name(role)); };
  wording.first_index = 0;
  wording.truncates = false;
  return wording;
}

// Fills in what both operator families share; call_operator adds alpha and edge_count, or the
// degrees and exponent. Numbers go in as doubles and the arrays as lengths only, so nothing is
// range-checked here.
detail::CallValues values_of(int n, std::span<const double> A, std::span<const double> B,
                             double rho, double beta, const Options& options) {
  detail::CallValues values;
  values.n = static_cast<double>(n);
  values.A_length = A.size();
  values.B_length = B.size();
  values.rho = rho;
  values.beta = beta;
  // Only a seed that is present is read; without one, values.seed keeps its default.
  if (options.seed) values.seed = static_cast<double>(*options.seed);
  values.threads = static_cast<double>(options.threads);
  return values;
}

// An edge count outside the int range reads as one past the largest count,
// so that its check fails as any other count too large does.
double edge_count_value(std::int64_t edge_count) {
  // The cap of 2^40 is exact as a double and far above the documented limit of 2^31 - 1. A count
  // of 5,000,000,000 passes unchanged and 2^50 becomes 2^40, both still too large; negative counts
  // keep their value.
  constexpr std::int64_t too_large = std::int64_t{1} << 40;
  return static_cast<double>(edge_count > too_large ? too_large : edge_count);
}

// degrees is null for a rank-driven operator. If the check or the solve throws, out is lost, so a
// caller gets a complete Result or none.
Result run(const detail::Deliverable& d, const detail::CallValues& values,
           std::span<const double> A, std::span<const double> B, const double* degrees,
           const Options& options) {
  // Must come first: the steps below take A and B as bare pointers, and this is where their
  // lengths are looked at. After it the size is read from call.n, the checked value.
  const detail::CheckedCall call = detail::check_call(d, values, cpp_wording());
  Result out;
  for (detail::CallWarning& w : detail::call_warnings(d, call, A.data(), B.data())) {
    out.info.warnings.push_back(Warning{w.mnemonic, std::move(w.message)});
  }
  // With n at most 46340 this is at most 2,147,395,600 entries; n = 0 gives an empty solution.
  out.solution.assign(static_cast<std::size_t>(call.n) * static_cast<std::size_t>(call.n), 0.0);
  // Filled by solve through the pointer in CallControl, so its fields mean something only after
  // solve returns.
  detail::CallReport report;
  detail::solve(d, call, A.data(), B.data(), degrees, out.solution.data(),
                detail::CallControl{options.cancel, &report});
  out.info.passes = report.last_solve.passes;
  out.info.converged = report.last_solve.converged;
  out.info.largest_disagreement = report.last_solve.largest_disagreement;
  out.info.disagreeing_pairs = report.last_solve.disagreeing_pairs;
  out.info.largest_gap = report.last_solve.largest_gap;
  out.info.iterations = report.rank_loop.iterations;
  out.info.settled = report.rank_loop.settled;
  out.info.threads = report.threads;
  return out;
}

// Leaves threads at 1 and cancel empty.
Options seeded(Seed seed) {
  Options options;
  options.seed = seed;
  return options;
}

}  // namespace

namespace detail {

Result call_operator(const Deliverable& d, const OperatorValues& v, const Options& options) {
  CallValues values = values_of(v.n, v.A, v.B, v.rho, v.beta, options);
  // The rank-driven branch returns before the given-degree values are touched, so v.degrees and
  // v.exponent are ignored here.
  if (d.family == Family::rank_driven) {
    values.alpha = v.alpha;
    values.edge_count = edge_count_value(v.edge_count);
    return run(d, values, v.A, v.B, nullptr, options);
  }
  // Degrees that are not read are n zeros, an exponent not read is 1.
  const std::vector<double> no_degrees(
      d.degrees_matter || v.n <= 0 ? 0 : static_cast<std::size_t>(v.n), 0.0);
  // This is a view, not a copy, so no_degrees has to live until run returns. For n = 3 it holds
  // three zeros; for a negative n it stays empty rather than turning n into a huge size, and the
  // check still receives n itself.
  const std::span<const double> degrees = d.degrees_matter ? v.degrees : no_degrees;
  values.degrees = degrees.data();
  values.degrees_length = degrees.size();
  // An exponent the operator does not read cannot fail the check, whatever the caller left in it.
  values.exponent = d.exponent_matters ? v.exponent : 1.0;
  return run(d, values, v.A, v.B, degrees.data(), options);
}

std::vector<double> call_operator(const Deliverable& d, const OperatorValues& v, Seed seed) {
  return call_operator(d, v, seeded(seed)).solution;
}

}  // namespace detail

// The list is built on the first call and kept for the life of the process, so the returned span
// stays valid.
std::span<const Operator> operators() {
  static const std::vector<Operator> list = [] {
    std::vector<Operator> operators;
    for (const detail::Deliverable* d : detail::all_deliverables()) {
      // The last flag covers degrees and exponent together: reading either one sets it.
      operators.push_back({d->name, d->family == detail::Family::rank_driven,
                           d->degrees_matter || d->exponent_matters});
    }
    return operators;
  }();
  return list;
}

Result call_operator(std::string_view name, const OperatorValues& values,
                     const Options& options) {
  const detail::Deliverable* d = detail::deliverable_named(name);
  // Thrown before the values are looked at, so an unknown name is reported ahead of a bad
  // argument.
  if (d == nullptr) throw std::invalid_argument("no operator is called " + std::string(name));
  return detail::call_operator(*d, values, options);
}

Result degprox(int n, std::span<const double> A, std::span<const double> B,
               std::span<const double> degrees, double rho, double beta, double exponent,
               const Options& options) {
  return detail::call_operator(detail::degprox_deliverable,
                               {.n = n, .A = A, .B = B, .degrees = degrees, .rho = rho,
                                .beta = beta, .exponent = exponent},
                               options);
}

Result flatprox(int n, std::span<const double> A, std::span<const double> B, double rho,
                double beta, const Options& options) {
  // No degrees or exponent are given here; call_operator supplies n zeros and 1 where the
  // descriptor says they are not read.
  return detail::call_operator(
      detail::flatprox_deliverable,
      {.n = n, .A = A, .B = B, .degrees = {}, .rho = rho, .beta = beta}, options);
}

Result rankprox(int n, std::span<const double> A, std::span<const double> B, double alpha,
                double rho, double beta, std::int64_t edge_count, const Options& options) {
  // Designated initializers must follow the field order of OperatorValues, so alpha stands after
  // beta although it comes before rho in the parameters.
  return detail::call_operator(
      detail::rankprox_deliverable,
      {.n = n, .A = A, .B = B, .degrees = {}, .rho = rho, .beta = beta, .exponent = 0,
       .alpha = alpha, .edge_count = edge_count},
      options);
}

int checked_node_count(double value, const std::string& label) {
  return detail::checked_node_count(value, label);
}

std::int64_t checked_edge_count(double value, const std::string& label) {
  return detail::checked_whole_count(value, label);
}

std::uint32_t checked_seed(double value, const std::string& label) {
  return detail::checked_seed(value, label);
}

int checked_threads(double value, const std::string& label) {
  return detail::checked_threads(value, label);
}

std::vector<double> degprox(int n, std::span<const double> A, std::span<const double> B,
                            std::span<const double> degrees, double rho, double beta,
                            double exponent, Seed seed) {
  // Passing an Options rather than a Seed selects the overload that returns a Result, so this does
  // not call itself.
  return degprox(n, A, B, degrees, rho, beta, exponent, seeded(seed)).solution;
}

std::vector<double> flatprox(int n, std::span<const double> A, std::span<const double> B,
                             double rho, double beta, Seed seed) {
  return flatprox(n, A, B, rho, beta, seeded(seed)).solution;
}

std::vector<double> rankprox(int n, std::span<const double> A, std::span<const double> B,
                             double alpha, double rho, double beta, std::int64_t edge_count,
                             Seed seed) {
  return rankprox(n, A, B, alpha, rho, beta, edge_count, seeded(seed)).solution;
}

}  // namespace degree_prox

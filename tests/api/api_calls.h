#pragma once

// One problem of any deliverable of the list, called through the C++ API and
// through its plug-in in the stand-in host, with the same values and the
// same seed. An operator is the deliverable's descriptor.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "degree_prox.h"
#include "deliverable.h"
#include "operator_call.h"
#include "plugin_call.h"

using Operator = const degree_prox::detail::Deliverable*;

// The three that the API names, for the tests written for one of them.
namespace operators {
inline const Operator degprox = &degree_prox::detail::degprox_deliverable;
inline const Operator flatprox = &degree_prox::detail::flatprox_deliverable;
inline const Operator rankprox = &degree_prox::detail::rankprox_deliverable;
}  // namespace operators

inline std::string name_of(Operator op) { return op->name; }

inline bool rank_driven(Operator op) {
  return op->family == degree_prox::detail::Family::rank_driven;
}

struct Problem {
  Operator op = operators::degprox;
  int n = 0;
  // Row-major: row i of the target is max(0, A + B) at i * n .. i * n + n - 1.
  std::vector<double> A;
  std::vector<double> B;
  // degprox's degrees and exponent; flatprox's plug-in is given them as well
  // and must not read them.
  std::vector<double> degrees;
  double exponent = 1.0;
  double rho = 1.0;
  double beta = 0.1;
  double alpha = 2.5;
  std::int64_t edge_count = 0;
  std::uint32_t seed = 0;
  // Other than 1: Options::threads through the API, 'Threads' at the plug-in.
  int threads = 1;
};

// A problem of op on n nodes: A of n * n values uniform in [0, 1) from gen,
// B of n * n zeros.
inline Problem uniform_problem(Operator op, int n, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Problem p;
  p.op = op;
  p.n = n;
  const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  for (std::size_t k = 0; k < cells; ++k) p.A.push_back(unit(gen));
  p.B.assign(cells, 0.0);
  return p;
}

inline degree_prox::Options options_of(const Problem& p) {
  degree_prox::Options options;
  options.seed = p.seed;
  options.threads = p.threads;
  return options;
}

inline degree_prox::OperatorValues operator_values(const Problem& p) {
  degree_prox::OperatorValues v;
  v.n = p.n;
  v.A = p.A;
  v.B = p.B;
  v.degrees = p.degrees;
  v.rho = p.rho;
  v.beta = p.beta;
  v.exponent = p.exponent;
  v.alpha = p.alpha;
  v.edge_count = p.edge_count;
  return v;
}

// The call with options in place of the problem's seed, through the API's
// operator of that name where it has one, else through its call by name;
// throws degree_prox::ArgumentError.
inline degree_prox::Result api_result(const Problem& p, const degree_prox::Options& options) {
  if (p.op == operators::degprox) {
    return degree_prox::degprox(p.n, p.A, p.B, p.degrees, p.rho, p.beta, p.exponent, options);
  }
  if (p.op == operators::flatprox) {
    return degree_prox::flatprox(p.n, p.A, p.B, p.rho, p.beta, options);
  }
  if (p.op == operators::rankprox) {
    return degree_prox::rankprox(p.n, p.A, p.B, p.alpha, p.rho, p.beta, p.edge_count, options);
  }
  return degree_prox::call_operator(p.op->name, operator_values(p), options);
}

// The call with the problem's seed, and its thread count where that is not
// 1; throws degree_prox::ArgumentError.
inline std::vector<double> api_result(const Problem& p) {
  if (p.threads != 1) return api_result(p, options_of(p)).solution;
  if (p.op == operators::degprox) {
    return degree_prox::degprox(p.n, p.A, p.B, p.degrees, p.rho, p.beta, p.exponent, p.seed);
  }
  if (p.op == operators::flatprox) {
    return degree_prox::flatprox(p.n, p.A, p.B, p.rho, p.beta, p.seed);
  }
  if (p.op == operators::rankprox) {
    return degree_prox::rankprox(p.n, p.A, p.B, p.alpha, p.rho, p.beta, p.edge_count, p.seed);
  }
  return degree_prox::detail::call_operator(*p.op, operator_values(p), p.seed);
}

// The same values as the host's data: an n-by-n host matrix when they number
// n * n (its column i is then row i of the row-major array), a column
// otherwise.
inline mexhost::ArrayPtr host_array(int n, const std::vector<double>& values) {
  const auto count = static_cast<mwSize>(values.size());
  if (n > 0 && values.size() == static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) {
    return mexhost::double_matrix(n, n, values);
  }
  return mexhost::double_matrix(count, 1, values);
}

// nlhs 2 asks for the report as well.
inline mexhost::CallResult plugin_result(const Problem& p, int nlhs = 1) {
  using mexhost::scalar;
  Call call;
  call.nlhs = nlhs;
  call.args.push_back(host_array(p.n, p.A));
  call.args.push_back(host_array(p.n, p.B));
  if (rank_driven(p.op)) {
    for (double v : {static_cast<double>(p.n), p.alpha, p.rho, p.beta,
                     static_cast<double>(p.edge_count), static_cast<double>(p.seed)}) {
      call.args.push_back(scalar(v));
    }
  } else {
    call.args.push_back(mexhost::double_matrix(static_cast<mwSize>(p.degrees.size()), 1,
                                               p.degrees));
    call.args.push_back(mexhost::empty_double());
    for (double v : {static_cast<double>(p.n), p.rho, p.beta, p.exponent,
                     static_cast<double>(p.seed)}) {
      call.args.push_back(scalar(v));
    }
  }
  if (p.threads != 1) {
    call.args.push_back(mexhost::char_row("Threads"));
    call.args.push_back(scalar(p.threads));
  }
  return call.run(name_of(p.op));
}

inline std::string exact(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Where two results differ first, for a failure message.
inline std::string first_difference(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size()) {
    return "sizes " + std::to_string(x.size()) + " and " + std::to_string(y.size());
  }
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (!same_bits({x[k]}, {y[k]})) {
      return "position " + std::to_string(k) + ": " + exact(x[k]) + " and " + exact(y[k]);
    }
  }
  return "none";
}

#pragma once

#include "mex.h"
#include "seed.h"

namespace degree_prox::detail {

// What sets degprox and flatprox apart at the gateway: the name in the error
// identifiers, the driver, and whether the degrees and the exponent have any
// effect (and so are judged).
struct GivenDegreePlugin {
  const char* name;
  void (*Lovasz)(const double* A, const double* B, const double* degrees, const double* unused,
                 int n, double rho, double beta, double* result, double exponent, Seed seed);
  bool judges_degrees;
};

extern const GivenDegreePlugin degprox_plugin;
extern const GivenDegreePlugin flatprox_plugin;

// (A, B, degrees, unused, n, rho, beta, exponent [, seed]) -> (n*n)-by-1.
void given_degree_gateway(const GivenDegreePlugin& plugin, int nlhs, mxArray* plhs[], int nrhs,
                          const mxArray* prhs[]);

}  // namespace degree_prox::detail

#pragma once

#include <cstdint>

#include "padded.h"
#include "seed.h"
#include "solve_control.h"
#include "target_source.h"

namespace degree_prox::detail {

// The weight tables of a deliverable that takes its degrees from the caller.
struct GivenDegreeTables {
  void (*GENPP)(int n, const PADDED_VECTOR<double>& degree_input,
                PADDED_VECTOR<std::int32_t>& target_degree);
  void (*TH)(int n, PADDED_VECTOR<double>& rank_weight, double exponent);
  void (*TG)(int n, const PADDED_VECTOR<std::int32_t>& target_degree,
             const PADDED_VECTOR<double>& rank_weight, PADDED_VECTOR<double>& node_weight);
};

extern const GivenDegreeTables degprox_tables;
extern const GivenDegreeTables flatprox_tables;

namespace given_degree {

// The solve stage: one symmetric solve with a copy of the node weights;
// control as for DD.
void ADJUST(PADDED_MATRIX& solution, const TargetSource& target, int n,
            const PADDED_VECTOR<double>& rank_weight, const PADDED_VECTOR<double>& node_weight,
            double rho, double beta, Seed seed = {}, const SolveControl& control = {});

// The driver: A, B (n*n doubles, host order), n target degrees, an argument
// without effect, and the result buffer of n*n doubles.
void Lovasz(const GivenDegreeTables& tables, const double* A, const double* B,
            const double* degrees, const double* unused, int n, double rho, double beta,
            double* result, double exponent, Seed seed = {}, const SolveControl& control = {});

}  // namespace given_degree

namespace degprox {
void Lovasz(const double* A, const double* B, const double* degrees, const double* unused, int n,
            double rho, double beta, double* result, double exponent, Seed seed = {});
}

namespace flatprox {
void Lovasz(const double* A, const double* B, const double* degrees, const double* unused, int n,
            double rho, double beta, double* result, double exponent, Seed seed = {});
}

}  // namespace degree_prox::detail

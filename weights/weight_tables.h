#pragma once

#include <cstdint>

#include "padded.h"

namespace degree_prox::detail {

// The weight tables every row penalty is built from, in the forms of each
// deliverable. All tables are padded vectors of n+1 elements; element 0 is
// never read or written. Nothing is validated.
//
//             target_degree             rank_weight[k]        node_weight
//  degprox    degree_input truncated    pow(log(k+1), exp)    [j] <- weight of degree[j]
//  flatprox   1                         1.0                   1.0
//  rankprox   power-law sequence        pow(log(k+1), 0.25)   [n+1-j] <- weight of degree[j]
//
// The weight of degree d is 1 / rank_weight[d], and 1.1 / rank_weight[1] for
// d = 0. rankprox also builds log_increment[k] = log(k+1) - log(k).
// Calling order: GENH (rankprox), GENPP or GENP, TH, TG.

namespace degprox {

// target_degree[i] = degree_input[i] truncated toward zero (2.9 -> 2).
// A value outside 0..n is clamped into 0..n first, NaN becomes 0.
void GENPP(int n, const PADDED_VECTOR<double>& degree_input,
           PADDED_VECTOR<std::int32_t>& target_degree);

// rank_weight[k] = pow(log(k+1), exponent) for k = 1..n.
void TH(int n, PADDED_VECTOR<double>& rank_weight, double exponent);

// node_weight[j] = the weight of target_degree[j]; degrees must lie in 0..n.
void TG(int n, const PADDED_VECTOR<std::int32_t>& target_degree,
        const PADDED_VECTOR<double>& rank_weight, PADDED_VECTOR<double>& node_weight);

}  // namespace degprox

namespace flatprox {

// target_degree[i] = 1; degree_input is not read.
void GENPP(int n, const PADDED_VECTOR<double>& degree_input,
           PADDED_VECTOR<std::int32_t>& target_degree);

// rank_weight[k] = 1.0; exponent is not used.
void TH(int n, PADDED_VECTOR<double>& rank_weight, double exponent);

// node_weight[j] = 1.0 whatever the degree; nothing else is read.
void TG(int n, const PADDED_VECTOR<std::int32_t>& target_degree,
        const PADDED_VECTOR<double>& rank_weight, PADDED_VECTOR<double>& node_weight);

}  // namespace flatprox

namespace rankprox {

// log_increment[k] = log(k+1) - log(k) for k = 1..n-1; entry n is not written.
void GENH(int n, PADDED_VECTOR<double>& log_increment);

// A non-increasing power-law degree sequence in target_degree[1..n], each in
// 0..n-1 and summing to about 2 * edge_count: a quantile walk over the
// probabilities (1/k)^alpha of degrees k = 1..L (L = 20000 when alpha > 2.1,
// else n), rescaled to the edge count. A negative edge_count gives zeros.
// n = 0 writes nothing.
void GENP(int n, double alpha, PADDED_VECTOR<std::int32_t>& target_degree, int edge_count);

// rank_weight[k] = pow(log(k+1), 0.25) for k = 1..n.
void TH(int n, PADDED_VECTOR<double>& rank_weight);

// node_weight[n+1-j] = the weight of target_degree[j], so that
// node_weight[n+1-r] belongs to the r-th largest degree.
void TG(int n, const PADDED_VECTOR<std::int32_t>& target_degree,
        const PADDED_VECTOR<double>& rank_weight, PADDED_VECTOR<double>& node_weight);

}  // namespace rankprox

}  // namespace degree_prox::detail

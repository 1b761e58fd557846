#pragma once

// Rows built to sit on the charges of the row operator, shared by the row and
// solver tests. The charge of rank k is c * row_weight[k]; an entry comes out
// nonzero about when its magnitude exceeds the charge of its rank, and exactly
// when the rounding of the running sums says so. These rows put one entry on
// a charge or one ulp beside it, behind leading entries large enough for that
// rounding to matter, and never hold two equal magnitudes other than zeros.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace margin {

enum class Shape { increasing, flat, decreasing };

inline const char* name_of(Shape s) {
  return s == Shape::increasing ? "increasing" : s == Shape::flat ? "flat" : "decreasing";
}

// A rank weight exponent p of that shape: log(k+1)^p grows for p > 0.
inline double exponent_of(Shape s, std::mt19937_64& gen) {
  const double increasing[] = {0.25, 1.0, 2.0};
  const double decreasing[] = {-0.5, -1.5};
  switch (s) {
    case Shape::increasing:
      return increasing[gen() % 3];
    case Shape::flat:
      return 0.0;
    case Shape::decreasing:
      return decreasing[gen() % 2];
  }
  return 0.0;
}

// log(k+1)^exponent at 1..n-1; positions 0 and n, which are never read, hold
// guard.
inline std::vector<double> rank_weights(int n, double exponent, double guard) {
  std::vector<double> w(static_cast<std::size_t>(n) + 1, guard);
  for (int k = 1; k <= n - 1; ++k) w[k] = std::pow(std::log(k + 1.0), exponent);
  return w;
}

// Where the entry on the margin goes and what it sits on.
struct Plan {
  int rank = 1;         // its rank, 1..count
  int charge_rank = 1;  // the rank whose charge it equals
  int ulps = 0;         // -1, 0, +1: one ulp below the charge, on it, one ulp above
  int lead_bits = 0;    // when > 0, rank 1 is about 2^lead_bits times the margin;
                        // kTieLead: rank 1 is such that adding the margin ties
  int zeros = 0;        // trailing ranks that hold 0
};

inline constexpr int kTieLead = -1;

// The margin sits on its own rank's charge, on the smallest (rank 1 under
// weights that do not decrease), or on the next rank's.
inline Plan random_plan(int count, bool zeros_allowed, std::mt19937_64& gen) {
  Plan p;
  const int zeros = zeros_allowed ? static_cast<int>(gen() % static_cast<unsigned>(count)) / 2 : 0;
  const int numbers = count - zeros;
  p.zeros = zeros;
  p.rank = 1 + static_cast<int>(gen() % static_cast<unsigned>(numbers));
  const int choice = static_cast<int>(gen() % 3);
  p.charge_rank = choice == 0 ? p.rank : choice == 1 ? 1 : std::min(p.rank + 1, count);
  const int ulps[] = {-1, 0, 0, 1};
  p.ulps = ulps[gen() % 4];
  const int lead_bits[] = {0, 20, 50, 52, 53, 54, 60, kTieLead, kTieLead, kTieLead};
  p.lead_bits = p.rank > 1 ? lead_bits[gen() % 10] : 0;
  return p;
}

// Rank weights 1 + k/4 at 1..n-1, growing. Scaled by factors of odd part 1
// mod 4 (dyadic_factor), the charge v of a rank k >= 5 with k = 1 mod 4 is 1
// mod 4 times its lowest set bit, and the charge before it a multiple of twice
// that bit. Behind a tie lead the running sum R before rank k can then be odd,
// and (R + v) - v ties up twice: an entry on its charge comes out nonzero.
inline std::vector<double> tying_rank_weights(int n, double guard) {
  std::vector<double> w(static_cast<std::size_t>(n) + 1, guard);
  for (int k = 1; k <= n - 1; ++k) w[k] = 1.0 + 0.25 * k;
  return w;
}

inline double dyadic_factor(std::mt19937_64& gen) {
  const double factors[] = {0.5, 1.0, 2.0, 1.25, 0.625, 2.25};
  return factors[gen() % 6];
}

// For rows of tying weights (count >= 5): the margin on its own charge or an
// ulp beside it, at a rank 1 mod 4, behind a tie lead.
inline Plan tying_plan(int count, std::mt19937_64& gen) {
  Plan p;
  p.rank = 5 + 4 * static_cast<int>(gen() % static_cast<unsigned>((count - 1) / 4));
  p.charge_rank = p.rank;
  const int ulps[] = {-1, 0, 0, 0, 1};
  p.ulps = ulps[gen() % 5];
  p.lead_bits = kTieLead;
  return p;
}

inline double step_ulps(double v, int ulps) {
  for (; ulps > 0; --ulps) v = std::nextafter(v, std::numeric_limits<double>::infinity());
  for (; ulps < 0; ++ulps) v = std::nextafter(v, 0.0);
  return v;
}

// A leading magnitude whose ulp is twice the lowest set bit of v, so that a
// running sum of that size plus v lies halfway between two doubles and the
// rounding goes by parity. Only a v of few significant bits (a charge of
// dyadic weights) leaves the lead far above v; otherwise 2^60 v.
inline double tie_lead(double v, std::mt19937_64& gen) {
  int exponent = 0;
  const double fraction = std::frexp(v, &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int lowest_bit = exponent - 53 + std::countr_zero(mantissa);
  if (lowest_bit + 53 < exponent + 20) return std::ldexp(v, 60);
  const double offset = static_cast<double>(gen() % (1u << 20));  // in ulps of the lead
  return std::ldexp(1.5 + std::ldexp(offset, -52), lowest_bit + 53);
}

// Magnitudes of ranks 1..count (element 0 unused) for positive charges
// charge[1..count]: strictly decreasing down to the trailing zeros, with rank
// plan.rank on the chosen charge.
inline std::vector<double> magnitudes(const std::vector<double>& charge, int count,
                                      const Plan& plan, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(count) + 1, 0.0);
  const double v = step_ulps(charge[plan.charge_rank], plan.ulps);
  a[plan.rank] = v;
  for (int k = plan.rank - 1; k >= 1; --k) {
    const double spread = 1.0 + 0.3 * (plan.rank - k) + 0.1 * unit(gen);
    a[k] = std::max(v * spread, std::nextafter(a[k + 1], std::numeric_limits<double>::infinity()));
  }
  if (plan.lead_bits > 0) a[1] = std::ldexp(v, plan.lead_bits) * (1.0 + unit(gen));
  if (plan.lead_bits == kTieLead) {
    // The ties go by the parity of the running sum before the margin, which
    // rounding to even tends to keep even: move the lead by ulps until that
    // sum has the parity drawn, odd (the margin gains an ulp) or even.
    a[1] = tie_lead(v, gen);
    const std::uint64_t parity = gen() % 2;
    for (int attempt = 0; attempt < 8; ++attempt) {
      double sum = 0.0;
      for (int k = 1; k < plan.rank; ++k) sum = (a[k] + sum) - charge[k];
      if ((std::bit_cast<std::uint64_t>(sum) & 1) == parity) break;
      a[1] = std::nextafter(a[1], std::numeric_limits<double>::infinity());
    }
  }
  const int last_number = count - plan.zeros;
  const double gap = 0.9 / (last_number - plan.rank + 1);
  for (int k = plan.rank + 1; k <= last_number; ++k) {
    const double shrink = 1.0 - gap * (k - plan.rank) - 0.5 * gap * unit(gen);
    a[k] = std::min(v * shrink, std::nextafter(a[k - 1], 0.0));
  }
  return a;
}

// Whether two of the off-diagonal magnitudes of row i (positions 1..n) are
// equal, zeros aside.
inline bool has_tie(const double* row, int n, int i) {
  std::set<double> seen;
  for (int j = 1; j <= n; ++j) {
    const double m = std::fabs(row[j]);
    if (j != i && m != 0 && !seen.insert(m).second) return true;
  }
  return false;
}

// Writes magnitudes a[1..n-1] to the off-diagonal columns of row i (1..n) in
// a random order, each negated with probability negative_share; a zero gets
// either sign.
inline void scatter(const std::vector<double>& a, int n, int i, double negative_share,
                    std::mt19937_64& gen, double* row) {
  std::vector<int> columns;
  for (int j = 1; j <= n; ++j) {
    if (j != i) columns.push_back(j);
  }
  std::shuffle(columns.begin(), columns.end(), gen);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 1; k <= n - 1; ++k) {
    const bool negative = a[k] == 0 ? unit(gen) < 0.5 : unit(gen) < negative_share;
    row[columns[static_cast<std::size_t>(k) - 1]] = negative ? -a[k] : a[k];
  }
}

// Entries of row i that the rounding moved across the charge of their rank,
// given the row y and its solution x (positions 1..n) and the charge of each
// rank. Zeros are left out: their rank among themselves is not defined.
struct Crossings {
  int lifted = 0;     // on or below the charge, yet nonzero
  int swallowed = 0;  // above the charge, yet +0
};

template <class ChargeOfRank>
Crossings crossings(int n, int i, const double* y, const double* x, ChargeOfRank charge_of_rank) {
  Crossings out;
  for (int j = 1; j <= n; ++j) {
    if (j == i || y[j] == 0) continue;
    int rank = 1;
    for (int k = 1; k <= n; ++k) {
      if (k != i && std::fabs(y[k]) > std::fabs(y[j])) ++rank;
    }
    const double charge = charge_of_rank(rank);
    if (std::fabs(y[j]) <= charge && x[j] != 0) ++out.lifted;
    if (std::fabs(y[j]) > charge && x[j] == 0) ++out.swallowed;
  }
  return out;
}

}  // namespace margin

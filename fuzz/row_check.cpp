// row_fuzz: the row operator ROW_SCORE on any row of up to 512 doubles, any
// weights, any rho and weight scale, in each of its forms.
//
// Input: n (two bytes, 1 .. 512), the row i, the form (plain; with a row
// score; with a caller's scratch and a rank order of the previous solve,
// solved twice), the row y, the weights and their order (as drawn,
// nondecreasing, nonincreasing, equal, zero), the rank weights of the row
// score, rho and weight_scale (1 or an edge value), and the starting rank
// order (column order or sorted, then up to 63 swaps).
//
// Every result: only positions 1..n of the row and element i of the scores
// written; the diagonal copied bit for bit; a zero result is +0. The
// magnitudes of each group of equal |y| equal the literal transcription's
// bit for bit, and so does the row score. NaN entries off the diagonal rank
// last and come back +0; the others are checked against the isotonic fit of
// the row without them (the NaN ranks' rank weights adding nothing to the
// score where they are finite). Where the row, the charges c * w and their
// sum are finite (below 1e300) the magnitudes lie within rounding of the
// whole row's size of the fit, as does the row score where its terms stay
// below 1e300 too. Where no charge is negative, each magnitude lies within
// 2^-24 of its own rank's scale, a + charge, of the fit of the operator's
// own charges, whatever the magnitudes beside it; infinite entries stay
// infinite. Entries of equal magnitude may be ranked in either order, so
// results are compared per group of equal magnitude, never per column. The
// rank order comes back sorted by magnitude, NaN last, and solving from it
// changes no group's magnitudes.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "byte_reader.h"
#include "check.h"
#include "fuzz_values.h"
#include "isotonic_oracle.h"
#include "rank_score.h"
#include "reference_solver.h"
#include "row_prox.h"

using namespace degree_prox::detail;

namespace {

using row_oracle::RowCase;

constexpr int largest_n = 512;
constexpr std::int32_t index_sentinel = -99;
const double sentinel = std::bit_cast<double>(std::uint64_t{0x7FF8'DEAD'BEEF'0001});

enum class Form { plain, scored, ordered };

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
bool same_bits(double a, double b) { return bits(a) == bits(b); }

// Numbers in ascending (or descending) order, NaN last.
void sort_numbers(std::vector<double>& v, bool descending) {
  const auto numbers_end =
      std::partition(v.begin(), v.end(), [](double x) { return !std::isnan(x); });
  if (descending) {
    std::sort(v.begin(), numbers_end, std::greater<>());
  } else {
    std::sort(v.begin(), numbers_end);
  }
}

std::vector<double> padded(std::vector<double> values, int n, double guard) {
  values.insert(values.begin(), guard);
  values.resize(static_cast<std::size_t>(n) + 1, guard);
  return values;
}

double scalar_or_one(ByteReader& in) { return in.byte() < 128 ? 1.0 : edge_value(in); }

std::vector<double> decode_weights(ByteReader& in, int n) {
  const int order = in.byte() % 5;
  std::vector<double> w = fill_values(in, static_cast<std::size_t>(n - 1));
  if (order == 1 || order == 2) sort_numbers(w, order == 2);
  if (order == 3 && !w.empty()) std::fill(w.begin(), w.end(), w.front());
  if (order == 4) std::fill(w.begin(), w.end(), 0.0);
  return w;
}

struct FuzzRow {
  RowCase row;
  Form form = Form::plain;
  std::vector<std::int32_t> rank_order;  // positions 1..n-1
};

// The off-diagonal columns of row i, in column order or largest magnitude
// first (NaN last), with swaps from the input.
std::vector<std::int32_t> decode_rank_order(ByteReader& in, const RowCase& row) {
  std::vector<std::int32_t> order(1, 0);
  for (int j = 1; j <= row.n; ++j) {
    if (j != row.i) order.push_back(j);
  }
  const int flags = in.byte();
  if (flags & 1) {
    const auto magnitude_first = [&](std::int32_t a, std::int32_t b) {
      const double x = std::fabs(row.y[a]);
      const double y = std::fabs(row.y[b]);
      if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
      return x > y;
    };
    std::sort(order.begin() + 1, order.end(), magnitude_first);
  }
  const int swaps = row.n > 1 ? (flags >> 1) % 64 : 0;
  for (int s = 0; s < swaps; ++s) {
    const int p = 1 + in.below(row.n - 1);
    const int q = 1 + in.below(row.n - 1);
    std::swap(order[static_cast<std::size_t>(p)], order[static_cast<std::size_t>(q)]);
  }
  return order;
}

FuzzRow decode(ByteReader& in) {
  FuzzRow f;
  RowCase& row = f.row;
  row.n = 1 + in.below(largest_n);
  row.i = 1 + in.below(row.n);
  f.form = static_cast<Form>(in.byte() % 3);
  row.y = padded(fill_values(in, static_cast<std::size_t>(row.n)), row.n, sentinel);
  // Positions 0 and n of the weights are never read; NaN there would show.
  const double guard = std::nan("");
  row.row_weight = padded(decode_weights(in, row.n), row.n, guard);
  row.rank_weight = padded(fill_values(in, static_cast<std::size_t>(row.n - 1)), row.n, guard);
  row.row_weight[static_cast<std::size_t>(row.n)] = guard;
  row.rank_weight[static_cast<std::size_t>(row.n)] = guard;
  row.rho = scalar_or_one(in);
  row.weight_scale = scalar_or_one(in);
  if (f.form == Form::ordered) f.rank_order = decode_rank_order(in, row);
  return f;
}

// The case as a failure names it; short rows in full.
std::string describe(const RowCase& row) {
  char text[160];
  std::snprintf(text, sizeof text, "row n = %d, i = %d, rho = %.17g, weight_scale = %.17g", row.n,
                row.i, row.rho, row.weight_scale);
  std::string out = text;
  if (row.n <= 16) {
    const auto list = [&](const char* name, const std::vector<double>& v, int last) {
      out += std::string("\n  ") + name + ":";
      for (int k = 1; k <= last; ++k) {
        std::snprintf(text, sizeof text, " %.17g", v[static_cast<std::size_t>(k)]);
        out += text;
      }
    };
    list("y", row.y, row.n);
    list("row_weight", row.row_weight, row.n - 1);
    list("rank_weight", row.rank_weight, row.n - 1);
  }
  return out + "\n  ";
}

// What a call wrote: the row at 0..n+1 and the row scores at 0..n+1.
struct Written {
  std::vector<double> x;
  std::vector<RANK_SCORE> scores;
};

Written blank(int n) {
  const auto size = static_cast<std::size_t>(n) + 2;
  return Written{std::vector<double>(size, sentinel),
                 std::vector<RANK_SCORE>(size, RANK_SCORE{sentinel, index_sentinel})};
}

Written solve(const RowCase& row, Form form) {
  Written out = blank(row.n);
  if (form == Form::plain) {
    ROW_SCORE(row.n, row.i, out.x.data(), row.y.data(), row.row_weight.data(), row.rho,
              row.weight_scale);
  } else {
    ROW_SCORE(row.n, row.i, out.x.data(), row.y.data(), row.row_weight.data(), row.rho,
              row.weight_scale, out.scores.data(), row.rank_weight.data());
  }
  return out;
}

Written solve_in(RowScratch& scratch, const RowCase& row, std::vector<std::int32_t>& order) {
  Written out = blank(row.n);
  ROW_SCORE(scratch, row.n, row.i, out.x.data(), row.y.data(), row.row_weight.data(), row.rho,
            row.weight_scale, out.scores.data(), row.rank_weight.data(), order.data());
  return out;
}

void check_only_row_written(const RowCase& row, const Written& w, bool scored) {
  const std::string where = describe(row);
  const auto last = static_cast<std::size_t>(row.n) + 1;
  if (!same_bits(w.x[0], sentinel) || !same_bits(w.x[last], sentinel)) {
    fail(where + "wrote outside positions 1..n");
  }
  if (!same_bits(w.x[static_cast<std::size_t>(row.i)], row.y[static_cast<std::size_t>(row.i)])) {
    fail(where + "diagonal not copied bit for bit");
  }
  for (std::size_t k = 0; k <= last; ++k) {
    const bool untouched =
        same_bits(w.scores[k].score, sentinel) && w.scores[k].index == index_sentinel;
    const bool own = scored && k == static_cast<std::size_t>(row.i);
    if (own && w.scores[k].index != row.i) fail(where + "row score without its index");
    if (!own && !untouched) fail(where + "row score element " + std::to_string(k) + " written");
  }
}

// (|y|, magnitude written) of every off-diagonal column, by |y| and then by
// magnitude: the form in which results with ties of either order compare.
// The operator's magnitudes are recovered through its sign rule, which is
// checked; the isotonic fit's are taken as they are.
using Grouped = std::vector<std::pair<double, double>>;

Grouped grouped(const RowCase& row, const std::vector<double>& x, bool sign_rule = true) {
  Grouped out;
  for (int j = 1; j <= row.n; ++j) {
    if (j == row.i) continue;
    const double y = row.y[static_cast<std::size_t>(j)];
    const double v = x[static_cast<std::size_t>(j)];
    const double magnitude = sign_rule ? (y > 0 ? v : 0.0 - v) : std::fabs(v);
    if (sign_rule && (!same_bits(y > 0 ? magnitude : 0.0 - magnitude, v) ||
                      std::signbit(magnitude) || std::isnan(magnitude))) {
      fail(describe(row) + "column " + std::to_string(j) + " breaks the sign rule");
    }
    out.emplace_back(std::fabs(y), magnitude);
  }
  // By |y|, NaN last as a group of its own, then by the magnitude's bits.
  const auto key = [](const std::pair<double, double>& e) {
    const bool nan = std::isnan(e.first);
    return std::tuple(nan, nan ? 0.0 : e.first, bits(e.second));
  };
  std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  return out;
}

// NaN entries rank last and come out +0.
void check_nan_entries(const RowCase& row, const Written& w) {
  for (int j = 1; j <= row.n; ++j) {
    const auto at = static_cast<std::size_t>(j);
    if (j != row.i && std::isnan(row.y[at]) && !same_bits(w.x[at], 0.0)) {
      fail(describe(row) + "NaN at column " + std::to_string(j) + " not written as +0");
    }
  }
}

// The row without its NaN entries, and where each of its columns was: the
// other entries take ranks 1..m, with the weights of those ranks, as in a
// row of order m + 1 that never held the NaN entries.
struct RowWithoutNan {
  RowCase row;
  std::vector<int> column;  // column[j'] is the column of the row's j'
};

RowWithoutNan without_nan(const RowCase& row) {
  RowWithoutNan out{row, {0}};
  out.row.y.assign(1, sentinel);
  for (int j = 1; j <= row.n; ++j) {
    const double y = row.y[static_cast<std::size_t>(j)];
    if (j != row.i && std::isnan(y)) continue;
    if (j == row.i) out.row.i = static_cast<int>(out.column.size());
    out.row.y.push_back(y);
    out.column.push_back(j);
  }
  const int m = static_cast<int>(out.column.size()) - 1;
  out.row.n = m;
  // Ranks 1..m-1, and the guards of positions 0 and m.
  const auto first_ranks = [m](const std::vector<double>& v) {
    std::vector<double> kept(v.begin(), v.begin() + m);
    kept.push_back(v.front());
    return kept;
  };
  out.row.row_weight = first_ranks(row.row_weight);
  out.row.rank_weight = first_ranks(row.rank_weight);
  return out;
}

// The written values of the row's columns, in the positions of the row
// without NaN.
std::vector<double> values_without_nan(const RowWithoutNan& r, const std::vector<double>& x) {
  std::vector<double> out(r.column.size(), sentinel);
  for (std::size_t k = 1; k < r.column.size(); ++k) {
    out[k] = x[static_cast<std::size_t>(r.column[k])];
  }
  return out;
}

void check_against_reference(const RowCase& row, const Written& w, bool scored) {
  reference::Row x(static_cast<std::size_t>(row.n) + 1, sentinel);
  std::vector<reference::Score> scores(static_cast<std::size_t>(row.n) + 1);
  reference::row_score(row.n, row.i, x, row.y, row.row_weight, row.rho, row.weight_scale, &scores,
                       &row.rank_weight);
  const Grouped expected = grouped(row, x);
  const Grouped got = grouped(row, w.x);
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (!same_bits(got[k].second, expected[k].second)) {
      fail(describe(row) + "differs from the literal transcription");
    }
  }
  const auto i = static_cast<std::size_t>(row.i);
  if (scored && !same_bits(w.scores[i].score, scores[i].score)) {
    fail(describe(row) + "row score differs from the literal transcription");
  }
}

// How far the isotonic fit in long double and the operator in double can be
// compared: the entries where every entry, the charge quotient, every charge
// and their sum are finite, far from overflow; the row score where, besides,
// the rank weights are finite and the score's terms stay far from overflow.
struct OracleCover {
  bool entries = false;
  bool score = false;
};

OracleCover oracle_cover(const RowCase& row) {
  const double c = row.weight_scale / row.rho;
  if (!std::isfinite(c)) return {};
  long double size = 0;
  long double rank_size = 0;
  bool finite_rank_weights = true;
  for (int j = 1; j <= row.n; ++j) {
    if (j != row.i) size += std::fabs(row.y[static_cast<std::size_t>(j)]);
  }
  for (int k = 1; k <= row.n - 1; ++k) {
    const double charge = c * row.row_weight[static_cast<std::size_t>(k)];
    const double rank_weight = row.rank_weight[static_cast<std::size_t>(k)];
    if (!std::isfinite(charge)) return {};
    size += std::fabs(charge);
    finite_rank_weights = finite_rank_weights && std::isfinite(rank_weight);
    if (finite_rank_weights) rank_size += std::fabs(rank_weight);
  }
  const bool entries = size < 1e300L;
  return {entries, entries && finite_rank_weights && size * (rank_size + 1) < 1e300L};
}

// shown is the row as given, which a failure names; row is the row without
// its NaN entries and x its written values. score is null where the row
// score is not compared.
void check_against_isotonic_fit(const RowCase& shown, const RowCase& row,
                                const std::vector<double>& x, const double* score) {
  const OracleCover cover = oracle_cover(row);
  if (!cover.entries) return;
  const row_oracle::Expected expected = row_oracle::isotonic_oracle(row);
  const Grouped want = grouped(row, expected.x, false);
  const Grouped got = grouped(row, x);
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (!(std::fabs(got[k].second - want[k].second) <= expected.tolerance)) {
      char text[200];
      std::snprintf(text, sizeof text, "magnitude %.17g where the isotonic fit gives %.17g",
                    got[k].second, want[k].second);
      fail(describe(shown) + text);
    }
  }
  if (score != nullptr && cover.score &&
      !(std::fabs(*score - expected.score) <= expected.score_tolerance)) {
    char text[200];
    std::snprintf(text, sizeof text, "row score %.17g where the isotonic fit gives %.17g", *score,
                  expected.score);
    fail(describe(shown) + text);
  }
}

// The operator's charges c * w[k] in double, as row weights of a row with
// rho = weight_scale = 1, so that the fit charges exactly what the operator
// does; empty where a charge is infinite, NaN or negative.
std::vector<double> operator_charges(const RowCase& row) {
  const double c = row.weight_scale / row.rho;
  std::vector<double> charge = row.row_weight;
  for (int k = 1; k <= row.n - 1; ++k) {
    const auto at = static_cast<std::size_t>(k);
    charge[at] = c * row.row_weight[at];
    if (!std::isfinite(charge[at]) || charge[at] < 0) return {};
  }
  return charge;
}

void fail_rank_scale(const RowCase& shown, double a, double got, double want) {
  char text[240];
  std::snprintf(text, sizeof text,
                "magnitude %.17g of |y| = %.17g where the isotonic fit gives %.17g, beyond its "
                "rank's scale",
                got, a, want);
  fail(describe(shown) + text);
}

// Where no charge is negative, the operator holds each rank's magnitude to
// within 2^-26 of the rank's own scale, a + charge, of the fit of z = a -
// charge, whatever the magnitudes beside it (infinite entries stay
// infinite); checked here at 2^-24, and to a few units of the least
// subnormal (the operator's floor, 2^-1069, and the fit's rounding to
// double). Entries of equal a may take any of their group's ranks, so a
// group is held to its largest charge. shown, row and x as for
// check_against_isotonic_fit.
void check_against_rank_scale(const RowCase& shown, const RowCase& row,
                              const std::vector<double>& x) {
  RowCase charged = row;
  charged.row_weight = operator_charges(row);
  if (charged.row_weight.empty()) return;
  // Without charges a row keeps the running sums' rounding, as the operator
  // defines it for zero weights.
  if (std::all_of(charged.row_weight.begin() + 1, charged.row_weight.begin() + row.n,
                  [](double q) { return q == 0; })) {
    return;
  }
  charged.rho = 1.0;
  charged.weight_scale = 1.0;
  const Grouped want = grouped(charged, row_oracle::isotonic_oracle(charged).x, false);
  const Grouped got = grouped(row, x);
  const std::size_t count = got.size();  // position p of got (by |y|) is rank count - p
  for (std::size_t first = 0; first < count;) {
    std::size_t end = first;
    double charge = 0.0;
    for (; end < count && got[end].first == got[first].first; ++end) {
      charge = std::max(charge, charged.row_weight[count - end]);
    }
    const long double scale = static_cast<long double>(got[first].first) + charge;
    for (std::size_t p = first; p < end; ++p) {
      const double g = got[p].second;
      const double w = want[p].second;
      const bool close = std::isinf(w) ? g == w
                                       : std::fabs(static_cast<long double>(g) - w) <=
                                             0x1p-24L * scale + 0x1p-1068L;
      if (!close) fail_rank_scale(shown, got[p].first, g, w);
    }
    first = end;
  }
}

bool finite_from(const std::vector<double>& v, int first, int last) {
  return std::all_of(v.begin() + first, v.begin() + last + 1,
                     [](double e) { return std::isfinite(e); });
}

void check_result(const RowCase& row, const Written& w, bool scored) {
  check_only_row_written(row, w, scored);
  check_nan_entries(row, w);
  check_against_reference(row, w, scored);
  // The other entries come out as they would in the row without NaN.
  const RowWithoutNan numbers = without_nan(row);
  const std::vector<double> x = values_without_nan(numbers, w.x);
  // The NaN ranks add 0 times their rank weights to the score: nothing, where
  // those are finite.
  const double* score = &w.scores[static_cast<std::size_t>(row.i)].score;
  const bool score_kept = scored && finite_from(row.rank_weight, numbers.row.n, row.n - 1);
  check_against_isotonic_fit(row, numbers.row, x, score_kept ? score : nullptr);
  check_against_rank_scale(row, numbers.row, x);
}

// Positions 1..n-1 hold each off-diagonal column once, numbers by
// nonincreasing magnitude and NaN last.
void check_rank_order(const RowCase& row, const std::vector<std::int32_t>& order) {
  std::vector<char> seen(static_cast<std::size_t>(row.n) + 1, 0);
  for (int p = 1; p <= row.n - 1; ++p) {
    const std::int32_t j = order[static_cast<std::size_t>(p)];
    if (j < 1 || j > row.n || j == row.i || seen[static_cast<std::size_t>(j)]) {
      fail(describe(row) + "rank order is no permutation of the off-diagonal columns");
    }
    seen[static_cast<std::size_t>(j)] = 1;
    if (p == 1) continue;
    const double before = std::fabs(row.y[static_cast<std::size_t>(order[p - 1])]);
    const double here = std::fabs(row.y[static_cast<std::size_t>(j)]);
    if ((std::isnan(before) && !std::isnan(here)) || here > before) {
      fail(describe(row) + "rank order not by magnitude at position " + std::to_string(p));
    }
  }
}

void check_same_groups(const RowCase& row, const Written& a, const Written& b) {
  const Grouped first = grouped(row, a.x);
  const Grouped second = grouped(row, b.x);
  for (std::size_t k = 0; k < first.size(); ++k) {
    if (!same_bits(first[k].second, second[k].second)) {
      fail(describe(row) + "a solve from the rank order differs");
    }
  }
  const auto i = static_cast<std::size_t>(row.i);
  if (!same_bits(a.scores[i].score, b.scores[i].score)) {
    fail(describe(row) + "a solve from the rank order scores differently");
  }
}

void check_ordered(const FuzzRow& f) {
  const RowCase& row = f.row;
  RowScratch scratch(row.n);
  std::vector<std::int32_t> order = f.rank_order;
  const Written first = solve_in(scratch, row, order);
  check_result(row, first, true);
  if (row.n > 1) check_rank_order(row, order);
  const Written again = solve_in(scratch, row, order);
  check_only_row_written(row, again, true);
  if (row.n > 1) check_rank_order(row, order);
  check_same_groups(row, first, again);
  check_same_groups(row, first, solve(row, Form::scored));
}

}  // namespace

void check_input(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const FuzzRow f = decode(in);
  if (f.form == Form::ordered) {
    check_ordered(f);
  } else {
    check_result(f.row, solve(f.row, f.form), f.form == Form::scored);
  }
}

// genp_fuzz: the power-law degree sequence of rankprox (GENP) and the node
// weights built from it, for any n up to 50000, any alpha and any edge
// count, through the library's own API.
//
// Input: a flags byte; n (two bytes, 0 .. 50000, or -1 .. -99 when flag 1 is
// set); alpha (flags 2-3: an edge value, 0.25 .. 8.2 in steps of 1/32, 2.1 or
// a neighbour, or a raw bit pattern); edge_count (flags 4-5: n times 0 .. 16,
// any 32-bit pattern, an edge count such as INT_MIN or n(n-1)/2, 0 .. 65535).
//
// Every result: only entries 1..n written; each degree in 0 .. n-1 and the
// sequence non-increasing; all zero for an edge count of at most 0; equal to
// the plain transcription wherever it is defined (edge_count >= 0, alpha not
// NaN); node weights positive, finite and non-increasing by position.

#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "check.h"
#include "fuzz_values.h"
#include "plain_weight_tables.h"
#include "weight_tables.h"

using namespace degree_prox::detail;

namespace {

constexpr int largest_n = 50000;
constexpr std::int32_t canary = 0x5A5A5A5A;
constexpr int canaries_after = 2;

struct GenpCase {
  int n = 0;
  double alpha = 0;
  int edge_count = 0;
};

double decode_alpha(int mode, ByteReader& in) {
  switch (mode) {
    case 0:
      return edge_value(in);
    case 1:
      return 0.25 + in.byte() / 32.0;
    case 2: {
      const int step = in.byte() % 3;
      return step == 0 ? 2.1 : std::nextafter(2.1, step == 1 ? 0.0 : 3.0);
    }
    default:
      return in.raw_double();
  }
}

int decode_edge_count(int mode, int n, ByteReader& in) {
  const long long pairs = static_cast<long long>(n) * (n - 1) / 2;
  switch (mode) {
    case 0:
      return n * (in.byte() % 17);
    case 1:
      return static_cast<int>(in.u32());
    case 2: {
      // n(n-1)/2 stays below 2^31 for n up to 50000.
      const std::array<long long, 6> edges = {0, 1, -1, INT_MAX, INT_MIN, pairs};
      return static_cast<int>(edges[in.byte() % edges.size()]);
    }
    default:
      return in.u16();
  }
}

GenpCase decode(ByteReader& in) {
  GenpCase c;
  const int flags = in.byte();
  c.n = in.u16() % (largest_n + 1);
  if (flags & 1) c.n = -(1 + c.n % 99);
  c.alpha = decode_alpha((flags >> 1) % 4, in);
  c.edge_count = decode_edge_count((flags >> 3) % 4, c.n, in);
  return c;
}

std::string describe(const GenpCase& c) {
  char text[160];
  std::snprintf(text, sizeof text, "GENP(n = %d, alpha = %.17g, edge_count = %d): ", c.n, c.alpha,
                c.edge_count);
  return text;
}

void check_sequence(const GenpCase& c, const std::vector<std::int32_t>& degree) {
  const std::string where = describe(c);
  for (int j = 1; j <= c.n; ++j) {
    const std::int32_t d = degree[static_cast<std::size_t>(j)];
    if (d < 0 || d > c.n - 1) fail(where + "degree " + std::to_string(d) + " out of 0..n-1");
    if (j > 1 && d > degree[static_cast<std::size_t>(j) - 1]) {
      fail(where + "sequence rises at slot " + std::to_string(j));
    }
    if (c.edge_count <= 0 && d != 0) fail(where + "nonzero degree without edges");
  }
  if (c.edge_count < 0 || std::isnan(c.alpha)) return;
  const std::vector<std::int32_t> plain_degree = plain::degree_sequence(c.n, c.alpha, c.edge_count);
  for (int j = 1; j <= c.n; ++j) {
    if (degree[static_cast<std::size_t>(j)] != plain_degree[static_cast<std::size_t>(j)]) {
      fail(where + "differs from the plain walk at slot " + std::to_string(j));
    }
  }
}

void check_node_weights(const GenpCase& c, const PADDED_VECTOR<std::int32_t>& degree) {
  auto rank_weight = padded_vector<double>(c.n);
  auto node_weight = padded_vector<double>(c.n);
  rankprox::TH(c.n, rank_weight);
  rankprox::TG(c.n, degree, rank_weight, node_weight);
  for (int j = 1; j <= c.n; ++j) {
    const double w = node_weight[static_cast<std::size_t>(j)];
    if (!(w > 0.0 && std::isfinite(w))) fail(describe(c) + "node weight not positive and finite");
    if (j > 1 && w > node_weight[static_cast<std::size_t>(j) - 1]) {
      fail(describe(c) + "node weights rise at position " + std::to_string(j));
    }
  }
}

}  // namespace

void check_input(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const GenpCase c = decode(in);
  const int slots = c.n >= 0 ? c.n + 1 : 1;

  // Entries 1..n at their padded places, canaries at 0 and after n.
  std::vector<std::int32_t> degree(static_cast<std::size_t>(slots + canaries_after), canary);
  rankprox::GENP(c.n, c.alpha, degree, c.edge_count);
  if (degree[0] != canary) fail(describe(c) + "entry 0 written");
  for (int k = 0; k < canaries_after; ++k) {
    if (degree[static_cast<std::size_t>(slots + k)] != canary) fail(describe(c) + "written past n");
  }
  if (c.n < 1) {
    for (std::int32_t d : degree) {
      if (d != canary) fail(describe(c) + "written without nodes");
    }
    return;
  }
  check_sequence(c, degree);
  degree.resize(static_cast<std::size_t>(slots));
  check_node_weights(c, degree);
}

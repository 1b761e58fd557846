/*
 * Reads the text of a graph recovery report into a table, checks its figures and compares two such
 * tables; apart from that, it checks the chunk structure of a PNG file. parse_table runs first: it
 * keeps the lines from the title to the last row, marks which are rows, and sets aside rows that
 * do not parse. check_table then tests coverage, ranges and the relations between figures, while
 * compare_tables works on the kept lines and not on the parsed numbers. check_png walks the bytes
 * by itself, using big_endian, crc32 and check_header. The checks add readable messages to a list
 * and mostly carry on after a finding, so an empty list means that none of them objected.
 */
#include "demo_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace demo {
namespace {

// Empty lines are kept, so positions still match those of the text. A trailing carriage return is
// dropped, which makes CRLF and LF output compare equal.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Splits at runs of white space, so column widths and padding have no effect on the fields.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// The whole text must be consumed: "0.5" parses, "0.5x" and "" do not. strtod also takes "nan" and
// "inf", so the range checks have to turn those away. The value is written even when the result is
// false.
bool parse_number(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

// Tells rows from titles and headings by the second field alone. A row cut short after its plugin
// name therefore still counts as a row, and parse_table can record it as malformed instead of
// passing over it.
bool names_plugin(const std::vector<std::string>& fields) {
  return fields.size() >= 2 &&
         std::find(plugins.begin(), plugins.end(), fields[1]) != plugins.end();
}

// A row's fields in the order printed; false when there are not 10 or a
// number does not parse. The converged field is text, checked later.
bool parse_row(const std::vector<std::string>& fields, Row& row) {
  if (fields.size() != 10) return false;
  row.fields = fields;
  row.plugin = fields[1];
  row.converged = fields[7];
  // Runs in parallel with positions: entry k is filled from fields[positions[k]], so seconds, at
  // 1, comes from field 2. Positions 1 and 7 are left out because they hold text. A change of the
  // column order must be made in both arrays.
  double* numbers[] = {&row.noise,  &row.seconds, &row.edges,       &row.precision,
                       &row.recall, &row.f1,      &row.disagreeing, &row.degree_mae};
  const int positions[] = {0, 2, 3, 4, 5, 6, 8, 9};
  for (int k = 0; k < 8; ++k) {
    if (!parse_number(fields[positions[k]], *numbers[k])) return false;
  }
  return true;
}

std::string describe(const Row& row) {
  return row.plugin + " at noise " + row.fields[0];
}

// The pattern must take exactly one double. Text beyond 63 characters is cut off, not written past
// the buffer.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

bool in_unit_range(double value) { return value >= 0.0 && value <= 1.0; }

void check_ranges(const Row& row, const Table& table, std::vector<std::string>& problems) {
  const std::string what = describe(row);
  // Node pairs without order: 5 nodes give 5 * 4 / 2 = 10. The 1.0 moves the product into double,
  // where a large node count does not overflow int.
  const double pairs = table.nodes * (table.nodes - 1.0) / 2.0;
  // The conditions here are written as the negation of what is valid. Comparisons with NaN are
  // false, so a NaN lands in the report; the reverse form, seconds <= 0, would let it through.
  // Infinity does pass the > 0 test, hence isfinite.
  if (!(row.seconds > 0.0 && std::isfinite(row.seconds))) {
    problems.push_back(what + ": time " + row.fields[2] + " is not positive");
  }
  if (!(row.edges >= 0.0 && row.edges <= pairs && row.edges == std::floor(row.edges))) {
    problems.push_back(what + ": edges " + row.fields[3] + " is not a count of node pairs");
  }
  const std::pair<const char*, double> shares[] = {
      {"precision", row.precision}, {"recall", row.recall}, {"F1", row.f1}};
  for (const auto& [name, value] : shares) {
    if (!in_unit_range(value)) {
      problems.push_back(what + ": " + name + " " + format("%g", value) + " is outside [0, 1]");
    }
  }
  if (row.converged != "yes" && row.converged != "no") {
    problems.push_back(what + ": converged " + row.fields[7] + " is not yes or no");
  }
  if (!(row.disagreeing >= 0.0 && row.disagreeing <= pairs &&
        row.disagreeing == std::floor(row.disagreeing))) {
    problems.push_back(what + ": disagreeing " + row.fields[8] +
                       " is not a whole number from 0 to n(n-1)/2");
  }
  if (!(row.degree_mae >= 0.0 && row.degree_mae <= table.nodes - 1.0)) {
    problems.push_back(what + ": degree MAE " + row.fields[9] + " is outside [0, n - 1]");
  }
}

// The printed shares have 4 decimals. Precision x found and recall x
// planted both count the found planted edges; F1 is 2 hits / (found +
// planted); the degrees found differ from the planted ones by at least
// |2 found - 2 planted| in all, so the mean error is at least that over n.
// A call converged exactly when no mirrored pair disagreed at its last
// sweep.
void check_consistency(const Row& row, const Table& table, std::vector<std::string>& problems) {
  const std::string what = describe(row);
  const double planted = table.planted_edges;
  const double hits = row.recall * planted;
  // Rounding to 4 decimals shifts a share by up to 0.5e-4, which precision scales by the found
  // edges and recall by the planted ones. With 80 found and 100 planted the two products may
  // differ by 0.009.
  const double hits_tolerance = 0.5e-4 * (row.edges + planted) + 1e-9;
  if (std::fabs(row.precision * row.edges - hits) > hits_tolerance) {
    problems.push_back(what + ": precision x edges = " + format("%.3f", row.precision * row.edges) +
                       " but recall x planted = " + format("%.3f", hits));
  }
  // With 80 found, 100 planted and recall 0.6, hits are 60 and F1 must be near 120 / 180 = 0.6667.
  // Rounding of F1 adds up to 0.5e-4 and that of recall up to 1e-4, so 2e-4 covers both. The first
  // condition avoids dividing by zero.
  if (row.edges + planted > 0.0 && std::fabs(row.f1 - 2.0 * hits / (row.edges + planted)) > 2e-4) {
    problems.push_back(what + ": F1 " + row.fields[6] + " is not 2 hits / (found + planted) = " +
                       format("%.4f", 2.0 * hits / (row.edges + planted)));
  }
  const double least_mae = 2.0 * std::fabs(row.edges - planted) / table.nodes;
  if (table.nodes > 0 && row.degree_mae < least_mae - 1e-4) {
    problems.push_back(what + ": degree MAE " + row.fields[9] +
                       " is below |2 found - 2 planted| / n = " + format("%.4f", least_mae));
  }
  // Any other text has already been reported by check_ranges; without this test it would be
  // treated as "no" and could be reported twice.
  const bool answered = row.converged == "yes" || row.converged == "no";
  if (answered && (row.converged == "yes") != (row.disagreeing == 0.0)) {
    problems.push_back(what + ": converged " + row.converged + " with " + row.fields[8] +
                       " disagreeing pairs");
  }
}

// Noise levels are told apart by their printed text, so "0.1" and "0.10" are two levels. Only
// parsed rows are counted: a malformed row is also missed here, as 0 rows, if its level appears in
// another row.
void check_coverage(const Table& table, int noise_levels, std::vector<std::string>& problems) {
  std::vector<std::string> levels;
  for (const Row& row : table.rows) {
    if (std::find(levels.begin(), levels.end(), row.fields[0]) == levels.end()) {
      levels.push_back(row.fields[0]);
    }
  }
  if (static_cast<int>(levels.size()) != noise_levels) {
    problems.push_back("the table has " + std::to_string(levels.size()) + " noise levels, not " +
                       std::to_string(noise_levels));
  }
  for (const std::string& level : levels) {
    for (const std::string& plugin : plugins) {
      const auto count = std::count_if(table.rows.begin(), table.rows.end(), [&](const Row& row) {
        return row.fields[0] == level && row.plugin == plugin;
      });
      if (count != 1) {
        problems.push_back(plugin + " at noise " + level + ": " + std::to_string(count) +
                           " rows, not 1");
      }
    }
  }
}

// The caller must make sure that 4 bytes exist from at onwards. Widening before the shift matters,
// since a byte of 0x80 or more shifted by 24 as an int would reach the sign bit. Bytes 00 00 01 2c
// give 300.
std::uint32_t big_endian(const std::vector<unsigned char>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

void check_header(const std::vector<unsigned char>& bytes, std::size_t data, std::uint32_t length,
                  std::vector<std::string>& problems) {
  // Checked before the fields are read, because check_png only guarantees that the stated length
  // lies within the file; a shorter chunk could end before the offsets used below.
  if (length != 13) {
    problems.push_back("IHDR holds " + std::to_string(length) + " bytes, not 13");
    return;
  }
  const std::uint32_t width = big_endian(bytes, data);
  const std::uint32_t height = big_endian(bytes, data + 4);
  const int depth = bytes[data + 8];
  const int colour = bytes[data + 9];
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
    problems.push_back("image size " + std::to_string(width) + " x " + std::to_string(height) +
                       " is not from 1 to 2^31 - 1");
  }
  const std::set<int> depths = {1, 2, 4, 8, 16};
  const std::set<int> colours = {0, 2, 3, 4, 6};
  if (depths.count(depth) == 0 || colours.count(colour) == 0) {
    problems.push_back("bit depth " + std::to_string(depth) + " with colour type " +
                       std::to_string(colour) + " is not a PNG format");
  }
}

}  // namespace

// Text before the title is skipped. Without a title the table comes back with no lines, which
// check_table and compare_tables both report.
Table parse_table(const std::string& text) {
  const std::vector<std::string> lines = split_lines(text);
  Table table;
  auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Graph recovery:", 0) == 0;
  });
  if (first == lines.end()) return table;
  std::sscanf(first->c_str(), "Graph recovery: n = %d nodes, %d planted edges", &table.nodes,
              &table.planted_edges);
  std::size_t last_row = 0;
  for (auto line = first; line != lines.end(); ++line) {
    const std::vector<std::string> fields = split_fields(*line);
    Row row;
    const bool is_row = names_plugin(fields);
    // A malformed row stays out of rows, so no check works on half-filled figures, but its line is
    // still kept and marked as a row for compare_tables.
    if (is_row && !parse_row(fields, row)) {
      table.malformed.push_back(*line);
    } else if (is_row) {
      table.rows.push_back(row);
    }
    table.lines.push_back(*line);
    table.is_row.push_back(is_row);
    // Holds the number of lines up to and including this row, taken after the push. If rows end at
    // the sixth kept line of nine, the resizes below drop the last three; with no row at all,
    // nothing is kept.
    if (is_row) last_row = table.lines.size();
  }
  table.lines.resize(last_row);
  table.is_row.resize(last_row);
  return table;
}

std::vector<std::string> check_table(const Table& table, int noise_levels) {
  std::vector<std::string> problems;
  // Stops here because the later checks divide by the node count and measure against the planted
  // edges.
  if (table.nodes <= 0 || table.planted_edges <= 0) {
    problems.push_back("no \"Graph recovery: n = N nodes, E planted edges\" line");
    return problems;
  }
  for (const std::string& line : table.malformed) {
    problems.push_back("a row that does not read as its 10 fields: " + line);
  }
  check_coverage(table, noise_levels, problems);
  for (const Row& row : table.rows) {
    check_ranges(row, table, problems);
    check_consistency(row, table, problems);
  }
  return problems;
}

std::vector<std::string> compare_tables(const Table& first, const Table& second) {
  std::vector<std::string> problems;
  if (first.lines.empty() || second.lines.empty()) {
    problems.push_back("a table is missing");
    return problems;
  }
  if (first.lines.size() != second.lines.size()) {
    problems.push_back("the tables have " + std::to_string(first.lines.size()) + " and " +
                       std::to_string(second.lines.size()) + " lines");
  }
  const std::size_t common = std::min(first.lines.size(), second.lines.size());
  for (std::size_t k = 0; k < common; ++k) {
    bool same = first.lines[k] == second.lines[k];
    // Rows are compared by fields without the time, which varies between runs; a time of another
    // width may also shift the padding. Other lines must match character for character.
    if (first.is_row[k] && second.is_row[k]) {
      std::vector<std::string> a = split_fields(first.lines[k]);
      std::vector<std::string> b = split_fields(second.lines[k]);
      if (a.size() > 2 && b.size() > 2) {
        a.erase(a.begin() + 2);  // the time
        b.erase(b.begin() + 2);
      }
      same = a == b;
    }
    if (!same) {
      problems.push_back("line " + std::to_string(k + 1) + " differs:\n  " + first.lines[k] +
                         "\n  " + second.lines[k]);
    }
  }
  return problems;
}

// Works bit by bit, lowest bit first. The term 0u - (crc & 1u) is all ones when the low bit is set
// and zero otherwise, so the polynomial is applied without a branch. Empty input gives 0.
std::uint32_t crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t k = 0; k < size; ++k) {
    crc ^= data[k];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

std::vector<std::string> check_png(const std::vector<unsigned char>& bytes) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 8 || !std::equal(signature, signature + 8, bytes.begin())) {
    return {"no PNG signature"};
  }
  std::vector<std::string> problems;
  bool image_data = false;
  // A chunk takes 12 bytes besides its data: length, type and CRC of 4 each. The loop condition
  // keeps the subtraction below from wrapping, and comparing the length with what remains avoids a
  // sum that could overflow. A chunk running past the end breaks out to the final message.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = big_endian(bytes, at);
    if (length > bytes.size() - at - 12) break;
    const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
    // The CRC covers the type and the data but not the length field, hence the start at + 4 and
    // the size length + 4.
    if (crc32(bytes.data() + at + 4, length + 4) != big_endian(bytes, at + 8 + length)) {
      problems.push_back("chunk " + type + " at byte " + std::to_string(at) + " has a wrong CRC");
    }
    // True when exactly one side holds, so it catches both a different first chunk and a later
    // IHDR. With 13 bytes of data the first chunk fills 25 bytes, and the second starts at byte
    // 33.
    if ((at == 8) != (type == "IHDR")) {
      problems.push_back("chunk " + type + " at byte " + std::to_string(at) +
                         (at == 8 ? " comes first, not IHDR" : " is not the first chunk"));
    }
    if (type == "IHDR") check_header(bytes, at + 8, length, problems);
    image_data = image_data || type == "IDAT";
    at += 12 + length;
    if (type == "IEND") {
      if (!image_data) problems.push_back("no IDAT chunk before IEND");
      if (at != bytes.size()) problems.push_back("bytes after IEND");
      return problems;
    }
  }
  problems.push_back("the file ends before an IEND chunk");
  return problems;
}

}  // namespace demo

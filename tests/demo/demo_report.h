#pragma once

// Reads what the graph recovery demo prints and writes, and names what is
// wrong with it: the table's rows and ranges, the agreement of two hosts'
// tables, and the figure's PNG structure. Each check returns its problems,
// empty when there are none.

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

inline const std::vector<std::string> plugins = {"degprox", "flatprox", "rankprox"};

struct Row {
  std::vector<std::string> fields;  // as printed, 10 of them
  double noise = 0;
  std::string plugin;
  double seconds = 0;
  double edges = 0;
  double precision = 0;
  double recall = 0;
  double f1 = 0;
  std::string converged;  // "yes" or "no" in a sound row
  double disagreeing = 0;  // mirrored pairs beyond the tolerance at the last sweep
  double degree_mae = 0;
};

// The table: the lines from the "Graph recovery:" line to the last row,
// and the rows among them (lines whose second field names a plug-in; one
// that does not read as the 10 fields of a row is malformed).
struct Table {
  std::vector<std::string> lines;
  std::vector<bool> is_row;  // per line
  std::vector<Row> rows;
  std::vector<std::string> malformed;  // lines naming a plug-in that do not read as a row
  int nodes = 0;           // from the first line, 0 when it is missing
  int planted_edges = 0;
};

Table parse_table(const std::string& text);

// Every plug-in once at each of noise_levels distinct levels, every number
// in its range, converged yes or no, and the columns consistent with each
// other and with the planted edge count.
std::vector<std::string> check_table(const Table& table, int noise_levels);

// The same lines, and the same rows field by field but for the time.
std::vector<std::string> compare_tables(const Table& first, const Table& second);

// The signature, then chunks with correct CRCs from IHDR (13 bytes, width
// and height above 0, a valid bit depth and colour type) to IEND at the
// end of the file.
std::vector<std::string> check_png(const std::vector<unsigned char>& bytes);

// CRC-32 of the PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320).
std::uint32_t crc32(const unsigned char* data, std::size_t size);

}  // namespace demo

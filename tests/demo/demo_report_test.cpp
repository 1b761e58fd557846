// The demo's checks must pass a sound output and name each fault put into
// it, one at a time: a check that cannot fail would let a broken demo pass.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "demo_report.h"

namespace {

// A sound table, as the demo prints it at its 'ci' size.
const std::string sound_table =
    "Graph recovery: n = 60 nodes, 117 planted edges (preferential attachment, m = 2)\n"
    "planted degrees: min 2, mean 3.90, max 16; edge weights uniform in [0.5, 1.5)\n"
    "noise: symmetric, sum of 12 uniforms (about Gaussian), sd = noise level\n"
    "rho = 1, beta = 3 x noise, degprox: planted degrees, exponent 1; rankprox: alpha 2.5, "
    "edge_count 117; seed 7\n"
    "noise  plug-in   time/call(s)  edges precision  recall      F1 converged disagreeing "
    "degree_MAE\n"
    "0.10   degprox        0.00174    117    1.0000  1.0000  1.0000        no          26     "
    "0.0000\n"
    "0.10   flatprox      0.000102    119    0.9832  1.0000  0.9915       yes           0     "
    "0.0667\n"
    "0.10   rankprox        0.0123    118    0.9915  1.0000  0.9957        no           4     "
    "0.0333\n"
    "0.40   degprox        0.00141     60    0.8667  0.4444  0.5876        no          23     "
    "1.9333\n"
    "0.40   flatprox      6.29e-05     35    0.9429  0.2821  0.4342       yes           0     "
    "2.7333\n"
    "0.40   rankprox       0.00522     42    0.9286  0.3333  0.4906        no          18     "
    "2.5000\n";

// The sound table opens with five lines (four of settings, then the column heads), so its rows
// stand at indexes 5 to 10. Messages count lines from 1, so row r of the table is named there as
// line r + 6.
constexpr int first_row = 5;  // line index of the first row

// The final newline yields no empty last entry, so the sound table splits into exactly 11 lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Undoes lines_of: every line gets its newline back, so a table split, edited and joined differs
// from the sound one only where it was edited.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Field numbers of a row, as printed.
namespace col {
// The order must follow the printed columns, since these values index the fields that with_fields
// splits from a row.
enum { noise, plugin, time, edges, precision, recall, f1, converged, disagreeing, mae };
}

// One edit of a row. The field is a number from col and refers to the row as printed, before any
// removal.
struct Change {
  int field;
  std::string value;  // empty: the field is removed
};

// The sound table with the fields of row `row` changed.
std::string with_fields(int row, const std::vector<Change>& changes) {
  // Each call starts again from the sound table, so faults never add up from one case to the next.
  std::vector<std::string> lines = lines_of(sound_table);
  std::istringstream in(lines.at(first_row + row));
  std::vector<std::string> fields;
  // Splitting on white space drops the column padding, which leaves the ten fields at the indexes
  // in col.
  for (std::string f; in >> f;) fields.push_back(f);
  // A removed field is only emptied here and keeps its place until the line is rebuilt, so later
  // changes in the same list still reach the right columns. An index beyond the row throws instead
  // of writing past it.
  for (const Change& change : changes) fields.at(change.field) = change.value;
  std::string line;
  for (const std::string& f : fields) {
    // Fields are rejoined with three spaces, not their old widths, so an edited row differs from
    // the printed one in spacing as well as in the changed field.
    if (!f.empty()) line += (line.empty() ? "" : "   ") + f;
  }
  lines[first_row + row] = line;
  return joined(lines);
}

std::string with_field(int row, int field, const std::string& value) {
  return with_fields(row, {{field, value}});
}

// The index counts every line of the text, unlike the row number of with_field: 0 is the "Graph
// recovery:" line, and a row needs first_row added.
std::string without_line(int index) {
  std::vector<std::string> lines = lines_of(sound_table);
  lines.erase(lines.begin() + index);
  return joined(lines);
}

// The copy goes right before its original, so a doubled row keeps its noise level and plug-in.
// Inserting an element of the same vector is allowed by the standard library.
std::string with_line_twice(int index) {
  std::vector<std::string> lines = lines_of(sound_table);
  lines.insert(lines.begin() + index, lines[index]);
  return joined(lines);
}

// No problems give an empty string, so a test that compares with "" prints whatever was found when
// it fails.
std::string all_problems(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += problem + "\n";
  return text;
}

TEST(DemoTable, SoundTablePasses) {
  // Other output surrounds the table here, and the parser has to leave it out: 5 opening lines and
  // 6 rows make the 11 lines expected below.
  const demo::Table table = demo::parse_table("warning: before\n" + sound_table + "after\n");
  EXPECT_EQ(table.rows.size(), 6u);
  EXPECT_EQ(table.nodes, 60);
  EXPECT_EQ(table.planted_edges, 117);
  EXPECT_EQ(table.lines.size(), 11u);  // from the first line to the last row
  EXPECT_EQ(all_problems(demo::check_table(table, 2)), "");
  EXPECT_EQ(table.rows[3].converged, "no");
  EXPECT_EQ(table.rows[3].disagreeing, 23.0);
  EXPECT_EQ(table.rows[3].degree_mae, 1.9333);
}

// A converged call's row turned into one that did not converge, with from
// one to every pair of the graph disagreeing, is sound too.
TEST(DemoTable, UnconvergedRowsPass) {
  // The upper end is every pair of the 60 nodes: 60 x 59 / 2 = 1770.
  for (const char* pairs : {"1", "37", "1770"}) {
    // Both fields have to change together: "no" with 0 disagreeing pairs is itself a fault, as a
    // case of NamesEachFault shows.
    const demo::Table table =
        demo::parse_table(with_fields(4, {{col::converged, "no"}, {col::disagreeing, pairs}}));
    EXPECT_EQ(all_problems(demo::check_table(table, 2)), "") << pairs << " pairs";
    // Stops the test before rows[4] is read from a table that came out short.
    ASSERT_EQ(table.rows.size(), 6u);
    EXPECT_EQ(table.rows[4].converged, "no");
    EXPECT_EQ(table.rows[4].disagreeing, std::stod(pairs));
  }
}

TEST(DemoTable, NamesEachFault) {
  struct Case {
    const char* fault;
    std::string text;
    // The level count handed to check_table. The sound table has two levels, so the case "a level
    // missing" keeps the table as it is and asks for three.
    int levels;
    const char* expected;  // part of the problem named
  };
  // Most faults leave the row readable and break one rule. Row 1 has 119 edges, 117 of them
  // planted, so F1 is 2 x 117 / (119 + 117) = 0.9915 and 0.9815 is in range but inconsistent. Its
  // degree error cannot be below 2 x |119 - 117| / 60 = 0.0667, so 0.0500 fails. In row 0, 120
  // edges at precision 1 would mean 120 hits, while recall 1 means 117. The count 1771 is one
  // above the 1770 pairs, and an error of 60 is one above n - 1.
  const Case cases[] = {
      {"precision above 1", with_field(1, col::precision, "1.9832"), 2,
       "precision 1.9832 is outside [0, 1]"},
      {"negative recall", with_field(3, col::recall, "-0.4444"), 2,
       "recall -0.4444 is outside [0, 1]"},
      {"F1 above 1", with_field(0, col::f1, "1.0001"), 2, "F1 1.0001 is outside [0, 1]"},
      {"F1 not from precision and recall", with_field(1, col::f1, "0.9815"), 2, "is not 2 hits"},
      {"found edges against planted", with_field(0, col::edges, "120"), 2, "precision x edges"},
      {"a fraction of an edge", with_field(2, col::edges, "118.5"), 2,
       "is not a count of node pairs"},
      {"more edges than pairs", with_field(2, col::edges, "1771"), 2,
       "is not a count of node pairs"},
      {"converged neither yes nor no", with_field(1, col::converged, "1"), 2,
       "flatprox at noise 0.10: converged 1 is not yes or no"},
      {"not converged with no pair disagreeing", with_field(4, col::converged, "no"), 2,
       "flatprox at noise 0.40: converged no with 0 disagreeing pairs"},
      {"converged with pairs disagreeing", with_field(1, col::disagreeing, "3"), 2,
       "flatprox at noise 0.10: converged yes with 3 disagreeing pairs"},
      {"a fraction of a pair disagreeing", with_field(2, col::disagreeing, "2.5"), 2,
       "rankprox at noise 0.10: disagreeing 2.5 is not a whole number from 0 to n(n-1)/2"},
      {"more pairs disagreeing than pairs", with_field(3, col::disagreeing, "1771"), 2,
       "disagreeing 1771 is not a whole number"},
      {"fewer than no pairs disagreeing", with_field(5, col::disagreeing, "-1"), 2,
       "disagreeing -1 is not a whole number"},
      {"a row of the old table", with_fields(1, {{col::converged, "0"}, {col::disagreeing, ""}}), 2,
       "does not read as its 10 fields"},
      {"time 0", with_field(4, col::time, "0"), 2, "time 0 is not positive"},
      {"negative time", with_field(4, col::time, "-0.001"), 2, "is not positive"},
      {"degree error below its bound", with_field(1, col::mae, "0.0500"), 2, "is below |2 found"},
      {"degree error above n - 1", with_field(3, col::mae, "60"), 2, "is outside [0, n - 1]"},
      {"a field that is no number", with_field(5, col::precision, "abc"), 2, "does not read"},
      {"a row missing", without_line(first_row + 4), 2, "flatprox at noise 0.40: 0 rows"},
      {"a row twice", with_line_twice(first_row + 1), 2, "flatprox at noise 0.10: 2 rows"},
      {"a level missing", sound_table, 3, "2 noise levels, not 3"},
      {"an extra level", with_field(5, col::noise, "0.30"), 2, "3 noise levels, not 2"},
      {"no first line", without_line(0), 2, "no \"Graph recovery"},
  };
  for (const Case& c : cases) {
    const std::string problems =
        all_problems(demo::check_table(demo::parse_table(c.text), c.levels));
    // Looks for the expected text among all problems, because one changed field can break several
    // rules at once: a precision of 1.9832 no longer fits the row's F1 either.
    EXPECT_NE(problems.find(c.expected), std::string::npos)
        << c.fault << ": expected \"" << c.expected << "\" among:\n"
        << problems;
  }
}

TEST(DemoTables, AgreeButForTheTimes) {
  const demo::Table sound = demo::parse_table(sound_table);
  // The edited row also loses its column padding, so agreement here needs rows compared by field
  // and not as raw text.
  const demo::Table other_time = demo::parse_table(with_field(2, col::time, "9.9"));
  EXPECT_EQ(all_problems(demo::compare_tables(sound, other_time)), "");
  struct Case {
    const char* fault;
    std::string text;
    const char* expected;
  };
  std::vector<std::string> preamble = lines_of(sound_table);
  preamble[1] = "planted degrees: min 2, mean 3.91, max 16; edge weights uniform in [0.5, 1.5)";
  const Case cases[] = {
      {"found edges", with_field(3, col::edges, "61"), "line 9 differs"},
      {"a share's last digit", with_field(4, col::f1, "0.4343"), "line 10 differs"},
      {"the noise level", with_field(0, col::noise, "0.1"), "line 6 differs"},
      {"a plug-in's name", with_field(1, col::plugin, "rankprox"), "line 7 differs"},
      {"converged", with_field(1, col::converged, "no"), "line 7 differs"},
      {"the disagreeing pairs", with_field(5, col::disagreeing, "1"), "line 11 differs"},
      {"a line of the preamble", joined(preamble), "line 2 differs"},
      {"a row missing", without_line(first_row + 5), "the tables have 11 and 10 lines"},
      {"no table", "nothing printed\n", "a table is missing"},
  };
  for (const Case& c : cases) {
    // The sound table goes first, which fixes the order of the counts in "11 and 10 lines".
    const std::string problems =
        all_problems(demo::compare_tables(sound, demo::parse_table(c.text)));
    EXPECT_NE(problems.find(c.expected), std::string::npos)
        << c.fault << ": expected \"" << c.expected << "\" among:\n"
        << problems;
  }
}

// PNG files built chunk by chunk.
using Bytes = std::vector<unsigned char>;

// Most significant byte first, as PNG stores its integers: 1500 is 0x5dc and becomes 00 00 05 dc.
void append_big_endian(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((value >> shift) & 0xffu);
}

// The length counts the data alone, while the CRC covers type and data but not the length. The
// type has to be four characters for the layout to hold.
Bytes chunk(const std::string& type, const Bytes& data) {
  Bytes bytes;
  append_big_endian(bytes, static_cast<std::uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  bytes.insert(bytes.end(), body.begin(), body.end());
  // The CRC is computed from whatever data is given, so a chunk with a bad header value still has
  // a matching CRC and shows that one fault only.
  append_big_endian(bytes, demo::crc32(body.data(), body.size()));
  return bytes;
}

// Two sizes of 4 bytes and 5 single bytes make the 13 that IHDR must hold. The defaults, depth 8
// with colour type 2, are a valid pair.
Bytes header(std::uint32_t width, std::uint32_t height, unsigned char depth = 8,
             unsigned char colour = 2) {
  Bytes data;
  append_big_endian(data, width);
  append_big_endian(data, height);
  data.insert(data.end(), {depth, colour, 0, 0, 0});
  return data;
}

// Chunks are taken in the order given, without any check, so that tests can leave one out or
// misplace it. The signature fills 8 bytes, which is why the first chunk is reported at byte 8.
Bytes png(const std::vector<Bytes>& chunks) {
  Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const Bytes& c : chunks) bytes.insert(bytes.end(), c.begin(), c.end());
  return bytes;
}

// The same ten bytes follow every header, whatever size it declares: the checks are expected to
// look at the chunk structure, not the pixels.
const Bytes image_data = {0x78, 0x9c, 0x63, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01};

// A file whose header chunk holds `data`, with image data and an end.
Bytes with_header(const Bytes& data) {
  return png({chunk("IHDR", data), chunk("IDAT", image_data), chunk("IEND", {})});
}

TEST(DemoFigure, ChunkCrcIsTheStandardOne) {
  // The customary check input for CRC-32, whose result is published for this variant. It ties
  // demo::crc32 to a value from outside, since chunk() builds its files with that same function.
  const std::string check = "123456789";
  EXPECT_EQ(demo::crc32(reinterpret_cast<const unsigned char*>(check.data()), check.size()),
            0xcbf43926u);
  // An IEND chunk has no data, so its CRC covers these four letters alone and is the same in every
  // PNG file.
  const std::string end = "IEND";
  EXPECT_EQ(demo::crc32(reinterpret_cast<const unsigned char*>(end.data()), end.size()),
            0xae426082u);
}

TEST(DemoFigure, NamesEachFault) {
  const Bytes sound = with_header(header(1500, 500));
  // The unchanged file has to pass first, or the cases below would not show that their own change
  // caused the problem.
  EXPECT_EQ(all_problems(demo::check_png(sound)), "");

  Bytes bad_signature = sound;
  bad_signature[1] = 'p';
  Bytes bad_crc = sound;
  // Past the signature (8) and the chunk's length and type (8), this is the third width byte. It
  // turns from 05 to 04, so the width becomes 1244, still valid, and only the CRC is wrong.
  bad_crc[8 + 8 + 2] ^= 0x01;  // a byte of the width
  // Drops the CRC of the IEND chunk, so its type is still there but the chunk is incomplete and
  // must not count as the end.
  Bytes truncated(sound.begin(), sound.end() - 4);
  Bytes trailing = sound;
  trailing.push_back(0);
  struct Case {
    const char* fault;
    Bytes bytes;
    const char* expected;
  };
  // The short header needs parentheses: Bytes(12, 1) is twelve bytes of value 1, while braces
  // would give two bytes, 12 and 1.
  const Case cases[] = {
      {"signature", bad_signature, "no PNG signature"},
      {"empty file", {}, "no PNG signature"},
      {"width 0", with_header(header(0, 500)), "image size 0 x 500"},
      {"height 0", with_header(header(1500, 0)), "image size 1500 x 0"},
      {"short header", with_header(Bytes(12, 1)), "IHDR holds 12 bytes"},
      {"bit depth 3", with_header(header(10, 10, 3)), "bit depth 3"},
      {"colour type 5", with_header(header(10, 10, 8, 5)), "colour type 5"},
      {"wrong CRC", bad_crc, "IHDR at byte 8 has a wrong CRC"},
      {"IHDR not first", png({chunk("IDAT", image_data), chunk("IHDR", header(10, 10)),
                              chunk("IEND", {})}),
       "IDAT at byte 8 comes first"},
      {"no image data", png({chunk("IHDR", header(10, 10)), chunk("IEND", {})}), "no IDAT"},
      {"no IEND", png({chunk("IHDR", header(10, 10)), chunk("IDAT", image_data)}),
       "ends before an IEND"},
      {"cut short", truncated, "ends before an IEND"},
      {"bytes after IEND", trailing, "bytes after IEND"},
  };
  for (const Case& c : cases) {
    const std::string problems = all_problems(demo::check_png(c.bytes));
    EXPECT_NE(problems.find(c.expected), std::string::npos)
        << c.fault << ": expected \"" << c.expected << "\" among:\n"
        << problems;
  }
}

}  // namespace

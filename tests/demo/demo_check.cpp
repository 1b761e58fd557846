// Checks the graph recovery demo's output files; exits 1 and names each
// problem found.
//
//   demo_check table TABLE_FILE NOISE_LEVELS
//   demo_check agree TABLE_FILE OTHER_TABLE_FILE
//   demo_check png PNG_FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "demo_report.h"

namespace {

// Binary mode hands over the bytes as stored, which the PNG signature and chunk offsets depend on.
// An empty file gives an empty string; nullopt means that the file did not open.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns a list of problems into the exit status: an empty list prints ok and gives 0, any other
// prints one FAIL line per problem and gives 1.
int report(const std::string& what, const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) {
    std::printf("FAIL %s: %s\n", what.c_str(), problem.c_str());
  }
  if (problems.empty()) std::printf("%s: ok\n", what.c_str());
  return problems.empty() ? 0 : 1;
}

// Status 2 sets a wrong command line apart from the 1 of a failed check.
int usage() {
  std::fprintf(stderr,
               "usage: demo_check table FILE NOISE_LEVELS | agree FILE OTHER_FILE | png FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool known = (args.size() == 3 && (args[0] == "table" || args[0] == "agree")) ||
                     (args.size() == 2 && args[0] == "png");
  if (!known) return usage();
  // atoi gives 0 for text that does not start with a number, so a level count such as "abc" ends
  // in the usage message.
  const int levels = args[0] == "table" ? std::atoi(args[2].c_str()) : 0;
  if (args[0] == "table" && levels <= 0) return usage();
  const std::size_t file_count = args[0] == "agree" ? 2 : 1;
  std::vector<std::string> texts;
  // args[0] is the mode, so texts[0] holds the file named by args[1]. For table, args[2] is the
  // level count and is not opened.
  for (std::size_t k = 1; k <= file_count; ++k) {
    const std::optional<std::string> text = read_file(args[k]);
    if (!text) return report(args[k], {"cannot be read"});
    texts.push_back(*text);
  }
  if (args[0] == "table") {
    const demo::Table table = demo::parse_table(texts[0]);
    std::printf("%s: %zu rows\n", args[1].c_str(), table.rows.size());
    return report(args[1], demo::check_table(table, levels));
  }
  if (args[0] == "agree") {
    return report(args[1] + " and " + args[2],
                  demo::compare_tables(demo::parse_table(texts[0]), demo::parse_table(texts[1])));
  }
  return report(args[1],
                demo::check_png(std::vector<unsigned char>(texts[0].begin(), texts[0].end())));
}

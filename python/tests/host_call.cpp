// Runs calls of the plug-ins through the stand-in host, for the Python tests
// that compare the package with the plug-ins:
//
//   prox_host_call <folder of the .mexa64 files> <calls file> <results file>
//
// Calls file, native byte order: int32 call_count, then per call
//   int32 length, chars        plug-in name (one of all_deliverables())
//   int32 argument_count, then per argument:
//     int32 rows, int32 cols, rows * cols doubles (column-major), or
//     int32 -1, int32 length, chars              a char row (an option name)
// Results file, per call in the same order:
//   int32 1, int32 rows, int32 cols, rows * cols doubles    the result, or
//   int32 0, int32 length, chars, int32 length, chars       error identifier, message
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "deliverable.h"
#include "mex_loader.h"

namespace {

class Reader {
 public:
  explicit Reader(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("cannot open " + path);
  }

  std::int32_t count() {
    std::int32_t value = 0;
    read(&value, sizeof value);
    if (value < 0) throw std::runtime_error("negative count in the calls file");
    return value;
  }

  std::string text() {
    std::string value(static_cast<std::size_t>(count()), '\0');
    read(value.data(), value.size());
    return value;
  }

  // A double matrix, or a char row where the rows read -1.
  mexhost::ArrayPtr argument() {
    std::int32_t rows = 0;
    read(&rows, sizeof rows);
    if (rows == -1) return mexhost::char_row(text());
    if (rows < 0) throw std::runtime_error("negative count in the calls file");
    const std::int32_t cols = count();
    std::vector<double> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    read(values.data(), values.size() * sizeof(double));
    return mexhost::double_matrix(rows, cols, std::move(values));
  }

 private:
  void read(void* data, std::size_t bytes) {
    in_.read(static_cast<char*>(data), static_cast<std::streamsize>(bytes));
    if (!in_) throw std::runtime_error("the calls file ends early");
  }

  std::ifstream in_;
};

class Writer {
 public:
  explicit Writer(const std::string& path) : out_(path, std::ios::binary) {
    if (!out_) throw std::runtime_error("cannot write " + path);
  }

  void count(std::size_t value) {
    const auto narrow = static_cast<std::int32_t>(value);
    write(&narrow, sizeof narrow);
  }

  void text(const std::string& value) {
    count(value.size());
    write(value.data(), value.size());
  }

  void result(const mexhost::CallResult& result) {
    count(result.ok ? 1 : 0);
    if (!result.ok) {
      text(result.identifier);
      text(result.message);
      return;
    }
    const mxArray& out = *result.outputs.at(0);
    const std::vector<double> values = mexhost::values(out);
    count(mexhost::rows(out));
    count(mexhost::cols(out));
    write(values.data(), values.size() * sizeof(double));
  }

  void close() {
    out_.close();
    if (!out_) throw std::runtime_error("writing the results failed");
  }

 private:
  void write(const void* data, std::size_t bytes) {
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  }

  std::ofstream out_;
};

const mexhost::Plugin& loaded(const std::string& folder, const std::string& name) {
  static std::map<std::string, std::unique_ptr<mexhost::Plugin>> plugins;
  if (degree_prox::detail::deliverable_named(name) == nullptr) {
    throw std::runtime_error("unknown plug-in " + name);
  }
  std::unique_ptr<mexhost::Plugin>& plugin = plugins[name];
  if (!plugin) plugin = std::make_unique<mexhost::Plugin>(folder + "/" + name + ".mexa64");
  return *plugin;
}

void run_calls(const std::string& folder, const std::string& calls, const std::string& results) {
  Reader in(calls);
  Writer out(results);
  const std::int32_t call_count = in.count();
  for (std::int32_t c = 0; c < call_count; ++c) {
    const std::string name = in.text();
    std::vector<mexhost::ArrayPtr> args;
    const std::int32_t argument_count = in.count();
    for (std::int32_t a = 0; a < argument_count; ++a) args.push_back(in.argument());
    std::vector<const mxArray*> raw;
    for (const mexhost::ArrayPtr& arg : args) raw.push_back(arg.get());
    out.result(loaded(folder, name).call(1, raw));
  }
  out.close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: prox_host_call <plug-in folder> <calls file> <results file>\n";
    return 2;
  }
  try {
    run_calls(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "prox_host_call: " << error.what() << '\n';
    return 1;
  }
  return 0;
}

// Writes the plug-ins of all_deliverables() for the Octave suites, which
// run every plug-in of a family from it:
//
//   plugin_table <output file>
//
// One line a plug-in, in the list's order:
//   <name> <given_degree|rank_driven> <degrees_matter 0|1> <exponent_matters 0|1>
#include <fstream>
#include <iostream>

#include "deliverable.h"

namespace {

using degree_prox::detail::Deliverable;
using degree_prox::detail::Family;

const char* family_name(Family family) {
  return family == Family::rank_driven ? "rank_driven" : "given_degree";
}

bool write_table(const char* path) {
  std::ofstream out(path);
  for (const Deliverable* d : degree_prox::detail::all_deliverables()) {
    out << d->name << ' ' << family_name(d->family) << ' ' << int{d->degrees_matter} << ' '
        << int{d->exponent_matters} << '\n';
  }
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: plugin_table <output file>\n";
    return 2;
  }
  if (!write_table(argv[1])) {
    std::cerr << "plugin_table: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

#pragma once

// Calls of the plug-ins through the stand-in host, with arguments that a
// test can replace one by one, and the check of a call's outcome.

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "deliverable.h"
#include "mex_loader.h"

// The plug-in called name, one of the list (all_deliverables), loaded once.
inline const mexhost::Plugin& plugin(const std::string& name) {
  static const std::map<std::string, mexhost::Plugin> loaded = [] {
    std::map<std::string, mexhost::Plugin> all;
    for (const degree_prox::detail::Deliverable* d : degree_prox::detail::all_deliverables()) {
      all.emplace(d->name, mexhost::Plugin(std::string(PLUGIN_DIR "/") + d->name + ".mexa64"));
    }
    return all;
  }();
  return loaded.at(name);
}

struct Call {
  std::vector<mexhost::ArrayPtr> args;
  int nlhs = 1;

  void set(int position, mexhost::ArrayPtr value) { args.at(position - 1) = std::move(value); }

  mexhost::CallResult run(const std::string& name) const {
    std::vector<const mxArray*> raw;
    for (const mexhost::ArrayPtr& a : args) raw.push_back(a.get());
    return plugin(name).call(nlhs, raw);
  }
};

// expected: the mnemonic of the error, or nullptr for a call that succeeds.
inline void expect_outcome(const std::string& name, const char* what, const char* expected,
                           const mexhost::CallResult& result) {
  if (expected == nullptr) {
    EXPECT_TRUE(result.ok) << name << ", " << what << ": " << result.identifier << " "
                           << result.message;
    if (result.ok) {
      EXPECT_EQ(result.outputs.size(), 1u) << name << ", " << what;
    }
    return;
  }
  EXPECT_FALSE(result.ok) << name << ", " << what << ": no error";
  EXPECT_EQ(result.identifier, name + ":" + expected) << what;
  // Messages name the argument; a bad degree is named as the element the
  // caller wrote, degrees(i).
  const std::string mnemonic = expected;
  const char* named = mnemonic == "badDegree" ? "degrees(" : "argument";
  if (mnemonic != "nargout") {
    EXPECT_NE(result.message.find(named), std::string::npos) << what << ": " << result.message;
  }
}

inline std::vector<double> result_values(const mexhost::CallResult& result) {
  EXPECT_TRUE(result.ok) << result.identifier << " " << result.message;
  return result.ok ? mexhost::values(*result.outputs.at(0)) : std::vector<double>{};
}

inline bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

// Loads every plug-in of the list through the stand-in host and calls
// them over and over: valid calls on small problems full of NaN, infinities,
// signed zeros, subnormals and huge values, mixed with every bad input the
// gateways reject, each applied to a fresh valid call. The plug-ins are
// loaded anew each round. A call must raise the error expected of it, or
// return a symmetric (n*n)-by-1 column with the target's diagonal. Exits 1
// when any call ends otherwise; under valgrind's memcheck a lost block or an
// invalid access fails it too.
//
// Usage: leak_loop <folder of the .mexa64 plug-ins> [rounds] [seed]

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "leak_cases.h"
#include "solution_properties.h"

namespace {

using namespace leaks;

constexpr int largest_n = 12;
constexpr int valid_calls_per_round = 150;  // per plug-in

struct Tally {
  int calls = 0;
  int rejected = 0;
  int surprises = 0;
};

// A solution is an (n*n)-by-1 real double column, symmetric read as n-by-n,
// whose diagonal is the target's bit for bit: A(i,i) + B(i,i), clipped at 0;
// a second result asked for is the report, a struct.
std::string result_fault(const Call& call, const mexhost::CallResult& result) {
  const std::size_t wanted = call.nlhs == 2 ? 2 : 1;
  if (result.outputs.size() != wanted) return std::to_string(result.outputs.size()) + " results";
  if (wanted == 2 && !mxIsStruct(result.outputs[1].get())) return "the report is not a struct";
  const mxArray& x = *result.outputs[0];
  const auto n = static_cast<std::size_t>(call.n);
  if (!mxIsDouble(&x) || mxIsComplex(&x) || mexhost::rows(x) != n * n || mexhost::cols(x) != 1) {
    return "result is not a real " + std::to_string(n * n) + "-by-1 double column";
  }
  const std::vector<double> v = mexhost::values(x);
  const std::vector<double> a = mexhost::values(*call.args[0]);
  const std::vector<double> b = mexhost::values(*call.args[1]);
  return solution_fault(call.n, a.data(), b.data(), v.data());
}

// Empty when the call ended as expected: a solution, or the error expected.
std::string outcome_fault(const std::string& plugin, const char* expected, const Call& call,
                          const mexhost::CallResult& result) {
  if (expected == nullptr) {
    return result.ok ? result_fault(call, result)
                     : "raised " + result.identifier + ": " + result.message;
  }
  if (result.ok) return std::string("succeeded, expected ") + plugin + ":" + expected;
  if (result.identifier != plugin + ":" + expected) {
    return "raised " + result.identifier + ", expected " + plugin + ":" + expected;
  }
  // A bad degree is named as the element the caller wrote, degrees(i).
  const char* named = std::strcmp(expected, "badDegree") == 0 ? "degrees(" : "argument";
  if (std::strcmp(expected, "nargout") != 0 && result.message.find(named) == std::string::npos) {
    return "message names no argument: " + result.message;
  }
  return {};
}

struct Job {
  std::size_t plugin;  // into signatures()
  const Fault* fault;  // nullptr: a valid call
};

std::vector<Job> shuffled_jobs(const std::vector<std::vector<Fault>>& fault_tables,
                               Random& random) {
  std::vector<Job> jobs;
  for (std::size_t p = 0; p < fault_tables.size(); ++p) {
    for (const Fault& fault : fault_tables[p]) jobs.push_back({p, &fault});
    jobs.insert(jobs.end(), valid_calls_per_round, Job{p, nullptr});
  }
  std::shuffle(jobs.begin(), jobs.end(), random);
  return jobs;
}

void run_job(const Job& job, const mexhost::Plugin& plugin, Random& random, Tally& tally) {
  const Signature& signature = signatures()[job.plugin];
  // A fault needs a node to be short of.
  const int n = std::uniform_int_distribution<int>(job.fault != nullptr ? 1 : 0, largest_n)(random);
  Call call = valid_call(signature, n, random);
  if (job.fault != nullptr) job.fault->apply(call, random);

  std::vector<const mxArray*> args;
  for (const mexhost::ArrayPtr& a : call.args) args.push_back(a.get());
  const mexhost::CallResult result = plugin.call(call.nlhs, args);

  ++tally.calls;
  if (!result.ok) ++tally.rejected;
  const char* expected = job.fault != nullptr ? job.fault->expected : nullptr;
  const std::string fault = outcome_fault(signature.plugin, expected, call, result);
  if (!fault.empty()) {
    ++tally.surprises;
    std::fprintf(stderr, "%s, n = %d, %s: %s\n", signature.plugin, n,
                 job.fault != nullptr ? job.fault->what.c_str() : "valid call", fault.c_str());
  }
}

void run_round(const std::string& folder, const std::vector<std::vector<Fault>>& fault_tables,
               Random& random, Tally& tally) {
  std::vector<mexhost::Plugin> plugins;
  for (const Signature& signature : signatures()) {
    plugins.emplace_back(folder + "/" + signature.plugin + ".mexa64");
  }
  for (const Job& job : shuffled_jobs(fault_tables, random)) {
    run_job(job, plugins[job.plugin], random, tally);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s <plug-in folder> [rounds] [seed]\n", argv[0]);
    return 2;
  }
  try {
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 2;
    Random random(argc > 3 ? std::stoull(argv[3]) : 20240611u);
    std::vector<std::vector<Fault>> fault_tables;
    for (const Signature& signature : signatures()) fault_tables.push_back(faults(signature));
    Tally tally;
    for (int round = 0; round < rounds; ++round) run_round(argv[1], fault_tables, random, tally);
    std::printf("%d calls, %d rejected, %d unexpected outcomes\n", tally.calls, tally.rejected,
                tally.surprises);
    return tally.surprises == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "leak_loop: %s\n", error.what());
    return 2;
  }
}

// A problem too large for the memory the process may use must come back as
// the host error "<plug-in>:outOfMemory", never as a crash or an exception
// escaping into the host. The address space is capped (soft limit only, and
// restored afterwards) so that the result array still fits but the solver's
// working matrices do not.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin_call.h"

namespace {

constexpr int n = 3000;                    // one n-by-n matrix of doubles: about 72 MB
constexpr rlim_t headroom = 120ull << 20;  // the result fits, the working matrices do not

rlim_t address_space_in_use() {
  unsigned long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Caps the soft limit of the address space for its lifetime.
class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(rlim_t bytes) {
    getrlimit(RLIMIT_AS, &saved_);
    rlimit capped = saved_;
    capped.rlim_cur = bytes;
    active_ = bytes > 0 && setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  bool active_ = false;
};

Call large_call(const std::string& name, int threads) {
  const std::vector<double> values(static_cast<std::size_t>(n) * n, 0.5);
  Call c;
  c.args.push_back(mexhost::double_matrix(n, n, values));
  c.args.push_back(mexhost::double_matrix(n, n, values));
  if (degree_prox::detail::deliverable_named(name)->family ==
      degree_prox::detail::Family::rank_driven) {
    for (double v : {double(n), 2.5, 1.0, 0.1, 100.0}) c.args.push_back(mexhost::scalar(v));
  } else {
    c.args.push_back(mexhost::double_matrix(n, 1, std::vector<double>(n, 1.0)));
    c.args.push_back(mexhost::empty_double());
    for (double v : {double(n), 1.0, 0.1, 1.0}) c.args.push_back(mexhost::scalar(v));
  }
  c.args.push_back(mexhost::scalar(1));
  if (threads > 1) {
    c.args.push_back(mexhost::char_row("Threads"));
    c.args.push_back(mexhost::scalar(threads));
  }
  return c;
}

// On the calling thread alone and on a team, whose threads may find no
// memory for their stacks or their scratch.
TEST(OutOfMemory, IsReportedAsAHostError) {
  for (const degree_prox::detail::Deliverable* d : degree_prox::detail::all_deliverables()) {
   const std::string name = d->name;
   for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Call call = large_call(name, threads);
    plugin(name);  // loaded before the cap
    mexhost::CallResult result;
    {
      const AddressSpaceCap cap(address_space_in_use() + headroom);
      if (!cap.active()) GTEST_SKIP() << "the address space cannot be capped here";
      result = call.run(name);
    }
    EXPECT_FALSE(result.ok) << name << " solved a problem that cannot fit";
    EXPECT_EQ(result.identifier, name + ":outOfMemory") << result.message;
    EXPECT_TRUE(result.outputs.empty());
   }
  }
}

}  // namespace

// The cores a process may use: the parsing of the control groups' files on
// tables of their texts, the walk up the groups on made-up file systems, the
// affinity mask under a narrowed mask of this thread's own, and the size of
// a call's team.

#include <gtest/gtest.h>

#include <sched.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "solve_plan.h"
#include "../support/narrowed_affinity.h"
#include "usable_cores.h"

using namespace degree_prox::detail;
using namespace degree_prox::detail::process_cpus;

namespace {

TEST(UsableCores, CpuMaxGivesTheQuotaInCoresRoundedUp) {
  const struct {
    const char* text;
    std::optional<int> cores;
  } cases[] = {
      {"max 100000", std::nullopt},
      {"max 100000\n", std::nullopt},
      {"150000 100000", 2},
      {"150000 100000\n", 2},
      {"50000 100000", 1},
      {"100000 100000", 1},
      {"100001 100000", 2},
      {"1 100000", 1},
      {"400000 100000\n", 4},
      {"250000 50000", 5},
      {"  200000   100000  ", 2},
      // Malformed: ignored.
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"max", std::nullopt},
      {"150000", std::nullopt},
      {"150000 100000 5", std::nullopt},
      {"0 100000", std::nullopt},
      {"-50000 100000", std::nullopt},
      {"150000 0", std::nullopt},
      {"150000 -100000", std::nullopt},
      {"1.5 100000", std::nullopt},
      {"150000 100000x", std::nullopt},
      {"abc 100000", std::nullopt},
      {"max max", std::nullopt},
      {"99999999999999999999999 100000", std::nullopt},
      {"9223372036854775807 1", std::nullopt},  // more cores than any limit worth keeping
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(cores_of_cpu_max(c.text), c.cores);
  }
}

TEST(UsableCores, CfsQuotaAndPeriodGiveTheQuotaInCoresRoundedUp) {
  const struct {
    const char* quota;
    const char* period;
    std::optional<int> cores;
  } cases[] = {
      {"-1", "100000", std::nullopt},
      {"-1\n", "100000\n", std::nullopt},
      {"150000", "100000", 2},
      {"150000\n", "100000\n", 2},
      {"50000", "100000", 1},
      {"300000", "100000", 3},
      {"1000", "1000", 1},
      // Malformed: ignored.
      {"", "100000", std::nullopt},
      {"150000", "", std::nullopt},
      {"0", "100000", std::nullopt},
      {"150000", "0", std::nullopt},
      {"max", "100000", std::nullopt},
      {"15e4", "100000", std::nullopt},
      {"150000 100000", "100000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.quota + "\" / \"" + c.period + "\"");
    EXPECT_EQ(cores_of_cfs(c.quota, c.period), c.cores);
  }
}

TEST(UsableCores, ProcSelfCgroupGivesTheGroupsPaths) {
  // cgroup v2 alone.
  CgroupPaths p = cgroup_paths("0::/user.slice/user-1000.slice/session-3.scope\n");
  EXPECT_EQ(p.unified, "/user.slice/user-1000.slice/session-3.scope");
  EXPECT_EQ(p.cpu, std::nullopt);
  // A hybrid system, as the development machine's: the cpu controller in
  // v1, with cpuacct and cpuset apart (neither is cpu).
  p = cgroup_paths(
      "9:name=systemd:/\n8:pids:/\n4:memory:/process_api/8e01\n3:cpuset:/\n2:cpuacct:/x\n"
      "1:cpu:/a/b\n0::/\n");
  EXPECT_EQ(p.unified, "/");
  EXPECT_EQ(p.cpu, "/a/b");
  // cgroup v1 with cpu and cpuacct joined, no v2 line, no final newline.
  p = cgroup_paths("5:cpuacct,cpu:/docker/abc\n3:cpuset:/docker/abc");
  EXPECT_EQ(p.unified, std::nullopt);
  EXPECT_EQ(p.cpu, "/docker/abc");
  // A path may hold a colon; malformed lines are ignored.
  p = cgroup_paths("garbage\n7:cpu\n1:cpu:relative\n\n0::/a:b\n");
  EXPECT_EQ(p.unified, "/a:b");
  EXPECT_EQ(p.cpu, std::nullopt);
  p = cgroup_paths("");
  EXPECT_EQ(p.unified, std::nullopt);
  EXPECT_EQ(p.cpu, std::nullopt);
}

TEST(UsableCores, MountinfoGivesTheHierarchiesMounts) {
  const CgroupMounts hybrid = cgroup_mounts(
      "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
      "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
      "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n");
  ASSERT_TRUE(hybrid.unified);
  EXPECT_EQ(hybrid.unified->mount_point, "/sys/fs/cgroup/unified");
  EXPECT_EQ(hybrid.unified->root, "/");
  ASSERT_TRUE(hybrid.cpu);
  EXPECT_EQ(hybrid.cpu->mount_point, "/sys/fs/cgroup/cpu");

  // Optional fields before the dash, controllers joined, a bind-mounted
  // group as the root, an escaped space.
  const CgroupMounts docker = cgroup_mounts(
      "30 23 0:26 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid shared:9 master:2 - cgroup "
      "cgroup rw,cpuacct,cpu\n"
      "31 23 0:27 / /mnt/my\\040groups rw - cgroup2 cgroup2 rw,nsdelegate\n");
  ASSERT_TRUE(docker.cpu);
  EXPECT_EQ(docker.cpu->root, "/docker/abc");
  EXPECT_EQ(docker.cpu->mount_point, "/sys/fs/cgroup/cpu,cpuacct");
  ASSERT_TRUE(docker.unified);
  EXPECT_EQ(docker.unified->mount_point, "/mnt/my groups");

  // Malformed lines and other file systems are ignored.
  const CgroupMounts none = cgroup_mounts(
      "garbage\n1 2 3 - cgroup2\n40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
      "41 36 0:37 / /proc rw - proc proc rw\n");
  EXPECT_FALSE(none.unified);
  EXPECT_FALSE(none.cpu);
}

TEST(UsableCores, AGroupsDirectoryLiesBelowItsMount) {
  EXPECT_EQ(group_directory({"/", "/sys/fs/cgroup"}, "/a/b"), "/sys/fs/cgroup/a/b");
  EXPECT_EQ(group_directory({"/", "/sys/fs/cgroup"}, "/"), "/sys/fs/cgroup");
  EXPECT_EQ(group_directory({"/", "/sys/fs/cgroup/"}, "/a"), "/sys/fs/cgroup/a");
  EXPECT_EQ(group_directory({"/docker/abc", "/sys/fs/cgroup/cpu"}, "/docker/abc"),
            "/sys/fs/cgroup/cpu");
  EXPECT_EQ(group_directory({"/docker/abc", "/sys/fs/cgroup/cpu"}, "/docker/abc/x"),
            "/sys/fs/cgroup/cpu/x");
  EXPECT_EQ(group_directory({"/docker/abc", "/sys/fs/cgroup/cpu"}, "/docker/abcd"),
            std::nullopt);
  EXPECT_EQ(group_directory({"/docker/abc", "/sys/fs/cgroup/cpu"}, "/other"), std::nullopt);
}

// A made-up file system: path -> text; any other path cannot be read.
FileReader files(std::map<std::string, std::string> table) {
  return [table = std::move(table)](const std::string& path) -> std::optional<std::string> {
    const auto it = table.find(path);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
}

const char* v2_mountinfo = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
const char* v1_mountinfo =
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";

TEST(UsableCores, TheQuotaIsTheSmallestOfTheGroupAndThoseAboveIt) {
  // cgroup v2: the group sets none, its parent 2.5 cores, the grandparent 4.
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "0::/a/b/c\n"},
                         {"/proc/self/mountinfo", v2_mountinfo},
                         {"/sys/fs/cgroup/a/b/c/cpu.max", "max 100000\n"},
                         {"/sys/fs/cgroup/a/b/cpu.max", "250000 100000\n"},
                         {"/sys/fs/cgroup/a/cpu.max", "400000 100000\n"}})),
            3);
  // No group sets one, the root has no cpu.max at all.
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "0::/a\n"},
                         {"/proc/self/mountinfo", v2_mountinfo},
                         {"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}})),
            std::nullopt);
  // The process in the root group of its namespace (a container's).
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "0::/\n"},
                         {"/proc/self/mountinfo", v2_mountinfo},
                         {"/sys/fs/cgroup/cpu.max", "50000 100000\n"}})),
            1);
  // A malformed file is passed over; the one above it counts.
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "0::/a/b\n"},
                         {"/proc/self/mountinfo", v2_mountinfo},
                         {"/sys/fs/cgroup/a/b/cpu.max", "lots\n"},
                         {"/sys/fs/cgroup/a/cpu.max", "600000 100000\n"}})),
            6);
  // cgroup v1, cpu and cpuacct mounted together.
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "4:cpu,cpuacct:/box\n"},
                         {"/proc/self/mountinfo", v1_mountinfo},
                         {"/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_quota_us", "150000\n"},
                         {"/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"},
                         {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
                         {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}})),
            2);
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "4:cpu,cpuacct:/box\n"},
                         {"/proc/self/mountinfo", v1_mountinfo},
                         {"/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_quota_us", "-1\n"},
                         {"/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"}})),
            std::nullopt);
  // Both hierarchies (a hybrid system): the smaller quota.
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "1:cpu:/g\n0::/h\n"},
                         {"/proc/self/mountinfo", std::string(v1_mountinfo) + v2_mountinfo},
                         {"/sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "700000"},
                         {"/sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000"},
                         {"/sys/fs/cgroup/h/cpu.max", "300000 100000"}})),
            3);
}

TEST(UsableCores, NoQuotaWhereTheFilesCannotBeRead) {
  EXPECT_EQ(quota(files({})), std::nullopt);
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "0::/a\n"}})), std::nullopt);
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "garbage"},
                         {"/proc/self/mountinfo", v2_mountinfo},
                         {"/sys/fs/cgroup/cpu.max", "100000 100000"}})),
            std::nullopt);
  // A group that is not below the mount's root is not seen.
  EXPECT_EQ(quota(files({{"/proc/self/cgroup", "4:cpu:/elsewhere\n"},
                         {"/proc/self/mountinfo",
                          "37 36 0:33 /box /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"},
                         {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000"},
                         {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"}})),
            std::nullopt);
}


TEST(UsableCores, AffinityIsTheMasksCpus) {
  const int before = affinity();
  ASSERT_GE(before, 1);
  EXPECT_LE(usable(), before);
  EXPECT_GE(usable(), 1);
  {
    const NarrowedAffinity two(2);  // as under taskset -c 0,1
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(affinity(), two.kept());
    EXPECT_LE(usable(), two.kept());
    EXPECT_GE(usable(), 1);
    // A thread started now inherits the mask.
    int seen = 0;
    std::thread([&] { seen = affinity(); }).join();
    EXPECT_EQ(seen, two.kept());
  }
  {
    const NarrowedAffinity one(1);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(affinity(), 1);
    EXPECT_EQ(usable(), 1);
  }
  EXPECT_EQ(affinity(), before);
}

TEST(UsableCores, TheQuotaOfThisProcessIsAtLeastOneCore) {
  const std::optional<int> q = quota();
  if (q) {
    EXPECT_GE(*q, 1);
  }
  EXPECT_EQ(quota(), q);  // kept
}

TEST(TeamSize, TheAskedCountIsACeiling) {
  int asked_cores = 0;
  const auto cores = [&](int usable_count) {
    return [&asked_cores, usable_count] {
      ++asked_cores;
      return usable_count;
    };
  };
  const struct {
    int asked;
    std::size_t work, grain;
    int usable;
    int size;
    bool reads_cores;
  } cases[] = {
      {1, 1000000, 1, 8, 1, false},   // one asked: the cores are not read
      {0, 1000000, 1, 8, 1, false},   // (0 is resolved before: as 1 here)
      {8, 1000, 1000, 8, 1, false},   // one grain of work
      {8, 1999, 1000, 8, 1, false},   // under two
      {8, 2000, 1000, 8, 2, true},    // two grains
      {8, 5500, 1000, 8, 5, true},
      {8, 100000, 1000, 8, 8, true},  // as asked
      {8, 100000, 1000, 3, 3, true},  // capped to the usable cores
      {8, 100000, 1000, 1, 1, true},
      {8, 100000, 1000, 0, 1, true},  // at least 1
      {4, 100000, 0, 15, 4, true},    // no grain: as asked
      {256, ~std::size_t{0}, 1, 300, 256, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + " asked, work " + std::to_string(c.work) +
                 ", grain " + std::to_string(c.grain) + ", " + std::to_string(c.usable) +
                 " cores");
    asked_cores = 0;
    EXPECT_EQ(team_size(c.asked, c.work, c.grain, cores(c.usable)), c.size);
    EXPECT_EQ(asked_cores, c.reads_cores ? 1 : 0);
  }
}

TEST(TeamSize, TheWorkOfACallIsItsCellsTheRankDrivenFormsCountedMore) {
  EXPECT_EQ(call_work(0, SolveForm::given_degree), 0u);
  EXPECT_EQ(call_work(-1, SolveForm::rank_driven), 0u);
  EXPECT_EQ(call_work(300, SolveForm::given_degree), 90000u);
  EXPECT_EQ(call_work(300, SolveForm::rank_driven), 90000u * rank_driven_work_factor);
  EXPECT_EQ(call_work(46340, SolveForm::rank_driven),
            46340ull * 46340ull * rank_driven_work_factor);
  // The plan's grain: the calls of the thread benchmark's figures take
  // threads, those of a few hundred nodes do not.
  const std::size_t grain = SolvePlan{}.thread_grain;
  const auto size_at = [&](int n, SolveForm form) {
    return team_size(8, call_work(n, form), grain, [] { return 8; });
  };
  EXPECT_EQ(size_at(300, SolveForm::given_degree), 1);
  EXPECT_EQ(size_at(300, SolveForm::rank_driven), 1);
  EXPECT_EQ(size_at(2000, SolveForm::given_degree), 8);
  EXPECT_EQ(size_at(5000, SolveForm::given_degree), 8);
  EXPECT_EQ(size_at(1000, SolveForm::rank_driven), 8);
}

}  // namespace

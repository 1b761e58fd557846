#pragma once

// The cores this process may use: the CPUs of its affinity mask (which
// taskset, numactl and a container's cpuset narrow), and no more than the
// CPU quota of its control group (a container's --cpus, systemd's
// CPUQuota), rounded up. A thread count of 0 means this many, and no call
// takes more threads than this.
//
// Linux only; elsewhere usable() is std::thread::hardware_concurrency().
// The files are read and parsed by the functions below, which take the
// files' text so that tests can hand them any.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace degree_prox::detail::process_cpus {

// The smaller of affinity() and quota(), at least 1. The affinity is read
// anew at each call (a program may change it; a fraction of a microsecond),
// the quota's files, which take tens of microseconds, at most once a second.
int usable();

// The CPUs in the affinity mask of the calling thread (sched_getaffinity),
// which the threads it starts inherit: the process's, unless the program
// narrowed it for this thread. std::thread::hardware_concurrency() where the
// mask cannot be read; 0 if neither is known.
int affinity();

// The CPU quota of this process's control group and of every group above
// it, the smallest, in cores rounded up: none where no group sets one or
// the files cannot be read. Read at most once a second.
std::optional<int> quota();

// The text of a file, or none where it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// quota() with files read by read: /proc/self/cgroup, /proc/self/mountinfo
// and the groups' cpu.max (cgroup v2) or cpu.cfs_quota_us and
// cpu.cfs_period_us (cgroup v1, under the cpu controller's mount).
std::optional<int> quota(const FileReader& read);

// The text of cgroup v2's cpu.max, "<quota> <period>" in microseconds or
// "max <period>" for no limit: the quota in cores rounded up ("150000
// 100000" is 2, "50000 100000" is 1), or none for "max" and for anything
// malformed.
std::optional<int> cores_of_cpu_max(std::string_view text);

// The texts of cgroup v1's cpu.cfs_quota_us ("-1" for no limit) and
// cpu.cfs_period_us: the quota in cores rounded up, or none for no limit
// and for anything malformed.
std::optional<int> cores_of_cfs(std::string_view quota_us, std::string_view period_us);

// Where this process's groups lie, from the text of /proc/self/cgroup: the
// path of its cgroup v2 group (the line "0::<path>") and of its group in
// the cgroup v1 hierarchy that holds the cpu controller, each relative to
// its hierarchy's root.
struct CgroupPaths {
  std::optional<std::string> unified;
  std::optional<std::string> cpu;
};
CgroupPaths cgroup_paths(std::string_view proc_self_cgroup);

// A hierarchy's mount, from /proc/self/mountinfo: where it is mounted and
// which of its groups is mounted there.
struct CgroupMount {
  std::string root;         // the group at the mount point, as /proc/self/cgroup names it
  std::string mount_point;  // where it is seen in this process's file system
};
struct CgroupMounts {
  std::optional<CgroupMount> unified;  // the cgroup2 mount
  std::optional<CgroupMount> cpu;      // the cgroup v1 mount that holds the cpu controller
};
CgroupMounts cgroup_mounts(std::string_view proc_self_mountinfo);

// The directory of group path under mount, or none where the group is not
// below the mount's root (it is then not seen from this process).
std::optional<std::string> group_directory(const CgroupMount& mount, const std::string& path);

}  // namespace degree_prox::detail::process_cpus

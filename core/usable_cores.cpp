#include "usable_cores.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace degree_prox::detail::process_cpus {

namespace {

// A quota of more cores than this is no limit worth keeping.
constexpr std::int64_t most_cores = 1 << 20;
// Groups above a process's, at most: a guard against a loop in the walk.
constexpr int most_levels = 64;
// How long quota() keeps what it read.
constexpr auto quota_kept = std::chrono::seconds(1);

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal number that is all of text, or none.
std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// quota / period cores, rounded up, for a quota and period above 0.
std::optional<int> cores_of(std::int64_t quota_us, std::int64_t period_us) {
  if (quota_us <= 0 || period_us <= 0) return std::nullopt;
  const std::int64_t cores = quota_us / period_us + (quota_us % period_us != 0 ? 1 : 0);
  if (cores > most_cores) return std::nullopt;
  return static_cast<int>(cores);
}

// The fields of a line separated by spaces.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return fields;
}

// Calls each(line) for each line of text.
template <class Each>
void for_each_line(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    each(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// Whether the comma-separated list holds name.
bool lists(std::string_view list, std::string_view name) {
  for (;;) {
    const std::size_t comma = std::min(list.find(','), list.size());
    if (list.substr(0, comma) == name) return true;
    if (comma == list.size()) return false;
    list.remove_prefix(comma + 1);
  }
}

// mountinfo writes a space, a tab, a newline and a backslash in a path as
// \040, \011, \012 and \134.
std::string unescaped(std::string_view path) {
  std::string out;
  for (std::size_t k = 0; k < path.size(); ++k) {
    const auto octal = [&](std::size_t at) { return path[at] >= '0' && path[at] <= '7'; };
    if (path[k] == '\\' && k + 3 < path.size() && octal(k + 1) && octal(k + 2) &&
        octal(k + 3)) {
      out += static_cast<char>((path[k + 1] - '0') * 64 + (path[k + 2] - '0') * 8 +
                               (path[k + 3] - '0'));
      k += 3;
    } else {
      out += path[k];
    }
  }
  return out;
}

// The directory above dir ("/a/b" -> "/a").
std::string parent_of(const std::string& dir) {
  const std::size_t slash = dir.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : dir.substr(0, slash);
}

// The smallest quota that limit(dir) finds from dir up to the mount point,
// both included.
template <class Limit>
std::optional<int> smallest_up_to(std::string dir, const std::string& mount_point, Limit limit) {
  std::optional<int> smallest;
  for (int level = 0; level < most_levels; ++level) {
    if (const std::optional<int> cores = limit(dir)) {
      smallest = smallest ? std::min(*smallest, *cores) : *cores;
    }
    if (dir.size() <= mount_point.size()) break;
    dir = parent_of(dir);
  }
  return smallest;
}

std::optional<int> smaller(std::optional<int> a, std::optional<int> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

#if defined(__linux__)
std::optional<std::string> read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
    if (text.size() > (std::size_t{1} << 22)) break;  // no control file is this long
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}
#endif

}  // namespace

std::optional<int> cores_of_cpu_max(std::string_view text) {
  const std::vector<std::string_view> fields = fields_of(trimmed(text));
  if (fields.size() != 2) return std::nullopt;
  const std::optional<std::int64_t> period = whole_number(fields[1]);
  if (fields[0] == "max" || !period) return std::nullopt;
  const std::optional<std::int64_t> quota = whole_number(fields[0]);
  if (!quota) return std::nullopt;
  return cores_of(*quota, *period);
}

std::optional<int> cores_of_cfs(std::string_view quota_us, std::string_view period_us) {
  const std::optional<std::int64_t> quota = whole_number(trimmed(quota_us));
  const std::optional<std::int64_t> period = whole_number(trimmed(period_us));
  if (!quota || !period) return std::nullopt;
  return cores_of(*quota, *period);  // -1 (no limit) is below 0
}

CgroupPaths cgroup_paths(std::string_view proc_self_cgroup) {
  CgroupPaths paths;
  for_each_line(proc_self_cgroup, [&](std::string_view line) {
    // hierarchy-ID:controller-list:path; the path may hold colons.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) return;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (path.empty() || path.front() != '/') return;
    if (id == "0" && controllers.empty()) {
      paths.unified = std::string(path);
    } else if (lists(controllers, "cpu")) {
      paths.cpu = std::string(path);
    }
  });
  return paths;
}

CgroupMounts cgroup_mounts(std::string_view proc_self_mountinfo) {
  CgroupMounts mounts;
  for_each_line(proc_self_mountinfo, [&](std::string_view line) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const std::vector<std::string_view> fields = fields_of(line);
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (dash - fields.begin() < 6 || fields.end() - dash < 4) return;
    const std::string_view type = dash[1];
    const std::string_view super_options = dash[3];
    CgroupMount mount{unescaped(fields[3]), unescaped(fields[4])};
    if (type == "cgroup2") {
      if (!mounts.unified) mounts.unified = std::move(mount);
    } else if (type == "cgroup" && lists(super_options, "cpu")) {
      if (!mounts.cpu) mounts.cpu = std::move(mount);
    }
  });
  return mounts;
}

std::optional<std::string> group_directory(const CgroupMount& mount, const std::string& path) {
  const std::string& root = mount.root;
  std::string below;
  if (root == "/") {
    below = path;
  } else if (path == root) {
    below = "";
  } else if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
             path[root.size()] == '/') {
    below = path.substr(root.size());
  } else {
    return std::nullopt;
  }
  if (below == "/") below = "";
  std::string dir = mount.mount_point;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + below;
}

std::optional<int> quota(const FileReader& read) {
  const std::optional<std::string> cgroup = read("/proc/self/cgroup");
  if (!cgroup) return std::nullopt;
  const CgroupPaths paths = cgroup_paths(*cgroup);
  if (!paths.unified && !paths.cpu) return std::nullopt;
  const std::optional<std::string> mountinfo = read("/proc/self/mountinfo");
  if (!mountinfo) return std::nullopt;
  const CgroupMounts mounts = cgroup_mounts(*mountinfo);

  std::optional<int> found;
  if (paths.unified && mounts.unified) {
    if (const auto dir = group_directory(*mounts.unified, *paths.unified)) {
      found = smaller(found, smallest_up_to(*dir, mounts.unified->mount_point,
                                            [&](const std::string& d) -> std::optional<int> {
        const auto text = read(d + "/cpu.max");
        return text ? cores_of_cpu_max(*text) : std::nullopt;
      }));
    }
  }
  if (paths.cpu && mounts.cpu) {
    if (const auto dir = group_directory(*mounts.cpu, *paths.cpu)) {
      found = smaller(found, smallest_up_to(*dir, mounts.cpu->mount_point,
                                            [&](const std::string& d) -> std::optional<int> {
        const auto quota_us = read(d + "/cpu.cfs_quota_us");
        if (!quota_us) return std::nullopt;
        const auto period_us = read(d + "/cpu.cfs_period_us");
        return period_us ? cores_of_cfs(*quota_us, *period_us) : std::nullopt;
      }));
    }
  }
  return found;
}

std::optional<int> quota() {
#if defined(__linux__)
  // Reading the files takes tens of microseconds (/proc/self/mountinfo most
  // of them), as long as a small call: the quota is read at most once in
  // quota_kept.
  static std::mutex lock;
  static std::optional<int> kept;
  static std::chrono::steady_clock::time_point read_at;
  static bool known = false;
  const std::scoped_lock hold(lock);
  const auto now = std::chrono::steady_clock::now();
  if (!known || now - read_at >= quota_kept) {
    try {
      // A lambda, not read_file itself: std::function would keep the
      // typeinfo of a plain function pointer, a name outside degree_prox.
      kept = quota([](const std::string& path) { return read_file(path); });
    } catch (...) {
      kept = std::nullopt;  // out of memory for a path: no quota known
    }
    read_at = now;
    known = true;
  }
  return kept;
#else
  return std::nullopt;
#endif
}

int affinity() {
#if defined(__linux__)
  // A mask of CPU_SETSIZE CPUs first, then larger ones while the system's
  // is larger.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int error = errno;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return count;
    if (error != EINVAL) break;
  }
#endif
  return static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), 1u << 20));
}

int usable() {
  int cores = affinity();
  if (const std::optional<int> limit = quota()) cores = cores > 0 ? std::min(cores, *limit) : *limit;
  return std::max(cores, 1);
}

}  // namespace degree_prox::detail::process_cpus

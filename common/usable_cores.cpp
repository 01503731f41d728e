/*
 * Works out how many cores this process may keep busy: the number in its affinity mask, lowered to
 * the CPU quota of its cgroup if there is one, and at least 1. UsableCores reads the process's
 * mount table and group list and passes both texts to CgroupQuotaCores, which pairs each cgroup
 * mount with the process's group there. QuotaUpFrom then reads the quota files from that group
 * upwards, and the tightest quota wins. A quota that cannot be read or parsed counts as none, not
 * as an error.
 */
#include "common/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/parse_number.h"

namespace CommonCode {

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parts are views into text, which must outlive them. Empty parts are kept, so "a,,b" gives
// three and an empty text gives one.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Compares whole entries, so that "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool HasWord(std::string_view list, std::string_view word) {
    for (std::string_view w : Split(list, ','))
        if (w == word) return true;
    return false;
}

// mountinfo writes a space in a path as \040, and so on.
std::string Unescaped(std::string_view path) {
    std::string out;
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] == '\\' && i + 3 < path.size() && std::all_of(path.begin() + i + 1, path.begin() + i + 4,
                                                                    [](char c) { return c >= '0' && c <= '7'; })) {
            // Three octal digits make one byte: \040 is 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
            i += 3;
        } else {
            out += path[i];
        }
    }
    return out;
}

// The lower bound of 1 turns away 0 and negative numbers, so a period that gets through can be
// divided by.
std::optional<double> Positive(std::string_view text) {
    int64_t value = 0;
    if (!ParseWholeNumber(Trimmed(text), 1, INT64_MAX, value)) return std::nullopt;
    return static_cast<double>(value);
}

struct CgroupMount {
    bool v2;
    std::string root, mountPoint;
};

// The quota of the group at dir and of every group above it up to the mount point.
std::optional<double> QuotaUpFrom(std::string dir, const CgroupMount& mount) {
    std::optional<double> tightest;
    // A group is also held to the limits of those above it. For /mnt/a/b on a mount at /mnt this
    // reads /mnt/a/b, /mnt/a and /mnt, then stops.
    for (;;) {
        const std::optional<double> here =
            mount.v2 ? QuotaCoresV2(FileText(dir + "/cpu.max"))
                     : QuotaCoresV1(FileText(dir + "/cpu.cfs_quota_us"), FileText(dir + "/cpu.cfs_period_us"));
        if (here && (!tightest || *here < *tightest)) tightest = here;
        if (dir.size() <= mount.mountPoint.size()) return tightest;
        dir.resize(dir.rfind('/'));
        if (dir.size() < mount.mountPoint.size()) return tightest;
    }
}

}  // namespace

std::optional<double> QuotaCoresV2(std::string_view cpuMax) {
    const size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::optional<double> quota = Positive(cpuMax.substr(0, space));  // "max": none
    const std::optional<double> period = Positive(cpuMax.substr(space + 1));
    if (!quota || !period) return std::nullopt;
    // Both are in microseconds, so "150000 100000" is 1.5 cores.
    return *quota / *period;
}

std::optional<double> QuotaCoresV1(std::string_view quotaUs, std::string_view periodUs) {
    const std::optional<double> quota = Positive(quotaUs);  // -1: none
    const std::optional<double> period = Positive(periodUs);
    if (!quota || !period) return std::nullopt;
    return *quota / *period;
}

std::optional<double> CgroupQuotaCores(std::string_view mountinfo, std::string_view cgroups) {
    // The process's group in each hierarchy: v2 (id 0, no controllers) and v1's cpu controller.
    std::optional<std::string> v2Path, v1Path;
    for (std::string_view line : Split(cgroups, '\n')) {
        // A line such as "4:cpu,cpuacct:/a" is cut at its first two colons only, so a colon within
        // the path stays part of it.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (controllers.empty() && line.substr(0, first) == "0") v2Path = path;
        if (HasWord(controllers, "cpu")) v1Path = path;
    }
    std::optional<double> tightest;
    for (std::string_view line : Split(mountinfo, '\n')) {
        const std::vector<std::string_view> fields = Split(line, ' ');
        // A varying number of optional fields stands before the "-", so the type and the super
        // options are counted from there, while root and mount point have fixed places.
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string_view type = dash[1], superOptions = dash[3];
        CgroupMount mount{type == "cgroup2", Unescaped(fields[3]), Unescaped(fields[4])};
        const std::optional<std::string>& path = mount.v2 ? v2Path : v1Path;
        if (!path || (!mount.v2 && (type != "cgroup" || !HasWord(superOptions, "cpu")))) continue;
        // The group's path below the mount's root; a group outside it is seen at the mount point.
        std::string below;
        if (mount.root == "/")
            below = *path == "/" ? "" : *path;
        else if (path->starts_with(mount.root) && (path->size() == mount.root.size() || (*path)[mount.root.size()] == '/'))
            below = path->substr(mount.root.size());
        const std::optional<double> quota = QuotaUpFrom(mount.mountPoint + below, mount);
        if (quota && (!tightest || *quota < *tightest)) tightest = quota;
    }
    return tightest;
}

unsigned AffinityCores() {
    // The kernel refuses a set too small for its CPUs with EINVAL, so the size doubles from 1024
    // up to 65536. A result of 0 means that the count is not known.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        // Kept at once, before the calls below can change errno.
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) return static_cast<unsigned>(count);
        if (error != EINVAL) return 0;  // EINVAL: more CPUs than the set holds
    }
    return 0;
}

unsigned UsableCores() {
    unsigned cores = AffinityCores();
    if (cores == 0) cores = std::max(1u, std::thread::hardware_concurrency());
    const std::optional<double> quota = CgroupQuotaCores(FileText("/proc/self/mountinfo"), FileText("/proc/self/cgroup"));
    // A part of a core counts as a whole one: 1.5 gives 2 and 0.5 gives 1. Taking off 1e-9 keeps a
    // quotient a hair above 2 from becoming 3.
    if (quota) cores = std::min(cores, static_cast<unsigned>(std::max(1.0, std::ceil(*quota - 1e-9))));
    return std::max(1u, cores);
}

}  // namespace CommonCode

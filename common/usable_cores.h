#pragma once
// How many cores this process may keep busy, for the defaults that give one thread a core:
// the CPUs of its affinity mask (taskset, numactl, a batch scheduler's cpuset), fewer when a
// cgroup CPU quota (a container's --cpus, systemd's CPUQuota=, a cluster job's CPU limit)
// grants less time than that. The machine's core count alone would start a thread for every
// core of a 64-core node on a job given 4 of them.
#include <optional>
#include <string>
#include <string_view>

namespace CommonCode {

// The affinity mask's CPUs, at most the quota rounded up, at least 1. Read afresh each call.
unsigned UsableCores();

// The CPUs in the calling thread's affinity mask; 0 when it cannot be read.
unsigned AffinityCores();

// The tightest CPU quota, in cores, of the process's cgroup and the groups above it, as
// /proc/self/mountinfo and /proc/self/cgroup (their texts given) place them; none when no group
// sets one. cgroup v2 reads cpu.max ("max 100000" or "QUOTA PERIOD"), v1 cpu.cfs_quota_us
// (-1 for none) over cpu.cfs_period_us.
std::optional<double> CgroupQuotaCores(std::string_view mountinfo, std::string_view cgroups);

// One quota file's text in cores; none for no limit or a text that is not one.
std::optional<double> QuotaCoresV2(std::string_view cpuMax);
std::optional<double> QuotaCoresV1(std::string_view quotaUs, std::string_view periodUs);

}  // namespace CommonCode

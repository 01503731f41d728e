#include "common/usable_cores.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <thread>

#include "common/test_files.h"

namespace CommonCode {
namespace {

using Testing::TempDir;
using Testing::WriteFile;

TEST(UsableCores, QuotaFilesInCores) {
    EXPECT_EQ(QuotaCoresV2("max 100000\n"), std::nullopt);
    EXPECT_EQ(QuotaCoresV2("150000 100000\n"), 1.5);
    EXPECT_EQ(QuotaCoresV2("400000 100000"), 4.0);
    EXPECT_EQ(QuotaCoresV2(""), std::nullopt);
    EXPECT_EQ(QuotaCoresV2("0 100000"), std::nullopt);
    EXPECT_EQ(QuotaCoresV1("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(QuotaCoresV1("200000\n", "100000\n"), 2.0);
    EXPECT_EQ(QuotaCoresV1("50000\n", ""), std::nullopt);
}

// A cgroup file system laid out in a scratch directory: the process's group and the groups
// above it, each with its own quota or none; the tightest one counts.
TEST(UsableCores, TheTightestQuotaOfTheGroupAndTheGroupsAboveIt) {
    TempDir dir;
    const std::string v2 = dir.File("unified"), v1 = dir.File("cpu,cpuacct");
    std::filesystem::create_directories(v2 + "/job/step");
    std::filesystem::create_directories(v1 + "/slurm/uid_1/job_7");
    WriteFile(v2 + "/job/cpu.max", "300000 100000\n");
    WriteFile(v2 + "/job/step/cpu.max", "max 100000\n");
    WriteFile(v1 + "/slurm/cpu.cfs_quota_us", "-1\n");
    WriteFile(v1 + "/slurm/cpu.cfs_period_us", "100000\n");
    WriteFile(v1 + "/slurm/uid_1/job_7/cpu.cfs_quota_us", "250000\n");
    WriteFile(v1 + "/slurm/uid_1/job_7/cpu.cfs_period_us", "100000\n");
    const std::string v2Mount = "30 20 0:26 / " + v2 + " rw,nosuid - cgroup2 cgroup2 rw\n";
    const std::string v1Mount = "31 20 0:27 / " + v1 + " rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct\n";
    const std::string other = "32 20 0:28 / " + dir.File("memory") + " rw - cgroup cgroup rw,memory\n";
    struct Case {
        std::string mountinfo, cgroups;
        std::optional<double> cores;
    };
    const Case cases[] = {
        {v2Mount, "0::/job/step\n", 3.0},                     // the parent's quota binds the child
        {v2Mount, "0::/job\n", 3.0},
        {v2Mount, "0::/\n", std::nullopt},                    // the root group has no cpu.max
        {v1Mount + other, "4:memory:/slurm\n3:cpu,cpuacct:/slurm/uid_1/job_7\n", 2.5},
        {v1Mount, "3:cpu,cpuacct:/slurm\n", std::nullopt},    // -1: no quota
        {v2Mount + v1Mount, "3:cpu,cpuacct:/slurm/uid_1/job_7\n0::/job/step\n", 2.5},
        {other, "4:memory:/slurm\n", std::nullopt},           // no cpu controller mounted
        {"", "", std::nullopt},
        // A container's view: the mount's root is the group itself.
        {"30 20 0:26 /job " + v2 + "/job rw - cgroup2 cgroup2 rw\n", "0::/job\n", 3.0},
    };
    for (const Case& c : cases) EXPECT_EQ(CgroupQuotaCores(c.mountinfo, c.cgroups), c.cores) << c.cgroups;
}

// taskset -c 0 (or a scheduler's cpuset of one CPU): one core, whatever the machine has.
TEST(UsableCores, FollowTheAffinityMask) {
    const unsigned all = UsableCores();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
    unsigned pinned = 0, affinity = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        cpu_set_t mine;
        ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
        for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
        pinned = UsableCores();
        affinity = AffinityCores();
    }).join();
    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(affinity, 1u);
}

}  // namespace
}  // namespace CommonCode

#include "common/temporary_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/errors.h"
#include "common/test_files.h"

namespace CommonCode {
namespace {

using Testing::TempDir;

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Hex(uint64_t value, int digits) {
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// The name a temporary of stem by process pid of host takes when its random part is random.
std::string TemporaryName(const std::string& stem, pid_t pid, uint32_t host, uint64_t random) {
    return stem + ".norvane-" + std::to_string(pid) + "-" + Hex(host, 8) + "-" + Hex(random, 12) + ".tmp";
}

// A process id that no process has now: a child's, once it has ended.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class PlantedNames : public testing::Test {
protected:
    void TearDown() override { TemporaryFile::randomBits = saved; }
    uint64_t (*saved)() = TemporaryFile::randomBits;
};

// A link or a file planted at the name a temporary is to take is neither followed nor
// truncated: the temporary takes another name.
TEST_F(PlantedNames, AreNeverFollowedNorTruncated) {
    TempDir dir;
    const std::string stem = dir.File("r_1_h.fq"), victim = Testing::WriteFile(dir.File("victim"), "precious");
    static int calls;
    calls = 0;
    TemporaryFile::randomBits = [] { return uint64_t(calls++ < 2 ? 0xabc : 0xdef); };
    const std::string link = TemporaryName(stem, ::getpid(), HostTag(), 0xabc);
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    {
        TemporaryFile file(stem, stem);
        EXPECT_EQ(file.Path(), TemporaryName(stem, ::getpid(), HostTag(), 0xdef));
        ASSERT_GE(file.Descriptor(), 0);
        ASSERT_EQ(::write(file.Descriptor(), "new", 3), 3);
    }
    EXPECT_EQ(Testing::FileContents(victim), "precious");
    EXPECT_TRUE(Exists(link)) << "a name the run did not make is not removed";
    EXPECT_FALSE(Exists(TemporaryName(stem, ::getpid(), HostTag(), 0xdef))) << "an unkept temporary is removed";

    // Every name taken: one line naming the output, and nothing of anyone's removed.
    TemporaryFile::randomBits = [] { return uint64_t{0xabc}; };
    try {
        TemporaryFile file(stem, "out/r_1_h.fq");
        ADD_FAILURE() << "made " << file.Path();
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot create out/r_1_h.fq: File exists");
    }
    EXPECT_TRUE(Exists(link));
}

TEST(TemporaryFile, NamesAreUnforeseeableAndSayWhoMadeThem) {
    TempDir dir;
    const std::string stem = dir.File("c.kmers");
    TemporaryFile a(stem, stem), b(stem, stem);
    EXPECT_NE(a.Path(), b.Path());
    const auto owner = OwnerOfTemporary(std::filesystem::path(a.Path()).filename().string());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->stemName, "c.kmers");
    EXPECT_EQ(owner->pid, ::getpid());
    EXPECT_EQ(owner->host, HostTag());
    a.Keep();
    const std::string kept = a.Path();
    a = TemporaryFile();
    b.Remove();
    EXPECT_TRUE(Exists(kept));
    EXPECT_EQ(Testing::TemporariesOf(stem), std::vector<std::string>{kept});
}

TEST(TemporaryFile, OwnersAreReadOnlyFromNamesOfTheRightShape) {
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {"r.fq.norvane-123-0a1b2c3d-00112233aabb.tmp", true},
        {"a-b.c-d.norvane-7-ffffffff-000000000000.tmp", true},
        {"r.fq.norvane-count-123-0a1b2c3d-00112233aabb.tmp", false},  // the counter's
        {"r.fq.norvane-123.tmp", false},
        {"r.fq.norvane-123-0a1b2c3d-00112233aabb", false},
        {"r.fq.norvane-0-0a1b2c3d-00112233aabb.tmp", false},
        {"r.fq.norvane-12x-0a1b2c3d-00112233aabb.tmp", false},
        {"r.fq.norvane-123-0A1B2C3D-00112233aabb.tmp", false},
        {"r.fq.norvane-123-0a1b2c3d-00112233aab.tmp", false},
        {".norvane-123-0a1b2c3d-00112233aabb.tmp", false},  // no stem
    };
    for (const auto& c : cases) EXPECT_EQ(OwnerOfTemporary(c.name).has_value(), c.temporary) << c.name;
}

// Only this user's temporaries of the output, made on this host by a process that has ended,
// are removed; another run's that still writes is left alone.
TEST(TemporaryFile, WhatAKilledRunLeftIsRemoved) {
    TempDir dir;
    const std::string stem = dir.File("r_1_h.fq");
    const pid_t ended = EndedProcess();
    const std::string abandoned = Testing::WriteFile(TemporaryName(stem, ended, HostTag(), 1), "half");
    const std::string running = Testing::WriteFile(TemporaryName(stem, ::getppid(), HostTag(), 2), "half");
    const std::string elsewhere = Testing::WriteFile(TemporaryName(stem, ended, HostTag() ^ 1, 3), "half");
    const std::string otherOutput = Testing::WriteFile(TemporaryName(dir.File("r_2_h.fq"), ended, HostTag(), 4), "half");
    const std::string link = TemporaryName(stem, ended, HostTag(), 5);
    ASSERT_EQ(::symlink(otherOutput.c_str(), link.c_str()), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(RemoveAbandonedTemporaries(stem), std::vector<std::string>{abandoned});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "norvane: warning: removed " + abandoned + ", left by process " +
                                                          std::to_string(ended) + " of this host, which no longer runs\n");
    for (const std::string& kept : {running, elsewhere, otherOutput, link}) EXPECT_TRUE(Exists(kept)) << kept;
    EXPECT_FALSE(Exists(abandoned));
}

}  // namespace
}  // namespace CommonCode

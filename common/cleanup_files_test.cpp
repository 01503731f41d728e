#include "common/cleanup_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "common/pending_output.h"
#include "common/test_files.h"

namespace CommonCode {
namespace {

using Testing::TempDir;
using Testing::WriteFile;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Runs body in a child with stderr sent to errFN; returns the wait status.
template <typename Body>
int InChild(const std::string& errFN, Body body) {
    pid_t child = fork();
    if (child == 0) {
        int err = ::open(errFN.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        InstallCleanupHandler();
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(CleanupFiles, ASignalRemovesEveryRegisteredFileHoweverMany) {
    TempDir dir;
    const int files = 1500;  // beyond any fixed table
    for (int i = 0; i < files; i++) WriteFile(dir.File("spill" + std::to_string(i)), "x");
    const int status = InChild(dir.File("err"), [&] {
        for (int i = 0; i < files; i++) RegisterForCleanup(dir.File("spill" + std::to_string(i)));
        RegisterForCleanup("/dev/null");  // never removed: not a regular file
        raise(SIGTERM);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    for (int i = 0; i < files; i++) ASSERT_FALSE(Exists(dir.File("spill" + std::to_string(i)))) << i;
    EXPECT_TRUE(Exists("/dev/null"));
    EXPECT_EQ(Testing::FileContents(dir.File("err")), "norvane: interrupted by SIGTERM: unfinished outputs removed\n");
}

// A signal that reaches another thread while outputs are committed takes effect only after
// the whole commit: both outputs are in place, neither temporary is left.
TEST(CleanupFiles, ASignalOnAnyThreadWaitsForAHeldCommit) {
    TempDir dir;
    const std::string a = dir.File("a.out"), b = dir.File("b.out");
    const int status = InChild(dir.File("err"), [&] {
        PendingOutput outA(a), outB(b);
        WriteFile(outA.Path(), "A");
        WriteFile(outB.Path(), "B");
        CleanupSignalsHeld held;
        std::thread other([] {
            kill(getpid(), SIGINT);
            usleep(100000);  // the handler has run on some thread by now
        });
        other.join();
        outA.Commit();
        outB.Commit();
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(Testing::FileContents(a), "A");
    EXPECT_EQ(Testing::FileContents(b), "B");
    size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.File(""))) names++;
    EXPECT_EQ(names, 3u);  // a.out, b.out and err
}

TEST(PendingOutput, AnUncommittedOutputLeavesTheEarlierFileWhole) {
    TempDir dir;
    const std::string name = WriteFile(dir.File("healed.fq"), "earlier");
    {
        PendingOutput out(name);
        EXPECT_NE(out.Path(), name);
        EXPECT_EQ(out.Path().find(name + ".norvane-"), 0u);
        WriteFile(out.Path(), "half");
    }
    EXPECT_EQ(Testing::FileContents(name), "earlier");
    EXPECT_TRUE(Testing::TemporariesOf(name).empty());

    PendingOutput out(name);
    WriteFile(out.Path(), "whole");
    out.Commit();
    EXPECT_EQ(Testing::FileContents(name), "whole");
    EXPECT_FALSE(Exists(out.Path()));

    PendingOutput device("/dev/null");  // renaming would replace the device
    EXPECT_EQ(device.Path(), "/dev/null");
    device.Commit();
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace CommonCode

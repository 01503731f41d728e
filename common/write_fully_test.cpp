#include "common/write_fully.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/test_files.h"

using namespace CommonCode;

namespace {

// Whole reads from a position, into one buffer or several in turn, and fewer bytes only at
// the end of the file.
TEST(ReadFully, ReadsFromAPositionIntoTheBuffersInTurnUpToTheEnd) {
    Testing::TempDir dir;
    const std::string path = Testing::WriteFile(dir.File("f"), "0123456789abcdef");
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char one[8] = {};
    size_t got = 99;
    EXPECT_EQ(ReadFullyAt(fd, one, 6, 4, got), "");
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(std::string(one, 6), "456789");
    char a[3], b[5], c[20];
    const iovec parts[3] = {{a, sizeof a}, {b, sizeof b}, {c, sizeof c}};
    EXPECT_EQ(ReadFullyAt(fd, parts, 3, 2, got), "");
    EXPECT_EQ(got, 14u) << "the file ends inside the third buffer";
    EXPECT_EQ(std::string(a, 3) + std::string(b, 5) + std::string(c, 6), "23456789abcdef");
    EXPECT_EQ(ReadFullyAt(fd, one, 8, 16, got), "");
    EXPECT_EQ(got, 0u);
    ::close(fd);
    EXPECT_EQ(ReadFullyAt(fd, one, 8, 0, got), std::strerror(EBADF));
}

// A stream's reader takes what has come so far instead of waiting for the buffer to fill.
TEST(ReadFully, ReadSomeTakesWhatAPipeHoldsNow) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(WriteFully(p[1], "abc", 3), "");
    char buffer[64];
    size_t got = 0;
    EXPECT_EQ(ReadSome(p[0], buffer, sizeof buffer, got), "");
    EXPECT_EQ(std::string(buffer, got), "abc");
    ::close(p[1]);
    EXPECT_EQ(ReadSome(p[0], buffer, sizeof buffer, got), "");
    EXPECT_EQ(got, 0u) << "the end";
    ::close(p[0]);
    EXPECT_EQ(ReadSome(p[0], buffer, sizeof buffer, got), std::strerror(EBADF));
}

}  // namespace

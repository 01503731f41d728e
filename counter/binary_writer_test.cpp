/*
 * Checks the exact error text using /dev/full, the Linux device that refuses writes with ENOSPC.
 */
#include "counter/binary_writer.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace NorvaneCount {
namespace {

TEST(BinaryWriter, AFullDiskIsAnErrorNamingTheFile) {
    BinaryWriter w("/dev/full", 64);
    std::vector<uint8_t> bytes(1000, 7);
    try {
        // 1000 bytes exceed the 64-byte buffer, so Write reaches the device and throws before
        // Close.
        w.Write(bytes.data(), bytes.size());
        w.Close();
        FAIL() << "no error on a full disk";
    } catch (const CommonCode::UserError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write /dev/full: No space left on device");
    }
}

}  // namespace
}  // namespace NorvaneCount

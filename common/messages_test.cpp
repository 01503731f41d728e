#include "common/messages.h"

#include <gtest/gtest.h>

using namespace CommonCode;

// Found by fuzz/counter_command_line_fuzz and fuzz/healer_command_line_fuzz: an argument
// holding a line break went into the error line as it stood, so one error took two console
// lines. Every message line is one line, whatever the values inside it hold.
TEST(Messages, ControlBytesAreEscapedAndEveryMessageIsOneLine) {
    EXPECT_EQ(Messages::Printable("a\nb\rc\td\x7f" "e\x01"), "a\\x0ab\\x0dc\\x09d\\x7fe\\x01");
    EXPECT_EQ(Messages::Printable("plain text, high bytes \xc3\xa9 kept"), "plain text, high bytes \xc3\xa9 kept");
    EXPECT_EQ(Messages::Printable(std::string(10, 'x'), 4), "xxxx...(10 characters)");
    testing::internal::CaptureStderr();
    Messages::Error("unknown option: -\nsecond line");
    Messages::Warning("a\r\nb");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), Messages::programName + ": unknown option: -\\x0asecond line\n" +
                                                          Messages::programName + ": warning: a\\x0d\\x0ab\n");
}

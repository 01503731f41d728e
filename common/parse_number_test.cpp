/*
 * Checks ParseWholeNumber on a table of accepted and refused texts and at the upper end of the
 * 64-bit range, then the two trimming functions.
 */
#include "common/parse_number.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace CommonCode;

namespace {

TEST(ParseNumber, ASignAndDigitsWithinTheRangeAndNothingElse) {
    struct Case {
        // A std::string keeps its length, so the case of "5" followed by a NUL is really two
        // characters long.
        std::string text;
        bool ok;
        int64_t value;
    };
    const Case cases[] = {
        {"0", true, 0},       {"42", true, 42},       {"+7", true, 7},     {"-7", true, -7},
        {"-0", true, 0},      {"007", true, 7},       {"100", true, 100},  {"101", false, 0},
        {"-101", false, 0},   {"", false, 0},         {"+", false, 0},     {"-", false, 0},
        {"+-5", false, 0},    {"--5", false, 0},      {"5x", false, 0},    {"0x10", false, 0},
        {" 5", false, 0},     {"5 ", false, 0},       {"1.5", false, 0},   {"1e3", false, 0},
        {std::string("5\0", 2), false, 0},
    };
    for (const Case& c : cases) {
        // Lies outside -100 to 100, so no accepted number could be mistaken for an untouched
        // value.
        int64_t value = -12345;
        EXPECT_EQ(ParseWholeNumber(c.text, -100, 100, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : -12345) << '"' << c.text << "\" leaves the value alone when refused";
    }
    int64_t value = 0;
    EXPECT_TRUE(ParseWholeNumber("9223372036854775807", INT64_MIN, INT64_MAX, value));
    EXPECT_EQ(value, INT64_MAX);
    // One more than INT64_MAX: the conversion itself must report this, as no upper limit could be
    // set to catch it.
    EXPECT_FALSE(ParseWholeNumber("9223372036854775808", INT64_MIN, INT64_MAX, value)) << "beyond 64 bits";
}

TEST(ParseNumber, TrimmingTakesWhiteSpaceOffTheStartOrBothEnds) {
    EXPECT_EQ(TrimmedStart(" \t\n5 \r"), "5 \r");
    EXPECT_EQ(Trimmed(" \t\n5 \r"), "5");
    EXPECT_EQ(Trimmed("  "), "");
    EXPECT_EQ(Trimmed("a b"), "a b");
}

}  // namespace

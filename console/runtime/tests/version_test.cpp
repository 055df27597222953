/*
 * Checks how version texts are parsed, printed and compared. Valid texts go through from_string
 * and back through to_string, invalid ones must leave the target untouched, and comparison uses
 * the three numbers alone.
 */
#include "console/runtime/version.h"

#include <gtest/gtest.h>

namespace {

struct ValidCase {
    const char* text;
    int major, minor, patch;
    const char* suffix;
    const char* printed;
};

TEST(Version, ValidTextsParseAndPrint) {
    // Leading zeros are dropped in print, and the limit lies on the value, not on the digit count:
    // the thirteen digits of 0000000000001 parse as 1.
    const ValidCase cases[] = {
        {"0.1.4", 0, 1, 4, "", "0.1.4"},
        {"1.2.3-beta.1", 1, 2, 3, "-beta.1", "1.2.3-beta.1"},
        {"01.002.0003", 1, 2, 3, "", "1.2.3"},
        {"1.2.3+", 1, 2, 3, "+", "1.2.3+"},
        {"1.2.3+build.7-x", 1, 2, 3, "+build.7-x", "1.2.3+build.7-x"},
        {"65535.65535.65535", 65535, 65535, 65535, "", "65535.65535.65535"},
        {"0000000000001.0.0", 1, 0, 0, "", "1.0.0"},
    };
    for (const auto& c : cases) {
        vantic::Version v;
        ASSERT_TRUE(vantic::Version::from_string(c.text, v)) << c.text;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.suffix, c.suffix) << c.text;
        EXPECT_EQ(v.to_string(), c.printed) << c.text;
    }
}

TEST(Version, InvalidTextsLeaveTheRecordUnchanged) {
    // 65536 is one above the largest number allowed, and text after the third number must start
    // with - or +, so 1.2.3x fails.
    const char* cases[] = {
        "",          "1.2",   "1..3",    ".1.2",   "1.2.x",  "1.2.3x", "65536.0.0", "1.2.-3",
        "1.2.3 ",    "1.",    "1.2.",    "-1.2.3", "+1.2.3", "1.+2.3", "1.2.65536", "1.2.99999999999",
        "1.65536.0", "a.b.c", "1.2.3.4", " 1.2.3"};
    for (const char* text : cases) {
        // The record starts filled, so a number stored before the error, such as the 1 in 1.2.x,
        // would show.
        vantic::Version v{7, 8, 9, "-kept"};
        EXPECT_FALSE(vantic::Version::from_string(text, v)) << '"' << text << '"';
        EXPECT_EQ(v.major, 7);
        EXPECT_EQ(v.minor, 8);
        EXPECT_EQ(v.patch, 9);
        EXPECT_EQ(v.suffix, "-kept");
    }
}

TEST(Version, UnparsedRecordPrintsNegativeNumbers) { EXPECT_EQ(vantic::Version{}.to_string(), "-1.-1.-1"); }

TEST(Version, OrderingIgnoresTheSuffix) {
    auto parse = [](const char* text) {
        vantic::Version v;
        EXPECT_TRUE(vantic::Version::from_string(text, v)) << text;
        return v;
    };
    EXPECT_TRUE(parse("1.0.0-rc") == parse("1.0.0"));
    EXPECT_FALSE(parse("1.0.0-rc") < parse("1.0.0"));
    // Numbers compare by value: as text, 1.10.0 would sort before 1.9.9.
    EXPECT_TRUE(parse("1.10.0") > parse("1.9.9"));
    EXPECT_TRUE(parse("2.0.0") > parse("1.65535.65535"));
    EXPECT_TRUE(parse("1.2.3") < parse("1.2.4"));
    EXPECT_TRUE((vantic::Version{} < parse("0.0.0")));
}

}  // namespace

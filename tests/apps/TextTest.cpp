#include "apps/vexil/base/Text.h"

#include "tests/apps/BrokenName.h"
#include "tests/support/PrintText.h"
#include "tests/support/WhatOf.h"

#include <gtest/gtest.h>

namespace vexil::app {

using vexil_test::whatOf;

TEST(TextTest, BytesAreShownInDecimalUnitsWithOneDigit) {
    EXPECT_EQ(formatBytes(0), "0 bytes");
    EXPECT_EQ(formatBytes(1), "1 byte");
    EXPECT_EQ(formatBytes(999), "999 bytes");
    EXPECT_EQ(formatBytes(1000), "1.0 kB");
    EXPECT_EQ(formatBytes(999949), "999.9 kB");
    EXPECT_EQ(formatBytes(999950), "1.0 MB");
    EXPECT_EQ(formatBytes(48123456), "48.1 MB");
    EXPECT_EQ(formatBytes(9223372036854775807LL), "9.2 EB");
}

TEST(TextTest, CountsAreGroupedByThousands) {
    EXPECT_EQ(formatCount(0), "0");
    EXPECT_EQ(formatCount(999), "999");
    EXPECT_EQ(formatCount(1000), "1,000");
    EXPECT_EQ(formatCount(4404019), "4,404,019");
    EXPECT_EQ(formatCount(-100), "-100");
    EXPECT_EQ(formatCount(-1234), "-1,234");
}

TEST(TextTest, NounsGetTheirPlural) {
    EXPECT_EQ(formatNumberOf(1, "file"), "1 file");
    EXPECT_EQ(formatNumberOf(0, "file"), "0 files");
    EXPECT_EQ(formatNumberOf(1, "retry"), "1 retry");
    EXPECT_EQ(formatNumberOf(2000, "retry"), "2,000 retries");
}

TEST(TextTest, TimesAreShownInUnitsThatFit) {
    EXPECT_EQ(formatSeconds(0), "0.0 s");
    EXPECT_EQ(formatSeconds(59.94), "59.9 s");
    EXPECT_EQ(formatSeconds(59.96), "1 min 00 s");
    EXPECT_EQ(formatSeconds(125.4), "2 min 05 s");
    EXPECT_EQ(formatSeconds(11220), "3 h 07 min");
}

TEST(TextTest, ARateNeedsATime) {
    EXPECT_EQ(formatRate(3000, 2), "1.5 kB/s");
    EXPECT_EQ(formatRate(3000, 0), "-");
}

TEST(TextTest, ControlCharactersAreEscaped) {
    EXPECT_EQ(printable(String(L"a\x1B[31m\n\x7F\x9Bü")), String(L"a\\x1B[31m\\x0A\\x7F\\x9Bü"));
}

TEST(TextTest, APathForPeopleIsAlwaysText) {
    EXPECT_EQ(describe(toPath(String(L"a/ü"))), String(L"a/ü"));
    EXPECT_EQ(describe(toPath(std::string("a\xF0\x9F\x98\x80\t"))), String("a\xF0\x9F\x98\x80\\x09"));
    EXPECT_EQ(describe(vexil_test::makeBrokenName() / "b\t"), String(L"a\xFFFD/b\\x09"));
}

TEST(TextTest, OnlyWhatLeadsBackIsTheTextOfAPath) {
    for (const char* path : {"", "a", "a/b", "\xC3\xBC/\xEF\xBF\xBD", "\xF0\x9F\x98\x80"}) {
        EXPECT_EQ(toText(toPath(std::string(path))), String(path));
    }
    EXPECT_EQ(whatOf([] { toText(vexil_test::makeBrokenName()); }), "its name is not UTF-8 text");
    EXPECT_EQ(whatOf([] { toText(vexil_test::makeBrokenName() / "b"); }), "its name is not UTF-8 text");
}

TEST(TextTest, ALoginBeforeAHostIsNotShown) {
    EXPECT_EQ(withoutLogin("http://jo:secret@host:1/x"), "http://***@host:1/x");
    EXPECT_EQ(withoutLogin("jo:se@cret@host"), "***@host");
    EXPECT_EQ(withoutLogin("@host"), "***@host");
    for (const char* text : {"", "host:1", "http://host", "a@b://host"}) {
        EXPECT_EQ(withoutLogin(text), text);
    }
}

TEST(TextTest, AProxysLoginIsNotShownInMessages) {
    EXPECT_EQ(withoutProxyLogin("Unsupported proxy scheme for 'x://jo:secret@host' (a@b)"),
              "Unsupported proxy scheme for 'x://***@host' (a@b)");
    EXPECT_EQ(withoutProxyLogin("Unsupported proxy syntax in 'jo:se'c'ret@host'"),
              "Unsupported proxy syntax in '***@host'");
    EXPECT_EQ(withoutProxyLogin("bad proxy 'jo:secret@host"), "bad proxy '***@host");
    for (const char* text :
         {"", "proxy", "no proxy here", "the mailbox 'jo@host' is full", "proxy 'host:1'"}) {
        EXPECT_EQ(withoutProxyLogin(text), text);
    }
}

TEST(TextTest, WholeSecondsAreRoundedUp) {
    EXPECT_EQ(formatWholeSeconds(0), "0 s");
    EXPECT_EQ(formatWholeSeconds(0.1), "1 s");
    EXPECT_EQ(formatWholeSeconds(59.5), "1 min 00 s");
    EXPECT_EQ(formatWholeSeconds(11219), "3 h 06 min");
}

}  // namespace vexil::app

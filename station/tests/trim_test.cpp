// The one trim, on text and on bytes: the same cases must give the same result.
#include <gtest/gtest.h>

#include "station/core/trim.h"

namespace {

struct TrimCase {
    const char* in;
    const char* out;
};

const TrimCase kTrimCases[] = {
    {"", ""},
    {"abc", "abc"},
    {" \t\r\n abc \r\n", "abc"},
    {"\x01\x1f\x20" "a b" "\x7f", "a b\x7f"},  // 127 is not trimmed
    {"\x01\x02 \t", ""},
    {"a\tb", "a\tb"},  // inner characters stay
};

TEST(TrimControl, TextAndBytesAgree) {
    for (const TrimCase& c : kTrimCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(TrimControl(std::string_view(c.in)), std::string_view(c.out));
        EXPECT_EQ(TrimControl(QString::fromLatin1(c.in)), QString::fromLatin1(c.out));
    }
}

TEST(TrimControl, KeepsWideCharacters) {
    EXPECT_EQ(TrimControl(QStringLiteral(" \u3000甲 ")), QStringLiteral("\u3000甲"));
}

}  // namespace

// The JSON readers as one table over one document.
#include <gtest/gtest.h>

#include <limits>

#include "station/core/json.h"

namespace {

// Values sit on both sides of the int32 and uint32 limits, with strings, a boolean, null, an
// object and an array beside the numbers.
const char* const kDoc = R"({
  "code": 0, "codeStr": "0", "neg": -1, "big": 12345678901234567890, "frac": 1.5,
  "max": 2147483647, "over": 2147483648, "umax": 4294967295, "uover": 4294967296,
  "min": -2147483648, "text": "abc", "junk": "12abc", "empty": "", "t": true, "n": null,
  "obj": {"inner": {"deep": "x"}, "num": 7}, "arr": [1, 2], "Case": 1, "sp": " 5"
})";

enum class Kind { Int, UInt, Str };

struct Row {
    const char* path;
    Kind kind;
    bool ok;
    // Compared with QString::number of the read value, so the text must match that formatting.
    const char* expect;  // value as text when ok
};

// Int reads a numeric string ("codeStr") but not "12abc", "" or " 5". Str reads numbers as their
// text, including ones too large or fractional for Int. Booleans, null, objects and arrays fail as
// strings. Paths are dot-separated and case-sensitive, and an empty step fails.
const Row kRows[] = {
    {"code", Kind::Int, true, "0"},
    {"codeStr", Kind::Int, true, "0"},
    {"neg", Kind::Int, true, "-1"},
    {"neg", Kind::UInt, false, ""},
    {"big", Kind::Int, false, ""},
    {"big", Kind::Str, true, "12345678901234567890"},
    {"frac", Kind::Int, false, ""},
    {"frac", Kind::Str, true, "1.5"},
    {"max", Kind::Int, true, "2147483647"},
    {"over", Kind::Int, false, ""},
    {"over", Kind::UInt, true, "2147483648"},
    {"umax", Kind::UInt, true, "4294967295"},
    {"uover", Kind::UInt, false, ""},
    {"min", Kind::Int, true, "-2147483648"},
    {"text", Kind::Int, false, ""},
    {"text", Kind::Str, true, "abc"},
    {"junk", Kind::Int, false, ""},
    {"empty", Kind::Int, false, ""},
    {"empty", Kind::Str, true, ""},
    {"sp", Kind::Int, false, ""},
    {"t", Kind::Str, false, ""},
    {"t", Kind::Int, false, ""},
    {"n", Kind::Str, false, ""},
    {"obj", Kind::Str, false, ""},
    {"arr", Kind::Str, false, ""},
    {"obj.inner.deep", Kind::Str, true, "x"},
    {"obj.num", Kind::Int, true, "7"},
    {"obj.missing", Kind::Str, false, ""},
    {"text.more", Kind::Str, false, ""},  // a step on a non-object
    {"case", Kind::Int, false, ""},       // letter case counts
    {"", Kind::Str, false, ""},
    {"obj.", Kind::Str, false, ""},
};

TEST(JsonReaders, TolerantReadersTable) {
    auto doc = ParseJson(kDoc);
    ASSERT_TRUE(doc);
    for (const Row& r : kRows) {
        SCOPED_TRACE(std::string(r.path) + " kind " + std::to_string(static_cast<int>(r.kind)));
        const QString path = QString::fromUtf8(r.path);
        switch (r.kind) {
            case Kind::Int: {
                // The preset 4242 shows that a failed integer read leaves the target untouched.
                std::int32_t v = 4242;
                EXPECT_EQ(TryGetInt(*doc, path, v), r.ok);
                EXPECT_EQ(QString::number(v), r.ok ? QString(r.expect) : QString("4242"));
                // The throwing reader must agree with the Try form: the same value when it
                // succeeds, EJsonError when it fails.
                if (r.ok)
                    EXPECT_EQ(GetJsonInt(*doc, path), v);
                else
                    EXPECT_THROW(GetJsonInt(*doc, path), EJsonError);
                break;
            }
            case Kind::UInt: {
                std::uint32_t v = 4242;
                EXPECT_EQ(TryGetUInt(*doc, path, v), r.ok);
                EXPECT_EQ(QString::number(v), r.ok ? QString(r.expect) : QString("4242"));
                break;
            }
            case Kind::Str: {
                QString v = "stale";
                EXPECT_EQ(TryGetStr(*doc, path, v), r.ok);
                // A failed string read leaves the target empty rather than keeping "stale".
                EXPECT_EQ(v, r.ok ? QString(r.expect) : QString());  // emptied first
                if (r.ok)
                    EXPECT_EQ(GetJsonStr(*doc, path), v);
                else
                    EXPECT_THROW(GetJsonStr(*doc, path), EJsonError);
                break;
            }
        }
    }
}

TEST(JsonReaders, ArrayAndElementReads) {
    auto doc =
        ParseJson(R"({"data": {"handwareInfo": [{"bulkName": "东磅", "bulkId": 1001}], "x": {}}})");
    ASSERT_TRUE(doc);
    // A numeric bulkId reads as the string "1001". An object or a missing path where an array is
    // wanted throws.
    const TJsonValue& list = GetJsonArray(*doc, "data.handwareInfo");
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(GetJsonStr(list[0], "bulkName"), QString::fromUtf8("东磅"));
    EXPECT_EQ(GetJsonStr(list[0], "bulkId"), "1001");
    EXPECT_THROW(GetJsonArray(*doc, "data.x"), EJsonError);
    EXPECT_THROW(GetJsonArray(*doc, "data.none"), EJsonError);
}

TEST(JsonReaders, ParseRejects) {
    // Cases are empty input, an unclosed object, trailing text, non-JSON text and an invalid UTF-8
    // byte. Top-level arrays and strings are accepted.
    const char* const bad[] = {"", "{", "{\"a\":1} x", "<html>", "{\"a\":\"\xff\"}"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseJson(text));
    }
    EXPECT_TRUE(ParseJson(" [1] "));
    EXPECT_TRUE(ParseJson("\"s\""));
}

TEST(JsonReaders, DeepNestingNeverUsesTheCallStack) {
    // 1 << 20 is 1048576 levels, so the balanced text is 2 MiB of brackets.
    const std::size_t depth = 1 << 20;
    EXPECT_FALSE(ParseJson(std::string(depth, '[')));  // unterminated: invalid, no crash
    const std::string balanced = std::string(depth, '[') + std::string(depth, ']');
    const auto doc = ParseJson(balanced);  // valid; parsed and freed without recursion
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->IsArray());
    const std::string object = "{\"code\":" + balanced + "}";
    EXPECT_TRUE(ParseJson(object));
}

}  // namespace

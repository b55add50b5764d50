#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "base/io/JsonReader.h"

namespace json_reader_test
{
// The members of an object text, owned for the test.
struct ReadObject
{
    JsonValue::Object members;
    bool ok = false;

    explicit ReadObject(const std::string& text)
    {
        std::istringstream stream(text);
        ok = readJsonObject(stream, members);
    }
    ~ReadObject() { JsonValue::deleteObjectMembers(&members); }

    const JsonValue* member(const char* name) const
    {
        const auto found = members.find(name);
        return found != members.end() ? found->second : nullptr;
    }
};

// A value parsed from the start of text; rest is what the cursor left.
struct ParsedValue
{
    JsonValue value;
    bool ok = false;
    std::string rest;

    explicit ParsedValue(const std::string& text)
    {
        const char* cursor = text.c_str();
        ok = value.parse(cursor);
        rest = cursor;
    }
};
}

using json_reader_test::ParsedValue;
using json_reader_test::ReadObject;

TEST(JsonReader, ObjectsAcceptBlanksAndATrailingCommaButOnlyQuotedNames)
{
    struct Case
    {
        const char* text;
        bool ok;
        size_t members;
    };
    const Case cases[] = {
        {"{}", true, 0},
        {"{ }", true, 0},
        {"\t{\n}\n", true, 0},
        {"{\"a\":1,}", true, 1},
        {"{\"a\" : 1 , \"b\":\"x\"}", true, 2},
        // What follows the object is not looked at.
        {"{\"a\":1} trailing text", true, 1},
        {"{'a':1}", false, 0},
        {"{a:1}", false, 0},
        {"{\"a\" 1}", false, 0},
        {"{\"a\":1 \"b\":2}", false, 1},
        {"{\"a\":1,,}", false, 1},
        {"{\"a\":1", false, 1},
        {"[1,2]", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ReadObject object(c.text);
        EXPECT_EQ(object.ok, c.ok);
        EXPECT_EQ(object.members.size(), c.members);
    }
}

TEST(JsonReader, ARepeatedNameKeepsItsFirstValue)
{
    ReadObject object("{\"a\":\"first\",\"a\":\"second\",\"b\":[1]}");
    ASSERT_TRUE(object.ok);
    ASSERT_NE(object.member("a"), nullptr);
    EXPECT_STREQ(object.member("a")->getString(), "first");
}

TEST(JsonReader, ArraysAcceptATrailingCommaAndNestValues)
{
    ParsedValue twoNumbers("[1,2,]");
    ASSERT_TRUE(twoNumbers.ok);
    ASSERT_EQ(twoNumbers.value.getType(), JsonValue::TYPE_ARRAY);
    ASSERT_EQ(twoNumbers.value.getArray()->size(), 2u);
    EXPECT_EQ((*twoNumbers.value.getArray())[1]->getNumber(), 2.0);

    ParsedValue mixed("[ ] ");
    ASSERT_TRUE(mixed.ok);
    EXPECT_TRUE(mixed.value.getArray()->empty());

    ParsedValue nested("[{\"a\":[true,false,null]}, \"s\"]");
    ASSERT_TRUE(nested.ok);
    const JsonValue* inner = (*nested.value.getArray())[0]->getObject()->at("a");
    ASSERT_EQ(inner->getArray()->size(), 3u);
    EXPECT_TRUE((*inner->getArray())[0]->getBool());
    EXPECT_EQ((*inner->getArray())[1]->getType(), JsonValue::TYPE_BOOL);
    EXPECT_FALSE((*inner->getArray())[1]->getBool());
    EXPECT_EQ((*inner->getArray())[2]->getType(), JsonValue::TYPE_NULL);

    for (const char* bad : {"[1 2]", "[1,,2]", "[1", "[,]"})
    {
        SCOPED_TRACE(bad);
        ParsedValue parsed(bad);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.value.getType(), JsonValue::TYPE_NULL);
    }
}

TEST(JsonReader, NumbersFollowTheReadersOwnRules)
{
    struct Case
    {
        const char* text;
        double value;
        const char* rest;
    };
    const Case cases[] = {
        {"0", 0.0, ""},
        {"-17", -17.0, ""},
        {"1e3", 1000.0, ""},
        {"1.5E-2", 0.015, ""},
        {"2.5e+1", 25.0, ""},
        {"1.", 1.0, ""},
        {"-0.25", -0.25, ""},
        // The integer part is a 32-bit value that wraps.
        {"4294967296", 0.0, ""},
        {"4294967297", 1.0, ""},
        // A leading zero is the whole integer part.
        {"012", 0.0, "12"},
        {"  7,", 7.0, ","},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ParsedValue parsed(c.text);
        ASSERT_TRUE(parsed.ok);
        EXPECT_EQ(parsed.value.getType(), JsonValue::TYPE_NUMBER);
        EXPECT_DOUBLE_EQ(parsed.value.getNumber(), c.value);
        EXPECT_EQ(parsed.rest, c.rest);
    }
    for (const char* bad : {"1e", "1e+", "-", "-x", ".5", "+1"})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParsedValue(bad).ok);
    }
    // In an object the rest of such a value fails at the separator.
    EXPECT_FALSE(ReadObject("{\"a\":012}").ok);
    EXPECT_FALSE(ReadObject("{\"a\":nullify}").ok);
    EXPECT_FALSE(ReadObject("{\"a\":1e}").ok);
}

TEST(JsonReader, HugeExponentsSaturateAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    ParsedValue huge("1e4294967295");
    ParsedValue wrapped("1e4294967296");
    ParsedValue tiny("1e-99999999999999999999");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_TRUE(huge.ok && wrapped.ok && tiny.ok);
    EXPECT_TRUE(std::isinf(huge.value.getNumber()));
    // Saturated, not wrapped around to 1e0.
    EXPECT_TRUE(std::isinf(wrapped.value.getNumber()));
    EXPECT_EQ(tiny.value.getNumber(), 0.0);
    ParsedValue large("1e308");
    ASSERT_TRUE(large.ok);
    EXPECT_NEAR(large.value.getNumber() / 1e308, 1.0, 1e-12);
}

TEST(JsonReader, LiteralsMatchTheirLettersAlone)
{
    ParsedValue nullify("nullify");
    ASSERT_TRUE(nullify.ok);
    EXPECT_EQ(nullify.value.getType(), JsonValue::TYPE_NULL);
    EXPECT_EQ(nullify.rest, "ify");
    ParsedValue truth("trueish");
    ASSERT_TRUE(truth.ok);
    EXPECT_TRUE(truth.value.getBool());
    EXPECT_EQ(truth.rest, "ish");
    EXPECT_FALSE(ParsedValue("nul").ok);
}

TEST(JsonReader, TypeAnnotationsGiveNumbersTheirKind)
{
    struct Case
    {
        const char* text;
        bool ok;
        JsonValue::NumberKind kind;
    };
    const Case cases[] = {
        {"(int)5", true, JsonValue::KIND_INT},
        {"(int) 5", true, JsonValue::KIND_INT},
        {"(double)-1.5", true, JsonValue::KIND_DOUBLE},
        {"(foo)7", true, JsonValue::KIND_NONE},
        {"(int5", false, JsonValue::KIND_NONE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ParsedValue parsed(c.text);
        ASSERT_EQ(parsed.ok, c.ok);
        if (c.ok)
        {
            EXPECT_EQ(parsed.value.getNumberKind(), c.kind);
        }
    }
    // Only numbers keep it.
    ParsedValue text("(int)\"x\"");
    ASSERT_TRUE(text.ok);
    EXPECT_STREQ(text.value.getString(), "x");
    EXPECT_EQ(text.value.getNumberKind(), JsonValue::KIND_NONE);
}

TEST(JsonReader, StringEscapesGiveBytesAndCodePointsInUtf8)
{
    struct Case
    {
        const char* text;
        std::string value;
    };
    const Case cases[] = {
        {"\"a\\\"b\\/c\\\\d\"", "a\"b/c\\d"},
        {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
        {"\"\\u0041\"", "A"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        // Surrogates are encoded one by one, not paired.
        {"\"\\ud83d\\ude00\"", "\xED\xA0\xBD\xED\xB8\x80"},
        // Control bytes go through as they are.
        {"\"tab\there\"", "tab\there"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        std::string value;
        ASSERT_TRUE(parseJsonString(cursor, value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(*cursor, '\0');
    }
    std::string euro;
    const char* cursor = "\"\\u20ac\"";
    ASSERT_TRUE(parseJsonString(cursor, euro));
    EXPECT_EQ(euro.size(), 3u);
    for (const char* bad : {"\"\\x\"", "\"\\u12g4\"", "\"\\u12\"", "\"open", "\"ends in \\", "'single'"})
    {
        SCOPED_TRACE(bad);
        cursor = bad;
        std::string value;
        EXPECT_FALSE(parseJsonString(cursor, value));
    }
}

TEST(JsonReader, NestingDeeperThanTheLimitFailsWithoutRunningTheStackOut)
{
    // The outermost container counts: 64 levels are read, 65 are not.
    auto nestedArrays = [](size_t levels) {
        return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(ReadObject(nestedArrays(MAX_JSON_DEPTH)).ok);
    EXPECT_FALSE(ReadObject(nestedArrays(MAX_JSON_DEPTH + 1)).ok);

    const std::string brackets(100000, '[');
    ParsedValue deepArray(brackets);
    EXPECT_FALSE(deepArray.ok);
    EXPECT_EQ(deepArray.value.getType(), JsonValue::TYPE_NULL);
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(ReadObject(objects).ok);
    EXPECT_FALSE(ReadObject("{\"a\":" + brackets).ok);
}

TEST(JsonReader, TheStreamIsReadLineByLine)
{
    ReadObject object("{\n\"detector\":\r\n\"x\"\n,\"n\": (uint)3\n}\n");
    ASSERT_TRUE(object.ok);
    EXPECT_STREQ(object.member("detector")->getString(), "x");
    EXPECT_EQ(object.member("n")->getNumber(), 3.0);
    EXPECT_EQ(object.member("n")->getNumberKind(), JsonValue::KIND_UINT);
}

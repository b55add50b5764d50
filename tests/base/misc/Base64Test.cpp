#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/misc/Base64.h"

namespace base64_test
{
std::string encode(const std::string& data, bool urlSafe, uint32_t* returned = nullptr)
{
    char* text = nullptr;
    uint32_t result = base64Encode(data.data(), uint32_t(data.size()), urlSafe, text);
    std::unique_ptr<char[]> owner(text);
    if (returned != nullptr)
        *returned = result;
    return text != nullptr ? std::string(text) : std::string("<null>");
}

std::string decode(const char* text)
{
    uint8_t* bytes = nullptr;
    uint32_t length = 12345;
    base64Decode(text, bytes, length);
    std::unique_ptr<uint8_t[]> owner(bytes);
    if (bytes == nullptr)
        return "<null>";
    return std::string(reinterpret_cast<const char*>(bytes), length);
}
}

TEST(Base64, EncodesBothAlphabets)
{
    struct Case
    {
        std::string data;
        const char* standard;
        const char* urlSafe;
    };
    const Case cases[] = {
        {"abc", "YWJj", "YWJj"},
        {"ab", "YWI=", "YWI"},
        {"a", "YQ==", "YQ"},
        {"\xFB\xFF", "+/8=", "-_8"},
        {"", "", ""},
        {"Many hands make light work.", "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu",
         "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
        {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA"},
    };
    for (const Case& c : cases)
    {
        uint32_t returned = 0;
        EXPECT_EQ(base64_test::encode(c.data, false, &returned), c.standard);
        EXPECT_EQ(returned, std::strlen(c.standard) + 1);
        EXPECT_EQ(base64_test::encode(c.data, true, &returned), c.urlSafe);
        EXPECT_EQ(returned, std::strlen(c.urlSafe) + 1);
    }
}

TEST(Base64, DecodeStopsAtPaddingOrForeignCharacters)
{
    struct Case
    {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"YWJj", "abc"},
        {"YWI", "ab"},
        {"YWI=", "ab"},
        {"YWJj YQ==", "abc"},
        {"YWJj\nYQ==", "abc"},
        {"Y", ""},
        {"", ""},
        {"+/8=", "\xFB\xFF"},
        {"-_8", ""},
        {"YW=Jj", "a"},
        {"AAAAAA==", std::string("\0\0\0\0", 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base64_test::decode(c.text), c.expected) << "text: " << c.text;
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string data;
    for (int i = 0; i < 256; ++i)
        data += char(i);
    for (size_t length = 0; length <= 6; ++length)
    {
        std::string part = data.substr(250 - length, length);
        EXPECT_EQ(base64_test::decode(base64_test::encode(part, false).c_str()), part);
    }
    EXPECT_EQ(base64_test::decode(base64_test::encode(data, false).c_str()), data);
}

TEST(Base64, IsBase64String)
{
    struct Case
    {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"YQ==", true}, {"YQ", true},  {"", true},     {"YWI=", true},  {"+/8=", true},
        {"YQ===", false}, {"-_8", false}, {"Y Q", false}, {"YQ=a", false}, {"=", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isBase64String(c.text), c.accepted) << "text: " << c.text;
}

TEST(Base64, ToUrlSafe)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {{"+/8=", "-_8"}, {"YQ==", "YQ"}, {"YWJj", "YWJj"}, {"==", ""}, {"", ""}};
    for (const Case& c : cases)
    {
        std::string text = c.text;
        base64ToUrlSafe(text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(Base64, UrlEncodeKeepsOnlyLettersAndDigits)
{
    struct Case
    {
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"a b&c", "a%20b%26c"},
        {"a-b", "a%2Db"},
        {"._~", "%2E%5F%7E"},
        {"Az09", "Az09"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("\0", 1), "%00"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        std::string output = "old";
        urlEncode(c.input, output);
        EXPECT_EQ(output, c.expected);
    }
}

// The word filter: its file format, and which bytes of a text a match covers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/io/net/TextFilter.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace text_filter_test
{
// The text with every marked byte shown as "*".
std::string masked(const TextFilter& filter, const std::string& text, bool useSecondList, bool skipSeparators)
{
    std::vector<uint8_t> marks;
    filter.markMatches(text, useSecondList, skipSeparators, marks);
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (marks[i] != 0)
            out[i] = '*';
    }
    return out;
}

class TextFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFilter.parse("# comment\n"
                      "[separators]\n"
                      "space\n"
                      ".\n"
                      "  -  \n"
                      "[words]\n"
                      "  Bad  \n"
                      "gr\xc3\xbcn\n"
                      "aa\n"
                      "[more words]\n"
                      "meh\n");
    }
    TextFilter mFilter;
};
}

using namespace text_filter_test;

TEST_F(TextFilterTest, FileFormat)
{
    EXPECT_EQ(mFilter.getWords(0), (std::vector<std::string>{"bad", "gr\xc3\xbcn", "aa"}));
    EXPECT_EQ(mFilter.getWords(1), (std::vector<std::string>{"meh"}));
    EXPECT_TRUE(mFilter.isSeparator(' '));
    EXPECT_TRUE(mFilter.isSeparator('.'));
    EXPECT_TRUE(mFilter.isSeparator('-'));
    // The built-in ones stay; tab is none unless a file names it.
    EXPECT_TRUE(mFilter.isSeparator('#'));
    EXPECT_FALSE(mFilter.isSeparator('`'));
    EXPECT_FALSE(mFilter.isSeparator('\t'));
    EXPECT_FALSE(mFilter.isSeparator('x'));
}

TEST_F(TextFilterTest, MatchesCoverTheInnerCharacters)
{
    struct Case
    {
        const char* text;
        bool useSecondList;
        bool skipSeparators;
        const char* expected;
    };
    const Case cases[] = {
        {"so bad, so bad", false, false, "so b*d, so b*d"},
        {"badge", false, false, "b*dge"},
        {"b.a d", false, false, "b.a d"},
        {"b.a d", false, true, "b.* d"},
        // Separators count only between the word's characters.
        {".bad.", false, true, ".b*d."},
        {"b..x", false, true, "b..x"},
        // A word of two characters has nothing inside; overlapping matches are all found.
        {"aaa", false, false, "aaa"},
        {"meh", false, false, "meh"},
        {"meh", true, false, "m*h"},
        // Every byte of an inner character is marked, never part of one.
        {"gr\xc3\xbcn!", false, false, "g***n!"},
        {"g.r.\xc3\xbc.n", false, true, "g.*.**.n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(masked(mFilter, c.text, c.useSecondList, c.skipSeparators), c.expected) << c.text;
    EXPECT_TRUE(mFilter.containsWord("xbadx"));
    EXPECT_TRUE(mFilter.containsWord("meh"));
    EXPECT_FALSE(mFilter.containsWord("b.ad"));
}

TEST(TextFilter, BuiltInSeparatorsAreTheFortyFour)
{
    TextFilter filter;
    const uint32_t expected[] = {32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,   43,   44,  45,  46,
                                 47,  58,  59,  60,  61,  62,  63,  64,  91,  92,  93,   94,   95,  123, 124,
                                 125, 126, 163, 166, 169, 176, 181, 182, 186, 188, 189, 8226, 8364, 8729};
    uint32_t count = 0;
    for (uint32_t codePoint = 0; codePoint < 0x10000; ++codePoint)
    {
        if (filter.isSeparator(codePoint))
            ++count;
    }
    EXPECT_EQ(count, 44u);
    for (uint32_t codePoint : expected)
        EXPECT_TRUE(filter.isSeparator(codePoint)) << codePoint;
}

TEST(TextFilter, FindWordExactAndTolerant)
{
    struct Case
    {
        const char* text;
        const char* word;
        bool tolerant;
        bool found;
        uint32_t start;
        uint32_t end;
    };
    const Case cases[] = {
        {"a.b-c", "abc", true, true, 0, 5},
        {"a b c", "abc", true, true, 0, 5},
        {".abc.", "abc", true, true, 1, 4},
        {"a.b-c", "abc", false, false, 0, 0},
        {"a b c", "abc", false, false, 0, 0},
        {"xxabcxx", "abc", false, true, 2, 5},
        // A separator before the word's first letter is no part of the match.
        {"x.abc", "abc", true, true, 2, 5},
        {"", "abc", true, false, 0, 0},
        {"abc", "", true, false, 0, 0},
        {"ab", "abc", true, false, 0, 0},
        // A word of multi-byte letters is found at the very end of a text too.
        {"xgr\xc3\xbcn", "gr\xc3\xbcn", true, true, 1, 6},
        {"g.r\xe2\x82\xac\xc3\xbcn", "gr\xc3\xbcn", true, true, 0, 9},
        // An invalid sequence ends the search.
        {"\xff abc", "abc", true, false, 0, 0},
    };
    TextFilter filter;
    for (const Case& c : cases)
    {
        uint32_t start = 0;
        uint32_t end = 0;
        EXPECT_EQ(filter.findWord(c.text, c.word, c.tolerant, start, end), c.found) << c.text;
        if (c.found)
        {
            EXPECT_EQ(start, c.start) << c.text;
            EXPECT_EQ(end, c.end) << c.text;
        }
    }
    uint32_t start = 0;
    uint32_t end = 0;
    EXPECT_FALSE(filter.findWord(nullptr, "abc", true, start, end));
}

TEST(TextFilter, MarkWordsMarksInnerLettersOnly)
{
    struct Case
    {
        const char* text;
        const char* word;
        bool tolerant;
        std::vector<uint8_t> mask;
    };
    const Case cases[] = {
        {"xxabcxx", "abc", false, {0, 0, 0, 1, 0, 0, 0}},
        {"a.b-c", "abc", true, {0, 0, 1, 0, 0}},
        {"abab", "ab", true, {0, 0, 0, 0}},
        {"abcabc", "abc", false, {0, 1, 0, 0, 1, 0}},
    };
    TextFilter filter;
    for (const Case& c : cases)
    {
        std::vector<uint8_t> mask(std::strlen(c.text), 0);
        const std::string word = c.word;
        filter.markWords(c.text, &word, 1, mask.data(), c.tolerant);
        EXPECT_EQ(mask, c.mask) << c.text;
    }
}

TEST(TextFilter, ShippedListsLoadAndAMissingFileIsReported)
{
    const TextFilter& shipped = TextFilter::getInstance();
    EXPECT_FALSE(shipped.getWords(0).empty());
    EXPECT_FALSE(shipped.getWords(1).empty());
    EXPECT_TRUE(shipped.isSeparator(' '));
    testutil::TempDir dir;
    TextFilter filter;
    testutil::CaptureLogSink log;
    EXPECT_FALSE(filter.load(dir.file("none.txt").c_str()));
    EXPECT_TRUE(log.contains("Error: Failed to load the text filter '" + dir.file("none.txt") + "'.\n"));
    EXPECT_TRUE(filter.getWords(0).empty());
}

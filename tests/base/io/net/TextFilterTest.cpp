// The word filter: its file format, and which bytes of a text a match covers.
#include <gtest/gtest.h>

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
    EXPECT_FALSE(mFilter.isSeparator('#'));
    EXPECT_FALSE(mFilter.isSeparator('\t'));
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

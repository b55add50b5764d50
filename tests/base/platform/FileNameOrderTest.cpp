// The listing order of file names (NTFS order: letter case ignored, then the bytes).
#include <gtest/gtest.h>

#include <string>

#include "base/platform/PlatformFileSystem.h"

TEST(FileNameOrder, LetterCaseFirstThenBytes)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"a", "b", true},
        {"B", "a", false},
        {"abc", "ABD", true},
        {"A", "a", true},
        {"a", "A", false},
        {"same", "same", false},
        {"ab", "abc", true},
        {"abc", "AB", false},
        // Two ASCII names compare by their lower case: "_" comes before the letters.
        {"_x", "ax", true},
        {"_x", "Ax", true},
        {"Ax", "_x", false},
        {"a[", "aB", true},
        // With other characters anywhere in either name the comparison is by upper case: "_"
        // comes after the letters.
        {"_\xc3\xa9", "a\xc3\xa9", false},
        {"a\xc3\xa9", "_\xc3\xa9", true},
        {"\xc3\xa9", "\xc3\x89", false},
        {"\xc3\x89", "\xc3\xa9", true},
        {"z", "\xc3\xa9", true},
        {"b", "a\xc3\xa9", false},
        {"", "a", true},
        {"a", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::fileNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

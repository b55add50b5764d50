// The changelog window: whether a changelog is new to the user, where the part seen before begins,
// and how the window shows it.
#include <gtest/gtest.h>

#include <string>

#include <wx/stc/stc.h>

#include "app/editor/control/ChangelogDialog.h"
#include "support/TestUtil.h"
#include "support/WxTestEnvironment.h"

namespace changelog_dialog_test
{
TEST(ChangelogCompare, NewAndChangedChangelogsAndWhereTheSeenPartBegins)
{
    const std::string seen = "a\nb\nc\n";
    std::string hash;
    uint32_t lines = 0;
    bool changed = false;
    // First start: new, and only the last line feed counts as seen.
    EXPECT_EQ(ChangelogDialog::compare(seen, hash, lines, changed), 5u);
    EXPECT_TRUE(changed);
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(hash.size(), 32u);

    const struct
    {
        const char* text;
        bool changed;
        size_t seenStart;
        uint32_t lines;
    } cases[] = {
        // The same file again: nothing new, nothing grey.
        {"a\nb\nc\n", false, 0, 3},
        // Three entries added at the top: grey from the line feed that ends the third.
        {"x\ny\nz\na\nb\nc\n", true, 5, 6},
        // Edited in place without a new line: it opens, but nothing is grey.
        {"a\nB\nc\n", true, 0, 3},
    };
    for (const auto& test : cases)
    {
        std::string rememberedHash = hash;
        uint32_t rememberedLines = lines;
        EXPECT_EQ(ChangelogDialog::compare(test.text, rememberedHash, rememberedLines, changed), test.seenStart)
            << test.text;
        EXPECT_EQ(changed, test.changed) << test.text;
        EXPECT_EQ(rememberedLines, test.lines) << test.text;
        EXPECT_EQ(rememberedHash == hash, !test.changed) << test.text;
    }

    std::string abc;
    uint32_t none = 0;
    ChangelogDialog::compare("abc", abc, none, changed);
    EXPECT_EQ(abc, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(none, 0u);
}

TEST(ChangelogDialogWindow, TheSeenPartIsGreyToTheEndAndAMissingFileChangesNothing)
{
    ASSERT_TRUE(wx_test::environment->ready);
    testutil::TempDir work;
    const std::string path = (work.path() / "editorChangelog.txt").string();
    // Non-ASCII text before and inside the seen part.
    const std::string text = "Neu: Größere Karten\nÄlter: ändert\nAlt\n";
    ASSERT_TRUE(testutil::writeFileBytes(path, text));
    std::string hash = "0123";
    uint32_t lines = 2;
    bool changed = false;
    ChangelogDialog* dialog = ChangelogDialog::createFromFile(path, nullptr, "Changelog", hash, lines, changed);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(lines, 3u);
    wxStyledTextCtrl* view = dialog->getTextView();
    EXPECT_EQ(std::string(view->GetTextRaw().data()), text);
    const size_t seenStart = text.find('\n');
    EXPECT_EQ(view->GetStyleAt(static_cast<int>(seenStart) - 1), 0);
    EXPECT_EQ(view->GetStyleAt(static_cast<int>(seenStart)), 1);
    EXPECT_EQ(view->GetStyleAt(static_cast<int>(text.size()) - 1), 1);
    EXPECT_TRUE(view->GetReadOnly());
    dialog->Destroy();

    const std::string rememberedHash = hash;
    EXPECT_EQ(ChangelogDialog::createFromFile((work.path() / "missing.txt").string(), nullptr, "Changelog", hash,
                                              lines, changed),
              nullptr);
    EXPECT_FALSE(changed);
    EXPECT_EQ(hash, rememberedHash);
    EXPECT_EQ(lines, 3u);
}
}

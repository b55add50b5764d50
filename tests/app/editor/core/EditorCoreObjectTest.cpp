// The editor core object: its version, the settings it hands to the engine's start, and its log
// file in the profile.
#include <gtest/gtest.h>

#include "EditorCoreFixture.h"
#include "base/misc/Log.h"

namespace editor_core_test
{
TEST(EditorVersion, IsTenZeroOne)
{
    EXPECT_EQ(QsEditor::getVersionString(), "10.0.1");
    EXPECT_EQ(&QsEditor::getVersionString(), &QsEditor::getVersionString());
}

TEST(RecentNoteColors, AreAtMostSixNumbersSeparatedBySemicolons)
{
    const struct
    {
        const char* text;
        std::vector<uint32_t> colors;
    } cases[] = {
        {"", {}},
        {"16711680", {16711680}},
        {"1;2;3;", {1, 2, 3}},
        {"1;2;3;4;5;6;7;8", {1, 2, 3, 4, 5, 6}},
        {"4;red;5", {4}},
    };
    for (const auto& c : cases)
    {
        uint32_t colors[QsEditor::RECENT_NOTE_COLOR_COUNT] = {};
        const uint32_t count = QsEditor::parseRecentNoteColors(c.text, colors);
        EXPECT_EQ(std::vector<uint32_t>(colors, colors + count), c.colors) << c.text;
    }
}

TEST_F(EditorCoreTest, DirectStorageIsOffOnlyForFalse)
{
    const struct
    {
        const char* settings;
        bool enabled;
    } cases[] = {
        {"<editor><directstorage enable=\"FALSE\"/></editor>", false},
        {"<editor><directstorage enable=\"false\"/></editor>", false},
        {"<editor><directstorage enable=\"no\"/></editor>", true},
        {"<editor><directstorage enable=\"\"/></editor>", true},
        {"<editor/>", true},
    };
    for (const auto& c : cases)
    {
        makeEditor(c.settings, 10000);
        EXPECT_EQ(editor->isDirectStorageEnabled(), c.enabled) << c.settings;
    }
}

TEST_F(EditorCoreTest, ScriptModeComesFromDebugAndProfile)
{
    const struct
    {
        const char* settings;
        uint32_t mode;
    } cases[] = {
        {"<editor/>", 0},
        {"<editor><script debug=\"true\"/></editor>", 1},
        {"<editor><script profile=\"TRUE\"/></editor>", 2},
        {"<editor><script debug=\"true\" profile=\"true\"/></editor>", 3},
        {"<editor><script debug=\"1\" profile=\"yes\"/></editor>", 0},
    };
    for (const auto& c : cases)
    {
        makeEditor(c.settings, 10000);
        EXPECT_EQ(editor->getScriptSystemMode(), c.mode) << c.settings;
    }
}

TEST_F(EditorCoreTest, LogFileLivesInTheProfileWhileTheCoreDoes)
{
    EXPECT_EQ(editor->getLogFilePath(), profile.path().string() + "/editor_log.txt");
    EXPECT_EQ(editor->getScriptLineEnding(), "\r\n");
    Log::getInstance().print("core says hello\n");
    EXPECT_NE(testutil::readFileBytes(profile.path() / "editor_log.txt").find("core says hello\r\n"),
              std::string::npos);
    editor.reset();
    Log::getInstance().print("after the core\n");
    EXPECT_EQ(testutil::readFileBytes(profile.path() / "editor_log.txt").find("after the core"), std::string::npos);
}

TEST_F(EditorCoreTest, SettingsKeepTheUndoPercentage)
{
    editor->setUndoStackSizePercent(7);
    editor->saveConfig(false);
    reopenEditor();
    EXPECT_EQ(editor->getUndoStackSizePercent(), 7u);
}
} // namespace editor_core_test

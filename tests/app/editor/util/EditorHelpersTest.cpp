// The shared editor helpers: shortened texts, fonts, the sound filter, the game check and new
// script files. Message boxes are answered by a timer that closes the modal box and notes its
// caption.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include "app/editor/core/EditorSettings.h"
#include "app/editor/util/EditorHelpers.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/SystemQueries.h"
#include "support/TestUtil.h"
#include "support/WxTestEnvironment.h"

namespace editor_helpers_test
{
// Closes every modal box that comes up while it lives and keeps the captions in order.
class BoxCloser
{
public:
    BoxCloser()
    {
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            for (wxWindow* window : wxTopLevelWindows)
            {
                auto* dialog = dynamic_cast<wxDialog*>(window);
                if (dialog != nullptr && dialog->IsModal())
                {
                    captions.push_back(dialog->GetTitle().utf8_string());
                    dialog->EndModal(wxID_OK);
                }
            }
        });
        timer.Start(50);
    }
    ~BoxCloser() { timer.Stop(); }

    wxTimer timer;
    std::vector<std::string> captions;
};

TEST(EditorHelpers, TextsAreShortenedToTheMaximum)
{
    const std::string text45(45, 'a');
    EXPECT_EQ(EditorUtil::shortenText(text45, 42, false), text45);
    std::string text60;
    for (int i = 0; i < 60; ++i)
        text60 += static_cast<char>('a' + i % 26);
    EXPECT_EQ(EditorUtil::shortenText(text60, 52, false), text60.substr(0, 49) + "...");
    EXPECT_EQ(EditorUtil::shortenText(text60, 52, true), "..." + text60.substr(11));
    EXPECT_EQ(EditorUtil::shortenText("", 5, false), "");

    // "ä" is two bytes; a cut through it moves to the character's edge instead of splitting it.
    const std::string umlauts = "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4";  // 12 bytes
    EXPECT_EQ(EditorUtil::shortenText(umlauts, 6, false), "\xC3\xA4...");
    EXPECT_EQ(EditorUtil::shortenText(umlauts, 6, true), "...\xC3\xA4");
}

TEST(EditorHelpers, TheGameFolderIsWrittenWithSlashesAndATrailingOne)
{
    EXPECT_EQ(EditorUtil::getGameInstallationPath("  \\games\\tillwright  "), "/games/tillwright/");
    EXPECT_EQ(EditorUtil::getGameInstallationPath("/games/tillwright/"), "/games/tillwright/");
    // Blanks only are no setting: the installed game is looked up as without one.
    EXPECT_EQ(EditorUtil::getGameInstallationPath("   "), EditorUtil::getGameInstallationPath(nullptr));
}

TEST(EditorHelpers, FontsScaleTheNormalFont)
{
    ASSERT_TRUE(wx_test::environment->ready);
    const int normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
    const wxFont bold(EditorUtil::makeFontInfo(EditorUtil::FONT_FIXED_PITCH | EditorUtil::FONT_BOLD, 1));
    EXPECT_EQ(bold.GetPointSize(), wxRound(normal * 1.16));
    EXPECT_EQ(bold.GetWeight(), wxFONTWEIGHT_BOLD);
    // The toolkit reports its fixed-pitch family as teletype.
    EXPECT_TRUE(bold.IsFixedWidth());
    const wxFont italic(EditorUtil::makeFontInfo(EditorUtil::FONT_ITALIC, 3));
    EXPECT_EQ(italic.GetPointSize(), wxRound(normal * 1.5));
    EXPECT_EQ(italic.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_EQ(italic.GetWeight(), wxFONTWEIGHT_NORMAL);
}

TEST(EditorHelpers, TheSoundFilterListsEveryFormat)
{
    EXPECT_EQ(EditorUtil::getSoundFileFilter(),
              "Sound Files (*.wav;*.qls;*.ogg;*.mp3)|*.wav;*.qls;*.ogg;*.mp3|WAV Files (*.wav)|*.wav|QLS Files "
              "(*.qls)|*.qls|OGG Files (*.ogg)|*.ogg|MP3 Files (*.mp3)|*.mp3");
}

TEST(EditorHelpers, AMissingGameIsShownEveryTime)
{
    ASSERT_TRUE(wx_test::environment->ready);
    EXPECT_TRUE(EditorUtil::checkGameInstalled("/games/tillwright/"));
    BoxCloser closer;
    EXPECT_FALSE(EditorUtil::checkGameInstalled(""));
    EXPECT_FALSE(EditorUtil::checkGameInstalled(""));
    EXPECT_EQ(closer.captions, (std::vector<std::string>{"Game not installed", "Game not installed"}));
}

class ScriptFiles : public ::testing::Test
{
protected:
    void SetUp() override { FileManager::getInstance().addFileLoader(&loader); }
    void TearDown() override { FileManager::getInstance().removeFileLoader(&loader); }

    std::string dir() const { return folder.path().string() + "/"; }

    testutil::TempDir folder;
    NativeFileLoader loader{0, ""};
};

TEST_F(ScriptFiles, ANewScriptHoldsExactlyTheSevenHeaderLines)
{
    ASSERT_TRUE(wx_test::environment->ready);
    std::string name = "tools";
    ASSERT_TRUE(EditorUtil::createScriptFile(dir(), name, "\r\n"));
    EXPECT_EQ(name, "tools.lua");
    std::string user;
    getUserName(user);
    const std::string expected = "-- Author:" + user +
                                 "\r\n-- Name:tools\r\n-- Namespace: local\r\n-- Description:\r\n-- Icon:\r\n"
                                 "-- Hide: no\r\n-- AlwaysLoaded: no\r\n";
    EXPECT_EQ(testutil::readFileBytes(folder.path() / "tools.lua"), expected);

    // The same name again: the conflict is shown and the file stays as it is.
    testutil::writeFileBytes(folder.path() / "tools.lua", "-- edited\n");
    BoxCloser closer;
    std::string again = "tools";
    EXPECT_FALSE(EditorUtil::createScriptFile(dir(), again, "\r\n"));
    EXPECT_EQ(closer.captions, std::vector<std::string>{"Naming conflict"});
    EXPECT_EQ(testutil::readFileBytes(folder.path() / "tools.lua"), "-- edited\n");
}

TEST_F(ScriptFiles, TheLuaEndingIsAddedOnlyWhenMissing)
{
    struct Case
    {
        const char* typed;
        const char* file;
        const char* nameLine;
    };
    const Case cases[] = {
        {"one.lua", "one.lua", "-- Name:one.lua\n"},
        {"Two.LUA", "Two.LUA.lua", "-- Name:Two.LUA\n"},
        {".lua", ".lua.lua", "-- Name:.lua\n"},
    };
    for (const Case& c : cases)
    {
        std::string name = c.typed;
        ASSERT_TRUE(EditorUtil::createScriptFile(dir(), name, "\n")) << c.typed;
        EXPECT_EQ(name, c.file);
        EXPECT_NE(testutil::readFileBytes(folder.path() / c.file).find(c.nameLine), std::string::npos) << c.typed;
    }
    std::string empty;
    EXPECT_FALSE(EditorUtil::createScriptFile(dir(), empty, "\n"));
    std::string some = "x";
    EXPECT_FALSE(EditorUtil::createScriptFile("", some, "\n"));
}

TEST_F(ScriptFiles, AFolderThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE(wx_test::environment->ready);
    BoxCloser closer;
    std::string name = "tools";
    EXPECT_FALSE(EditorUtil::createScriptFile(dir() + "missing/", name, "\n"));
    EXPECT_EQ(closer.captions, std::vector<std::string>{"Permission issue"});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}
}

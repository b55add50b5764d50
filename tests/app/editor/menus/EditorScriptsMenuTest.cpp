// The Scripts menu as the frame builds it from the script library: the sample scripts beside the
// program on a fresh start, the user's scripts, hidden scripts and empty folders left out; and the
// scripts marked always loaded running when the editor starts, followed by the "onStart" event.
#include <gtest/gtest.h>

#include <string>

#include <wx/menu.h>

#include "../frame/InProcessEditorFrame.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorLog.h"
#include "app/editor/core/QsEditor.h"
#include "base/io/DomXMLFile.h"
#include "support/EditorHarness.h"

namespace editor_scripts_menu_test
{
using editor_harness::settingsText;

// The submenu of menu labelled label, or none.
wxMenu* submenu(wxMenu* menu, const char* label)
{
    for (wxMenuItem* item : menu->GetMenuItems())
    {
        if (item->GetSubMenu() != nullptr && item->GetItemLabelText() == label)
            return item->GetSubMenu();
    }
    return nullptr;
}

// The labels of the menu's plain items, in order.
std::vector<std::string> itemLabels(wxMenu* menu)
{
    std::vector<std::string> labels;
    for (wxMenuItem* item : menu->GetMenuItems())
    {
        if (item->GetSubMenu() == nullptr && !item->IsSeparator() && item->GetId() >= 7291 && item->GetId() < 12291)
            labels.push_back(item->GetItemLabelText().ToStdString());
    }
    return labels;
}

class EditorScriptsMenu : public ::testing::Test
{
protected:
    void writeUserScript(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = built.work.path() / "scripts" / name;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(testutil::writeFileBytes(path, text));
    }

    InProcessEditorFrame built;
};

TEST_F(EditorScriptsMenu, AFreshStartListsTheSampleScriptsBesideTheProgram)
{
    EditorFrame* frame = built.build(settingsText());
    wxMenu* shared = submenu(frame->getScriptsMenu(), "Shared Scripts");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(itemLabels(shared), std::vector<std::string>{"Hello World"});
    wxMenu* samples = submenu(shared, "Samples");
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(itemLabels(samples), std::vector<std::string>{"Print Time"});
    // The user has no scripts yet: no empty User Scripts menu.
    EXPECT_EQ(submenu(frame->getScriptsMenu(), "User Scripts"), nullptr);

    const std::string program = InProcessEditorFrame::programFolder();
    bool found = false;
    for (const auto& [id, entry] : frame->getScriptMenuEntries())
    {
        if (entry.path == program + "scripts/helloWorld.lua")
        {
            found = true;
            EXPECT_EQ(entry.name, "helloWorld");
            EXPECT_EQ(entry.description, " Prints a greeting into the log window");
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(EditorScriptsMenu, PickingAnEntryRunsItsScript)
{
    EditorFrame* frame = built.build(settingsText());
    int32_t hello = 0;
    for (const auto& [id, entry] : frame->getScriptMenuEntries())
    {
        if (entry.name == "helloWorld")
            hello = id;
    }
    ASSERT_NE(hello, 0);
    wxCommandEvent pick(wxEVT_MENU, hello);
    pick.SetEventObject(frame);
    frame->ProcessWindowEvent(pick);
    EXPECT_NE(testutil::readFileBytes(built.logFile()).find("Hello from the editor's scripts"), std::string::npos);
}

TEST_F(EditorScriptsMenu, UserScriptsAppearHiddenOnesAndEmptyFoldersDoNot)
{
    writeUserScript("makeTrees.lua", "-- Name: makeTrees\n");
    writeUserScript("secret.lua", "-- Name: secret\n-- Hide: yes\n");
    writeUserScript("Empty/onlyHidden.lua", "-- Hide:yes\n");
    writeUserScript("Tools/fix_normals.lua", "-- Name: fix_normals\n");
    EditorFrame* frame = built.build(settingsText());
    wxMenu* user = submenu(frame->getScriptsMenu(), "User Scripts");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(itemLabels(user), std::vector<std::string>{"Make Trees"});
    EXPECT_EQ(submenu(user, "Empty"), nullptr);
    ASSERT_NE(submenu(user, "Tools"), nullptr);
    EXPECT_EQ(itemLabels(submenu(user, "Tools")), std::vector<std::string>{"Fix Normals"});

    // A script added on disk shows after the library is reloaded.
    writeUserScript("later.lua", "-- Name: later\n");
    frame->getEditor()->reloadScripts();
    user = submenu(frame->getScriptsMenu(), "User Scripts");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(itemLabels(user), (std::vector<std::string>{"Later", "Make Trees"}));
}

TEST_F(EditorScriptsMenu, LinkedFoldersAreListedAfterTheRootsAndWrittenBack)
{
    testutil::TempDir elsewhere;
    const std::string linked = elsewhere.path().string() + "/linked";
    const std::string deep = elsewhere.path().string() + "/deep";
    std::filesystem::create_directories(linked);
    std::filesystem::create_directories(deep + "/a/b/c");
    ASSERT_TRUE(testutil::writeFileBytes(linked + "/tool.lua", "-- Name: myTool\n"));
    ASSERT_TRUE(testutil::writeFileBytes(deep + "/top.lua", "-- Name: top\n"));
    ASSERT_TRUE(testutil::writeFileBytes(deep + "/a/b/c/tooDeep.lua", "-- Name: tooDeep\n"));
    EditorFrame* frame = built.build(settingsText("<script_dirs paths=\"" + linked + "\\;" + linked + ";" + deep +
                                                  ";/no/such/folder\"/>"));
    wxMenu* linkedMenu = submenu(frame->getScriptsMenu(), (linked + "/").c_str());
    ASSERT_NE(linkedMenu, nullptr);
    EXPECT_EQ(itemLabels(linkedMenu), std::vector<std::string>{"My Tool"});
    // Three levels at most below a linked folder: the script further down is left out.
    wxMenu* deepMenu = submenu(frame->getScriptsMenu(), (deep + "/").c_str());
    ASSERT_NE(deepMenu, nullptr);
    EXPECT_EQ(itemLabels(deepMenu), std::vector<std::string>{"Top"});
    EXPECT_EQ(submenu(deepMenu, "a"), nullptr);
    ASSERT_EQ(frame->getEditor()->getScriptLibrary().getLinkedFolders().size(), 2u);
    EXPECT_TRUE(frame->getEditor()->getScriptLibrary().getLinkedFolders()[0]->linked);

    DomXMLFile written;
    ASSERT_TRUE(built.close(written));
    EXPECT_STREQ(written.getValue("editor.script_dirs#paths", false), (linked + "/;" + deep + "/").c_str());
}

TEST_F(EditorScriptsMenu, AlwaysLoadedScriptsRunAtTheStartAndThenOnStartIsCalled)
{
    writeUserScript("boot.lua", "-- Namespace: global\n-- AlwaysLoaded:yes\nprint('boot script ran')\n"
                                "function onStart() print('onStart reached the script') end\n");
    writeUserScript("idle.lua", "-- AlwaysLoaded: no\nprint('idle script ran')\n");
    built.build(settingsText());
    const std::string log = testutil::readFileBytes(built.logFile());
    const size_t ran = log.find("boot script ran");
    const size_t event = log.find("onStart reached the script");
    ASSERT_NE(ran, std::string::npos) << log;
    ASSERT_NE(event, std::string::npos) << log;
    EXPECT_LT(ran, event);
    EXPECT_EQ(log.find("idle script ran"), std::string::npos);
}
} // namespace editor_scripts_menu_test

namespace editor_scripts_menu_test
{
using editor_harness::ProgramRun;

class EditorScriptsMenuProgram : public editor_harness::EditorProgramTest
{
protected:
    // A point inside the console's log window, from the frame's corner: a click there takes the
    // keyboard away from the script line, which keeps every key to itself.
    static const wxPoint& logPoint()
    {
        static const wxPoint point = [] {
            InProcessEditorFrame built;
            EditorFrame* frame = built.buildAndShow(settingsText());
            wxWindow* log = frame->getLog();
            return log->GetScreenPosition() - frame->GetScreenPosition() + wxPoint(40, log->GetSize().y / 2);
        }();
        return point;
    }
    void writeUserScript(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(profileFolder() / "scripts");
        ASSERT_TRUE(testutil::writeFileBytes(profileFolder() / "scripts" / name, text));
    }
};

TEST_F(EditorScriptsMenuProgram, AHiddenAlwaysLoadedScriptRunsAtTheStartAndAMenuPickRunsItsScript)
{
    writeProfile(settingsText());
    writeUserScript("boot.lua", "-- Hide: yes\n-- AlwaysLoaded: yes\nprint('boot script ran')\n");
    writeUserScript("pick.lua", "-- Name: pickMe\nprint('picked from the Scripts menu')\n");
    ProgramRun& run = start(editor_harness::quietStart());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    EXPECT_NE(output(logFile()).find("boot script ran"), std::string::npos) << output(logFile());

    ASSERT_TRUE(click(id, logPoint().x, logPoint().y));
    // F10 opens File; four menus to the right is Scripts, whose first item is the User Scripts
    // submenu with its one shown script.
    ASSERT_TRUE(pressKeys(id, "F10"));
    ASSERT_TRUE(pressKeys("Right Right Right Right Down Right Down Return"));
    EXPECT_TRUE(editor_harness::waitUntil(
        [this] { return output(logFile()).find("picked from the Scripts menu") != std::string::npos; }, 30))
        << output(logFile());
    EXPECT_EQ(closeWindow(run, id), 0) << output(run.err);
}
} // namespace editor_scripts_menu_test

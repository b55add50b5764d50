// The real editor's menus and shortcuts as a person uses them on the virtual display: the Exit
// shortcut and File > Exit end the program, the console's script line keeps every key to itself,
// and a binding stored in editor.xml is the key that works and is written back.
#include <gtest/gtest.h>

#include <string>

#include "../frame/InProcessEditorFrame.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorLog.h"
#include "app/editor/control/EditorScriptCtrl.h"
#include "base/io/DomXMLFile.h"
#include "support/EditorHarness.h"

namespace editor_menu_program_test
{
using editor_harness::ProgramRun;
using editor_harness::settingsText;

class EditorMenuProgram : public editor_harness::EditorProgramTest
{
protected:
    // Where the console's log window and script line are in the program's frame: the same frame
    // built in this process, positions from the window's corner.
    struct ConsolePoints
    {
        wxPoint log;
        wxPoint scriptLine;
    };
    static const ConsolePoints& consolePoints();

    // The program is still running after the keys had their time.
    static bool keepsRunning(ProgramRun& run) { return waitForExit(run, 2) == -1; }

    DomXMLFile written;
    bool readWritten()
    {
        const std::string text = output(profileFile());
        return written.loadFromMemory(text.data(), static_cast<uint32_t>(text.size()), "editor.xml", true);
    }
};

const EditorMenuProgram::ConsolePoints& EditorMenuProgram::consolePoints()
{
    static const ConsolePoints points = [] {
        InProcessEditorFrame built;
        EditorFrame* frame = built.buildAndShow(settingsText());
        auto inside = [frame](wxWindow* window) {
            return window->GetScreenPosition() - frame->GetScreenPosition() + wxPoint(40, window->GetSize().y / 2);
        };
        return ConsolePoints{inside(frame->getLog()), inside(frame->getScriptLine())};
    }();
    return points;
}

TEST_F(EditorMenuProgram, TheExitShortcutEndsTheEditorButNotWhileTheScriptLineTypes)
{
    writeProfile(settingsText());
    ProgramRun& run = start(editor_harness::quietStart());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    const ConsolePoints& points = consolePoints();

    // Typing in the script line: Alt+F4 and Ctrl+S are keys like any other there.
    ASSERT_TRUE(click(id, points.scriptLine.x, points.scriptLine.y));
    ASSERT_TRUE(pressKeys(id, "alt+F4 ctrl+s"));
    EXPECT_TRUE(keepsRunning(run)) << output(run.err);

    // In the log window the shortcut is live again and closes the editor, which saves its settings.
    ASSERT_TRUE(click(id, points.log.x, points.log.y));
    ASSERT_TRUE(pressKeys(id, "alt+F4"));
    EXPECT_EQ(waitForExit(run), 0) << output(run.err);
    ASSERT_TRUE(readWritten());
    EXPECT_STREQ(written.getValue("editor.shortcuts.item(3)#id", false), "exit");
    EXPECT_STREQ(written.getValue("editor.shortcuts.item(3)#binding", false), "Alt+F4");
}

TEST_F(EditorMenuProgram, AStoredBindingIsTheKeyThatWorksAndIsWrittenBack)
{
    writeProfile(settingsText("<shortcuts><item id=\"exit\" binding=\"Ctrl+Q\"/></shortcuts>"));
    ProgramRun& run = start(editor_harness::quietStart());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    const ConsolePoints& points = consolePoints();
    ASSERT_TRUE(click(id, points.log.x, points.log.y));
    ASSERT_TRUE(pressKeys(id, "alt+F4"));
    EXPECT_TRUE(keepsRunning(run)) << output(run.err);
    ASSERT_TRUE(pressKeys(id, "ctrl+q"));
    EXPECT_EQ(waitForExit(run), 0) << output(run.err);
    ASSERT_TRUE(readWritten());
    EXPECT_STREQ(written.getValue("editor.shortcuts.item(3)#binding", false), "Ctrl+Q");
    EXPECT_STREQ(written.getValue("editor.shortcuts.item(1)#binding", false), "Ctrl+S");
}

TEST_F(EditorMenuProgram, FileExitFromTheMenuBarEndsTheEditor)
{
    writeProfile(settingsText());
    ProgramRun& run = start(editor_harness::quietStart());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    const ConsolePoints& points = consolePoints();
    ASSERT_TRUE(click(id, points.log.x, points.log.y));
    // F10 opens the File menu; going up from its first item reaches its last, Exit.
    ASSERT_TRUE(pressKeys(id, "F10"));
    ASSERT_TRUE(pressKeys("Up Return"));
    EXPECT_EQ(waitForExit(run), 0) << output(run.err);
}
}

namespace editor_menu_program_test
{
TEST_F(EditorMenuProgram, DetachMenuFloatsTheMenuAsAWindowOfItsOwn)
{
    writeProfile(settingsText());
    ProgramRun& run = start(editor_harness::quietStart());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    const ConsolePoints& points = consolePoints();
    ASSERT_TRUE(click(id, points.log.x, points.log.y));
    // F10 opens File; three menus to the right is View, whose last item is "Detach Menu".
    ASSERT_TRUE(pressKeys(id, "F10"));
    ASSERT_TRUE(pressKeys("Right Right Right Up Return"));
    const std::string floating = waitForWindow(run, "^View$", 20);
    ASSERT_FALSE(floating.empty()) << output(run.err);
    const editor_harness::WindowGeometry geometry = editor_harness::settledGeometry(floating);
    EXPECT_GT(geometry.height, 100);
    EXPECT_EQ(closeWindow(run, id), 0) << output(run.err);
}
}

namespace editor_menu_program_test
{
TEST_F(EditorMenuProgram, TheShortcutsAreLiveFromTheStart)
{
    writeProfile(settingsText());
    ProgramRun& run = start(editor_harness::quietStart());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    // The window gets the keys without a click into it.
    ASSERT_TRUE(pressKeys(id, "alt+F4"));
    EXPECT_EQ(waitForExit(run), 0) << output(run.err);
}
}

// The real editor used from its menus and keys on the virtual display: a scene opened from File >
// Recent Files, a transform group made through Create, Ctrl+S writing the scene file, Ctrl+Z taking
// the group back, and the question about unsaved changes when the window is closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "InProcessEditorFrame.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorLog.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/scene/TransformGroup.h"
#include "support/EditorHarness.h"

namespace editor_frame_commands_program_test
{
using editor_harness::ProgramRun;
using editor_harness::settingsText;

class EditorFrameCommandsProgram : public editor_harness::EditorProgramTest
{
protected:
    // A point inside the console's log window, from the frame's corner: a click there takes the keys
    // away from the script line.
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
};

TEST_F(EditorFrameCommandsProgram, ARecentSceneIsEditedSavedUndoneAndClosedWithoutSaving)
{
    const std::string scene = (work.path() / "farm.i3d").string();
    {
        TransformGroup holder("holder");
        auto* barn = new TransformGroup("barn");
        holder.insertChild(barn, Node::APPEND);
        ASSERT_TRUE(I3DSave::saveI3D({barn}, "farm.i3d", "Test", "1", scene.c_str(), nullptr, "", false, true, nullptr));
    }
    writeProfile(settingsText("<file_recent files=\"" + scene + "\"/>"));
    ProgramRun& run = start(editor_harness::quietStart());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    ASSERT_TRUE(click(id, logPoint().x, logPoint().y));

    // File > Recent Files is the second item from the bottom of File; its first entry is the scene.
    ASSERT_TRUE(pressKeys(id, "F10"));
    ASSERT_TRUE(pressKeys("Up Up Right Return"));
    ASSERT_FALSE(waitForWindow(run, "farm\\.i3d$", 30).empty()) << output(run.err);

    // Create > Transform Group, then Ctrl+S writes it into the opened file.
    ASSERT_TRUE(click(id, logPoint().x, logPoint().y));
    ASSERT_TRUE(pressKeys(id, "F10"));
    ASSERT_TRUE(pressKeys("Right Right Down Return"));
    ASSERT_TRUE(pressKeys(id, "ctrl+s"));
    EXPECT_TRUE(editor_harness::waitUntil(
        [&] { return output(scene).find("name=\"transform\"") != std::string::npos; }, 30))
        << output(scene);
    const std::string saved = output(scene);
    EXPECT_NE(saved.find("name=\"barn\""), std::string::npos);

    // Ctrl+Z takes the group back; closing then asks about the change, and No leaves the file alone.
    ASSERT_TRUE(pressKeys(id, "ctrl+z"));
    ASSERT_TRUE(editor_harness::runCommand(std::string(XCLOSE_PATH) + " " + id));
    const std::string question = waitForWindow(run, "^Save Changes$", 30);
    ASSERT_FALSE(question.empty()) << output(run.err);
    ASSERT_TRUE(answerWindow(question, "^Save Changes$", "alt+n"));
    EXPECT_EQ(waitForExit(run), 0) << output(run.err);
    EXPECT_EQ(output(scene), saved);
}

TEST_F(EditorFrameCommandsProgram, CreateNewScriptAsksForANameAndListsTheNewScript)
{
    writeProfile(settingsText());
    ProgramRun& run = start(editor_harness::quietStart());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    ASSERT_TRUE(click(id, logPoint().x, logPoint().y));

    // Scripts is four menus to the right of File; from its end, "Create New Script..." comes before
    // "Detach Menu".
    ASSERT_TRUE(pressKeys(id, "F10"));
    ASSERT_TRUE(pressKeys("Right Right Right Right Up Up Return"));
    const std::string dialog = waitForWindow(run, "^Create Script$", 30);
    ASSERT_FALSE(dialog.empty()) << output(run.err);
    ASSERT_TRUE(typeText(dialog, "barnTool"));
    ASSERT_TRUE(pressKeys(dialog, "Return"));
    const std::filesystem::path script = profileFolder() / "scripts" / "barnTool.lua";
    EXPECT_TRUE(editor_harness::waitUntil([&] { return std::filesystem::exists(script); }, 30));
    EXPECT_NE(output(script).find("-- Name:barnTool"), std::string::npos) << output(script);

    // The new script is listed at once: Scripts > User Scripts > Barn Tool runs it.
    ASSERT_TRUE(testutil::writeFileBytes(script, output(script) + "print('the barn tool ran')\n"));
    ASSERT_TRUE(click(id, logPoint().x, logPoint().y));
    ASSERT_TRUE(pressKeys(id, "F10"));
    ASSERT_TRUE(pressKeys("Right Right Right Right Down Right Down Return"));
    EXPECT_TRUE(editor_harness::waitUntil(
        [this] { return output(logFile()).find("the barn tool ran") != std::string::npos; }, 30))
        << output(logFile());
    EXPECT_EQ(closeWindow(run, id), 0) << output(run.err);
}
}

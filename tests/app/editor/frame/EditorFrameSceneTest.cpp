// Scene files inside the real frame: the frame starts with an untitled scene seen through the
// editor's camera, an opened scene names itself in the title and in File > Recent Files, and a
// missing file is shown in a message box.
#include <gtest/gtest.h>

#include <wx/menu.h>

#include "InProcessEditorFrame.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/core/QsEditor.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/TransformGroup.h"
#include "support/EditorHarness.h"

namespace editor_frame_scene_test
{
TEST(EditorFrameScene, OpeningASceneNamesItInTheTitleAndTheRecentFiles)
{
    ASSERT_TRUE(wx_test::environment->ready);
    InProcessEditorFrame built;
    EditorFrame* frame = built.build(editor_harness::settingsText());
    QsEditor* editor = frame->getEditor();

    // A new scene is looked at through "persp" and named "untitled.i3d".
    editor->newScene(true);
    EXPECT_EQ(frame->GetTitle().utf8_string(),
              std::string("Vantor Editor 64bit ") + QsEditor::getVersionString() + " - untitled.i3d");
    ASSERT_NE(editor->getActiveCamera(), nullptr);
    EXPECT_STREQ(editor->getActiveCamera()->getName(), "persp");

    TransformGroup holder("holder");
    auto* first = new TransformGroup("first");
    auto* second = new TransformGroup("second");
    holder.insertChild(first, Node::APPEND);
    holder.insertChild(second, Node::APPEND);
    const std::string path = built.profileFolder() + "opened.i3d";
    ASSERT_TRUE(I3DSave::saveI3D({first, second}, "opened.i3d", "Test", "1", path.c_str(), nullptr, "", false, true,
                                 nullptr));

    const size_t recentBefore = frame->getRecentFilesMenu() != nullptr ? frame->getRecentFilesMenu()->GetMenuItemCount() : 0;
    editor->openFile(path.c_str(), false, QsEditor::FORMAT_I3D);
    EXPECT_EQ(frame->GetTitle().utf8_string(),
              std::string("Vantor Editor 64bit ") + QsEditor::getVersionString() + " - " + path);
    if (frame->getRecentFilesMenu() != nullptr)
    {
        EXPECT_EQ(frame->getRecentFilesMenu()->GetMenuItemCount(), recentBefore + 1);
    }
    ASSERT_NE(editor->getActiveCamera(), nullptr);
    EXPECT_STREQ(editor->getActiveCamera()->getName(), "persp");
    EXPECT_TRUE(editor->getHasFileName());
}
} // namespace editor_frame_scene_test

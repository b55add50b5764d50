// Keyboard shortcuts as a person presses them: the frame of this process on the virtual display gets
// real key presses through xdotool, and the commands that reach the frame are recorded instead of
// run. While the console's script line has the keys no shortcut fires and the keys type text.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include <wx/menu.h>

#include "../frame/InProcessEditorFrame.h"
#include "app/editor/EditorCommandIds.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorLog.h"
#include "app/editor/control/EditorScriptCtrl.h"
#include "app/editor/control/ShortcutTable.h"
#include "support/EditorHarness.h"

namespace editor_shortcut_keys_test
{
using editor_harness::settingsText;

class EditorShortcutKeys : public editor_harness::EditorProgramTest
{
protected:
    void SetUp() override
    {
        EditorProgramTest::SetUp();
        ASSERT_TRUE(wx_test::environment->ready);
        frame = built.buildAndShow(settingsText());
        // The commands are recorded and go no further (Exit would close the frame).
        frame->Bind(wxEVT_MENU, [this](wxCommandEvent& event) { commands.push_back(event.GetId()); });
        ASSERT_TRUE(wx_test::processEventsUntil([this] {
            for (const std::string& id : findWindows(editor_harness::FRAME_TITLE))
            {
                if (windowPid(id) == getpid())
                    window = id;
            }
            return !window.empty();
        }));
    }

    // Presses the keys on the frame and lets the frame handle them; the commands that came.
    std::vector<int> press(const std::string& keys)
    {
        commands.clear();
        EXPECT_TRUE(pressKeys(window, keys));
        for (int i = 0; i < 10; ++i)
            wx_test::processEvents();
        return commands;
    }

    // Clicks into a child window of the frame, as a person moves the keys there.
    void clickInto(wxWindow* child)
    {
        const wxPoint at = child->GetScreenPosition() - frame->GetScreenPosition() + wxPoint(20, 10);
        ASSERT_TRUE(click(window, at.x, at.y));
        ASSERT_TRUE(wx_test::processEventsUntil([child] { return wxWindow::FindFocus() == child; }, 10));
    }

    InProcessEditorFrame built;
    EditorFrame* frame = nullptr;
    std::string window;
    std::vector<int> commands;
};

TEST_F(EditorShortcutKeys, ShortcutsRunTheirCommandsInTheirContextAndNotWhileTheScriptLineTypes)
{
    // The person starts in the log window of the console, which takes no typing.
    clickInto(frame->getLog());
    EXPECT_EQ(press("ctrl+s"), std::vector<int>{EditorCommandId::SAVE});
    EXPECT_EQ(press("ctrl+shift+s"), std::vector<int>{EditorCommandId::SAVE_AS});
    EXPECT_EQ(press("ctrl+z"), std::vector<int>{EditorCommandId::UNDO});
    EXPECT_EQ(press("alt+F4"), std::vector<int>{EditorCommandId::EXIT});
    EXPECT_EQ(press("alt+t"), std::vector<int>{EditorCommandId::TOGGLE_SOFT_SHADOWS});
    // Ctrl+R reverses spline points in the scene and picks a terrain value in a terrain tool mode.
    EXPECT_EQ(press("ctrl+r"), std::vector<int>{6041});
    frame->enableShortcuts(ShortcutContext::TERRAIN_EDIT);
    EXPECT_EQ(press("ctrl+r"), std::vector<int>{6017});
    EXPECT_EQ(press("ctrl+shift+r"), std::vector<int>{6018});
    frame->enableShortcuts(ShortcutContext::SCENE);
    // Plain keys are the viewport's; Shift+H is in no accelerator table.
    EXPECT_TRUE(press("shift+h").empty());

    // In the script line the keys are typed, Ctrl+S and Alt+F4 included, and run nothing.
    clickInto(frame->getScriptLine());
    EXPECT_EQ(frame->getShortcutMask(), 0u);
    EXPECT_TRUE(press("ctrl+s alt+F4 ctrl+z ctrl+l").empty());
    EXPECT_TRUE(press("x y").empty());
    EXPECT_EQ(frame->getScriptLine()->GetValue(), "xy");
    // Ctrl+A and Ctrl+C belong to the text: the Edit menu's Copy does not come.
    EXPECT_TRUE(press("ctrl+a ctrl+c").empty());

    // Back in the log window the shortcuts of the scene are live again.
    clickInto(frame->getLog());
    EXPECT_EQ(frame->getShortcutMask(), ShortcutContext::SCENE);
    EXPECT_EQ(press("ctrl+l"), std::vector<int>{EditorCommandId::CREATE_LIGHT});
}

TEST_F(EditorShortcutKeys, AChangedBindingIsTheKeyThatWorks)
{
    clickInto(frame->getLog());
    ShortcutTable& table = ShortcutTable::getInstance();
    for (ShortcutTable::Entry& entry : table.getEntries())
    {
        if (entry.id == "saveFile")
        {
            entry.binding.Set(ShortcutTable::FLAG_CTRL | ShortcutTable::FLAG_SHIFT, 'K', EditorCommandId::SAVE);
            entry.updateAcceleratorFlags();
        }
    }
    // The preferences apply the table again for the current context.
    frame->enableShortcuts(frame->getShortcutMask());
    EXPECT_EQ(frame->getFileMenu()->FindItem(EditorCommandId::SAVE)->GetItemLabel(), "&Save\tCtrl+Shift+K");
    EXPECT_EQ(press("ctrl+shift+k"), std::vector<int>{EditorCommandId::SAVE});
    EXPECT_TRUE(press("ctrl+s").empty());
}
}

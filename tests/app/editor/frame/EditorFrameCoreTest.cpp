// The editor core inside the real frame: the Undo, Redo, Clear History and Paste items and tools of
// whatever menu bar and toolbars the frame has follow the history, and the status bar shows the
// temporary grid snapping.
#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "InProcessEditorFrame.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/core/IEditorCommand.h"
#include "app/editor/core/QsEditor.h"
#include "base/misc/TextTranslator.h"
#include "support/EditorHarness.h"

namespace editor_frame_core_test
{
class NamedCommand : public IEditorCommand
{
public:
    explicit NamedCommand(const char* key) : IEditorCommand(TextTranslator::getInstance().translate(key), 0, 0) {}
    bool execute() override { return true; }
    void undo() override {}
    uint64_t getMemorySize() const override { return 1; }
};

TEST(EditorFrameCore, HistoryItemsOfTheFrameFollowTheHistory)
{
    ASSERT_TRUE(wx_test::environment->ready);
    InProcessEditorFrame built;
    EditorFrame* frame = built.build(editor_harness::settingsText());
    QsEditor* editor = frame->getEditor();

    // Items as the frame's Edit menu and main toolbar make them: disabled at first.
    wxMenu* edit = new wxMenu;
    for (int id : {QsEditor::ID_UNDO, QsEditor::ID_REDO, QsEditor::ID_PASTE, QsEditor::ID_CLEAR_HISTORY})
        edit->Append(id, wxString::Format("item %d", id))->Enable(false);
    wxMenuBar* menuBar = new wxMenuBar;
    menuBar->Append(edit, "&Edit");
    frame->SetMenuBar(menuBar);
    wxToolBar* bar = new wxToolBar(frame, wxID_ANY);
    for (int id : {QsEditor::ID_UNDO, QsEditor::ID_REDO})
        bar->AddTool(id, "", wxBitmap(16, 16))->Enable(false);
    bar->AddCheckTool(QsEditor::ID_LOCAL_WORLD_MODE, "", wxBitmap(16, 16));
    bar->Realize();

    editor->pushCommand(std::make_unique<NamedCommand>("Paste"), false);
    EXPECT_TRUE(menuBar->IsEnabled(QsEditor::ID_UNDO));
    EXPECT_EQ(menuBar->GetHelpString(QsEditor::ID_UNDO), "Undo: Paste");
    EXPECT_EQ(bar->GetToolShortHelp(QsEditor::ID_UNDO), "Undo: Paste");
    EXPECT_TRUE(bar->GetToolEnabled(QsEditor::ID_UNDO));
    EXPECT_TRUE(menuBar->IsEnabled(QsEditor::ID_CLEAR_HISTORY));
    EXPECT_FALSE(menuBar->IsEnabled(QsEditor::ID_REDO));

    editor->undo();
    EXPECT_FALSE(bar->GetToolEnabled(QsEditor::ID_UNDO));
    EXPECT_EQ(bar->GetToolShortHelp(QsEditor::ID_REDO), "Redo: Paste");
    EXPECT_TRUE(menuBar->IsEnabled(QsEditor::ID_REDO));

    editor->clearUndoHistory();
    for (int id : {QsEditor::ID_UNDO, QsEditor::ID_REDO, QsEditor::ID_PASTE, QsEditor::ID_CLEAR_HISTORY})
        EXPECT_FALSE(menuBar->IsEnabled(id)) << id;
    EXPECT_EQ(bar->GetToolShortHelp(QsEditor::ID_REDO), "");

    EditorKeyEvent x;
    x.keyCode = EditorKeyEvent::KEY_X;
    editor->onKeyDown(x);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(QsEditor::STATUS_FIELD_MODE),
              "Enable temporarily absolute grid snapping");
    EXPECT_FALSE(bar->GetToolState(QsEditor::ID_LOCAL_WORLD_MODE));
    editor->onKeyUp(x);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(QsEditor::STATUS_FIELD_MODE), "");
    EXPECT_TRUE(bar->GetToolState(QsEditor::ID_LOCAL_WORLD_MODE));
    built.destroy();
}
} // namespace editor_frame_core_test

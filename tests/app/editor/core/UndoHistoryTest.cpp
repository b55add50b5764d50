// The undo and redo history: the memory budget, the standard run of a command, undo, redo,
// clearing, the Undo and Redo items, and command sets.
#include <gtest/gtest.h>

#include "EditorCoreFixture.h"
#include "app/editor/core/CommandSet.h"
#include "app/editor/core/EditorUpdateFlags.h"
#include "base/3d/scene/TransformGroup.h"

namespace editor_core_test
{
using Strings = std::vector<std::string>;

TEST(UndoBudget, IsThePercentageOfPhysicalMemoryThroughASingleFloat)
{
    EXPECT_EQ(QsEditor::computeUndoMemoryLimit(1, 10000), 100u);
    EXPECT_EQ(QsEditor::computeUndoMemoryLimit(25, 16ull << 30), 4ull << 30);
    // The float keeps 24 bits: 1 % of 2^40 bytes is 10995116032, not 10995116277.
    EXPECT_EQ(QsEditor::computeUndoMemoryLimit(1, 1ull << 40), 10995116032ull);
}

TEST_F(EditorCoreTest, BudgetOfTheSettingsWithZeroOrOneReadingAsOne)
{
    EXPECT_EQ(editor->getUndoStackSizePercent(), 1u);
    EXPECT_EQ(editor->getUndoMemoryLimit(), 100u);
    makeEditor("<editor><undo stack_size=\"25\"/></editor>", 10000);
    EXPECT_EQ(editor->getUndoMemoryLimit(), 2500u);
    makeEditor("<editor><undo stack_size=\"0\"/></editor>", 10000);
    EXPECT_EQ(editor->getUndoStackSizePercent(), 1u);
    editor->setUndoStackSizePercent(0);
    EXPECT_EQ(editor->getUndoStackSizePercent(), 1u);
    EXPECT_EQ(editor->getUndoMemoryLimit(), 100u);
}

TEST_F(EditorCoreTest, OldestCommandsLeaveWhenTheBudgetIsPassed)
{
    editor->pushCommand(command("first", 60), false);
    EXPECT_EQ(editor->getUndoMemoryTotal(), 60u);
    editor->pushCommand(command("second", 60), false);
    EXPECT_EQ(journal, (Strings{"delete first"}));
    ASSERT_EQ(editor->getUndoStackSize(), 1u);
    EXPECT_STREQ(editor->getUndoCommand(0)->name, "second");
    EXPECT_EQ(editor->getUndoMemoryTotal(), 60u);

    // Undo takes the size off, redo puts it back; redo commands are not counted.
    editor->undo();
    EXPECT_EQ(editor->getUndoMemoryTotal(), 0u);
    EXPECT_EQ(editor->getRedoStackSize(), 1u);
    editor->redo();
    EXPECT_EQ(editor->getUndoMemoryTotal(), 60u);
    EXPECT_EQ(editor->getRedoStackSize(), 0u);
    EXPECT_EQ(journal, (Strings{"delete first", "undo second", "execute second"}));

    // A new push empties the redo stack.
    editor->undo();
    journal.clear();
    editor->pushCommand(command("third", 10), false);
    EXPECT_EQ(journal, (Strings{"delete second"}));
    EXPECT_EQ(editor->getRedoStackSize(), 0u);
    EXPECT_EQ(editor->getUndoMemoryTotal(), 10u);
}

TEST_F(EditorCoreTest, ACommandLargerThanTheBudgetStaysUntilTheNextPush)
{
    editor->pushCommand(command("small", 10), false);
    // The caller reads the masks of the command it pushed: it must still be there.
    EXPECT_TRUE(editor->executeCommand(command("huge", 500, true, EditorUpdateFlags::UPDATE_VIEWPORT), false));
    EXPECT_EQ(journal, (Strings{"execute huge", "delete small"}));
    ASSERT_EQ(editor->getUndoStackSize(), 1u);
    EXPECT_STREQ(editor->getUndoCommand(0)->name, "huge");
    EXPECT_EQ(editor->getUndoMemoryTotal(), 500u);

    editor->undo();
    editor->redo();
    EXPECT_EQ(editor->getUndoMemoryTotal(), 500u);
    EXPECT_EQ(editor->getUndoStackSize(), 1u);

    editor->pushCommand(command("next", 10), false);
    ASSERT_EQ(editor->getUndoStackSize(), 1u);
    EXPECT_STREQ(editor->getUndoCommand(0)->name, "next");
    EXPECT_EQ(editor->getUndoMemoryTotal(), 10u);
}

TEST_F(EditorCoreTest, ABudgetChangeTakesEffectAtTheNextPush)
{
    makeEditor("<editor><undo stack_size=\"10\"/></editor>", 10000);
    for (const char* label : {"a", "b", "c"})
        editor->pushCommand(command(label, 300), false);
    EXPECT_EQ(editor->getUndoStackSize(), 3u);
    editor->setUndoStackSizePercent(5);
    EXPECT_EQ(editor->getUndoStackSize(), 3u);
    editor->pushCommand(command("d", 100), false);
    ASSERT_EQ(editor->getUndoStackSize(), 2u);
    EXPECT_STREQ(editor->getUndoCommand(0)->name, "c");
    EXPECT_EQ(editor->getUndoMemoryTotal(), 400u);
}

TEST_F(EditorCoreTest, StandardRunRefreshesTheMaskOfTheOutcome)
{
    attachPanels();
    EXPECT_TRUE(editor->executeCommand(command("good", 1, true, EditorUpdateFlags::UPDATE_VIEWPORT,
                                               EditorUpdateFlags::UPDATE_POSTFX_PANEL),
                                       false));
    EXPECT_EQ(panels.count("viewport"), 1);
    EXPECT_EQ(panels.count("postfx"), 0);
    EXPECT_TRUE(editor->isModified());

    // A command that changed nothing is never recorded; its undo mask redraws what a panel showed.
    editor->setModified(false);
    EXPECT_FALSE(editor->executeCommand(command("bad", 1, false, EditorUpdateFlags::UPDATE_VIEWPORT,
                                                EditorUpdateFlags::UPDATE_POSTFX_PANEL),
                                        false));
    EXPECT_EQ(journal, (Strings{"execute good", "execute bad", "delete bad"}));
    EXPECT_EQ(panels.count("viewport"), 1);
    EXPECT_EQ(panels.count("postfx"), 1);
    EXPECT_EQ(editor->getUndoStackSize(), 1u);
    EXPECT_FALSE(editor->isModified());

    editor->undo();
    EXPECT_EQ(panels.count("postfx"), 2);
    editor->redo();
    EXPECT_EQ(panels.count("postfx"), 3);
    EXPECT_EQ(panels.count("viewport"), 1);
}

TEST_F(EditorCoreTest, UndoAndRedoOfEmptyStacksChangeNothing)
{
    attachPanels();
    editor->undo();
    editor->redo();
    EXPECT_TRUE(panels.calls.empty());
    EXPECT_FALSE(editor->isModified());
}

TEST_F(EditorCoreTest, AFailedRedoLosesOnlyThatCommand)
{
    auto lower = command("lower", 1);
    auto upper = command("upper", 1);
    ScriptedCommand* upperCommand = upper.get();
    editor->pushCommand(std::move(lower), false);
    editor->pushCommand(std::move(upper), false);
    editor->undo();
    editor->undo();
    // The redo stack's back is "lower"; make it fail.
    EXPECT_STREQ(editor->getRedoCommand(1)->name, "lower");
    static_cast<ScriptedCommand*>(editor->getRedoCommand(1))->succeeds = false;
    journal.clear();
    editor->redo();
    EXPECT_EQ(journal, (Strings{"execute lower", "delete lower"}));
    ASSERT_EQ(editor->getRedoStackSize(), 1u);
    EXPECT_EQ(editor->getRedoCommand(0), upperCommand);
    EXPECT_EQ(frame.menu[QsEditor::ID_REDO].help, "Redo: upper");
    EXPECT_EQ(editor->getUndoStackSize(), 0u);
}

TEST_F(EditorCoreTest, RedoWithTheClearSelectionBitEmptiesTheSelectionFirst)
{
    attachPanels();
    TransformGroup* node = new TransformGroup("n");
    editor->pushCommand(command("select", 1, true, 0, EditorUpdateFlags::UPDATE_CLEAR_SELECTION), false);
    editor->undo();
    editor->addToSelection(node, false);
    editor->onSelectionChanged(false, false);
    panels.attributesShown = {node};
    editor->redo();
    EXPECT_TRUE(editor->getSelectedNodes().empty());
    EXPECT_TRUE(editor->getTopLevelSelection().empty());
    EXPECT_TRUE(panels.attributesShown.empty());
    delete node;
}

TEST_F(EditorCoreTest, UndoAndRedoItemsNameTheNextCommand)
{
    editor->pushCommand(command("Paste", 1), false);
    EXPECT_EQ(frame.menu[QsEditor::ID_UNDO].help, "Undo: Paste");
    EXPECT_EQ(frame.tools[QsEditor::ID_UNDO].help, "Undo: Paste");
    EXPECT_TRUE(frame.menu[QsEditor::ID_UNDO].enabled);
    EXPECT_TRUE(frame.tools[QsEditor::ID_UNDO].enabled);
    EXPECT_FALSE(frame.menu[QsEditor::ID_REDO].enabled);
    EXPECT_EQ(frame.menu[QsEditor::ID_REDO].help, "");
    EXPECT_TRUE(frame.menu[QsEditor::ID_CLEAR_HISTORY].enabled);

    editor->undo();
    EXPECT_EQ(frame.menu[QsEditor::ID_UNDO].help, "");
    EXPECT_FALSE(frame.menu[QsEditor::ID_UNDO].enabled);
    EXPECT_EQ(frame.tools[QsEditor::ID_REDO].help, "Redo: Paste");
    EXPECT_TRUE(frame.menu[QsEditor::ID_REDO].enabled);
    EXPECT_TRUE(frame.menu[QsEditor::ID_CLEAR_HISTORY].enabled);

    TransformGroup* node = new TransformGroup("copied");
    editor->setClipboardNodes({node});
    EXPECT_TRUE(frame.menu[QsEditor::ID_PASTE].enabled);
    editor->redo();
    editor->clearUndoHistory();
    EXPECT_EQ(editor->getUndoStackSize(), 0u);
    EXPECT_EQ(editor->getRedoStackSize(), 0u);
    EXPECT_EQ(editor->getUndoMemoryTotal(), 0u);
    EXPECT_TRUE(editor->getClipboardNodeIds().empty());
    for (int32_t id : {QsEditor::ID_UNDO, QsEditor::ID_REDO, QsEditor::ID_PASTE, QsEditor::ID_CLEAR_HISTORY,
                       QsEditor::ID_PASTE_PRESERVE_WORLD_TRANSFORM})
        EXPECT_FALSE(frame.menu[id].enabled) << id;
    EXPECT_FALSE(frame.tools[QsEditor::ID_UNDO].enabled);
    EXPECT_FALSE(frame.tools[QsEditor::ID_PASTE].enabled);
    EXPECT_EQ(frame.tools[QsEditor::ID_UNDO].help, "");
    delete node;
}

TEST_F(EditorCoreTest, ClipboardNeverPointsAtAGoneNodeOrCommand)
{
    TransformGroup* node = new TransformGroup("copied");
    editor->setClipboardNodes({node});
    EXPECT_TRUE(editor->canPaste());
    delete node;
    EXPECT_FALSE(editor->canPaste());

    // A pending cut lives on the history; when the history deletes it, the core forgets it.
    auto cut = command("Cut", 90);
    editor->setCutCommand(cut.get());
    editor->pushCommand(std::move(cut), false);
    EXPECT_TRUE(editor->canPaste());
    EXPECT_TRUE(frame.menu[QsEditor::ID_PASTE].enabled);
    editor->pushCommand(command("later", 90), false);
    EXPECT_EQ(editor->getCutCommand(), nullptr);
    EXPECT_FALSE(frame.menu[QsEditor::ID_PASTE].enabled);
}

TEST_F(EditorCoreTest, CommandSetRunsChildrenInOrderAndUndoesThemInReverse)
{
    auto set = std::make_unique<CommandSet>("Delete");
    set->addCommand(command("fails", 7, false, 0x4, 0x8));
    set->addCommand(command("works", 5, true, 0x10, 0x20));
    EXPECT_EQ(set->getMemorySize(), 12u);
    EXPECT_EQ(set->executeMask, 0x14u);
    EXPECT_EQ(set->undoRedoMask, 0x28u);
    EXPECT_TRUE(editor->executeCommand(std::move(set), false));
    ASSERT_EQ(editor->getUndoStackSize(), 1u);
    EXPECT_EQ(editor->getUndoMemoryTotal(), 12u);
    EXPECT_EQ(frame.menu[QsEditor::ID_UNDO].help, "Undo: Delete");
    editor->undo();
    editor.reset();
    EXPECT_EQ(journal, (Strings{"execute fails", "execute works", "undo works", "undo fails", "delete fails",
                                "delete works"}));
}

TEST_F(EditorCoreTest, CommandSetOfFailingChildrenIsNotRecorded)
{
    auto set = std::make_unique<CommandSet>("Color");
    set->addCommand(command("a", 1, false));
    set->addCommand(command("b", 1, false));
    EXPECT_FALSE(editor->executeCommand(std::move(set), false));
    EXPECT_EQ(editor->getUndoStackSize(), 0u);
    EXPECT_EQ(journal, (Strings{"execute a", "execute b", "delete a", "delete b"}));
}

TEST_F(EditorCoreTest, ShutDownDeletesUndoThenRedoCommands)
{
    editor->pushCommand(command("old", 1), false);
    editor->pushCommand(command("mid", 1), false);
    editor->pushCommand(command("new", 1), false);
    editor->undo();
    journal.clear();
    editor.reset();
    EXPECT_EQ(journal, (Strings{"delete old", "delete mid", "delete new"}));
}
} // namespace editor_core_test

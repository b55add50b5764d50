// The frame's File, Edit, Create, Window and Scripts commands as the menus send them: the history
// and its menu states, saving and reloading the scene file, recent files that ask before unsaved
// changes go, files handed over as a drop, the Primitives submenu with the user's own primitives,
// the script toolbars and the Scripts menu's closing commands.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include <wx/aui/framemanager.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/stc/stc.h>
#include <wx/toolbar.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "InProcessEditorFrame.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/core/IEditorCommand.h"
#include "app/editor/core/QsEditor.h"
#include "app/editor/scripting/EditorScriptToolbarDialog.h"
#include "app/editor/viewport/EditorToolController.h"
#include "base/3d/i3d/I3DSave.h"
#include "app/editor/EditorCommandIds.h"
#include "app/editor/commands/SplineCommand.h"
#include "app/editor/core/CommandSet.h"
#include "app/editor/control/ChangelogDialog.h"
#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/misc/Spline.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/io/DomXMLFile.h"
#include "base/io/ExternalProcess.h"
#include "base/misc/StatsOverlay.h"
#include "support/EditorHarness.h"

namespace editor_frame_commands_test
{
using editor_harness::settingsText;

// Answers every modal dialog without showing it and records what it asked.
class DialogAnswers : public wxModalDialogHook
{
public:
    DialogAnswers() { Register(); }
    ~DialogAnswers() override { Unregister(); }

    std::deque<int> answers;
    std::vector<std::string> asked;

protected:
    int Enter(wxDialog* dialog) override
    {
        std::string text = std::string(dialog->GetTitle().utf8_str());
        if (auto* message = dynamic_cast<wxMessageDialog*>(dialog))
            text += ": " + std::string(message->GetMessage().utf8_str());
        asked.push_back(text);
        if (answers.empty())
            return wxID_CANCEL;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Exit(wxDialog*) override {}
};

class EditorFrameCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wx_test::environment->ready);
        frame = built.build(settingsText());
        editor = frame->getEditor();
        editor->newScene(true);
    }

    void send(int32_t id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    wxMenuItem* item(int32_t id) const { return frame->GetMenuBar()->FindItem(id); }
    size_t sceneChildren() const { return editor->getSceneRoot()->getNumChildren(); }
    bool hasChildNamed(const char* name) const
    {
        ScenegraphNode* root = editor->getSceneRoot();
        for (uint32_t i = 0; i < root->getNumChildren(); ++i)
        {
            if (root->getChildAt(i)->getName() != nullptr && std::string(root->getChildAt(i)->getName()) == name)
                return true;
        }
        return false;
    }

    // A scene file with top-level transform groups of the given names.
    std::string writeScene(const std::string& fileName, const std::vector<std::string>& names)
    {
        TransformGroup holder("holder");
        std::vector<ScenegraphNode*> nodes;
        for (const std::string& name : names)
        {
            auto* node = new TransformGroup(name.c_str());
            holder.insertChild(node, Node::APPEND);
            nodes.push_back(node);
        }
        const std::string path = built.profileFolder() + fileName;
        EXPECT_TRUE(
            I3DSave::saveI3D(nodes, fileName.c_str(), "Test", "1", path.c_str(), nullptr, "", false, true, nullptr));
        return path;
    }

    InProcessEditorFrame built;
    EditorFrame* frame = nullptr;
    QsEditor* editor = nullptr;
};

TEST_F(EditorFrameCommands, UndoAndRedoFollowTheHistoryAndTheirItemsSayWhatTheyTakeBack)
{
    const size_t before = sceneChildren();
    EXPECT_FALSE(item(6004)->IsEnabled());
    // Undo and redo on an empty history change nothing.
    send(6004);
    send(6005);
    EXPECT_EQ(sceneChildren(), before);

    send(6240);
    ASSERT_EQ(sceneChildren(), before + 1);
    EXPECT_TRUE(item(6004)->IsEnabled());
    EXPECT_EQ(item(6004)->GetHelp().utf8_string(), "Undo: Create Transform Group");
    EXPECT_FALSE(item(6005)->IsEnabled());

    send(6004);
    EXPECT_EQ(sceneChildren(), before);
    EXPECT_FALSE(item(6004)->IsEnabled());
    EXPECT_TRUE(item(6005)->IsEnabled());
    EXPECT_EQ(item(6005)->GetHelp().utf8_string(), "Redo: Create Transform Group");
    EXPECT_TRUE(editor->isModified());

    send(6005);
    EXPECT_EQ(sceneChildren(), before + 1);
    EXPECT_TRUE(item(6070)->IsEnabled());
    send(6070);
    EXPECT_FALSE(item(6004)->IsEnabled());
    EXPECT_FALSE(item(6005)->IsEnabled());
    EXPECT_FALSE(item(6070)->IsEnabled());
    EXPECT_EQ(sceneChildren(), before + 1);
}

TEST_F(EditorFrameCommands, CopyPasteDuplicateAndDeleteReachTheSelection)
{
    const size_t before = sceneChildren();
    send(6240);
    ScenegraphNode* group = static_cast<ScenegraphNode*>(editor->getSceneRoot()->getChildAt(before));
    editor->clearSelection();
    editor->addToSelection(group, false);
    editor->onSelectionChanged(false, false);
    send(6007);
    // Pasting onto the copied node itself puts the copy beside it.
    send(6008);
    EXPECT_EQ(sceneChildren(), before + 2);
    EXPECT_EQ(group->getNumChildren(), 0u);
    editor->clearSelection();
    editor->addToSelection(group, false);
    editor->onSelectionChanged(false, false);
    send(6009);
    EXPECT_EQ(sceneChildren(), before + 3);
    EXPECT_EQ(item(6004)->GetHelp().utf8_string().rfind("Undo: ", 0), 0u);
    editor->clearSelection();
    editor->addToSelection(group, false);
    editor->onSelectionChanged(false, false);
    send(6072);
    EXPECT_EQ(sceneChildren(), before + 2);
    send(6004);
    EXPECT_EQ(sceneChildren(), before + 3);
}

TEST_F(EditorFrameCommands, CreateCommandsAddTheirNodeKindsAndPrimitivesComeFromTheSubmenu)
{
    const size_t before = sceneChildren();
    for (int32_t id : {6240, 6012, 6241, 6243, 6244, 6246, 6247, 6249, 6250, 6251, 6252})
        send(id);
    EXPECT_EQ(sceneChildren(), before + 11);
    // A note goes under the one selected node, else under the scene root.
    editor->clearSelection();
    editor->onSelectionChanged(false, false);
    send(6254);
    EXPECT_EQ(sceneChildren(), before + 12);
    EXPECT_EQ(editor->getUndoStackSize(), 12u);
    EXPECT_EQ(std::string(editor->getUndoCommand(10)->name), "Pyramid");
}

TEST_F(EditorFrameCommands, SaveWritesTheOpenedFileAndReloadAsksFirst)
{
    const std::string path = writeScene("saved.i3d", {"first"});
    editor->openFile(path.c_str(), false, QsEditor::FORMAT_I3D);
    send(6240);
    send(6001);
    EXPECT_NE(testutil::readFileBytes(path).find("name=\"transform\""), std::string::npos)
        << testutil::readFileBytes(path);
    EXPECT_FALSE(editor->isModified());

    // Reload replaces the scene with the file only when the question is answered with Yes.
    send(6240);
    const size_t changed = sceneChildren();
    DialogAnswers dialogs;
    dialogs.answers = {wxID_NO};
    send(6074);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0],
              "Reload: Are you sure you want to reload the scene file? The changes you made will be lost.");
    EXPECT_EQ(sceneChildren(), changed);
    dialogs.answers = {wxID_YES};
    send(6074);
    EXPECT_EQ(sceneChildren(), changed - 1);

    // An untitled scene has nothing to reload and asks nothing.
    editor->newScene(true);
    send(6074);
    EXPECT_EQ(dialogs.asked.size(), 2u);
}

TEST_F(EditorFrameCommands, ARecentFileAsksBeforeUnsavedChangesAreLost)
{
    const std::string other = writeScene("other.i3d", {"otherNode"});
    const std::string current = writeScene("current.i3d", {"currentNode"});
    editor->openFile(other.c_str(), false, QsEditor::FORMAT_I3D);
    editor->openFile(current.c_str(), false, QsEditor::FORMAT_I3D);
    ASSERT_EQ(frame->getFileHistory()->GetHistoryFile(1).utf8_string(), other);
    send(6240);
    ASSERT_TRUE(editor->isModified());

    DialogAnswers dialogs;
    dialogs.answers = {wxID_CANCEL};
    send(5052);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].rfind("Save Changes", 0), 0u);
    EXPECT_EQ(editor->getSceneFileName(), current);
    EXPECT_TRUE(hasChildNamed("transform"));

    dialogs.answers = {wxID_NO};
    send(5052);
    EXPECT_EQ(editor->getSceneFileName(), other);
    EXPECT_TRUE(hasChildNamed("otherNode"));
}

TEST_F(EditorFrameCommands, DroppedFilesMergeScenesMakeOneAudioStepAndRefuseTheRest)
{
    const std::string scene = writeScene("dropped.I3D", {"droppedNode"});
    const std::string sounds = built.profileFolder() + "sounds/";
    std::filesystem::create_directories(sounds);
    ASSERT_TRUE(testutil::writeFileBytes(sounds + "song.wav", "RIFF"));
    const size_t before = sceneChildren();

    DialogAnswers dialogs;
    dialogs.answers = {wxID_OK};
    frame->importFiles({scene, built.profileFolder() + "notes.txt", sounds + "song.ogg", sounds + "engine.mp3"});
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], "Error: " + built.profileFolder() +
                                    "notes.txt has an unsupported file format (supported is "
                                    ".i3d/.fbx/.wav/.ogg/.qls/.mp3)\nImport skipped");
    EXPECT_TRUE(hasChildNamed("droppedNode"));
    ASSERT_EQ(sceneChildren(), before + 3);
    // Both sounds are one undo step; the wave file beside song.ogg is used in its place.
    ASSERT_EQ(editor->getUndoStackSize(), 1u);
    EXPECT_EQ(std::string(editor->getUndoCommand(0)->name), "Add Audio");
    ScenegraphNode* first = static_cast<ScenegraphNode*>(editor->getSceneRoot()->getChildAt(before + 1));
    ASSERT_TRUE(first->isOfType(EntityType::AudioSource));
    EXPECT_STREQ(first->getName(), "song");
    send(6004);
    EXPECT_EQ(sceneChildren(), before + 1);

    // As references, dropped i3d files come in as one reference node each; an fbx is still merged
    // through the FBX import.
    const std::string fbx = built.profileFolder() + "silo.FBX";
    ASSERT_TRUE(testutil::writeFileBytes(
        fbx, "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
             "Objects:  {\n\tModel: 1000, \"Model::Silo\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
             "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,0\n\t\t}\n\t}\n}\n"
             "Connections:  {\n\tC: \"OO\",1000,0\n}\n"));
    editor->getEditorSettings().dragAndDropAsReference = true;
    frame->importFiles({scene, fbx});
    EXPECT_EQ(sceneChildren(), before + 3);
    EXPECT_TRUE(hasChildNamed("Silo"));
}

TEST_F(EditorFrameCommands, ThePrimitivesSubmenuListsTheShownShapesAndTheUsersOwnFiles)
{
    const std::string folder = built.profileFolder() + "custom_primitives/";
    std::filesystem::create_directories(folder + "folder.i3d");
    ASSERT_TRUE(testutil::writeFileBytes(folder + "Crate.I3D", "<i3D name=\"Wooden Crate\"><Scene/></i3D>"));
    ASSERT_TRUE(testutil::writeFileBytes(folder + "Barrel.i3d", "<i3D><Scene/></i3D>"));
    ASSERT_TRUE(testutil::writeFileBytes(folder + "Broken.i3d", "<i3D><Scene>"));
    ASSERT_TRUE(testutil::writeFileBytes(folder + "empty.i3d", ""));
    ASSERT_TRUE(testutil::writeFileBytes(folder + "readme.txt", "<i3D/>"));
    EditorSettings& settings = editor->getEditorSettings();
    settings.setPrimitiveShown("plane", false);
    settings.setPrimitiveShown("cone", false);
    frame->rebuildPrimitivesMenu();

    std::vector<std::string> labels;
    for (wxMenuItem* entry : frame->getPrimitivesMenu()->GetMenuItems())
        labels.push_back(entry->IsSeparator() ? "-" : entry->GetItemLabelText().utf8_string());
    EXPECT_EQ(labels, (std::vector<std::string>{"Cube", "Sphere", "Cylinder", "Pyramid", "-", "Barrel",
                                                "Wooden Crate", "-", "Detach Menu"}));

    // Choosing the crate imports it as a node under the scene root.
    const std::string crate = writeScene("crate-content.i3d", {"crateBody"});
    std::filesystem::copy_file(crate, folder + "Crate.I3D", std::filesystem::copy_options::overwrite_existing);
    int32_t crateId = 0;
    for (const auto& [id, path] : frame->getCustomPrimitives())
    {
        if (path == folder + "Crate.I3D")
            crateId = id;
    }
    ASSERT_NE(crateId, 0);
    send(crateId);
    EXPECT_TRUE(hasChildNamed("crateBody"));

    // All built-in shapes hidden and no files: an empty submenu but for its Detach item.
    for (const char* name : EditorSettings::PRIMITIVE_NAMES)
        settings.setPrimitiveShown(name, false);
    std::filesystem::remove_all(folder);
    frame->rebuildPrimitivesMenu();
    EXPECT_EQ(frame->getPrimitivesMenu()->GetMenuItemCount(), 2u);
    EXPECT_TRUE(frame->getCustomPrimitives().empty());
}

TEST_F(EditorFrameCommands, ScriptToolbarsAreBuiltFromTheDefinitionsAndTheirToolsRunScripts)
{
    const std::string scripts = built.profileFolder() + "scripts/";
    ASSERT_TRUE(testutil::writeFileBytes(scripts + "stamp.lua",
                                         "-- Name: stamp\n-- Description: Stamps\n-- Icon: not base64!\n"
                                         "print('stamped by the toolbar')\n"));
    editor->reloadScripts();
    std::vector<ScriptToolbar>& definitions = editor->getScriptToolbars();
    definitions.clear();
    definitions.push_back({"Tools", {{scripts + "stamp.lua", 1}, {"", 2}, {scripts + "missing.lua", 1}}});
    definitions.push_back({"Gaps", {{"", 2}, {"", 2}}});
    editor->rebuildScriptToolbars();

    ASSERT_EQ(frame->getScriptToolbars().size(), 2u);
    wxAuiPaneInfo& tools = frame->getAuiManager().GetPane("dyntb5");
    ASSERT_TRUE(tools.IsOk());
    EXPECT_TRUE(tools.IsShown());
    EXPECT_EQ(tools.caption.utf8_string(), "Tools");
    wxAuiPaneInfo& gaps = frame->getAuiManager().GetPane("dyntb6");
    ASSERT_TRUE(gaps.IsOk());
    EXPECT_FALSE(gaps.IsShown());
    ASSERT_EQ(frame->getScriptToolEntries().size(), 1u);
    const int32_t toolId = frame->getScriptToolEntries().begin()->first;
    EXPECT_EQ(toolId, 12793);
    wxToolBar* toolbar = frame->getScriptToolbars()[0];
    EXPECT_EQ(toolbar->GetToolShortHelp(toolId).utf8_string(), " Stamps");
    EXPECT_TRUE(toolbar->FindById(toolId)->GetNormalBitmap().IsOk());

    // Only the toolbar with a tool gets its Window > Toolbars entry, before Detach Menu.
    std::vector<std::string> labels;
    for (wxMenuItem* entry : frame->getToolbarsMenu()->GetMenuItems())
        labels.push_back(entry->IsSeparator() ? "-" : entry->GetItemLabelText().utf8_string());
    EXPECT_EQ(labels, (std::vector<std::string>{"File", "Play", "Mode", "Terrain", "Miscellaneous", "SVN", "Scripts 1",
                                                "-", "Detach Menu"}));

    wxCommandEvent click(wxEVT_TOOL, toolId);
    click.SetEventObject(toolbar);
    toolbar->ProcessWindowEvent(click);
    EXPECT_NE(testutil::readFileBytes(built.logFile()).find("stamped by the toolbar"), std::string::npos);

    // "Remove item" of the tool's popup menu takes the script off its toolbar.
    frame->onScriptToolbarPopupItem(6264, toolId);
    wx_test::processEvents();
    EXPECT_TRUE(frame->getScriptToolEntries().empty());
    EXPECT_EQ(editor->findScriptToolbar(scripts + "stamp.lua"), -1);
    EXPECT_FALSE(frame->getAuiManager().GetPane("dyntb5").IsShown());

    // Fifty-two definitions make fifty-one toolbars; fewer again take the extra panes away.
    definitions.assign(52, ScriptToolbar{"Many", {{scripts + "stamp.lua", 1}}});
    editor->rebuildScriptToolbars();
    EXPECT_EQ(frame->getScriptToolbars().size(), 51u);
    EXPECT_TRUE(frame->getAuiManager().GetPane("dyntb55").IsOk());
    EXPECT_FALSE(frame->getAuiManager().GetPane("dyntb56").IsOk());
    definitions.resize(1);
    editor->rebuildScriptToolbars();
    EXPECT_EQ(frame->getScriptToolbars().size(), 1u);
    EXPECT_FALSE(frame->getAuiManager().GetPane("dyntb6").IsOk());
    labels.clear();
    for (wxMenuItem* entry : frame->getToolbarsMenu()->GetMenuItems())
        labels.push_back(entry->IsSeparator() ? "-" : entry->GetItemLabelText().utf8_string());
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Scripts 1"), 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Scripts 2"), 0);
}

TEST_F(EditorFrameCommands, TheScriptsMenuEndsWithItsCommandsAndCreatesNewScripts)
{
    auto closingLabels = [this] {
        std::vector<std::string> labels;
        for (wxMenuItem* entry : frame->getScriptsMenu()->GetMenuItems())
        {
            if (entry->GetSubMenu() == nullptr)
                labels.push_back(entry->IsSeparator() ? "-" : entry->GetItemLabelText().utf8_string());
        }
        return labels;
    };
    EXPECT_EQ(closingLabels(), (std::vector<std::string>{"-", "Reinit Script Environment", "-", "Create New Script...",
                                                         "-", "Detach Menu"}));
    editor->getEditorSettings().studioPath = "/no/such/studio";
    frame->rebuildScriptsMenu();
    EXPECT_EQ(closingLabels(),
              (std::vector<std::string>{"-", "Open Scripts in Studio", "Connect to Studio", "-",
                                        "Reinit Script Environment", "-", "Create New Script...", "-", "Detach Menu"}));

    // Open Scripts in Studio writes the project file even when the studio cannot be started.
    send(6262);
    EXPECT_NE(testutil::readFileBytes(built.profileFolder() + "EditorScripts.qsp")
                  .find("<source path=\"" + built.profileFolder() + "scripts/\" />"),
              std::string::npos);

    // A new script is written with its header and listed at once; an existing one is never replaced.
    EXPECT_TRUE(frame->createNewScript("  myTool \t\r\n"));
    const std::string path = built.profileFolder() + "scripts/myTool.lua";
    EXPECT_NE(testutil::readFileBytes(path).find("-- Name:myTool"), std::string::npos);
    bool listed = false;
    for (const auto& [id, entry] : frame->getScriptMenuEntries())
        listed = listed || entry.path == path;
    EXPECT_TRUE(listed);
    ASSERT_TRUE(testutil::writeFileBytes(path, "print('mine')\n"));
    DialogAnswers dialogs;
    dialogs.answers = {wxID_OK};
    EXPECT_FALSE(frame->createNewScript("myTool.lua"));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].rfind("Naming conflict", 0), 0u) << dialogs.asked[0];
    EXPECT_EQ(testutil::readFileBytes(path), "print('mine')\n");
    EXPECT_FALSE(frame->createNewScript(" \t "));
}

TEST_F(EditorFrameCommands, ReinitGivesAFreshScriptEnvironmentWithTheAlwaysLoadedScripts)
{
    ASSERT_TRUE(testutil::writeFileBytes(built.profileFolder() + "scripts/boot.lua",
                                         "-- AlwaysLoaded: yes\n-- Namespace: global\nbootCount = (bootCount or 0) + 1\n"));
    editor->reloadScripts();
    editor->runScriptCode("leftOver = 42", "test", nullptr);
    send(6261);
    editor->runScriptCode("print('leftOver=' .. tostring(leftOver) .. ' boot=' .. tostring(bootCount))", "test",
                          nullptr);
    EXPECT_NE(testutil::readFileBytes(built.logFile()).find("leftOver=nil boot=1"), std::string::npos)
        << testutil::readFileBytes(built.logFile());
}

TEST_F(EditorFrameCommands, WindowEntriesShowTheirPanesAndToolbars)
{
    wxAuiManager& panes = frame->getAuiManager();
    panes.GetPane("Console").Hide();
    panes.GetPane("Mesh Viewer").Hide();
    panes.GetPane("tb2").Hide();
    panes.Update();
    send(6220);
    send(6239);
    send(6226);
    EXPECT_TRUE(panes.GetPane("Console").IsShown());
    EXPECT_TRUE(panes.GetPane("Mesh Viewer").IsShown());
    EXPECT_TRUE(panes.GetPane("tb2").IsShown());
}

TEST_F(EditorFrameCommands, ClosingWithUnsavedChangesCanBeCancelled)
{
    send(6240);
    DialogAnswers dialogs;
    dialogs.answers = {wxID_CANCEL};
    EXPECT_FALSE(frame->Close(false));
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_FALSE(frame->IsBeingDeleted());
}
} // namespace editor_frame_commands_test

namespace editor_frame_commands_test
{
TEST_F(EditorFrameCommands, GizmoShortcutsToggleTheModeOnlyWhileSelecting)
{
    EditorToolController* tools = editor->getToolController();
    ASSERT_NE(tools, nullptr);
    tools->setGizmoMode(EditorToolController::GIZMO_TRANSLATE);
    const struct
    {
        int32_t id;
        int32_t mode;
    } presses[] = {
        {6050, EditorToolController::GIZMO_NONE},  {6095, EditorToolController::GIZMO_TRANSLATE},
        {6051, EditorToolController::GIZMO_ROTATE}, {6096, EditorToolController::GIZMO_NONE},
        {6052, EditorToolController::GIZMO_SCALE},  {6097, EditorToolController::GIZMO_NONE},
    };
    for (const auto& press : presses)
    {
        send(press.id);
        EXPECT_EQ(tools->getGizmoMode(), press.mode) << press.id;
    }
    // In interactive placement the keys leave the gizmo alone.
    send(6011);
    EXPECT_EQ(tools->getToolMode(), EditorToolController::MODE_INTERACTIVE_PLACEMENT);
    send(6052);
    EXPECT_EQ(tools->getGizmoMode(), EditorToolController::GIZMO_NONE);
}

TEST_F(EditorFrameCommands, StepShortcutsChangeSpeedGizmoSizeColoursAndBrush)
{
    EditorSettings& settings = editor->getEditorSettings();
    editor->setNavigationSpeed(1.0f);
    send(6045);
    EXPECT_FLOAT_EQ(editor->getNavigationSpeed(), 1.0f + settings.minNavigationSpeed);
    send(6046);
    send(6046);
    EXPECT_FLOAT_EQ(editor->getNavigationSpeed(), 1.0f - settings.minNavigationSpeed);

    const float gizmo = settings.gizmoSize;
    send(6053);
    send(6053);
    send(6054);
    EXPECT_FLOAT_EQ(settings.gizmoSize, gizmo + 0.5f);

    // Seven presses from preset 1 come back to preset 1.
    editor->setBackgroundColorIndex(1);
    for (int i = 0; i < 6; ++i)
        send(6065);
    EXPECT_EQ(editor->getBackgroundColorIndex(), 1u);
    send(6065);
    EXPECT_EQ(editor->getBackgroundColorIndex(), 2u);

    EditorToolController* tools = editor->getToolController();
    const float radius = tools->getBrushFloatValue(EditorToolController::CHANNEL_TEXTURE_RADIUS);
    send(6029);
    EXPECT_FLOAT_EQ(tools->getBrushFloatValue(EditorToolController::CHANNEL_TEXTURE_RADIUS),
                    radius + settings.brushStepSize);

    const bool world = editor->isWorldSpace();
    send(6047);
    EXPECT_NE(editor->isWorldSpace(), world);
    send(6086);
    EXPECT_EQ(editor->isWorldSpace(), world);
}
}

namespace editor_frame_commands_test
{
TEST_F(EditorFrameCommands, TheViewportFloatsAndDocksAgainAndResetBringsTheBuiltLayoutBack)
{
    wxAuiManager& panes = frame->getAuiManager();
    ASSERT_TRUE(frame->isViewportDocked());
    send(6238);
    EXPECT_FALSE(frame->isViewportDocked());
    EXPECT_TRUE(panes.GetPane("Viewport").IsFloating());
    EXPECT_EQ(panes.GetPane("Viewport").floating_size, frame->FromDIP(wxSize(400, 400)));
    send(6238);
    EXPECT_TRUE(frame->isViewportDocked());
    EXPECT_TRUE(panes.GetPane("Viewport").IsDocked());
    EXPECT_EQ(panes.GetPane("Viewport").dock_direction, wxAUI_DOCK_CENTER);

    const bool consoleShown = panes.GetPane("Console").IsShown();
    panes.GetPane("Console").Show(!consoleShown);
    panes.GetPane("Scenegraph").Float();
    panes.Update();
    send(6232);
    EXPECT_EQ(panes.GetPane("Console").IsShown(), consoleShown);
    EXPECT_TRUE(panes.GetPane("Scenegraph").IsDocked());
}
}

namespace editor_frame_commands_test
{
TEST_F(EditorFrameCommands, TheFrameTakesEveryDropEvenWhenItRefusesAllFiles)
{
    auto* target = dynamic_cast<wxFileDropTarget*>(frame->GetDropTarget());
    ASSERT_NE(target, nullptr);
    DialogAnswers dialogs;
    dialogs.answers = {wxID_OK, wxID_OK, wxID_OK};
    wxArrayString names;
    names.Add("/x/a.txt");
    names.Add("abc");
    EXPECT_TRUE(target->OnDropFiles(0, 0, names));
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[1].rfind("Error: abc has an unsupported file format", 0), 0u);

    const std::string scene = writeScene("dropped.i3d", {"fromTheDesktop"});
    names.Clear();
    names.Add(wxString::FromUTF8(scene.c_str()));
    EXPECT_TRUE(target->OnDropFiles(10, 10, names));
    EXPECT_TRUE(hasChildNamed("fromTheDesktop"));
}
}

namespace editor_frame_commands_test
{
std::vector<std::string> gOpened;
bool recordOpen(const char* program, const std::vector<std::string>& arguments)
{
    std::string line = program != nullptr ? program : "";
    for (const std::string& argument : arguments)
        line += " " + argument;
    gOpened.push_back(line);
    return true;
}

TEST_F(EditorFrameCommands, HelpPagesOpenBelowTheConfiguredSiteAndNothingWithoutOne)
{
    gOpened.clear();
    setShellOpenHook(recordOpen);
    send(6255);
    EXPECT_TRUE(gOpened.empty());
    editor->getSettings()->setValue(EditorFrame::KEY_DOCUMENTATION_URL, "https://docs.example.org");
    send(6255);
    send(6258);
    send(6259);
    send(6260);
    setShellOpenHook(nullptr);
    ASSERT_EQ(gOpened.size(), 4u);
    EXPECT_NE(gOpened[0].find("https://docs.example.org/editor.php?editor=onlineHelp"), std::string::npos) << gOpened[0];
    EXPECT_NE(gOpened[1].find("https://docs.example.org/editor.php#shortcuts"), std::string::npos);
    EXPECT_NE(gOpened[2].find("https://docs.example.org/videoTutorials.php?editor=onlineHelp"), std::string::npos);
    EXPECT_NE(gOpened[3].find("https://docs.example.org/forum.php?editor=onlineHelp"), std::string::npos);

    DialogAnswers dialogs;
    dialogs.answers = {wxID_OK};
    send(5014);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], "About Vantor Editor: Vantor Editor 64bit " + QsEditor::getVersionString());
}
}

namespace editor_frame_commands_test
{
TEST_F(EditorFrameCommands, F8StepsThroughTheStatisticsPagesAndBackToNone)
{
    StatsOverlayList& pages = StatsOverlay::getRegisteredOverlays();
    const uint32_t count = pages.getCount();
    ASSERT_GE(count, 1u);
    bool profiler = false;
    for (const StatsOverlayList::Entry& entry : pages.getEntries())
        profiler = profiler || std::string(entry.overlay->getName()) == "profiler";
    EXPECT_TRUE(profiler);

    pages.show(0);
    for (uint32_t press = 1; press <= count; ++press)
    {
        send(6043);
        EXPECT_EQ(pages.getShownIndex(), press);
        EXPECT_TRUE(pages.getShownOverlay()->isShown());
    }
    send(6043);
    EXPECT_EQ(pages.getShownIndex(), 0u);
    // Shift+F8 goes backwards, from no page to the last one.
    send(6044);
    EXPECT_EQ(pages.getShownIndex(), count);
    send(6044);
    EXPECT_EQ(pages.getShownIndex(), count - 1);
    pages.show(0);
}

TEST_F(EditorFrameCommands, ThePlacementSwitchesActOnlyWhilePlacingAndShowThemselves)
{
    EditorToolController* tools = editor->getToolController();
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    status->SetStatusText("", QsEditor::STATUS_FIELD_MODE);
    // In selection mode B, S, C, T and V change nothing.
    for (int32_t id = 6055; id <= 6059; ++id)
        send(id);
    EXPECT_FALSE(tools->alignToNormal || tools->randomScale || tools->selfAvoidance || tools->terrainHeight ||
                 tools->splineSnapping);
    EXPECT_EQ(status->GetStatusText(QsEditor::STATUS_FIELD_MODE), "");

    send(6011);
    ASSERT_EQ(tools->getToolMode(), EditorToolController::MODE_INTERACTIVE_PLACEMENT);
    const struct
    {
        int32_t id;
        bool EditorToolController::*field;
    } switches[] = {{6055, &EditorToolController::alignToNormal},
                    {6056, &EditorToolController::randomScale},
                    {6057, &EditorToolController::selfAvoidance},
                    {6058, &EditorToolController::terrainHeight},
                    {6059, &EditorToolController::splineSnapping}};
    for (const auto& entry : switches)
    {
        send(entry.id);
        EXPECT_TRUE(tools->*entry.field) << entry.id;
    }
    send(6057);
    EXPECT_FALSE(tools->selfAvoidance);
    EXPECT_EQ(status->GetStatusText(QsEditor::STATUS_FIELD_MODE).utf8_string(),
              "Interactice Placement: align to normal 'B' (On) random scale 'S' (On) self avoidance 'C' (Off) "
              "terrain height 'T' (On) spline snapping 'V' (On)");
}

TEST_F(EditorFrameCommands, OpenInTextEditorNeedsAnEditorAndAFileAndHandsItTheScenePath)
{
    const std::string scene = writeScene("text.i3d", {"inText"});
    const std::string received = built.profileFolder() + "received.txt";
    const std::string script = built.profileFolder() + "editor.sh";
    ASSERT_TRUE(testutil::writeFileBytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + received + "'\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const struct
    {
        std::string program;
        bool withFile;
        const char* message;
    } cases[] = {
        // The missing editor is reported first, even without a file.
        {"", false, "Error: No Text Editor defined. Check your program preferences."},
        {script, false, "Error: i3D filename invalid."},
        {built.profileFolder() + "no-such-editor", true,
         "Error: Can't launch Text Editor. Check your program preferences."},
        {script, true, nullptr},
    };
    for (const auto& test : cases)
    {
        if (test.withFile)
            editor->openFile(scene.c_str(), false, QsEditor::FORMAT_I3D);
        else
            editor->newScene(true);
        editor->getEditorSettings().textEditor = test.program;
        DialogAnswers dialogs;
        dialogs.answers = {wxID_OK};
        send(QsEditor::ID_OPEN_IN_TEXT_EDITOR);
        if (test.message != nullptr)
        {
            ASSERT_EQ(dialogs.asked.size(), 1u) << test.program;
            EXPECT_EQ(dialogs.asked[0], test.message);
        }
        else
        {
            EXPECT_TRUE(dialogs.asked.empty());
        }
    }
    for (int wait = 0; wait < 200 && testutil::readFileBytes(received).empty(); ++wait)
        wxMilliSleep(10);
    EXPECT_EQ(testutil::readFileBytes(received), scene);

    // Unsaved changes are asked about first; Cancel starts nothing.
    std::filesystem::remove(received);
    send(6240);
    DialogAnswers dialogs;
    dialogs.answers = {wxID_CANCEL};
    send(QsEditor::ID_OPEN_IN_TEXT_EDITOR);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].rfind("Save Changes", 0), 0u);
    wxMilliSleep(100);
    EXPECT_FALSE(std::filesystem::exists(received));
}

TEST_F(EditorFrameCommands, ReloadClosesTheRuleWindowOfTheReplacedScene)
{
    const std::string path = writeScene("rules.i3d", {"ruled"});
    editor->openFile(path.c_str(), false, QsEditor::FORMAT_I3D);
    wxWeakRef<wxWindow> rules(new wxDialog(frame, wxID_ANY, "Rules"));
    frame->setRuleDialog(rules.get());
    DialogAnswers dialogs;
    dialogs.answers = {wxID_NO};
    send(6074);
    EXPECT_EQ(frame->getRuleDialog(), rules.get());
    dialogs.answers = {wxID_YES};
    send(6074);
    EXPECT_EQ(frame->getRuleDialog(), nullptr);
    wx_test::processEvents();
    EXPECT_EQ(rules.get(), nullptr);
}

TEST_F(EditorFrameCommands, ComponentStartSelectsTheFirstPointAsOneUndoStep)
{
    send(6243);
    ScenegraphNode* spline = static_cast<ScenegraphNode*>(
        editor->getSceneRoot()->getChildAt(editor->getSceneRoot()->getNumChildren() - 1));
    editor->clearUndoHistory();
    // Without selected points the key does nothing.
    editor->clearSelection();
    editor->addToSelection(spline, false);
    editor->onSelectionChanged(false, false);
    send(6037);
    EXPECT_EQ(editor->getUndoStackSize(), 0u);

    editor->selectSplinePoint(spline, 2, false, false);
    editor->selectSplinePoint(spline, 1, false, true);
    ASSERT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{2, 1}));
    send(6037);
    EXPECT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{0}));
    ASSERT_EQ(editor->getUndoStackSize(), 1u);
    send(6004);
    EXPECT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{2, 1}));
}

TEST_F(EditorFrameCommands, ResetWindowLayoutPutsTheEditorPanelsBackFirst)
{
    struct Panels : IEditorTerrainPanels
    {
        void updateTerrainLists() override {}
        void refreshPanels() override {}
        void resetLayout() override { ++resets; }
        int resets = 0;
    } panels;
    IEditorTerrainPanels* before = editor->getTerrainPanels();
    editor->setTerrainPanels(&panels);
    send(6232);
    editor->setTerrainPanels(before);
    EXPECT_EQ(panels.resets, 1);
}
}

namespace editor_frame_commands_test
{
TEST_F(EditorFrameCommands, WireframeKeysSwitchTheDrawingAndTheViewMenuFollows)
{
    send(6025);
    EXPECT_TRUE(item(6207)->IsChecked());
    send(6026);
    EXPECT_TRUE(item(6208)->IsChecked());
    EXPECT_FALSE(item(6207)->IsChecked());

    const bool terrain = editor->getEditorSettings().showTerrainWireframe;
    send(6042);
    EXPECT_NE(editor->getEditorSettings().showTerrainWireframe, terrain);
    EXPECT_EQ(item(6128)->IsChecked(), !terrain);
    send(6042);
    EXPECT_EQ(editor->getEditorSettings().showTerrainWireframe, terrain);
    EXPECT_EQ(item(6128)->IsChecked(), terrain);
}
}

namespace editor_frame_commands_test
{
TEST_F(EditorFrameCommands, MoveToCameraPlacesTheNodeAtTheCameraInTwoUndoSteps)
{
    Camera* camera = editor->getActiveCamera();
    ASSERT_NE(camera, nullptr);
    // A group under a moved and turned parent; the child's own transform is in the parent's space.
    send(6240);
    auto* parent = static_cast<TransformGroup*>(
        editor->getSceneRoot()->getChildAt(editor->getSceneRoot()->getNumChildren() - 1));
    parent->setTranslation(Vector3(5.0f, -2.0f, 1.0f));
    parent->setRotation(Vector3(0.0f, 0.7f, 0.2f));
    auto* child = new TransformGroup("moved");
    parent->insertChild(child, Node::APPEND);
    editor->clearSelection();
    editor->addToSelection(child, false);
    editor->onSelectionChanged(false, false);

    const struct
    {
        Vector3 rotation;
        const char* what;
    } cameras[] = {{Vector3(0.3f, -0.5f, 0.1f), "tilted"},
                   {Vector3(0.4f, 1.5707964f, 0.0f), "turned a quarter about y (the gimbal case)"}};
    for (const auto& test : cameras)
    {
        camera->setTranslation(Vector3(10.0f, 20.0f, -30.0f));
        camera->setRotation(test.rotation);
        child->setTranslation(Vector3(0.0f, 0.0f, 0.0f));
        child->setRotation(Vector3(0.0f, 0.0f, 0.0f));
        editor->clearUndoHistory();
        send(EditorCommandId::MOVE_TO_CAMERA);
        ASSERT_EQ(editor->getUndoStackSize(), 2u) << test.what;
        EXPECT_EQ(std::string(editor->getUndoCommand(0)->name), "Translation");
        EXPECT_EQ(std::string(editor->getUndoCommand(1)->name), "Rotation");
        ScenegraphNode::updateWorldTransform(camera);
        ScenegraphNode::updateWorldTransform(child);
        const Matrix4x4& want = ScenegraphNode::getWorldMatrix(camera);
        const Matrix4x4& got = ScenegraphNode::getWorldMatrix(child);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got.m[r][c], want.m[r][c], 2e-4f) << test.what << " row " << r << " column " << c;

        // A second press changes nothing and adds no step.
        send(EditorCommandId::MOVE_TO_CAMERA);
        EXPECT_EQ(editor->getUndoStackSize(), 2u);
        send(6004);
        send(6004);
        EXPECT_EQ(child->getTranslation().x, 0.0f);
        EXPECT_EQ(child->getRotation().y, 0.0f);
    }
}
}

namespace editor_frame_commands_test
{
TEST_F(EditorFrameCommands, TheEditorsScriptFunctionsAreThereFromTheStartAndAfterReinit)
{
    editor->runScriptCode("print('at start: ' .. type(editorExit))", "test", nullptr);
    send(6261);
    editor->runScriptCode("print('after reinit: ' .. type(editorExit))", "test", nullptr);
    // A code that is no number ends nothing and says why.
    editor->runScriptCode("editorExit('soon')", "test", nullptr);
    const std::string log = testutil::readFileBytes(built.logFile());
    EXPECT_NE(log.find("at start: function"), std::string::npos) << log;
    EXPECT_NE(log.find("after reinit: function"), std::string::npos) << log;
    EXPECT_NE(log.find("editorExit: the exit code must be a number"), std::string::npos) << log;
}
}

namespace editor_frame_commands_test
{
class ScriptToolbarEditor : public EditorFrameCommands
{
protected:
    void SetUp() override
    {
        EditorFrameCommands::SetUp();
        scripts = built.profileFolder() + "scripts/";
        ASSERT_TRUE(testutil::writeFileBytes(scripts + "alpha.lua", "-- Name: alpha\nprint('alpha')\n"));
        ASSERT_TRUE(testutil::writeFileBytes(scripts + "beta.lua", "-- Name: beta\nprint('beta')\n"));
        editor->reloadScripts();
        std::vector<ScriptToolbar>& definitions = editor->getScriptToolbars();
        definitions.clear();
        definitions.push_back({"One", {{scripts + "gone.lua", 1}, {"", 2}}});
        definitions.push_back({"Two", {{scripts + "beta.lua", 1}}});
        editor->rebuildScriptToolbars();
    }

    std::vector<std::string> rows(const EditorScriptToolbarDialog& dialog) const
    {
        std::vector<std::string> texts;
        for (int32_t row = 0; row < dialog.getRowCount(); ++row)
            texts.push_back(dialog.getRowText(row, 0) + "|" + dialog.getRowText(row, 1));
        return texts;
    }

    std::string scripts;
};

TEST_F(ScriptToolbarEditor, RowsFollowTheIconsAndEditsStayInTheCopyUntilApplied)
{
    EditorScriptToolbarDialog dialog(editor, frame, 0);
    EXPECT_EQ(rows(dialog), (std::vector<std::string>{"(missing script)|" + scripts + "gone.lua", "-----|"}));

    // Nothing selected: the script goes to the end and becomes the selected row; adding it again to
    // the same toolbar does nothing.
    ASSERT_TRUE(dialog.selectScript(scripts + "alpha.lua"));
    dialog.selectRow(-1);
    dialog.addSelectedScript();
    dialog.addSelectedScript();
    ASSERT_EQ(dialog.getRowCount(), 3);
    EXPECT_EQ(dialog.getSelectedRow(), 2);
    EXPECT_EQ(dialog.getRowText(2, 1), scripts + "alpha.lua");
    // With a row selected a separator goes right after it.
    dialog.selectRow(0);
    dialog.addSeparator();
    EXPECT_EQ(dialog.getSelectedRow(), 1);
    EXPECT_EQ(dialog.getWorkingCopy()[0].icons.size(), 4u);
    EXPECT_EQ(dialog.getWorkingCopy()[0].icons[1].kind, ScriptToolbarIcon::KIND_SEPARATOR);

    // Up on the first row and down on the last do nothing; otherwise rows and icons move together.
    dialog.selectRow(0);
    dialog.moveSelectedUp();
    EXPECT_EQ(dialog.getSelectedRow(), 0);
    dialog.selectRow(3);
    dialog.moveSelectedDown();
    EXPECT_EQ(dialog.getSelectedRow(), 3);
    dialog.selectRow(0);
    dialog.moveSelectedDown();
    EXPECT_EQ(dialog.getSelectedRow(), 1);
    EXPECT_EQ(dialog.getRowText(1, 1), scripts + "gone.lua");
    EXPECT_EQ(dialog.getWorkingCopy()[0].icons[1].fileName, scripts + "gone.lua");

    // Removing the last row selects the new last one.
    dialog.selectRow(3);
    dialog.removeSelected();
    EXPECT_EQ(dialog.getRowCount(), 3);
    EXPECT_EQ(dialog.getSelectedRow(), 2);

    // The core and the frame see nothing before Apply.
    EXPECT_EQ(editor->getScriptToolbars()[0].icons.size(), 2u);
    dialog.applyToolbars();
    EXPECT_EQ(editor->getScriptToolbars()[0].icons.size(), 3u);
    EXPECT_EQ(editor->getScriptToolbars()[1].icons.size(), 1u);
}

TEST_F(ScriptToolbarEditor, AScriptOfAnotherToolbarMovesOnlyWhenTheUserAgrees)
{
    EditorScriptToolbarDialog dialog(editor, frame, 0);
    ASSERT_TRUE(dialog.selectScript(scripts + "beta.lua"));
    DialogAnswers dialogs;
    dialogs.answers = {wxID_CANCEL, wxID_OK};
    dialog.addSelectedScript();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], "Message: \"Beta\" is already in toolbar \"Two\".\nAdding it to \"One\" will remove it "
                                "from \"Two\".");
    EXPECT_EQ(dialog.getRowCount(), 2);
    EXPECT_EQ(dialog.getWorkingCopy()[1].icons.size(), 1u);
    dialog.addSelectedScript();
    EXPECT_EQ(dialog.getRowCount(), 3);
    EXPECT_TRUE(dialog.getWorkingCopy()[1].icons.empty());
    // The other toolbar shows the change when it is chosen.
    dialog.chooseToolbar(1);
    EXPECT_EQ(dialog.getRowCount(), 0);

    // A different letter case is another script.
    ASSERT_TRUE(testutil::writeFileBytes(scripts + "Alpha.lua", "-- Name: Alpha\n"));
    editor->getScriptToolbars()[0].icons.push_back({scripts + "Alpha.lua", 1});
    EditorScriptToolbarDialog second(editor, frame, 1);
    ASSERT_TRUE(second.selectScript(scripts + "alpha.lua"));
    second.addSelectedScript();
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(second.getRowCount(), 2);
}

TEST_F(ScriptToolbarEditor, TheWindowMenuAndAToolsPopupOpenTheEditor)
{
    DialogAnswers dialogs;
    send(6231);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], "Script Toolbar Editor");
    // "Edit toolbar..." of a tool's popup opens it once the click is handled.
    ASSERT_EQ(frame->getScriptToolEntries().size(), 1u);
    frame->onScriptToolbarPopupItem(6265, frame->getScriptToolEntries().begin()->first);
    EXPECT_EQ(dialogs.asked.size(), 1u);
    wx_test::processEvents();
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[1], "Script Toolbar Editor");

    // With no toolbars nothing can be edited, and OK still rebuilds the frame's toolbars.
    editor->getScriptToolbars().clear();
    EditorScriptToolbarDialog empty(editor, frame, 0);
    EXPECT_EQ(empty.getChosenToolbar(), -1);
    ASSERT_TRUE(empty.selectScript(scripts + "alpha.lua"));
    empty.addSelectedScript();
    empty.addSeparator();
    EXPECT_EQ(empty.getRowCount(), 0);
    empty.applyToolbars();
    EXPECT_TRUE(frame->getScriptToolbars().empty());
}
}

namespace editor_frame_commands_test
{
TEST_F(EditorFrameCommands, ShowChangelogOpensTheChangelogWindowModally)
{
    ASSERT_NE(frame->getChangelogDialog(), nullptr);
    // The test program has no changelog beside it.
    EXPECT_EQ(frame->getChangelogDialog()->getTextView()->GetText().utf8_string(),
              "There is no changelog currently available.");
    EXPECT_FALSE(frame->isChangelogChanged());
    DialogAnswers dialogs;
    send(6257);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], "Vantor Editor Changelog");
}
}

namespace editor_frame_commands_test
{
TEST_F(EditorFrameCommands, ArrowKeysStepThroughTheSplinesPointsAsUndoSteps)
{
    send(6243);
    ScenegraphNode* spline = static_cast<ScenegraphNode*>(
        editor->getSceneRoot()->getChildAt(editor->getSceneRoot()->getNumChildren() - 1));
    ASSERT_TRUE(spline->isOfType(EntityType::QsShape));
    const uint32_t count = static_cast<SplineGeometry*>(static_cast<QsShape*>(spline)->getGeometry())
                               ->getSpline()
                               ->getNumControlPoints();
    ASSERT_GE(count, 2u);
    editor->clearSelection();
    editor->addToSelection(spline, false);
    editor->onSelectionChanged(false, false);
    editor->clearUndoHistory();

    // Without a selected point Right starts at the first; then the keys step and wrap around.
    const struct
    {
        int32_t id;
        uint32_t point;
    } presses[] = {{6035, 0}, {6035, 1}, {6036, 0}, {6036, count - 1}, {6035, 0}, {6038, count - 1}};
    for (const auto& press : presses)
    {
        send(press.id);
        EXPECT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{press.point})) << press.id;
    }
    EXPECT_EQ(editor->getUndoStackSize(), 6u);
    send(6004);
    EXPECT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{0}));

    // A node that is no spline has no points to step through.
    send(6240);
    ScenegraphNode* group = static_cast<ScenegraphNode*>(
        editor->getSceneRoot()->getChildAt(editor->getSceneRoot()->getNumChildren() - 1));
    editor->clearSelection();
    editor->addToSelection(group, false);
    editor->onSelectionChanged(false, false);
    const size_t steps = editor->getUndoStackSize();
    send(6035);
    send(6038);
    EXPECT_EQ(editor->getUndoStackSize(), steps);
    EXPECT_TRUE(editor->getSelectedSplinePoints().empty());
}
}

namespace editor_frame_commands_test
{
class SplineKeys : public EditorFrameCommands
{
protected:
    // A new spline under the scene root with these control points, selected with the given points.
    ScenegraphNode* makeSpline(const std::vector<Vector3>& points, const std::vector<uint32_t>& selected)
    {
        send(6243);
        auto* node = static_cast<ScenegraphNode*>(
            editor->getSceneRoot()->getChildAt(editor->getSceneRoot()->getNumChildren() - 1));
        std::vector<float> flat;
        for (const Vector3& p : points)
            flat.insert(flat.end(), {p.x, p.y, p.z});
        geometryOf(node)->getSpline()->setControlPoints(static_cast<uint32_t>(points.size()), flat.data());
        geometryOf(node)->rebuild();
        select({node}, selected);
        editor->clearUndoHistory();
        return node;
    }
    void select(const std::vector<ScenegraphNode*>& nodes, const std::vector<uint32_t>& points)
    {
        editor->clearSelection();
        for (ScenegraphNode* node : nodes)
            editor->addToSelection(node, false);
        for (uint32_t point : points)
            editor->selectSplinePoint(nodes.front(), point, false, false);
        editor->onSelectionChanged(false, false);
    }
    static SplineGeometry* geometryOf(ScenegraphNode* node)
    {
        return static_cast<SplineGeometry*>(static_cast<QsShape*>(node)->getGeometry());
    }
    static std::vector<Vector3> pointsOf(ScenegraphNode* node)
    {
        std::vector<Vector3> points(geometryOf(node)->getSpline()->getNumControlPoints());
        for (uint32_t i = 0; i < points.size(); ++i)
            geometryOf(node)->getSpline()->getControlPoint(i, points[i]);
        return points;
    }
    static std::vector<float> xsOf(ScenegraphNode* node)
    {
        std::vector<float> xs;
        for (const Vector3& p : pointsOf(node))
            xs.push_back(p.x);
        return xs;
    }
    static std::vector<Vector3> line(uint32_t count)
    {
        std::vector<Vector3> points;
        for (uint32_t i = 0; i < count; ++i)
            points.emplace_back(static_cast<float>(i) * 2.0f, 1.0f, 0.0f);
        return points;
    }
};

TEST_F(SplineKeys, DeleteKeepsTwoPointsAndSelectsThePointAfterTheDeletedOnes)
{
    // Three of four points: refused with a warning, nothing changes.
    ScenegraphNode* four = makeSpline(line(4), {0, 1, 2});
    send(6048);
    EXPECT_EQ(pointsOf(four).size(), 4u);
    EXPECT_EQ(editor->getUndoStackSize(), 0u);
    EXPECT_NE(testutil::readFileBytes(built.logFile()).find("At least two points have to remain"), std::string::npos);

    const struct
    {
        std::vector<uint32_t> selected;
        std::vector<float> xs;
        uint32_t next;
    } cases[] = {
        {{1, 2}, {0.0f, 6.0f, 8.0f}, 1},
        {{3, 4}, {0.0f, 2.0f, 4.0f}, 2},
        {{0}, {2.0f, 4.0f, 6.0f, 8.0f}, 0},
    };
    for (const auto& test : cases)
    {
        ScenegraphNode* five = makeSpline(line(5), test.selected);
        send(6048);
        EXPECT_EQ(xsOf(five), test.xs);
        EXPECT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{test.next}));
        ASSERT_EQ(editor->getUndoStackSize(), 1u);
        send(6004);
        EXPECT_EQ(pointsOf(five).size(), 5u);
        EXPECT_EQ(editor->getSelectedSplinePoints(), test.selected);
    }
    // The higher point goes first, so the lower index stays valid.
    makeSpline(line(5), {1, 2});
    send(6049);
    auto* set = static_cast<CommandSet*>(editor->getUndoCommand(0));
    EXPECT_EQ(static_cast<SplineCommand*>(set->getCommand(0))->getPointIndex(), 2u);
    EXPECT_EQ(static_cast<SplineCommand*>(set->getCommand(1))->getPointIndex(), 1u);
}

TEST_F(SplineKeys, InsertAddsAPointBeforeTheSelectedOneOrBeyondAnEnd)
{
    const struct
    {
        uint32_t selected;
        std::vector<float> xs;
        uint32_t next;
    } cases[] = {
        {0, {-1.0f, 0.0f, 2.0f, 4.0f}, 0},
        {2, {0.0f, 2.0f, 4.0f, 5.0f}, 3},
        {1, {0.0f, 1.0f, 2.0f, 4.0f}, 1},
    };
    for (const auto& test : cases)
    {
        ScenegraphNode* spline = makeSpline(line(3), {test.selected});
        send(6039);
        EXPECT_EQ(xsOf(spline), test.xs) << test.selected;
        EXPECT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{test.next})) << test.selected;
        send(6004);
        EXPECT_EQ(pointsOf(spline).size(), 3u);
    }
}

TEST_F(SplineKeys, ReverseAndOpenCloseAreUndoable)
{
    ScenegraphNode* spline = makeSpline(line(5), {1});
    send(6041);
    EXPECT_EQ(xsOf(spline), (std::vector<float>{8.0f, 6.0f, 4.0f, 2.0f, 0.0f}));
    EXPECT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{3}));
    send(6004);
    EXPECT_EQ(xsOf(spline), (std::vector<float>{0.0f, 2.0f, 4.0f, 6.0f, 8.0f}));
    EXPECT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{1}));

    const bool closed = geometryOf(spline)->getSpline()->isClosed();
    send(6028);
    EXPECT_NE(geometryOf(spline)->getSpline()->isClosed(), closed);
    send(6004);
    EXPECT_EQ(geometryOf(spline)->getSpline()->isClosed(), closed);
}

TEST_F(SplineKeys, StitchJoinsNearEndsButNotEndsOnTopOfEachOther)
{
    ScenegraphNode* first = makeSpline({Vector3(0, 0, 0), Vector3(5, 0, 0)}, {});
    ScenegraphNode* second = makeSpline({Vector3(5.3f, 0, 0), Vector3(9, 0, 0)}, {});
    ScenegraphNode* loop = makeSpline({Vector3(20, 0, 0), Vector3(25, 0, 5), Vector3(20.4f, 0, 0)}, {});
    select({first, second, loop}, {});
    send(6027);
    EXPECT_FLOAT_EQ(pointsOf(first)[1].x, 5.3f);
    EXPECT_FLOAT_EQ(pointsOf(second)[0].x, 5.3f);
    EXPECT_FLOAT_EQ(pointsOf(loop)[2].x, 20.0f);
    ASSERT_EQ(editor->getUndoStackSize(), 1u);
    // Nothing left to join: no undo step.
    send(6027);
    EXPECT_EQ(editor->getUndoStackSize(), 1u);
    send(6004);
    EXPECT_FLOAT_EQ(pointsOf(first)[1].x, 5.0f);
    EXPECT_FLOAT_EQ(pointsOf(loop)[2].x, 20.4f);
}

TEST_F(SplineKeys, FourBakedTurnsMakeAQuarterTurnAboutTheCommonCentre)
{
    ScenegraphNode* spline = makeSpline({Vector3(1, 3, 0), Vector3(3, 4, 0)}, {});
    for (int i = 0; i < 4; ++i)
        send(6033);
    const std::vector<Vector3> points = pointsOf(spline);
    // Centre (2, 0); a quarter turn takes x offsets into z.
    EXPECT_NEAR(points[0].x, 2.0f, 1e-4f);
    EXPECT_NEAR(points[0].z, -1.0f, 1e-4f);
    EXPECT_NEAR(points[1].z, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(points[0].y, 3.0f);
    EXPECT_FLOAT_EQ(points[1].y, 4.0f);
    EXPECT_EQ(editor->getUndoStackSize(), 4u);
}

TEST_F(SplineKeys, SetOriginToAPointKeepsTheCurveInPlaceAndIsOneUndoStep)
{
    ScenegraphNode* spline = makeSpline({Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(4, 0, 6)}, {2});
    auto* group = static_cast<TransformGroup*>(spline);
    group->setTranslation(Vector3(10, 1, 0));
    send(6064);
    EXPECT_FLOAT_EQ(group->getTranslation().x, 14.0f);
    EXPECT_FLOAT_EQ(group->getTranslation().z, 6.0f);
    ScenegraphNode::updateWorldTransform(spline);
    const Vector3 start = ScenegraphNode::getWorldMatrix(spline).transformPoint(pointsOf(spline)[0]);
    EXPECT_NEAR(start.x, 10.0f, 1e-4f);
    EXPECT_NEAR(start.z, 0.0f, 1e-4f);
    EXPECT_TRUE(editor->getSelectedSplinePoints().empty());
    ASSERT_EQ(editor->getUndoStackSize(), 1u);
    send(6004);
    EXPECT_FLOAT_EQ(group->getTranslation().x, 10.0f);
    EXPECT_FLOAT_EQ(pointsOf(spline)[2].z, 6.0f);
    EXPECT_EQ(editor->getSelectedSplinePoints(), (std::vector<uint32_t>{2}));
}
}

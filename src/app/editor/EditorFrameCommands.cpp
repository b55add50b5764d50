// The main frame's command handlers of the File, Edit, Create, Window and Help menus, the commands
// only a keyboard shortcut reaches, and the files dropped onto the frame. The handlers only choose
// what to do; the editor core does the work and reports its own failures.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <wx/aui/framemanager.h>
#include <wx/dnd.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/editor/EditorCommandIds.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorMessageBox.h"
#include "app/editor/commands/AttributeValue.h"
#include "app/editor/commands/CreateCommand.h"
#include "app/editor/core/CommandSet.h"
#include "app/editor/core/SelectionCommand.h"
#include "app/editor/core/EditorUpdateFlags.h"
#include "app/editor/core/QsEditor.h"
#include "app/editor/util/DroppedFileRules.h"
#include "app/editor/util/IProgress.h"
#include "app/editor/util/EditorHelpers.h"
#include "app/editor/viewport/EditorToolController.h"
#include "base/3d/shader/ShaderArchive.h"
#include "base/3d/shader/ShaderManager.h"
#include "base/io/DomXMLFile.h"
#include "base/io/ExternalProcess.h"
#include "base/io/FileEntry.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/TextTranslator.h"
#include "base/scripting/lua/DebuggerManager.h"

namespace editor_frame_commands_detail
{
const char* tr(const char* text)
{
    return TextTranslator::getInstance().translate(text);
}

wxString translated(const char* text)
{
    return wxString::FromUTF8(tr(text));
}

constexpr const char* SUPPORTED_DROP_FORMATS = ".i3d/.fbx/.wav/.ogg/.qls/.mp3";

// Hands every drop to the frame's import in one list; the import shows its own messages, so the
// drop always counts as taken.
class FileDropTarget : public wxFileDropTarget
{
public:
    explicit FileDropTarget(EditorFrame* frame) : frame(frame) {}

    bool OnDropFiles(wxCoord /*x*/, wxCoord /*y*/, const wxArrayString& names) override
    {
        std::vector<std::string> paths;
        paths.reserve(names.size());
        for (const wxString& name : names)
            paths.emplace_back(name.utf8_str());
        frame->importFiles(paths);
        return true;
    }

private:
    EditorFrame* frame;
};

// The remote script debugger's offer to connect, answered in a message box over the frame: OK (or
// Retry) connects, anything else does not.
class ConnectPromptDialog : public DebuggerManager::ConnectPrompt
{
public:
    bool ask(const char* caption, const char* text, bool retry) override
    {
        wxMessageDialog dialog(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr,
                               wxString::FromUTF8(text != nullptr ? text : ""),
                               wxString::FromUTF8(caption != nullptr ? caption : ""),
                               wxOK | wxCANCEL | wxICON_QUESTION);
        if (retry)
            dialog.SetOKCancelLabels(translated("Retry"), translated("Cancel"));
        return dialog.ShowModal() == wxID_OK;
    }
};

ConnectPromptDialog gConnectPrompt;

// The progress the frame hands to long operations until it has a progress dialog: it shows nothing
// and never asks to stop.
class QuietProgress : public IProgress
{
public:
    void begin(uint32_t, const char*, const char*, int, bool) override {}
    bool update(const char*, uint32_t) override { return true; }
    void end() override {}
};

bool fileManagerHas(const char* path)
{
    return FileManager::getInstance().fileExists(path);
}

// The built-in primitives with their command ids and node kinds, in menu order.
struct PrimitiveItem
{
    // The settings' name of the shape and its menu label.
    const char* key;
    const char* label;
    int32_t id;
    int32_t kind;
};
const PrimitiveItem PRIMITIVE_ITEMS[] = {
    {"cube", "Cube", 6246, CreateCommand::KIND_CUBE},
    {"plane", "Plane", 6247, CreateCommand::KIND_PLANE},
    {"sphere", "Sphere", 6249, CreateCommand::KIND_SPHERE},
    {"cylinder", "Cylinder", 6250, CreateCommand::KIND_CYLINDER},
    {"cone", "Cone", 6251, CreateCommand::KIND_CONE},
    {"pyramid", "Pyramid", 6252, CreateCommand::KIND_PYRAMID},
};

// Window menu entries: the views refreshed before and the panes shown, in order.
struct PanelCommand
{
    int32_t id;
    uint32_t refreshMask;
    const char* panes[2];
};
const PanelCommand PANEL_COMMANDS[] = {
    {6220, 0, {"Console", nullptr}},
    {6216, 256, {"Animation", "Viewport"}},
    {6233, 512, {"Material Editing", nullptr}},
    {6236, 2048, {"Texture Streaming", nullptr}},
    {6237, 4096, {"Environment Settings", nullptr}},
    {6235, 512, {"PostFx Editing", nullptr}},
    {6234, 512, {"Mod Metadata", nullptr}},
    {6224, 128, {"Particle Editing", "Viewport"}},
    {6209, 8, {"Attributes", "Viewport"}},
    {6217, 0, {"Scenegraph", "Viewport"}},
    {6239, 0, {"Mesh Viewer", nullptr}},
};
} // namespace editor_frame_commands_detail

void EditorFrame::bindFileCommands()
{
    namespace detail = editor_frame_commands_detail;
    SetDropTarget(new detail::FileDropTarget(this));
    progress = std::make_unique<detail::QuietProgress>();
    DebuggerManager::getInstance().setConnectPrompt(&detail::gConnectPrompt);
    Bind(wxEVT_CLOSE_WINDOW, &EditorFrame::onClose, this);

    // Every handler below ends with a repaint of the frame and an update of the pane layout.
    auto refreshed = [this](auto action) {
        return [this, action](wxCommandEvent&) {
            QsEditor* core = getEditor();
            if (core == nullptr)
                return;
            action(*core);
            Refresh();
            auiManager.Update();
        };
    };

    // History. The core keeps the menu states: "Undo: <command>" help texts, disabled when empty.
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) { e.undo(); }), EditorCommandId::UNDO);
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) { e.redo(); }), EditorCommandId::REDO);
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) { e.clearUndoHistory(); }), EditorCommandId::CLEAR_HISTORY);

    // Scene files.
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) {
             if (e.confirmSaveChanges())
                 e.newScene(true);
         }),
         EditorCommandId::NEW);
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) {
             if (e.confirmSaveChanges())
                 e.openFileDialog();
         }),
         EditorCommandId::OPEN);
    Bind(wxEVT_MENU, refreshed([this](QsEditor& e) {
             e.save(e.getHasFileName() ? 0 : QsEditor::SAVE_DIALOG | QsEditor::SAVE_AS, getProgress());
         }),
         EditorCommandId::SAVE);
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) { e.save(QsEditor::SAVE_DIALOG | QsEditor::SAVE_AS); }),
         EditorCommandId::SAVE_AS);
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) { e.save(QsEditor::SAVE_DIALOG | QsEditor::SAVE_WITH_FILES); }),
         QsEditor::ID_EXPORT_ALL_WITH_FILES);
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) { e.exportSelection(false); }), 6067);
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) { e.exportSelection(true); }), 6076);
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) { e.importFilesDialog(); }), EditorCommandId::IMPORT);
    Bind(wxEVT_MENU, refreshed([](QsEditor& e) { e.importReferencesDialog(); }), 6082);
    Bind(wxEVT_MENU, refreshed([this](QsEditor& e) {
             if (!e.getHasFileName())
                 return;
             const int answer = showMessageDialog(
                 this, detail::tr("Reload"),
                 detail::tr("Are you sure you want to reload the scene file? The changes you made will be lost."),
                 wxYES_NO);
             if (answer != wxID_YES)
                 return;
             const std::string path = e.getSceneFileName();
             e.openFile(path.c_str(), false, QsEditor::FORMAT_I3D);
             // The placement rules shown belong to the scene that was just replaced.
             if (ruleDialog != nullptr)
             {
                 wxWindow* window = ruleDialog;
                 ruleDialog = nullptr;
                 window->Hide();
                 window->Destroy();
             }
         }),
         EditorCommandId::RELOAD);
    // A recent file replaces the scene like File > Open, so unsaved changes are asked about first.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) {
            QsEditor* core = getEditor();
            if (core == nullptr || !fileHistory)
                return;
            const size_t index = static_cast<size_t>(event.GetId() - EditorCommandId::RECENT_FILE_FIRST);
            if (index >= fileHistory->GetCount())
                return;
            const std::string path(fileHistory->GetHistoryFile(index).utf8_str());
            if (path.empty() || !core->confirmSaveChanges())
                return;
            core->openFile(path.c_str(), false, QsEditor::FORMAT_I3D);
            Refresh();
            auiManager.Update();
        },
        EditorCommandId::RECENT_FILE_FIRST, EditorCommandId::RECENT_FILE_LAST);

    // Create menu: audio sources from sound files, the primitives (the other kinds are bound with
    // the structural edits).
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            std::vector<std::string> paths;
            showOpenFilesDialog(this, detail::tr("Open Files"), EditorUtil::getSoundFileFilter().c_str(), paths);
            addAudioSources(paths);
        },
        6242);
    for (const detail::PrimitiveItem& primitive : detail::PRIMITIVE_ITEMS)
    {
        const int32_t kind = primitive.kind;
        Bind(wxEVT_MENU, refreshed([kind](QsEditor& e) { e.createNode(kind); }), primitive.id);
    }

    // Window menu: panels and toolbars.
    for (const detail::PanelCommand& command : detail::PANEL_COMMANDS)
    {
        const detail::PanelCommand* entry = &command;
        Bind(
            wxEVT_MENU,
            [this, entry](wxCommandEvent&) {
                if (entry->refreshMask != 0 && getEditor() != nullptr)
                    getEditor()->updateViews(entry->refreshMask);
                for (const char* name : entry->panes)
                {
                    if (name == nullptr)
                        continue;
                    wxAuiPaneInfo& pane = auiManager.GetPane(name);
                    if (pane.IsOk())
                        pane.Show();
                }
                auiManager.Update();
            },
            entry->id);
    }
    Bind(wxEVT_MENU, &EditorFrame::onToggleToolbar, this, 6225, 6230);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { resetWindowLayout(); }, 6232);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { showScriptToolbarEditor(0); }, 6231);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { showChangelog(); }, 6257);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { toggleViewportFloating(); }, 6238);

    // Help menu: the documentation site's pages, and the version.
    static const std::pair<int32_t, const char*> HELP_PAGES[] = {{6255, "editor.php?editor=onlineHelp"},
                                                                 {6258, "editor.php#shortcuts"},
                                                                 {6259, "videoTutorials.php?editor=onlineHelp"},
                                                                 {6260, "forum.php?editor=onlineHelp"}};
    for (const auto& [id, page] : HELP_PAGES)
    {
        const char* path = page;
        Bind(wxEVT_MENU, [this, path](wxCommandEvent&) { openDocumentationPage(path); }, id);
    }
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            const std::string text = std::string(QsEditor::EXPORTER_NAME) + " " + QsEditor::getVersionString();
            showMessageDialog(this, detail::tr("About Vantor Editor"), text.c_str(), wxOK | wxICON_INFORMATION);
        },
        EditorCommandId::ABOUT);
    // Writes the shader archive now rather than at the end of the session.
    Bind(
        wxEVT_MENU,
        [](wxCommandEvent&) {
            ShaderManager& shaders = ShaderManager::getInstance();
            if (shaders.getArchive() != nullptr && !shaders.getArchivePath().empty())
                shaders.getArchive()->write(shaders.getArchivePath().c_str(), shaders.getPreamble().c_str(), false);
        },
        6077);

    // The file toolbar's tools: the scene in the text editor, shaders and textures from disk.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
             if (QsEditor* core = getEditor(); core != nullptr && core->confirmSaveChanges())
                 core->openInTextEditor();
         },
         QsEditor::ID_OPEN_IN_TEXT_EDITOR);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
             if (QsEditor* core = getEditor())
                 core->reloadAllShaders();
         },
         6098);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
             if (QsEditor* core = getEditor())
                 core->reloadTextures(event.GetId() == 6099);
         },
         6099, 6100);
    // F8 and Shift+F8: the statistics pages.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
             if (QsEditor* core = getEditor())
                 core->showNextStatsPage(event.GetId() == 6043);
         },
         6043, 6044);
    // The interactive placement switches B, S, C, T and V act only while placing.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { toggleInteractivePlacementSwitch(event.GetId()); }, 6055, 6059);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { selectFirstComponent(); }, 6037);
    // Right and Left step through the spline's points, Down goes to its last one.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
             if (QsEditor* core = getEditor())
                 core->selectNextSplinePoint(event.GetId() == 6035 ? 1 : -1);
         },
         6035, 6036);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
             if (QsEditor* core = getEditor())
                 core->selectLastSplinePoint();
         },
         6038);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
             if (QsEditor* core = getEditor())
                 core->moveSelectionToCamera();
         },
         EditorCommandId::MOVE_TO_CAMERA);
    // 4 shows the wireframe, 5 and 6 hide it; Ctrl+T the terrain's.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
             if (QsEditor* core = getEditor())
                 core->setWireframe(event.GetId() == 6025);
         },
         6025, 6026);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
             if (QsEditor* core = getEditor())
                 core->toggleTerrainWireframe();
         },
         6042);

    // Commands only a shortcut reaches: brush steps, camera speed, gizmo, colours.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { stepEditor(event.GetId()); }, 6029, 6032);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { stepEditor(event.GetId()); }, 6045, 6046);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { stepEditor(event.GetId()); }, 6053, 6054);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { stepEditor(event.GetId()); }, 6065);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { stepEditor(event.GetId()); }, 6047);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { stepEditor(event.GetId()); }, 6086);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { stepEditor(event.GetId()); }, 6011);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { changeGizmoMode(event.GetId()); }, 6050, 6052);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { changeGizmoMode(event.GetId()); }, 6095, 6097);

    // The Scripts menu's closing commands.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { openScriptsInStudio(); }, 6262);
    Bind(wxEVT_MENU, [](wxCommandEvent&) { DebuggerManager::getInstance().start(true, 0); }, 6263);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { reinitScriptEnvironment(); }, 6261);
    Bind(wxEVT_MENU, &EditorFrame::onCreateNewScript, this, EditorCommandId::CREATE_NEW_SCRIPT);
}

void EditorFrame::onClose(wxCloseEvent& event)
{
    // File > Exit closes by force; unsaved changes may still keep the editor open.
    if (editor && !editor->confirmSaveChanges())
    {
        if (event.CanVeto())
            event.Veto();
        return;
    }
    Destroy();
}

void EditorFrame::importFiles(const std::vector<std::string>& paths)
{
    namespace detail = editor_frame_commands_detail;
    QsEditor* core = getEditor();
    if (core == nullptr)
        return;
    std::vector<std::string> sounds;
    for (const std::string& path : paths)
    {
        switch (DroppedFileRules::classify(path))
        {
        case DroppedFileRules::Kind::Scene:
        {
            const std::string scene = DroppedFileRules::normalizeScenePath(path);
            const bool i3d = scene.size() >= 4 && strcasecmp(scene.c_str() + scene.size() - 4, ".i3d") == 0;
            if (core->getEditorSettings().dragAndDropAsReference && i3d)
                core->importReference(scene.c_str(), true, nullptr);
            else
                core->openFile(scene.c_str(), true, QsEditor::FORMAT_BY_EXTENSION);
            break;
        }
        case DroppedFileRules::Kind::Sound:
            sounds.push_back(path);
            break;
        case DroppedFileRules::Kind::Unsupported:
        {
            char message[1024];
            std::snprintf(message, sizeof(message),
                          detail::tr("%s has an unsupported file format (supported is %s)\nImport skipped"),
                          path.c_str(), detail::SUPPORTED_DROP_FORMATS);
            showMessageDialog(this, detail::tr("Error"), message, wxOK);
            break;
        }
        }
    }
    addAudioSources(sounds);
    Refresh();
    auiManager.Update();
}

void EditorFrame::addAudioSources(const std::vector<std::string>& paths)
{
    namespace detail = editor_frame_commands_detail;
    QsEditor* core = getEditor();
    if (paths.empty() || core == nullptr)
        return;
    auto set = std::make_unique<CommandSet>(detail::tr("Add Audio"));
    for (const std::string& path : paths)
    {
        const std::string sound = DroppedFileRules::preferWaveFile(path, detail::fileManagerHas);
        set->addCommand(std::make_unique<CreateCommand>(core, CreateCommand::KIND_AUDIO_SOURCE, core->getSceneRoot(),
                                                        AttributeValue::makeString(sound),
                                                        CreateCommand::CREATE_MASK));
    }
    // Pushed on success; a failed set leaves nothing on the history.
    core->executeCommand(std::move(set), false);
}

void EditorFrame::rebuildPrimitivesMenu()
{
    namespace detail = editor_frame_commands_detail;
    if (primitivesMenu == nullptr || !editor)
        return;
    while (primitivesMenu->GetMenuItemCount() > 0)
        primitivesMenu->Destroy(primitivesMenu->FindItemByPosition(0));
    for (const auto& [id, path] : customPrimitives)
        Unbind(wxEVT_MENU, &EditorFrame::onCreateCustomPrimitive, this, id, id);
    customPrimitives.clear();

    const EditorSettings& settings = editor->getEditorSettings();
    for (const detail::PrimitiveItem& primitive : detail::PRIMITIVE_ITEMS)
    {
        if (settings.isPrimitiveShown(primitive.key))
            primitivesMenu->Append(primitive.id, detail::translated(primitive.label), wxString());
    }
    const size_t builtIn = primitivesMenu->GetMenuItemCount();

    // Without a configured folder the profile's "custom_primitives/" is used: the settings make it
    // there, beside the user's other files, as the program's folder may not be writable.
    std::string folder = settings.customPrimitivesPath;
    if (folder.empty())
        folder = editor->getProfilePath() + "custom_primitives/";
    else if (folder.back() != '/')
        folder += '/';
    std::vector<FileEntry> entries;
    if (getPathType(folder.c_str()) == FileEntry::KIND_FOLDER)
        listDirectory(folder.c_str(), entries, false);
    for (const FileEntry& entry : entries)
    {
        if (entry.kind != FileEntry::KIND_FILE || entry.name.size() < 4 ||
            strcasecmp(entry.name.c_str() + entry.name.size() - 4, ".i3d") != 0)
            continue;
        const std::string path = folder + entry.name;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
        {
            Log::getInstance().printError("Error: Failed to open xml file '%s'.\n", path.c_str());
            continue;
        }
        std::string text;
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        bool complete = false;
        if (size < 1)
        {
            Log::getInstance().printError("Error: Trying to open empty xml file '%s'.\n", path.c_str());
        }
        else
        {
            text.resize(static_cast<size_t>(size));
            complete = std::fread(text.data(), 1, text.size(), file) == text.size();
        }
        std::fclose(file);
        DomXMLFile document;
        if (!complete || !document.loadFromMemory(text.data(), static_cast<uint32_t>(text.size()), path.c_str(), false))
            continue;
        std::string label;
        if (const char* name = document.getValue("i3D#name", false); name != nullptr)
            label = name;
        else
            label = entry.name.substr(0, entry.name.size() - 4);
        wxMenuItem* item = primitivesMenu->Append(wxID_ANY, wxString::FromUTF8(label.c_str()), wxString());
        customPrimitives[item->GetId()] = path;
        Bind(wxEVT_MENU, &EditorFrame::onCreateCustomPrimitive, this, item->GetId(), item->GetId());
    }
    if (!customPrimitives.empty())
        primitivesMenu->InsertSeparator(builtIn);
    if (!addFloatingMenu(primitivesMenu))
        refreshFloatingMenu(primitivesMenu);
}

void EditorFrame::onCreateCustomPrimitive(wxCommandEvent& event)
{
    const auto found = customPrimitives.find(event.GetId());
    if (found == customPrimitives.end() || !editor)
        return;
    const std::string path = found->second;
    editor->importReference(path.c_str(), false, nullptr);
}

void EditorFrame::onToggleToolbar(wxCommandEvent& event)
{
    const int32_t id = event.GetId();
    wxString name;
    if (id >= 6225 && id <= 6230)
        name = wxString::Format("tb%d", id - 6224);
    else if (id >= EditorCommandId::SCRIPT_TOOLBAR_FIRST &&
             id < EditorCommandId::SCRIPT_TOOLBAR_FIRST + static_cast<int32_t>(MAX_SCRIPT_TOOLBARS))
        name = wxString::Format("dyntb%d", id - 12788);
    else
        return;
    wxAuiPaneInfo& pane = auiManager.GetPane(name);
    if (pane.IsOk())
        pane.Show();
    auiManager.Update();
}

void EditorFrame::stepEditor(int32_t id)
{
    QsEditor* core = getEditor();
    if (core == nullptr)
        return;
    EditorSettings& settings = core->getEditorSettings();
    switch (id)
    {
    case 6029:
    case 6030:
        core->changeBrushRadius(id == 6029 ? settings.brushStepSize : -settings.brushStepSize);
        break;
    case 6031:
    case 6032:
        core->changeBrushOpacity(id == 6031 ? 0.075f : -0.075f);
        break;
    // The camera speed moves in steps of its smallest value.
    case 6045:
        core->setNavigationSpeed(core->getNavigationSpeed() + settings.minNavigationSpeed);
        break;
    case 6046:
        core->setNavigationSpeed(core->getNavigationSpeed() - settings.minNavigationSpeed);
        break;
    case 6047:
    case 6086:
        core->toggleWorldSpace();
        break;
    // No limit and no repaint: the next frame draws the gizmo at its new size.
    case 6053:
        settings.gizmoSize += 0.5f;
        break;
    case 6054:
        settings.gizmoSize -= 0.5f;
        break;
    case 6065:
        core->cycleViewportBackgroundColor();
        break;
    case 6011:
        if (EditorToolController* tools = core->getToolController();
            tools != nullptr && tools->getToolMode() != EditorToolController::MODE_INTERACTIVE_PLACEMENT)
        {
            tools->finishInteraction();
            tools->setToolMode(EditorToolController::MODE_INTERACTIVE_PLACEMENT);
            core->onToolModeChanged();
        }
        break;
    default:
        break;
    }
}

void EditorFrame::changeGizmoMode(int32_t id)
{
    QsEditor* core = getEditor();
    EditorToolController* tools = core != nullptr ? core->getToolController() : nullptr;
    if (tools == nullptr)
        return;
    const int32_t wanted = (id == 6050 || id == 6095)   ? EditorToolController::GIZMO_TRANSLATE
                           : (id == 6051 || id == 6096) ? EditorToolController::GIZMO_ROTATE
                                                        : EditorToolController::GIZMO_SCALE;
    // Not while placing or painting, nor in the middle of a drag of the gizmo.
    constexpr int32_t GIZMO_DRAG_INTERACTION = 4;
    if (tools->getToolMode() == EditorToolController::MODE_SELECTION &&
        tools->interactionState != GIZMO_DRAG_INTERACTION)
        tools->setGizmoMode(tools->getGizmoMode() == wanted ? EditorToolController::GIZMO_NONE : wanted);
    const char* hint = "Set snapping for all modes";
    switch (tools->getGizmoMode())
    {
    case EditorToolController::GIZMO_TRANSLATE:
        hint = "Set snapping for translation";
        break;
    case EditorToolController::GIZMO_SCALE:
        hint = "Set snapping for scale";
        break;
    case EditorToolController::GIZMO_ROTATE:
        hint = "Set snapping for rotation";
        break;
    default:
        break;
    }
    core->setGridSnappingToolTip(editor_frame_commands_detail::tr(hint));
    core->syncGizmoModeTools();
}

void EditorFrame::resetWindowLayout()
{
    if (editor && editor->getTerrainPanels() != nullptr)
        editor->getTerrainPanels()->resetLayout();
    auiManager.LoadPerspective(
        wxString::FromUTF8(PaneLayoutUtil::write(defaultPaneLayout, getLayoutScale(), false).c_str()), true);
    updateScriptToolbarPanes();
}

void EditorFrame::toggleViewportFloating()
{
    wxAuiPaneInfo& pane = auiManager.GetPane("Viewport");
    if (!pane.IsOk())
        return;
    viewportDocked = !viewportDocked;
    if (!viewportDocked)
        pane.FloatingSize(FromDIP(wxSize(400, 400))).Float();
    else
        pane.Direction(wxAUI_DOCK_CENTER).Dock();
    pane.Show();
    auiManager.Update();
}

void EditorFrame::openDocumentationPage(const char* page)
{
    DomXMLFile* settings = editor ? editor->getSettings() : nullptr;
    const char* base = settings != nullptr ? settings->getValue(KEY_DOCUMENTATION_URL, false) : nullptr;
    // Without a configured site there is nowhere to go; a failed start is not reported either.
    if (base == nullptr || base[0] == '\0')
        return;
    std::string address = base;
    if (address.back() != '/')
        address += '/';
    address += page;
    shellExecute(address.c_str(), nullptr, nullptr, false);
}

void EditorFrame::toggleInteractivePlacementSwitch(int32_t id)
{
    QsEditor* core = getEditor();
    EditorToolController* tools = core != nullptr ? core->getToolController() : nullptr;
    if (tools == nullptr || tools->getToolMode() != EditorToolController::MODE_INTERACTIVE_PLACEMENT)
        return;
    bool* switches[] = {&tools->alignToNormal, &tools->randomScale, &tools->selfAvoidance, &tools->terrainHeight,
                        &tools->splineSnapping};
    const int32_t index = id - 6055;
    if (index < 0 || index >= 5)
        return;
    *switches[index] = !*switches[index];
    core->showInteractivePlacementStatus(true, tools->alignToNormal, tools->randomScale, tools->selfAvoidance,
                                         tools->terrainHeight, tools->splineSnapping);
}

void EditorFrame::selectFirstComponent()
{
    QsEditor* core = getEditor();
    if (core == nullptr || core->getSelectedNodes().size() != 1 || core->getSelectedSplinePoints().empty())
        return;
    const std::vector<ScenegraphNode*> nodes = core->getSelectedNodes();
    const bool editPoints = core->getSplinePointsAreEditPoints();
    // Mask 12: the viewport and the attributes follow the moved point selection.
    constexpr uint32_t MASK = EditorUpdateFlags::UPDATE_VIEWPORT | EditorUpdateFlags::UPDATE_ATTRIBUTES;
    core->executeCommand(std::make_unique<SelectionCommand>(core, nodes, core->getSelectedSplinePoints(), editPoints,
                                                            nodes, std::vector<uint32_t>{0}, editPoints, MASK, MASK),
                         false);
}

void EditorFrame::setRuleDialog(wxWindow* window)
{
    ruleDialog = window;
}

// The main frame's Scripts menu, built from the editor core's script library.
#include <algorithm>
#include <cstdio>
#include <strings.h>

#include <wx/artprov.h>
#include <wx/aui/framemanager.h>
#include <wx/bitmap.h>
#include <wx/textdlg.h>
#include <wx/toolbar.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#include "app/editor/scripting/EditorScriptToolbarDialog.h"
#include "app/editor/scripting/EditorScriptFunctions.h"
#include "app/editor/EditorCommandIds.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorMessageBox.h"
#include "app/editor/core/QsEditor.h"
#include "app/editor/scripting/EditorScriptLibrary.h"
#include "app/editor/scripting/StudioProjectFile.h"
#include "app/editor/util/EditorHelpers.h"
#include "base/io/ExternalProcess.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Base64.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"
#include "base/misc/TextTranslator.h"
#include "base/misc/EngineServices.h"
#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptBindingRegistration.h"

namespace editor_frame_scripts_detail
{
// Command ids of the Scripts menu's script items.
constexpr int32_t FIRST_SCRIPT_ID = 7291;
constexpr int32_t END_SCRIPT_ID = 12291;
constexpr uint32_t ROOT_DEPTH = 10;
constexpr uint32_t LINKED_DEPTH = 3;
constexpr int32_t ID_REINIT_SCRIPTS = 6261;
constexpr int32_t ID_OPEN_IN_STUDIO = 6262;
constexpr int32_t ID_CONNECT_TO_STUDIO = 6263;

wxString translated(const char* text)
{
    return wxString::FromUTF8(TextTranslator::getInstance().translate(text));
}

// The script's icon as a bitmap; an invalid one when the text is no Base64 PNG.
wxBitmap iconBitmap(const std::string& icon, double scale)
{
    if (icon.empty() || !isBase64String(icon.c_str()))
        return wxBitmap();
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    base64Decode(icon.c_str(), bytes, length);
    wxBitmap bitmap;
    if (bytes != nullptr && length > 0)
    {
        wxMemoryInputStream stream(bytes, length);
        wxImage image;
        if (image.LoadFile(stream, wxBITMAP_TYPE_PNG))
            bitmap = wxBitmap(image, -1, scale);
    }
    delete[] bytes;
    return bitmap;
}
}

void EditorFrame::rebuildScriptsMenu()
{
    namespace detail = editor_frame_scripts_detail;
    if (scriptsMenu == nullptr || !editor)
        return;
    Freeze();
    while (scriptsMenu->GetMenuItemCount() > 0)
        scriptsMenu->Destroy(scriptsMenu->FindItemByPosition(0));
    scriptMenuEntries.clear();
    if (!scriptMenuBound)
    {
        Bind(wxEVT_MENU, &EditorFrame::onScriptMenuItem, this, detail::FIRST_SCRIPT_ID, detail::END_SCRIPT_ID - 1);
        scriptMenuBound = true;
    }

    EditorScriptLibrary& library = editor->getScriptLibrary();
    int32_t nextId = detail::FIRST_SCRIPT_ID;
    if (library.getHasSharedRoot() && library.getSharedRoot() != nullptr)
        addScriptMenuEntries(*library.getSharedRoot(), scriptsMenu, nextId, detail::ROOT_DEPTH);
    if (library.getUserRoot() != nullptr)
        addScriptMenuEntries(*library.getUserRoot(), scriptsMenu, nextId, detail::ROOT_DEPTH);
    for (const std::unique_ptr<ScriptLibraryEntry>& linked : library.getLinkedFolders())
    {
        if (!addScriptMenuEntries(*linked, scriptsMenu, nextId, detail::LINKED_DEPTH))
            Log::getInstance().printWarning(
                "Warning: Script folder %s has a directory structure which runs too deep (max. depth allowed is "
                "%u).\n",
                linked->path.c_str(), detail::LINKED_DEPTH);
    }
    const bool anyScripts = (library.getHasSharedRoot() && library.getSharedRoot() != nullptr &&
                             !library.getSharedRoot()->children.empty()) ||
                            (library.getUserRoot() != nullptr && !library.getUserRoot()->children.empty());
    if (anyScripts)
        scriptsMenu->AppendSeparator();
    if (!editor->getEditorSettings().studioPath.empty())
    {
        scriptsMenu->Append(detail::ID_OPEN_IN_STUDIO, detail::translated("Open Scripts in Studio"), wxString());
        scriptsMenu->Append(detail::ID_CONNECT_TO_STUDIO, detail::translated("Connect to Studio"), wxString());
        scriptsMenu->AppendSeparator();
    }
    scriptsMenu->Append(detail::ID_REINIT_SCRIPTS, detail::translated("Reinit Script Environment"), wxString());
    scriptsMenu->AppendSeparator();
    scriptsMenu->Append(EditorCommandId::CREATE_NEW_SCRIPT, detail::translated("Create New Script..."), wxString());
    if (!addFloatingMenu(scriptsMenu))
        refreshFloatingMenu(scriptsMenu);
    auiManager.Update();
    Thaw();
}

bool EditorFrame::addScriptMenuEntries(const ScriptLibraryEntry& entry, wxMenu* menu, int32_t& nextId, uint32_t depth)
{
    namespace detail = editor_frame_scripts_detail;
    if (depth == 0)
        return false;
    bool complete = true;
    wxMenu* submenu = new wxMenu();
    wxMenuItem* submenuItem = menu->AppendSubMenu(submenu, wxString::FromUTF8(entry.label));
    for (const std::unique_ptr<ScriptLibraryEntry>& child : entry.children)
    {
        if (child->isFolder)
        {
            if (!addScriptMenuEntries(*child, submenu, nextId, depth - 1))
                complete = false;
            continue;
        }
        if (nextId >= detail::END_SCRIPT_ID)
        {
            Log::getInstance().printWarning("Warning: Too many scripts for script menu. Maximum is %u\n",
                                            static_cast<uint32_t>(detail::END_SCRIPT_ID - detail::FIRST_SCRIPT_ID + 1));
            break;
        }
        if (child->hide)
            continue;
        wxMenuItem* item = new wxMenuItem(submenu, nextId, wxString::FromUTF8(child->label), wxString());
        const wxBitmap bitmap = detail::iconBitmap(child->icon, GetContentScaleFactor());
        if (bitmap.IsOk())
            item->SetBitmap(bitmap);
        submenu->Append(item);
        scriptMenuEntries[nextId] = ScriptMenuEntry{child->name, child->description, child->path};
        ++nextId;
    }
    // Empty folders do not appear.
    if (submenu->GetMenuItemCount() == 0)
        menu->Destroy(submenuItem);
    return complete;
}

void EditorFrame::onScriptMenuItem(wxCommandEvent& event)
{
    auto found = scriptMenuEntries.find(event.GetId());
    if (found == scriptMenuEntries.end() || !editor)
        return;
    const ScriptMenuEntry entry = found->second;
    if (wxGetKeyState(WXK_SHIFT) && wxGetKeyState(WXK_CONTROL))
    {
        editor->moveScriptToToolbar(entry.path, 0);
        return;
    }
    runScript(entry.name, entry.path);
}

void EditorFrame::runScript(const std::string& /*name*/, const std::string& path)
{
    if (!editor)
        return;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (getPathType(path.c_str()) != 1 || !readFile(path.c_str(), data, size, 1))
    {
        const std::string text = std::string(TextTranslator::getInstance().translate("%s script could not be found."));
        char message[1024];
        std::snprintf(message, sizeof(message), text.c_str(), path.c_str());
        showMessageDialog(this, TextTranslator::getInstance().translate("Could not execute Script"), message,
                          wxOK | wxICON_ERROR);
        return;
    }
    data[size] = 0;
    const std::string code(reinterpret_cast<const char*>(data), size);
    delete[] data;
    // A script may change anything; the history does not survive it.
    editor->clearUndoHistory();
    const std::string environment = editor->getScriptLibrary().getNamespaceOfText(path, code);
    editor->runScriptCode(code.c_str(), path.c_str(), environment.empty() ? nullptr : environment.c_str());
}

void EditorFrame::loadLinkedScriptFolders(DomXMLFile* settings)
{
    if (settings == nullptr || !editor)
        return;
    const char* stored = settings->getValue(KEY_LINKED_SCRIPT_FOLDERS, false);
    if (stored == nullptr)
        return;
    std::vector<std::string> folders;
    splitString(stored, ";", folders, false, false, true);
    EditorScriptLibrary& library = editor->getScriptLibrary();
    for (const std::string& folder : folders)
        library.addLinkedDirectory(folder);
    for (const std::unique_ptr<ScriptLibraryEntry>& linked : library.getLinkedFolders())
        linked->linked = true;
}

void EditorFrame::saveLinkedScriptFolders(DomXMLFile* settings)
{
    if (settings == nullptr || !editor)
        return;
    std::string joined;
    for (const std::unique_ptr<ScriptLibraryEntry>& linked : editor->getScriptLibrary().getLinkedFolders())
    {
        linked->linked = true;
        if (!joined.empty())
            joined += ';';
        joined += linked->path;
    }
    settings->setValue(KEY_LINKED_SCRIPT_FOLDERS, joined.c_str());
}

void EditorFrame::rebuildScriptToolbars()
{
    namespace detail = editor_frame_scripts_detail;
    if (!editor)
        return;
    scriptToolEntries.clear();
    const std::vector<ScriptToolbar>& definitions = editor->getScriptToolbars();
    const size_t count = std::min<size_t>(definitions.size(), MAX_SCRIPT_TOOLBARS);
    for (size_t i = count; i < scriptToolbars.size(); ++i)
    {
        if (scriptToolbars[i] == nullptr)
            continue;
        auiManager.DetachPane(scriptToolbars[i]);
        scriptToolbars[i]->Destroy();
    }
    scriptToolbars.resize(count, nullptr);
    scriptToolbarHasTools.assign(count, false);

    EditorScriptLibrary& library = editor->getScriptLibrary();
    const wxBitmap fallback = wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_LIST, FromDIP(wxSize(16, 16)));
    int32_t nextToolId = EditorCommandId::SCRIPT_TOOLBAR_FIRST;
    for (size_t i = 0; i < count; ++i)
    {
        const ScriptToolbar& definition = definitions[i];
        wxToolBar*& toolbar = scriptToolbars[i];
        if (toolbar != nullptr)
        {
            toolbar->ClearTools();
        }
        else
        {
            toolbar = new wxToolBar(this, EditorCommandId::SCRIPT_TOOLBAR_FIRST + static_cast<int32_t>(i),
                                    wxDefaultPosition, wxDefaultSize, wxTB_FLAT | wxTB_NODIVIDER, "toolbar");
            toolbar->Bind(wxEVT_TOOL, &EditorFrame::onScriptToolbarTool, this);
            toolbar->Bind(wxEVT_TOOL_RCLICKED, &EditorFrame::onScriptToolbarToolMenu, this);
            auiManager.AddPane(toolbar, wxAuiPaneInfo()
                                            .Name(wxString::Format("dyntb%u", static_cast<unsigned>(i + 5)))
                                            .Caption(wxString::FromUTF8(definition.name.c_str()))
                                            .ToolbarPane()
                                            .Top()
                                            .Layer(10)
                                            .Row(0)
                                            .Position(static_cast<int>(i + 4))
                                            .LeftDockable(false)
                                            .RightDockable(false));
        }
        for (const ScriptToolbarIcon& icon : definition.icons)
        {
            if (icon.kind == ScriptToolbarIcon::KIND_SEPARATOR)
            {
                toolbar->AddSeparator();
                continue;
            }
            const ScriptLibraryEntry* entry = library.findEntry(icon.fileName);
            if (entry == nullptr || entry->isFolder)
                continue;
            wxBitmap bitmap = detail::iconBitmap(entry->icon, GetContentScaleFactor());
            if (!bitmap.IsOk())
                bitmap = fallback;
            const std::string& help = entry->description.empty() ? entry->name : entry->description;
            toolbar->AddTool(nextToolId, wxString::FromUTF8(entry->name.c_str()), bitmap,
                             wxString::FromUTF8(help.c_str()));
            scriptToolEntries[nextToolId] = ScriptMenuEntry{entry->name, entry->description, entry->path};
            ++nextToolId;
            scriptToolbarHasTools[i] = true;
        }
        toolbar->Realize();
    }
    updateScriptToolbarPanes();

    if (toolbarsMenu == nullptr)
        return;
    // "Scripts n" entries of Window > Toolbars, in front of the closing "Detach Menu" when there is one.
    // The entries of every possible toolbar go first, so none is left behind for a toolbar that was
    // just destroyed.
    for (size_t i = 0; i < MAX_SCRIPT_TOOLBARS; ++i)
    {
        const wxString label = wxString::Format("Scripts %u", static_cast<unsigned>(i + 1));
        for (wxMenuItem* item : toolbarsMenu->GetMenuItems())
        {
            if (item->GetItemLabelText() == label)
            {
                toolbarsMenu->Destroy(item);
                break;
            }
        }
    }
    size_t insertAt = toolbarsMenu->GetMenuItemCount();
    if (insertAt > 0 &&
        toolbarsMenu->FindItemByPosition(insertAt - 1)->GetItemLabelText() == detail::translated("Detach Menu"))
    {
        --insertAt;
        if (insertAt > 0 && toolbarsMenu->FindItemByPosition(insertAt - 1)->IsSeparator())
            --insertAt;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (!scriptToolbarHasTools[i])
            continue;
        const int32_t id = EditorCommandId::SCRIPT_TOOLBAR_FIRST + static_cast<int32_t>(i);
        toolbarsMenu->Insert(insertAt++, id, wxString::Format("Scripts %u", static_cast<unsigned>(i + 1)));
        // Bound once however often the toolbars are rebuilt.
        toolbarsMenu->Unbind(wxEVT_MENU, &EditorFrame::onToggleToolbar, this, id);
        toolbarsMenu->Bind(wxEVT_MENU, &EditorFrame::onToggleToolbar, this, id);
    }
    refreshFloatingMenu(toolbarsMenu);
}

void EditorFrame::updateScriptToolbarPanes()
{
    for (size_t i = 0; i < scriptToolbars.size(); ++i)
    {
        wxToolBar* toolbar = scriptToolbars[i];
        if (toolbar == nullptr)
            continue;
        wxAuiPaneInfo& pane = auiManager.GetPane(toolbar);
        if (!pane.IsOk())
            continue;
        const bool hasTools = i < scriptToolbarHasTools.size() && scriptToolbarHasTools[i];
        pane.BestSize(hasTools ? toolbar->GetBestSize() : wxSize(1, 1));
        pane.Show(hasTools);
        pane.MinSize(toolbar->GetMinSize());
    }
    auiManager.Update();
}

void EditorFrame::onScriptToolbarTool(wxCommandEvent& event)
{
    const auto found = scriptToolEntries.find(event.GetId());
    if (found == scriptToolEntries.end())
    {
        event.Skip();
        return;
    }
    const ScriptMenuEntry entry = found->second;
    runScript(entry.name, entry.path);
}

void EditorFrame::onScriptToolbarToolMenu(wxCommandEvent& event)
{
    namespace detail = editor_frame_scripts_detail;
    const int32_t toolId = event.GetId();
    if (scriptToolEntries.find(toolId) == scriptToolEntries.end())
    {
        event.Skip();
        return;
    }
    wxMenu popup;
    popup.Append(EditorCommandId::SCRIPT_TOOL_REMOVE_ITEM, detail::translated("Remove item"));
    popup.Append(EditorCommandId::SCRIPT_TOOL_EDIT_TOOLBAR, detail::translated("Edit toolbar..."));
    popup.Bind(wxEVT_MENU, [this, toolId](wxCommandEvent& choice) { onScriptToolbarPopupItem(choice.GetId(), toolId); });
    PopupMenu(&popup);
}

void EditorFrame::onScriptToolbarPopupItem(int32_t command, int32_t toolId)
{
    const auto found = scriptToolEntries.find(toolId);
    if (found == scriptToolEntries.end() || !editor)
        return;
    // Both choices may rebuild the toolbars; not while the clicked toolbar is still handling the
    // click that opened the popup.
    const std::string path = found->second.path;
    if (command == EditorCommandId::SCRIPT_TOOL_REMOVE_ITEM)
    {
        CallAfter([this, path] {
            if (editor)
                editor->moveScriptToToolbar(path, -1);
        });
    }
    else if (command == EditorCommandId::SCRIPT_TOOL_EDIT_TOOLBAR)
    {
        CallAfter([this, path] {
            if (!editor)
                return;
            const int32_t toolbar = editor->findScriptToolbar(path);
            if (toolbar >= 0)
                showScriptToolbarEditor(toolbar);
        });
    }
}

void EditorFrame::openScriptsInStudio()
{
    if (!editor)
        return;
    std::string userFolder = editor->getProfilePath();
    if (!userFolder.empty() && userFolder.back() != '/')
        userFolder += '/';
    if (getPathType(userFolder.c_str()) != 2)
        createDirectory(userFolder.c_str());
    std::string programFolder = editor->getApplicationPath();
    if (!programFolder.empty() && programFolder.back() != '/')
        programFolder += '/';
    std::vector<std::string> sources{programFolder + "scripts/", userFolder + "scripts/"};
    for (const std::unique_ptr<ScriptLibraryEntry>& linked : editor->getScriptLibrary().getLinkedFolders())
        sources.push_back(linked->path);
    const std::string project = userFolder + STUDIO_PROJECT_FILE;
    if (!StudioProjectFile::update(project, sources, programFolder))
        Log::getInstance().printError("Error: Could not write '%s'.\n", project.c_str());
    // The studio runs on its own; a missing or wrong program path fails without a message.
    ExternalProcess studio;
    studio.start(editor->getEditorSettings().studioPath.c_str(), std::vector<std::string>{project}, nullptr, 0);
}

bool EditorFrame::reinitScriptEnvironment()
{
    if (!editor)
        return false;
    DebuggerManager& debugger = DebuggerManager::getInstance();
    // The debugger must never look at the system that is about to go.
    debugger.setRootScriptSystem(nullptr);
    LuauScriptSystem*& slot = EngineServices::getInstance().scriptSystem;
    LuauScriptSystem* scripts = LuauScriptSystem::create(slot, editor->getScriptSystemMode(), 1);
    if (scripts == nullptr)
        return false;
    debugger.setRootScriptSystem(scripts);
    ScriptBinding::registerEngineFunctions();
    registerEditorScriptFunctions();
    editor->getScriptLibrary().runAlwaysLoadedScripts();
    return true;
}

bool EditorFrame::createNewScript(const std::string& typedName)
{
    if (!editor)
        return false;
    std::string folder = editor->getProfilePath();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += "scripts/";
    if (getPathType(folder.c_str()) != 2)
        createDirectory(folder.c_str());
    std::string name = trimString(typedName.c_str());
    // An existing script is never replaced; the helper says why a file could not be made.
    if (!EditorUtil::createScriptFile(folder, name, editor->getScriptLineEnding()))
        return false;
    editor->reloadScripts();
    return true;
}

void EditorFrame::onCreateNewScript(wxCommandEvent& /*event*/)
{
    namespace detail = editor_frame_scripts_detail;
    wxTextEntryDialog dialog(this, detail::translated("Script name:"), detail::translated("Create Script"));
    if (dialog.ShowModal() != wxID_OK)
        return;
    createNewScript(std::string(dialog.GetValue().utf8_str()));
}

void EditorFrame::showScriptToolbarEditor(int32_t toolbar)
{
    if (!editor)
        return;
    EditorScriptToolbarDialog dialog(editor.get(), this, toolbar);
    dialog.ShowModal();
}

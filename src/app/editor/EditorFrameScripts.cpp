// The main frame's Scripts menu, built from the editor core's script library.
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#include "app/editor/EditorFrame.h"
#include "app/editor/EditorMessageBox.h"
#include "app/editor/core/QsEditor.h"
#include "app/editor/scripting/EditorScriptLibrary.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Base64.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"
#include "base/misc/TextTranslator.h"

namespace editor_frame_scripts_detail
{
// Command ids of the Scripts menu's script items.
constexpr int32_t FIRST_SCRIPT_ID = 7291;
constexpr int32_t END_SCRIPT_ID = 12291;
constexpr uint32_t ROOT_DEPTH = 10;
constexpr uint32_t LINKED_DEPTH = 3;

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
    namespace detail = editor_frame_scripts_detail;
    auto found = scriptMenuEntries.find(event.GetId());
    if (found == scriptMenuEntries.end() || !editor)
        return;
    const std::string path = found->second.path;
    if (wxGetKeyState(WXK_SHIFT) && wxGetKeyState(WXK_CONTROL))
    {
        editor->moveScriptToToolbar(path, 0);
        return;
    }
    ScriptLibraryEntry* entry = editor->getScriptLibrary().findEntry(path);
    if (entry == nullptr || getPathType(path.c_str()) != 1)
    {
        const std::string text = std::string(TextTranslator::getInstance().translate("%s script could not be found."));
        char message[1024];
        std::snprintf(message, sizeof(message), text.c_str(), path.c_str());
        showMessageDialog(this, TextTranslator::getInstance().translate("Could not execute Script"), message,
                          wxOK | wxICON_ERROR);
        return;
    }
    // A script may change anything; the history does not survive it.
    editor->clearUndoHistory();
    editor->getScriptLibrary().executeScript(*entry);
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

#include "app/editor/scripting/EditorScriptToolbarDialog.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include "app/editor/core/QsEditor.h"
#include "app/editor/scripting/EditorScriptLibrary.h"
#include "base/misc/TextTranslator.h"

namespace editor_script_toolbar_dialog_detail
{
wxString translated(const char* text)
{
    return wxString::FromUTF8(TextTranslator::getInstance().translate(text));
}

constexpr const char* SEPARATOR_ROW = "-----";
} // namespace editor_script_toolbar_dialog_detail

struct EditorScriptToolbarDialog::ItemData : public wxTreeItemData
{
    ItemData(std::string path, std::string name) : path(std::move(path)), name(std::move(name)) {}
    std::string path;
    std::string name;
};

EditorScriptToolbarDialog::EditorScriptToolbarDialog(QsEditor* editor, wxWindow* parent, int32_t toolbarIndex)
    : wxDialog(parent, wxID_ANY, editor_script_toolbar_dialog_detail::translated("Script Toolbar Editor"),
               wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER),
      editor(editor)
{
    namespace detail = editor_script_toolbar_dialog_detail;
    if (editor != nullptr)
        working = editor->getScriptToolbars();
    SetSize(FromDIP(wxSize(1000, 800)));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D | wxSP_BORDER);
    splitter->SetSashGravity(0.0);
    splitter->SetMinimumPaneSize(10);
    sizer->Add(splitter, 1, wxEXPAND | wxALL, FromDIP(7));

    tree = new wxTreeCtrl(splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE);
    auto* panel = new wxPanel(splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    splitter->SplitVertically(tree, panel, FromDIP(300));

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* addScript = new wxButton(panel, wxID_ANY, detail::translated("Add script"));
    auto* addSeparatorButton = new wxButton(panel, wxID_ANY, detail::translated("Add separator"));
    auto* remove = new wxButton(panel, wxID_ANY, detail::translated("Remove"));
    auto* moveUp = new wxButton(panel, wxID_ANY, detail::translated("Move up"));
    auto* moveDown = new wxButton(panel, wxID_ANY, detail::translated("Move down"));
    row->Add(addScript);
    row->Add(addSeparatorButton);
    row->Add(remove);
    row->AddSpacer(FromDIP(7));
    row->Add(moveUp);
    row->Add(moveDown);
    row->AddStretchSpacer(1);
    row->Add(new wxStaticText(panel, wxID_ANY, detail::translated("Toolbar:")), 0, wxALIGN_CENTER_VERTICAL);
    toolbarChoice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(150, -1)));
    row->Add(toolbarChoice);
    panelSizer->Add(row, 0, wxEXPAND);

    list = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    list->InsertColumn(0, detail::translated("Name"), wxLIST_FORMAT_LEFT, FromDIP(150));
    list->InsertColumn(1, detail::translated("Path"), wxLIST_FORMAT_LEFT, FromDIP(500));
    panelSizer->Add(list, 1, wxEXPAND | wxTOP | wxBOTTOM, FromDIP(4));

    auto* buttons = new wxStdDialogButtonSizer();
    auto* ok = new wxButton(panel, wxID_OK, detail::translated("OK"));
    auto* cancel = new wxButton(panel, wxID_CANCEL, detail::translated("Cancel"));
    auto* apply = new wxButton(panel, wxID_APPLY, detail::translated("Apply"));
    buttons->AddButton(ok);
    buttons->AddButton(cancel);
    buttons->AddButton(apply);
    buttons->Realize();
    panelSizer->Add(buttons, 0, wxEXPAND);
    panel->SetSizer(panelSizer);
    SetSizer(sizer);

    for (const ScriptToolbar& toolbar : working)
        toolbarChoice->Append(wxString::FromUTF8(toolbar.name.c_str()));
    if (!working.empty())
        toolbarChoice->SetSelection(toolbarIndex >= 0 && toolbarIndex < static_cast<int32_t>(working.size())
                                        ? toolbarIndex
                                        : 0);

    // The script library: the shared and user roots, then the linked folders.
    const wxTreeItemId root = tree->AddRoot("");
    if (editor != nullptr)
    {
        EditorScriptLibrary& library = editor->getScriptLibrary();
        if (library.getHasSharedRoot() && library.getSharedRoot() != nullptr)
            addTreeEntries(*library.getSharedRoot(), root.GetID());
        if (library.getUserRoot() != nullptr)
            addTreeEntries(*library.getUserRoot(), root.GetID());
        for (const auto& linked : library.getLinkedFolders())
            addTreeEntries(*linked, root.GetID());
    }
    fillList();

    tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, &EditorScriptToolbarDialog::onTreeActivated, this);
    addScript->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addSelectedScript(); });
    addSeparatorButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addSeparator(); });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { removeSelected(); });
    moveUp->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { moveSelectedUp(); });
    moveDown->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { moveSelectedDown(); });
    toolbarChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { fillList(); });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        applyToolbars();
        EndModal(wxOK);
    });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxCANCEL); });
    apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { applyToolbars(); });
}

void EditorScriptToolbarDialog::addTreeEntries(const ScriptLibraryEntry& entry, const void* parentItem)
{
    const wxTreeItemId parent(const_cast<void*>(parentItem));
    const std::string& label = !entry.label.empty() ? entry.label : entry.name;
    const wxTreeItemId item = tree->AppendItem(parent, wxString::FromUTF8(label.c_str()), -1, -1,
                                               new ItemData(entry.path, label));
    for (const auto& child : entry.children)
    {
        if (!child->hide)
            addTreeEntries(*child, item.GetID());
    }
}

int32_t EditorScriptToolbarDialog::getChosenToolbar() const
{
    const int selection = toolbarChoice->GetSelection();
    return selection == wxNOT_FOUND || selection >= static_cast<int>(working.size()) ? -1 : selection;
}

void EditorScriptToolbarDialog::chooseToolbar(int32_t index)
{
    toolbarChoice->SetSelection(index);
    fillList();
}

int32_t EditorScriptToolbarDialog::getSelectedRow() const
{
    return static_cast<int32_t>(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void EditorScriptToolbarDialog::selectRow(int32_t row)
{
    for (long i = 0; i < list->GetItemCount(); ++i)
        list->SetItemState(i, i == row ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

std::string EditorScriptToolbarDialog::getRowText(int32_t row, int32_t column) const
{
    return std::string(list->GetItemText(row, column).utf8_str());
}

int32_t EditorScriptToolbarDialog::getRowCount() const
{
    return static_cast<int32_t>(list->GetItemCount());
}

bool EditorScriptToolbarDialog::selectScript(const std::string& path)
{
    // Depth first through the whole tree.
    std::vector<wxTreeItemId> pending{tree->GetRootItem()};
    while (!pending.empty())
    {
        const wxTreeItemId item = pending.back();
        pending.pop_back();
        auto* data = static_cast<ItemData*>(tree->GetItemData(item));
        if (data != nullptr && data->path == path)
        {
            tree->SelectItem(item);
            return true;
        }
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
             child = tree->GetNextChild(item, cookie))
            pending.push_back(child);
    }
    return false;
}

void EditorScriptToolbarDialog::insertRow(int32_t row, const std::string& name, const std::string& path)
{
    const long index = list->InsertItem(row, wxString::FromUTF8(name.c_str()));
    list->SetItem(index, 1, wxString::FromUTF8(path.c_str()));
}

void EditorScriptToolbarDialog::fillList()
{
    namespace detail = editor_script_toolbar_dialog_detail;
    const int32_t chosen = getChosenToolbar();
    if (chosen < 0)
        return;
    list->DeleteAllItems();
    for (const ScriptToolbarIcon& icon : working[chosen].icons)
    {
        if (icon.kind == ScriptToolbarIcon::KIND_SCRIPT)
        {
            const std::string missing(detail::translated("(missing script)").utf8_str());
            std::string name = missing;
            std::vector<wxTreeItemId> pending{tree->GetRootItem()};
            while (!pending.empty())
            {
                const wxTreeItemId item = pending.back();
                pending.pop_back();
                auto* data = static_cast<ItemData*>(tree->GetItemData(item));
                if (data != nullptr && data->path == icon.fileName)
                {
                    name = data->name;
                    break;
                }
                wxTreeItemIdValue cookie;
                for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
                     child = tree->GetNextChild(item, cookie))
                    pending.push_back(child);
            }
            insertRow(getRowCount(), name, icon.fileName);
        }
        else if (icon.kind == ScriptToolbarIcon::KIND_SEPARATOR)
        {
            insertRow(getRowCount(), detail::SEPARATOR_ROW, "");
        }
    }
}

void EditorScriptToolbarDialog::addSelectedScript()
{
    const int32_t chosen = getChosenToolbar();
    const wxTreeItemId item = tree->GetSelection();
    if (chosen < 0 || !item.IsOk())
        return;
    auto* data = static_cast<ItemData*>(tree->GetItemData(item));
    if (data == nullptr)
        return;
    // The last toolbar entry of the same script (letter case counts) decides.
    int32_t holder = -1;
    size_t position = 0;
    for (size_t t = 0; t < working.size(); ++t)
    {
        for (size_t i = 0; i < working[t].icons.size(); ++i)
        {
            const ScriptToolbarIcon& icon = working[t].icons[i];
            if (icon.kind == ScriptToolbarIcon::KIND_SCRIPT && icon.fileName == data->path)
            {
                holder = static_cast<int32_t>(t);
                position = i;
            }
        }
    }
    if (holder == chosen)
        return;
    if (holder >= 0)
    {
        const std::string format(
            editor_script_toolbar_dialog_detail::translated(
                "\"%1$s\" is already in toolbar \"%2$s\".\nAdding it to \"%3$s\" will remove it from \"%2$s\".")
                .utf8_str());
        char text[1024];
        std::snprintf(text, sizeof(text), format.c_str(), data->name.c_str(), working[holder].name.c_str(),
                      working[chosen].name.c_str());
        wxMessageDialog question(this, wxString::FromUTF8(text), "Message", wxOK | wxCANCEL | wxICON_EXCLAMATION | wxCENTRE);
        if (question.ShowModal() != wxID_OK)
            return;
        working[holder].icons.erase(working[holder].icons.begin() + static_cast<std::ptrdiff_t>(position));
    }
    const int32_t selected = getSelectedRow();
    const int32_t row = selected >= 0 ? selected + 1 : getRowCount();
    ScriptToolbarIcon icon;
    icon.fileName = data->path;
    icon.kind = ScriptToolbarIcon::KIND_SCRIPT;
    auto& icons = working[chosen].icons;
    icons.insert(icons.begin() + std::min<std::ptrdiff_t>(row, static_cast<std::ptrdiff_t>(icons.size())), icon);
    insertRow(row, data->name, data->path);
    selectRow(row);
}

void EditorScriptToolbarDialog::addSeparator()
{
    const int32_t chosen = getChosenToolbar();
    if (chosen < 0)
        return;
    const int32_t selected = getSelectedRow();
    const int32_t row = selected >= 0 ? selected + 1 : getRowCount();
    ScriptToolbarIcon icon;
    icon.kind = ScriptToolbarIcon::KIND_SEPARATOR;
    auto& icons = working[chosen].icons;
    icons.insert(icons.begin() + std::min<std::ptrdiff_t>(row, static_cast<std::ptrdiff_t>(icons.size())), icon);
    insertRow(row, editor_script_toolbar_dialog_detail::SEPARATOR_ROW, "");
    selectRow(row);
}

void EditorScriptToolbarDialog::removeSelected()
{
    const int32_t chosen = getChosenToolbar();
    int32_t selected = getSelectedRow();
    if (chosen < 0 || selected < 0 || selected >= static_cast<int32_t>(working[chosen].icons.size()))
        return;
    auto& icons = working[chosen].icons;
    icons.erase(icons.begin() + selected);
    list->DeleteItem(selected);
    const int32_t remaining = getRowCount();
    if (remaining == 0)
        return;
    if (selected >= remaining)
        selected = remaining - 1;
    selectRow(selected);
}

void EditorScriptToolbarDialog::swapRows(int32_t first, int32_t second)
{
    for (int column = 0; column < 2; ++column)
    {
        const wxString a = list->GetItemText(first, column);
        list->SetItem(first, column, list->GetItemText(second, column));
        list->SetItem(second, column, a);
    }
}

void EditorScriptToolbarDialog::moveSelectedUp()
{
    const int32_t chosen = getChosenToolbar();
    const int32_t selected = getSelectedRow();
    if (chosen < 0 || selected <= 0 || selected >= static_cast<int32_t>(working[chosen].icons.size()))
        return;
    std::swap(working[chosen].icons[selected], working[chosen].icons[selected - 1]);
    swapRows(selected, selected - 1);
    selectRow(selected - 1);
}

void EditorScriptToolbarDialog::moveSelectedDown()
{
    const int32_t chosen = getChosenToolbar();
    const int32_t selected = getSelectedRow();
    if (chosen < 0 || selected < 0 || selected + 1 >= static_cast<int32_t>(working[chosen].icons.size()))
        return;
    std::swap(working[chosen].icons[selected], working[chosen].icons[selected + 1]);
    swapRows(selected, selected + 1);
    selectRow(selected + 1);
}

void EditorScriptToolbarDialog::applyToolbars()
{
    if (editor == nullptr)
        return;
    std::vector<ScriptToolbar>& toolbars = editor->getScriptToolbars();
    for (size_t i = 0; i < toolbars.size() && i < working.size(); ++i)
        toolbars[i] = working[i];
    editor->rebuildScriptToolbars();
}

void EditorScriptToolbarDialog::onTreeActivated(wxTreeEvent& /*event*/)
{
    addSelectedScript();
}

#pragma once
// "Script Toolbar Editor": puts scripts of the script library on the editor's script toolbars, adds
// separators, removes entries and reorders them. It edits a working copy of the editor core's
// toolbar list and writes it back on OK or Apply, after which the frame rebuilds its toolbars. The
// number of toolbars and their names come from the settings and are never changed here.
//
// The caller runs it modally and destroys it afterwards; OK ends the modal loop with wxOK, Cancel
// with wxCANCEL.
#include <cstdint>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "app/editor/core/EditorSettings.h"

class QsEditor;
class wxChoice;
class wxListCtrl;
class wxTreeCtrl;
class wxTreeEvent;
struct ScriptLibraryEntry;

class EditorScriptToolbarDialog : public wxDialog
{
public:
    EditorScriptToolbarDialog(QsEditor* editor, wxWindow* parent, int32_t toolbarIndex);

    // The rows of the chosen toolbar: one per script or separator icon, in icon order.
    void fillList();
    // The script chosen in the tree goes onto the chosen toolbar after the selected row (at the end
    // without one); a script already on another toolbar is taken off it once the user agrees.
    void addSelectedScript();
    void addSeparator();
    void removeSelected();
    void moveSelectedUp();
    void moveSelectedDown();
    // The working copy replaces the editor core's toolbars and the frame rebuilds them.
    void applyToolbars();

    // For the frame's tests and its callers.
    const std::vector<ScriptToolbar>& getWorkingCopy() const { return working; }
    // Selects the tree item of the script library entry with exactly that path; false when none.
    bool selectScript(const std::string& path);
    // The chosen toolbar, -1 without one.
    int32_t getChosenToolbar() const;
    void chooseToolbar(int32_t index);
    // The selected row, -1 without one; selecting -1 clears the selection.
    int32_t getSelectedRow() const;
    void selectRow(int32_t row);
    // The texts of a row's two columns.
    std::string getRowText(int32_t row, int32_t column) const;
    int32_t getRowCount() const;

private:
    // What a tree item stands for: the library entry's path and display name.
    struct ItemData;
    void addTreeEntries(const ScriptLibraryEntry& entry, const void* parentItem);
    void insertRow(int32_t row, const std::string& name, const std::string& path);
    void swapRows(int32_t first, int32_t second);
    void onTreeActivated(wxTreeEvent& event);

    QsEditor* editor;
    std::vector<ScriptToolbar> working;
    wxTreeCtrl* tree = nullptr;
    wxChoice* toolbarChoice = nullptr;
    wxListCtrl* list = nullptr;
};

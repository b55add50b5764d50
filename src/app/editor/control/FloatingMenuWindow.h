#pragma once
// A menu of the main frame shown as a panel, so that often used items stay at hand: one control per
// item of the menu (a button for a command, a check box for a check or radio item, a caption for a
// submenu). Clicking a control runs the item as the menu bar would. The frame keeps one such window
// per detachable menu in a hidden pane and rebuilds it whenever the menu's items or marks change.
// The window refers to the menu and must not outlive the menu bar.
#include <vector>

#include <wx/scrolwin.h>

class wxMenu;
class wxMenuItem;

class FloatingMenuWindow : public wxScrolledWindow
{
public:
    FloatingMenuWindow(wxWindow* parent, wxMenu* menu);

    void setMenu(wxMenu* menu) { this->menu = menu; }
    wxMenu* getMenu() const { return menu; }
    // Brings the controls in line with the menu: with the same items as before only their marks and
    // enabled states change (a control may be rebuilt from within its own click), otherwise they are
    // made anew. The closing separator and "Detach Menu" item of the menu are left out.
    void rebuild();

    // The items that have a control, in order.
    const std::vector<wxMenuItem*>& getShownItems() const { return shownItems; }
    // The control of each shown item, in the same order.
    const std::vector<wxWindow*>& getControls() const { return controls; }
    // Runs the item as the menu bar does: nothing for a disabled item or a checked radio item,
    // otherwise a check or radio item is toggled first and the command goes out with its new state.
    void runItem(wxMenuItem* item);

private:
    // The items to show now, in order; separators included.
    std::vector<wxMenuItem*> collectItems() const;

    wxMenu* menu;
    std::vector<wxMenuItem*> shownItems;
    // One control per shown item.
    std::vector<wxWindow*> controls;
};

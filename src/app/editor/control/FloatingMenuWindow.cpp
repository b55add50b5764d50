#include "app/editor/control/FloatingMenuWindow.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "base/misc/TextTranslator.h"

FloatingMenuWindow::FloatingMenuWindow(wxWindow* parent, wxMenu* menu)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxVSCROLL | wxCLIP_CHILDREN | wxBORDER_NONE, "panel"),
      menu(menu)
{
    SetBackgroundColour(wxColour(240, 240, 240));
}

std::vector<wxMenuItem*> FloatingMenuWindow::collectItems() const
{
    std::vector<wxMenuItem*> result;
    if (menu == nullptr)
        return result;
    wxMenuItemList& items = menu->GetMenuItems();
    size_t count = items.GetCount();
    // The menu's own "Detach Menu" and the separator before it are no rows of the panel.
    const wxString detach = wxString::FromUTF8(TextTranslator::getInstance().translate("Detach Menu"));
    if (count >= 2 && items[count - 1]->GetItemLabelText() == detach && items[count - 2]->IsSeparator())
        count -= 2;
    for (size_t i = 0; i < count; ++i)
        result.push_back(items[i]);
    return result;
}

void FloatingMenuWindow::rebuild()
{
    const std::vector<wxMenuItem*> items = collectItems();
    // The first build always makes the sizer, also for a menu without items yet.
    if (GetSizer() != nullptr && items == shownItems && controls.size() == items.size())
    {
        for (size_t i = 0; i < items.size(); ++i)
        {
            if (items[i]->IsSeparator())
                continue;
            if (wxCheckBox* box = dynamic_cast<wxCheckBox*>(controls[i]))
                box->SetValue(items[i]->IsChecked());
            if (controls[i]->GetLabel() != items[i]->GetItemLabelText() && !items[i]->IsSubMenu())
                controls[i]->SetLabel(items[i]->GetItemLabelText());
            controls[i]->Enable(items[i]->IsEnabled());
        }
        return;
    }
    DestroyChildren();
    shownItems = items;
    controls.clear();
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    for (wxMenuItem* item : items)
    {
        wxWindow* control = nullptr;
        if (item->IsSeparator())
        {
            control = new wxStaticLine(this);
            sizer->Add(control, 0, wxEXPAND | wxTOP | wxBOTTOM, FromDIP(2));
            controls.push_back(control);
            continue;
        }
        const wxString label = item->GetItemLabelText();
        if (item->IsSubMenu())
        {
            control = new wxStaticText(this, wxID_ANY, label + " >");
        }
        else if (item->IsCheckable())
        {
            wxCheckBox* box = new wxCheckBox(this, wxID_ANY, label);
            box->SetValue(item->IsChecked());
            box->Bind(wxEVT_CHECKBOX, [this, item](wxCommandEvent&) { runItem(item); });
            control = box;
        }
        else
        {
            wxButton* button = new wxButton(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                                            wxBU_LEFT | wxBU_EXACTFIT | wxBORDER_NONE);
            button->Bind(wxEVT_BUTTON, [this, item](wxCommandEvent&) { runItem(item); });
            control = button;
        }
        control->Enable(item->IsEnabled());
        sizer->Add(control, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(4));
        controls.push_back(control);
    }
    SetSizer(sizer, true);
    Layout();
}

void FloatingMenuWindow::runItem(wxMenuItem* item)
{
    wxFrame* frame = dynamic_cast<wxFrame*>(wxGetTopLevelParent(this));
    if (frame != nullptr)
        frame->ProcessCommand(item);
    // A radio item that was already checked keeps its mark although its box was clicked.
    rebuild();
}

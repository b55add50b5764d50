#include "app/editor/EditorPlaceholderPanel.h"

EditorPlaceholderPanel::EditorPlaceholderPanel(wxWindow* parent, const wxSize& size, const char* name)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, size, wxTAB_TRAVERSAL | wxNO_BORDER, name)
{
}

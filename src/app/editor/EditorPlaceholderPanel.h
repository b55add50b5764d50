#pragma once
// A docked panel of the main frame whose real contents come later (the viewport, the scene graph,
// the attributes and the other panels). It holds its pane's place and size in the frame's layout,
// so the stored window layouts already name every pane.
#include <wx/panel.h>

class EditorPlaceholderPanel : public wxPanel
{
public:
    // name becomes the window's name; size is the panel's initial size, which the dock manager
    // takes as the pane's best size.
    EditorPlaceholderPanel(wxWindow* parent, const wxSize& size, const char* name);
};

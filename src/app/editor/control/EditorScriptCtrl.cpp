#include "app/editor/control/EditorScriptCtrl.h"

EditorScriptCtrl::EditorScriptCtrl(wxWindow* parent, wxWindowID id, const wxSize& size, bool consoleMode,
                                   bool /*secondFlag*/, QsEditor* editor)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, size, wxBORDER_NONE, wxDefaultValidator,
                 "stcwindow"),
      consoleMode(consoleMode), editor(editor)
{
}

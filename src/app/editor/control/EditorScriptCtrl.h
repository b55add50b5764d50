#pragma once
// The console's script line below the log window. For now it is a one-line text input that keeps
// what is typed; the styled Lua editing and running the text with Ctrl+Enter come with the script
// editor.
#include <wx/textctrl.h>

class QsEditor;

class EditorScriptCtrl : public wxTextCtrl
{
public:
    // consoleMode marks the console's line (the one whose text Ctrl+Enter will run through the
    // editor core); the frame passes both flags set. The second flag belongs to the script editor's
    // styled control and changes nothing yet.
    EditorScriptCtrl(wxWindow* parent, wxWindowID id, const wxSize& size, bool consoleMode, bool secondFlag,
                     QsEditor* editor);

    bool isConsoleMode() const { return consoleMode; }
    QsEditor* getEditor() const { return editor; }

private:
    bool consoleMode;
    QsEditor* editor;
};

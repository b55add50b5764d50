#include "app/editor/EditorMessageBox.h"

// The generic dialog's header needs the toolkit's message box declarations first.
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/app.h>
#include <wx/thread.h>

namespace editor_message_box_detail
{
// The toolkit's own question box takes its button letters only with Alt; the generic one lets the
// editor answer the plain letters.
class QuestionDialog : public wxGenericMessageDialog
{
public:
    QuestionDialog(const char* text, const char* caption, long icon = wxICON_QUESTION)
        : wxGenericMessageDialog(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                                 wxYES_NO | icon | wxSTAY_ON_TOP | wxCENTRE)
    {
        // Without a Cancel button the toolkit would take Escape as Yes.
        SetEscapeId(wxID_NO);
        Bind(wxEVT_CHAR_HOOK, &QuestionDialog::onCharHook, this);
    }

private:
    void onCharHook(wxKeyEvent& event)
    {
        if (!event.HasAnyModifiers())
        {
            const int key = event.GetKeyCode();
            if (key == 'Y' || key == 'y')
            {
                EndModal(wxID_YES);
                return;
            }
            if (key == 'N' || key == 'n')
            {
                EndModal(wxID_NO);
                return;
            }
        }
        event.Skip();
    }
};
}

bool askYesNoQuestion(const char* text, const char* caption)
{
    editor_message_box_detail::QuestionDialog dialog(text, caption);
    dialog.Raise();
    return dialog.ShowModal() == wxID_YES;
}

bool askYesNoWarning(const char* text, const char* caption)
{
    editor_message_box_detail::QuestionDialog dialog(text, caption, wxICON_WARNING);
    return dialog.ShowModal() == wxID_YES;
}

void showErrorDialog(const char* caption, const char* text)
{
    const std::string captionText = caption != nullptr ? caption : "";
    const std::string messageText = text != nullptr ? text : "";
    auto show = [captionText, messageText] {
        wxMessageBox(wxString::FromUTF8(messageText.c_str()), wxString::FromUTF8(captionText.c_str()),
                     wxOK | wxICON_ERROR);
    };
    if (wxThread::IsMain())
    {
        show();
        return;
    }
    // Toolkit windows belong to the user-interface thread: another thread hands the box over and
    // goes on, so it can never wait on a thread that waits for it.
    if (wxTheApp != nullptr)
        wxTheApp->CallAfter(show);
}

int showMessageDialog(wxWindow* parent, const char* caption, const char* message, long style)
{
    wxMessageDialog dialog(parent, wxString::FromUTF8(message != nullptr ? message : ""),
                           wxString::FromUTF8(caption != nullptr ? caption : ""), style);
    return dialog.ShowModal();
}

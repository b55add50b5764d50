#include "app/crashreporter/CrashReportDialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/crashreporter/CrashReportTexts.h"

namespace crash_report_dialogs_detail
{
constexpr int BORDER = 11;
constexpr int WRAP_WIDTH = 500;

wxString fromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

wxStaticText* addWrappedText(wxDialog* dialog, wxBoxSizer* sizer, const wxString& text, int flags)
{
    wxStaticText* label = new wxStaticText(dialog, wxID_ANY, text);
    label->Wrap(dialog->FromDIP(WRAP_WIDTH));
    sizer->Add(label, 0, flags, dialog->FromDIP(BORDER));
    return label;
}
}

CrashReportDialogPublic::CrashReportDialogPublic(const std::string& exeName)
    : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(getCrashReportText("app_title")), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    using namespace crash_report_dialogs_detail;
    const int border = FromDIP(BORDER);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    addWrappedText(this, sizer, fromUtf8(buildPublicDialogMessage(exeName)), wxALL);

    mCheckBox = new wxCheckBox(this, wxID_ANY, wxString::FromUTF8(getCrashReportText("checkbox_autosend")));
    mCheckBox->SetValue(true);
    sizer->Add(mCheckBox, 0, wxLEFT | wxRIGHT, border);

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    wxButton* send = new wxButton(this, wxID_OK, wxString::FromUTF8(getCrashReportText("button_send")));
    wxButton* cancel = new wxButton(this, wxID_CANCEL, wxString::FromUTF8(getCrashReportText("button_cancel")));
    row->Add(send);
    row->AddSpacer(border);
    row->Add(cancel);
    sizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
    // The buttons come first when tabbing: the check box is the least likely thing to change.
    mCheckBox->MoveAfterInTabOrder(cancel);
    SetSizerAndFit(sizer);
}

bool CrashReportDialogPublic::isAutoSendChecked() const
{
    return mCheckBox != nullptr && mCheckBox->GetValue();
}

CrashReportDialogInHouse::CrashReportDialogInHouse(const std::string& exeName, const std::string& crashUrl,
                                                   const std::string& ticketUrl)
    : wxDialog(nullptr, wxID_ANY, "Vantor Crash Reporter", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    using namespace crash_report_dialogs_detail;
    const int border = FromDIP(BORDER);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    addWrappedText(this, sizer, wxString::Format("%s crashed.", fromUtf8(exeName)), wxTOP | wxLEFT | wxRIGHT);
    addWrappedText(this, sizer, "Some data has been collected and automatically uploaded to the crash report system.",
                   wxTOP | wxLEFT | wxRIGHT);
    wxGenericHyperlinkCtrl* link = nullptr;
    if (!crashUrl.empty())
    {
        link = new wxGenericHyperlinkCtrl(this, wxID_ANY, "See crash report", fromUtf8(crashUrl));
        sizer->Add(link, 0, wxLEFT | wxRIGHT, border);
    }
    if (!ticketUrl.empty())
    {
        addWrappedText(this, sizer,
                       "If you want to create a ticket in Mantis, this tool can pre-fill some of the fields for you.",
                       wxTOP | wxLEFT | wxRIGHT);
        mTicketCheckBox = new wxCheckBox(this, wxID_ANY, "Create ticket");
        mTicketCheckBox->SetValue(false);
        sizer->Add(mTicketCheckBox, 0, wxLEFT | wxRIGHT, border);
    }
    wxStaticText* note = addWrappedText(
        this, sizer,
        "(If you prefer not to see this dialog when a crash happens, you can change the settings in "
        "\"%localappdata%\\Vantor Crash Reporter\\crashReporter.xml\")",
        wxTOP | wxLEFT | wxRIGHT);
    wxFont italic = note->GetFont();
    italic.SetStyle(wxFONTSTYLE_ITALIC);
    note->SetFont(italic);
    note->Wrap(FromDIP(WRAP_WIDTH));
    wxButton* ok = new wxButton(this, wxID_OK, "OK");
    sizer->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, border);
    if (mTicketCheckBox != nullptr)
    {
        mTicketCheckBox->MoveAfterInTabOrder(ok);
        if (link != nullptr)
            link->MoveAfterInTabOrder(mTicketCheckBox);
    }
    SetSizerAndFit(sizer);
}

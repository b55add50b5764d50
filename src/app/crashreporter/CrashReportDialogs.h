#pragma once
// The two modal dialogs of Wreckscribe: the public consent dialog and the in-house result.
#include <string>

#include <wx/dialog.h>

class wxCheckBox;

// Asks whether the report may be sent; Send is the OK id, Cancel, the close box and Escape are not.
class CrashReportDialogPublic : public wxDialog
{
public:
    explicit CrashReportDialogPublic(const std::string& exeName);

    bool isAutoSendChecked() const;
    wxCheckBox* getCheckBox() const { return mCheckBox; }

private:
    wxCheckBox* mCheckBox = nullptr;
};

// Tells an in-house user where the report went and offers a pre-filled ticket.
class CrashReportDialogInHouse : public wxDialog
{
public:
    CrashReportDialogInHouse(const std::string& exeName, const std::string& crashUrl, const std::string& ticketUrl);

    // Null when there is no ticket address.
    wxCheckBox* getTicketCheckBox() const { return mTicketCheckBox; }

private:
    wxCheckBox* mTicketCheckBox = nullptr;
};

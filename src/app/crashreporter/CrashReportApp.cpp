// Wreckscribe's entry. The report flow runs before the window toolkit starts, so a report that needs
// no dialog (-send, the settings key, script errors) is delivered also where no display is
// available; the toolkit starts only when a dialog is due, and a dialog that cannot be shown counts
// as Cancel.
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/init.h>
#include <wx/utils.h>

#include "app/crashreporter/CrashReportDialogs.h"
#include "app/crashreporter/CrashReportFlow.h"

class CrashReportApp : public wxApp
{
public:
    // The flow reads its own command line; wxWidgets' parser would reject the reporter's switches.
    bool OnInit() override { return true; }
};

wxIMPLEMENT_APP_NO_MAIN(CrashReportApp);

namespace crash_report_app_detail
{
class WxCrashReportUi : public ICrashReportUi
{
public:
    WxCrashReportUi(int argc, char** argv) : mArgc(argc), mArguments(argv, argv + argc)
    {
        mArguments.push_back(nullptr);
    }

    ~WxCrashReportUi() override
    {
        if (mReady)
        {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }

    bool askToSend(const std::string& exeName, bool& autoSend) override
    {
        if (!ensureToolkit())
            return false;
        CrashReportDialogPublic* dialog = new CrashReportDialogPublic(exeName);
        dialog->CentreOnScreen(wxBOTH);
        const bool send = dialog->ShowModal() == wxID_OK;
        autoSend = send && dialog->isAutoSendChecked();
        dialog->Destroy();
        return send;
    }

    void showInHouseResult(const std::string& exeName, const std::string& crashUrl,
                           const std::string& ticketUrl) override
    {
        if (!ensureToolkit())
            return;
        CrashReportDialogInHouse* dialog = new CrashReportDialogInHouse(exeName, crashUrl, ticketUrl);
        dialog->CentreOnScreen(wxBOTH);
        const bool ok = dialog->ShowModal() == wxID_OK;
        if (ok && dialog->getTicketCheckBox() != nullptr && dialog->getTicketCheckBox()->GetValue())
            wxLaunchDefaultBrowser(wxString::FromUTF8(ticketUrl.c_str()));
        dialog->Destroy();
    }

private:
    bool ensureToolkit()
    {
        if (!mTried)
        {
            mTried = true;
            mReady = wxEntryStart(mArgc, mArguments.data()) && wxTheApp != nullptr && wxTheApp->CallOnInit();
        }
        return mReady;
    }

    int mArgc;
    std::vector<char*> mArguments;
    bool mTried = false;
    bool mReady = false;
};
}

int main(int argc, char** argv)
{
    crash_report_app_detail::WxCrashReportUi ui(argc, argv);
    return runCrashReport(argc, argv, ui);
}

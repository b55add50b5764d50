#pragma once
// The one report flow of a Wreckscribe run: settings and command line, in-house probe, collection,
// the consent dialog, the upload, the in-house result, and the exit code (0 delivered, 1 anything
// else). Nothing is logged and no failure is shown: failures only change what is sent and the code.
#include <string>

// The windows of the flow; the program shows wxWidgets dialogs, tests answer directly.
class ICrashReportUi
{
public:
    virtual ~ICrashReportUi() = default;
    // The consent dialog. True for Send; autoSend tells whether "send automatically" stayed ticked.
    // A dialog that cannot be shown counts as Cancel.
    virtual bool askToSend(const std::string& exeName, bool& autoSend) = 0;
    // The in-house result with the report's address and the ticket address (either may be empty).
    virtual void showInHouseResult(const std::string& exeName, const std::string& crashUrl,
                                   const std::string& ticketUrl) = 0;
};

int runCrashReport(int argc, char** argv, ICrashReportUi& ui);

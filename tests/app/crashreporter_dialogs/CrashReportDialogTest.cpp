// The report dialogs: built in this process and inspected, and shown by the real program and answered
// through the X server with xdotool.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/init.h>
#include <wx/stattext.h>

#include "app/crashreporter/CrashReportDialogs.h"
#include "app/crashreporter/CrashReportTexts.h"
#include "app/crashreporter/ReporterHarness.h"

namespace crash_report_dialog_test
{
class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static char name[] = "crash_report_dialog_test";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp());
        mReady = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }
    void TearDown() override
    {
        if (mReady)
        {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
    bool mReady = false;
};

WxEnvironment* const gWx = static_cast<WxEnvironment*>(::testing::AddGlobalTestEnvironment(new WxEnvironment()));

// The dialog's controls in tab order.
std::vector<wxWindow*> children(wxDialog& dialog)
{
    std::vector<wxWindow*> out;
    for (wxWindow* child : dialog.GetChildren())
        out.push_back(child);
    return out;
}

// Runs a shell command and gives its standard output.
std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

TEST(CrashReportDialogPublic, ShowsTheTextsWithSendFirstAndTheCheckBoxTickedLast)
{
    ASSERT_TRUE(gWx->mReady);
    registerCrashReportTexts(0);
    CrashReportDialogPublic* dialog = new CrashReportDialogPublic("Editor");
    EXPECT_EQ(dialog->GetTitle(), "Vantor Crash Reporter");
    const std::vector<wxWindow*> controls = children(*dialog);
    ASSERT_EQ(controls.size(), 4u);
    wxStaticText* text = wxDynamicCast(controls[0], wxStaticText);
    ASSERT_NE(text, nullptr);
    wxString label = text->GetLabel();
    label.Replace("\n", " ");
    EXPECT_TRUE(label.StartsWith("Something went wrong with Editor.")) << label;
    EXPECT_NE(label.Find("Please send it to us so we can fix this problem!"), wxNOT_FOUND);
    EXPECT_NE(label.Find("to guide our investigation."), wxNOT_FOUND);
    wxButton* send = wxDynamicCast(controls[1], wxButton);
    wxButton* cancel = wxDynamicCast(controls[2], wxButton);
    ASSERT_TRUE(send != nullptr && cancel != nullptr);
    EXPECT_EQ(send->GetId(), wxID_OK);
    EXPECT_EQ(send->GetLabel(), "Send");
    EXPECT_EQ(cancel->GetId(), wxID_CANCEL);
    EXPECT_EQ(cancel->GetLabel(), "Cancel");
    EXPECT_EQ(controls[3], dialog->getCheckBox());
    EXPECT_EQ(dialog->getCheckBox()->GetLabel(), "Send automatically next time");
    EXPECT_TRUE(dialog->isAutoSendChecked());
    dialog->Destroy();
}

TEST(CrashReportDialogInHouse, LinkAndTicketBoxAppearOnlyWithTheirAddresses)
{
    ASSERT_TRUE(gWx->mReady);
    struct Case
    {
        const char* crashUrl;
        const char* ticketUrl;
        bool link;
        bool ticket;
    };
    for (const Case& c : {Case{"http://c/1", "http://t/", true, true}, Case{"", "http://t/", false, true},
                          Case{"http://c/1", "", true, false}})
    {
        CrashReportDialogInHouse* dialog = new CrashReportDialogInHouse("Editor", c.crashUrl, c.ticketUrl);
        EXPECT_EQ(dialog->GetTitle(), "Vantor Crash Reporter");
        bool hasLink = false;
        for (wxWindow* child : children(*dialog))
            hasLink = hasLink || dynamic_cast<wxGenericHyperlinkCtrl*>(child) != nullptr;
        EXPECT_EQ(hasLink, c.link) << c.crashUrl << " " << c.ticketUrl;
        EXPECT_EQ(dialog->getTicketCheckBox() != nullptr, c.ticket);
        if (dialog->getTicketCheckBox() != nullptr)
        {
            EXPECT_FALSE(dialog->getTicketCheckBox()->GetValue());
            // The ticket box follows OK in the tab order, and a link follows the ticket box.
            wxWindow* last = children(*dialog).back();
            wxWindow* expected = dialog->getTicketCheckBox();
            if (c.link)
                expected = dynamic_cast<wxGenericHyperlinkCtrl*>(last);
            EXPECT_TRUE(expected != nullptr && last == expected);
        }
        dialog->Destroy();
    }
}

// The real program: its consent dialog answered with a key through the X server, as a person would.
class ReportDialogProgram : public ::testing::Test
{
protected:
    // Starts the reporter on a crash without -send and runs the xdotool command (with the dialog's
    // window id and position as $W, $X and $Y) on its dialog; the exit code.
    int answerDialogWith(const std::string& action, int port)
    {
        reporter_harness::writeSettings(mDir.file("data"), "http://127.0.0.1:" + std::to_string(port), false);
        testutil::writeFileBytes(mDir.file("d.dmp"), "VNTRDUMP");
        setenv("XDG_DATA_HOME", mDir.file("data").c_str(), 1);
        ExternalProcess reporter;
        const std::vector<std::string> arguments = {"-app", "1", "-version", "1", "-revision", "2", "-exe",
                                                    mDir.file("Editor"), "-dump", mDir.file("d.dmp")};
        if (!reporter.start(WRECKSCRIBE_PATH, arguments, nullptr, ExternalProcess::FLAG_KILL_WITH_OWNER))
            return -2;
        const std::string window =
            runCommand("timeout 30 xdotool search --sync --onlyvisible --name '^Vantor Crash Reporter$' | head -n 1");
        if (window.empty())
            return -3;
        const std::string id = window.substr(0, window.find('\n'));
        // Without a window manager the window takes the focus only when asked.
        runCommand("W=" + id + "; eval $(xdotool getwindowgeometry --shell $W); xdotool windowfocus --sync $W && sleep 0.3 && " +
                   action);
        bool exited = false;
        int32_t code = 0;
        if (!reporter.waitForExit(60000, exited, code, nullptr) || !exited)
            return -1;
        return code;
    }

    testutil::TempDir mDir;
};

TEST_F(ReportDialogProgram, EscapeSendsNothingAndKeepsTheDump)
{
    reporter_harness::IngressServer server(mDir, {{"/ingress/public/reportCrash.php", {200, ""}}});
    ASSERT_TRUE(server.isRunning());
    EXPECT_EQ(answerDialogWith("xdotool key --clearmodifiers Escape", server.port()), 1);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(std::filesystem::exists(mDir.file("d.dmp")));
    EXPECT_NE(testutil::readFileBytes(reporter_harness::settingsPathIn(mDir.file("data"))).find(
                  "<autoSubmit>false</autoSubmit>"),
              std::string::npos);
}

TEST_F(ReportDialogProgram, SendWithTheBoxTickedSendsAndStoresAutoSubmit)
{
    reporter_harness::IngressServer server(mDir, {{"/ingress/public/reportCrash.php", {200, ""}}});
    ASSERT_TRUE(server.isRunning());
    // Where Send sits in the program's dialog: the same dialog built here, with the same name and theme.
    // Without a window manager the dialog has no frame, so its client area starts at its corner.
    ASSERT_TRUE(gWx->mReady);
    registerCrashReportTexts(0);
    CrashReportDialogPublic* layout = new CrashReportDialogPublic("Editor");
    wxPoint centre;
    for (wxWindow* child : children(*layout))
    {
        if (child->GetId() == wxID_OK)
            centre = child->GetPosition() + wxPoint(child->GetSize().x / 2, child->GetSize().y / 2);
    }
    layout->Destroy();
    const std::string click = "xdotool mousemove --sync $((X + " + std::to_string(centre.x) + ")) $((Y + " +
                              std::to_string(centre.y) + ")) click 1";
    EXPECT_EQ(answerDialogWith(click, server.port()), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/ingress/public/reportCrash.php");
    EXPECT_FALSE(std::filesystem::exists(mDir.file("d.dmp")));
    EXPECT_NE(testutil::readFileBytes(reporter_harness::settingsPathIn(mDir.file("data"))).find(
                  "<autoSubmit>true</autoSubmit>"),
              std::string::npos);
}
}

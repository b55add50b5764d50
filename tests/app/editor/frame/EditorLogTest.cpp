// The log window built in this process: messages from any thread reach the control at the next idle
// event, in order and in their colours, and the level filter and "&Clear" work on the history.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <wx/frame.h>

#include "app/editor/EditorLog.h"
#include "base/misc/Log.h"
#include "support/WxTestEnvironment.h"

namespace editor_log_test
{
const wxColour RED(255, 0, 0);
const wxColour ORANGE(255, 127, 0);

class EditorLogWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wx_test::environment->ready);
        frame = new wxFrame(nullptr, wxID_ANY, "log");
        log = new EditorLog(frame);
        frame->Show();
        Log::getInstance().addSink(log);
    }
    void TearDown() override
    {
        Log::getInstance().removeSink(log);
        delete frame;
    }

    std::string text() const { return std::string(log->GetValue().utf8_str()); }

    // The text colour at the start of the first occurrence of the line.
    wxColour colourOf(const std::string& line) const
    {
        const long at = log->GetValue().Find(wxString::FromUTF8(line.c_str()));
        EXPECT_NE(at, wxNOT_FOUND) << line;
        wxTextAttr style;
        if (at == wxNOT_FOUND || !log->GetStyle(at + 1, style) || !style.HasTextColour())
            return wxNullColour;
        return style.GetTextColour();
    }

    void chooseLevel(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        log->onLogLevel(event);
    }

    void idle()
    {
        wxIdleEvent event;
        log->ProcessWindowEvent(event);
    }

    wxFrame* frame = nullptr;
    EditorLog* log = nullptr;
};

TEST_F(EditorLogWindow, AWorkerThreadsMessagesShowAtTheNextIdleEventInOrderAndInTheirColours)
{
    Log::getInstance().print("Main message\n");
    std::thread worker([] {
        Log& hub = Log::getInstance();
        hub.print("Worker message\n");
        hub.printWarning("Warning: worker warning\n");
        hub.printError("Error: worker error\n");
    });
    worker.join();
    // Logging only queues; nothing reaches the control before the interface is idle.
    EXPECT_EQ(text(), "");
    idle();
    EXPECT_EQ(text(), "Main message\nWorker message\nWarning: worker warning\nError: worker error\n");
    EXPECT_EQ(colourOf("Warning: worker warning"), ORANGE);
    EXPECT_EQ(colourOf("Error: worker error"), RED);
    for (const char* plain : {"Main message", "Worker message"})
    {
        const wxColour colour = colourOf(plain);
        EXPECT_TRUE(colour != RED && colour != ORANGE) << plain;
    }
    // A plain message after an error is not red.
    Log::getInstance().print("After the error\n");
    idle();
    const wxColour after = colourOf("After the error");
    EXPECT_TRUE(after != RED && after != ORANGE);
}

TEST_F(EditorLogWindow, TheLevelFilterShowsTheWholeHistoryAgainThroughTheNewFilter)
{
    Log& hub = Log::getInstance();
    hub.print("one\n");
    hub.printWarning("two\n");
    hub.printError("three\n");
    hub.print("four\n");
    hub.printError("five\n");
    idle();
    struct Case
    {
        int id;
        uint32_t mask;
        const char* shown;
    };
    const Case cases[] = {
        {EditorLog::LEVEL_ERROR_ID, 4, "three\nfive\n"},
        {EditorLog::LEVEL_WARNING_ID, 6, "two\nthree\nfive\n"},
        {EditorLog::LEVEL_ALL_ID, 7, "one\ntwo\nthree\nfour\nfive\n"},
        {EditorLog::LEVEL_ERROR_ID, 4, "three\nfive\n"},
    };
    for (const Case& c : cases)
    {
        chooseLevel(c.id);
        EXPECT_EQ(log->getLevelMask(), c.mask);
        EXPECT_EQ(text(), "") << "the control is emptied at once";
        idle();
        EXPECT_EQ(text(), c.shown) << c.id;
    }
    EXPECT_EQ(colourOf("three"), RED);
    // Filtered out, not forgotten: later messages follow the filter too.
    hub.print("six\n");
    hub.printError("seven\n");
    idle();
    EXPECT_EQ(text(), "three\nfive\nseven\n");
    chooseLevel(EditorLog::LEVEL_ALL_ID);
    idle();
    EXPECT_EQ(text(), "one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
}

TEST_F(EditorLogWindow, ClearForgetsTheHistoryButNotTheQueue)
{
    Log& hub = Log::getInstance();
    hub.print("before\n");
    idle();
    hub.print("queued\n");
    wxCommandEvent clear(wxEVT_MENU, EditorLog::CLEAR_LOG_ID);
    log->ProcessWindowEvent(clear);
    EXPECT_EQ(text(), "");
    idle();
    EXPECT_EQ(text(), "queued\n");
    hub.print("after\n");
    chooseLevel(EditorLog::LEVEL_ALL_ID);
    idle();
    EXPECT_EQ(text(), "queued\nafter\n");
}

TEST_F(EditorLogWindow, MessagesNotYetShownSurviveALevelChange)
{
    Log& hub = Log::getInstance();
    hub.printError("shown\n");
    idle();
    hub.printWarning("not yet shown\n");
    chooseLevel(EditorLog::LEVEL_WARNING_ID);
    idle();
    EXPECT_EQ(text(), "shown\nnot yet shown\n");
}

TEST_F(EditorLogWindow, PopupCommandsStayWithTheLogWindow)
{
    // The frame's own commands share these ids; the log window must not let them through.
    int reachedFrame = 0;
    frame->Bind(wxEVT_MENU, [&reachedFrame](wxCommandEvent&) { ++reachedFrame; }, EditorLog::CLEAR_LOG_ID);
    Log::getInstance().print("text\n");
    idle();
    wxCommandEvent clear(wxEVT_MENU, EditorLog::CLEAR_LOG_ID);
    log->ProcessWindowEvent(clear);
    EXPECT_EQ(reachedFrame, 0);
    EXPECT_EQ(text(), "");
}

TEST_F(EditorLogWindow, EmptyMessagesAndTextWithoutALineEndAreKeptAsTheyAre)
{
    log->print("", 0);
    log->print("abc", 2);
    log->printWarning("x\ny", 3);
    idle();
    // Exactly the given bytes, no terminator needed; an empty message adds nothing visible.
    EXPECT_EQ(text(), "abx\ny");
    chooseLevel(EditorLog::LEVEL_ALL_ID);
    idle();
    EXPECT_EQ(text(), "abx\ny");
}
}

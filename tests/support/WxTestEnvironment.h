#pragma once
// The toolkit in the test process itself, for tests that build windows and look into them: started
// once before the first test and ended after the last. Include it in every file that needs it; the
// environment is registered once per program.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <wx/app.h>
#include <wx/init.h>

namespace wx_test
{
class WxTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static char name[] = "vantor_test";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp());
        ready = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }
    void TearDown() override
    {
        if (ready)
        {
            wxTheApp->OnExit();
            wxEntryCleanup();
            ready = false;
        }
    }
    bool ready = false;
};

inline WxTestEnvironment* const environment =
    static_cast<WxTestEnvironment*>(::testing::AddGlobalTestEnvironment(new WxTestEnvironment()));

// Lets the toolkit handle what is queued (drawing, sizing, posted events) and then sends the idle
// events, as the main loop does when it runs dry.
inline void processEvents()
{
    for (int i = 0; i < 3; ++i)
        wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
}

// Processes events until the condition holds; false when it did not within the time.
inline bool processEventsUntil(const std::function<bool()>& condition, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;)
    {
        processEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
}

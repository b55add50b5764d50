// Mouse capture on focus changes, with SDL's two calls recorded.
#include <gtest/gtest.h>

#include <string>

#include "base/platform/SdlMouseCapture.h"

namespace
{
std::string gCalls;
int gRelativeResult = 0;

int recordRelative(bool enabled)
{
    gCalls += enabled ? "relative(1) " : "relative(0) ";
    return gRelativeResult;
}

int recordShow(int toggle)
{
    gCalls += "show(" + std::to_string(toggle) + ") ";
    return toggle;
}

class SdlMouseCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSaved = platform::sdlMouseCalls();
        platform::sdlMouseCalls() = platform::SdlMouseCalls{&recordRelative, &recordShow};
        gCalls.clear();
        gRelativeResult = 0;
    }
    void TearDown() override { platform::sdlMouseCalls() = mSaved; }

    platform::SdlMouseCalls mSaved{};
};
} // namespace

TEST_F(SdlMouseCaptureTest, FocusCapturesAndReleasesWithTheOptionOn)
{
    SdlMouseCapture capture;
    capture.onFocusChanged(false, 0, 0);
    capture.onFocusChanged(true, 0, 0);
    EXPECT_EQ(gCalls, "");

    capture.optionFlags = SdlMouseCapture::OPTION_CAPTURE_MOUSE;
    capture.onFocusChanged(false, 0, 0);
    EXPECT_TRUE(capture.captured);
    capture.onFocusChanged(true, 0, 0);
    EXPECT_FALSE(capture.captured);
    EXPECT_EQ(gCalls, "relative(1) relative(0) ");
}

TEST_F(SdlMouseCaptureTest, WithoutRelativeModeTheCursorIsHiddenAndShownAgain)
{
    SdlMouseCapture capture;
    capture.optionFlags = SdlMouseCapture::OPTION_CAPTURE_MOUSE;
    gRelativeResult = -1;
    capture.updateMouseCapture(false);
    EXPECT_FALSE(capture.captured);
    capture.updateMouseCapture(true);
    EXPECT_EQ(gCalls, "relative(1) show(0) show(1) ");
}

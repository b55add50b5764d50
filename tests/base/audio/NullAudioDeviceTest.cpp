#include <gtest/gtest.h>

#include "base/audio/NullAudioDevice.h"
#include "support/CaptureLogSink.h"

TEST(NullAudioDevice, KeepsTimeInCounterTicks)
{
    testutil::CaptureLogSink log;
    NullAudioDevice device;
    EXPECT_EQ(log.all(), "Sound System\n  Driver: NULL\n");
    ASSERT_TRUE(device.init());
    EXPECT_STREQ(device.getName(), "NullAudioDevice");
    EXPECT_STREQ(device.getVendorName(), "Vantor");
    EXPECT_EQ(device.getSampleRate(), 44100u);
    uint64_t start = device.getMixPosition();
    EXPECT_GT(start, 0u);
    device.update();
    EXPECT_GE(device.getMixPosition(), start);
    // The three conversions agree on the counter's unit (nanoseconds).
    EXPECT_EQ(device.millisecondsToSamples(1.5), 1500000u);
    EXPECT_DOUBLE_EQ(device.samplesToMilliseconds(2500000), 2.5);
    EXPECT_EQ(device.millisecondsToSamples(-3.0), 0u);
}

#include <gtest/gtest.h>

#include "base/io/ZaraModule.h"
#include "support/CaptureLogSink.h"

TEST(ZaraModule, AbsentModuleIsReportedAndStaysUnavailable)
{
    // No libZARA.so is installed on build machines.
    testutil::CaptureLogSink log;
    EXPECT_FALSE(ZaraModule::load());
    EXPECT_EQ(log.all(), "[ZARAModuleManager] Failed to load ZARA.dll\nFailed to enable ZARA features.\n");
    // The first line is an error, the second a plain message.
    const std::vector<testutil::CaptureLogSink::Entry> entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].channel, testutil::CaptureLogSink::Channel::Error);
    EXPECT_EQ(entries[1].channel, testutil::CaptureLogSink::Channel::Print);
    EXPECT_EQ(ZaraModule::getApi(), nullptr);
}

TEST(ZaraModule, InstalledTableIsServedUntilRemoved)
{
    ZaraApi api = {};
    ZaraModule::setApi(&api);
    EXPECT_EQ(ZaraModule::getApi(), &api);
    // An installed module counts as loaded.
    EXPECT_TRUE(ZaraModule::load());
    ZaraModule::setApi(nullptr);
    EXPECT_EQ(ZaraModule::getApi(), nullptr);
}

TEST(ZaraModule, ReleaseMakesTheModuleUnavailable)
{
    ZaraApi api = {};
    ZaraModule::setApi(&api);
    ZaraModule::release();
    EXPECT_EQ(ZaraModule::getApi(), nullptr);
    // Nothing loaded: a second release is harmless.
    ZaraModule::release();
    EXPECT_EQ(ZaraModule::getApi(), nullptr);
}

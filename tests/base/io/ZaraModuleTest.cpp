#include <gtest/gtest.h>

#include "base/io/ZaraModule.h"
#include "support/CaptureLogSink.h"

TEST(ZaraModule, AbsentModuleIsReportedAndStaysUnavailable)
{
    // No libZARA.so is installed on build machines.
    testutil::CaptureLogSink log;
    EXPECT_FALSE(ZaraModule::load());
    EXPECT_EQ(log.all(), "[ZARAModuleManager] Failed to load ZARA.dll\nFailed to enable ZARA features.\n");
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

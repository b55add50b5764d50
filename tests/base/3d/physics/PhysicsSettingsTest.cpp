#include <gtest/gtest.h>

#include <string>

#include "base/3d/physics/PhysicsSettings.h"
#include "support/CaptureLogSink.h"

namespace physics_settings_test
{
// Installs a log mask as the engine start makes it and removes it again.
class ScopedLogMask
{
public:
    ScopedLogMask(bool logInfo, bool logWarnings)
    {
        PhysicsSettings& settings = PhysicsSettings::getInstance();
        mOldInfo = settings.logInfo;
        mOldWarnings = settings.logWarnings;
        mOldMask = settings.logMask;
        settings.logInfo = logInfo;
        settings.logWarnings = logWarnings;
        settings.logMask = &mMask;
        mMask = settings.makeLogMask();
    }
    ~ScopedLogMask()
    {
        PhysicsSettings& settings = PhysicsSettings::getInstance();
        settings.logInfo = mOldInfo;
        settings.logWarnings = mOldWarnings;
        settings.logMask = mOldMask;
    }
    uint32_t& mask() { return mMask; }

private:
    uint32_t mMask = 0;
    uint32_t* mOldMask = nullptr;
    bool mOldInfo = true;
    bool mOldWarnings = true;
};
} // namespace physics_settings_test

using namespace physics_settings_test;
using Channel = testutil::CaptureLogSink::Channel;

TEST(PhysicsLog, CategoriesPrintWithTheirPrefixWhileTheirBitIsSet)
{
    struct Case
    {
        uint32_t category;
        Channel channel;
        const char* prefix;
    };
    const Case cases[] = {
        {0, Channel::Error, "Error (physics): "},
        {1, Channel::Warning, "Warning (physics): "},
        {2, Channel::Print, "Info (physics): "},
        {3, Channel::Warning, "Warning (physics): "},
    };
    ScopedLogMask mask(true, true);
    EXPECT_EQ(mask.mask(), 0xFFFFFFFFu);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.category);
        testutil::CaptureLogSink log;
        physicsLog(c.category, "Static actor moved (%s)\n", "crate");
        auto entries = log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].channel, c.channel);
        EXPECT_EQ(entries[0].text, std::string(c.prefix) + "Static actor moved (crate)\n");
    }
}

TEST(PhysicsLog, ClearedBitsAndSwitchesSilenceTheirCategories)
{
    {
        // The editor's start clears warnings and run-time cooking warnings.
        ScopedLogMask mask(true, true);
        mask.mask() &= ~((1u << PhysicsSettings::LOG_WARNING) | (1u << PhysicsSettings::LOG_COOKING));
        testutil::CaptureLogSink log;
        physicsLog(PhysicsSettings::LOG_COOKING, "Non-cpu collision mesh for '%s' is being cooked at runtime", "a");
        physicsLog(PhysicsSettings::LOG_WARNING, "warning\n");
        physicsLog(PhysicsSettings::LOG_ERROR, "error\n");
        EXPECT_EQ(log.all(), "Error (physics): error\n");
    }
    {
        ScopedLogMask mask(false, true);
        testutil::CaptureLogSink log;
        physicsLog(PhysicsSettings::LOG_INFO, "info\n");
        physicsLog(PhysicsSettings::LOG_WARNING, "warning\n");
        EXPECT_EQ(log.all(), "Warning (physics): warning\n");
    }
    {
        ScopedLogMask mask(true, false);
        EXPECT_EQ(mask.mask(), ~(1u << PhysicsSettings::LOG_WARNING));
    }
    {
        // No mask outside a started engine: nothing is printed, nothing fails.
        ScopedLogMask mask(true, true);
        PhysicsSettings::getInstance().logMask = nullptr;
        testutil::CaptureLogSink log;
        physicsLog(PhysicsSettings::LOG_ERROR, "error\n");
        physicsLog(40, "beyond the mask\n");
        EXPECT_EQ(log.all(), "");
    }
}

// The default samplers of the ad-hoc programs: made once per device, released when forgotten.
#include <gtest/gtest.h>

#include "base/3d/shader/AdhocShaderProgram.h"
#include "base/3d/vulkan/NullRenderDevice.h"

namespace adhoc_default_samplers_test
{
class CountedSampler : public ISamplerObject
{
public:
    explicit CountedSampler(int& live) : mLive(live) { ++mLive; }
    ~CountedSampler() override { --mLive; }
    const char* getDescription() override { return "counted"; }

private:
    int& mLive;
};

class SamplerCountingDevice : public NullRenderDevice
{
public:
    ISamplerObject* createSamplerObject(const SamplerDesc&) override
    {
        ++made;
        return new CountedSampler(live);
    }
    int made = 0;
    int live = 0;
};
}

TEST(AdhocDefaultSamplers, ForgettingReleasesTheSamplerObjects)
{
    adhoc_default_samplers_test::SamplerCountingDevice device;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // The samplers are made before the program is asked for, so a compile that finds no
        // shader manager set up still makes them.
        AdhocShaderProgram program;
        program.compile(&device, "missing.qsl", nullptr, 0, nullptr, 0);
        program.compile(&device, "missing.qsl", nullptr, 0, nullptr, 0);
        EXPECT_EQ(device.live, int(AdhocShaderProgram::NUM_DEFAULT_SAMPLERS));
        AdhocShaderProgram::forgetDefaultSamplers();
        EXPECT_EQ(device.live, 0);
        for (uint32_t i = 0; i < AdhocShaderProgram::NUM_DEFAULT_SAMPLERS; ++i)
            EXPECT_EQ(AdhocShaderProgram::getDefaultSamplers()[i].object, nullptr);
    }
    EXPECT_EQ(device.made, 2 * int(AdhocShaderProgram::NUM_DEFAULT_SAMPLERS));
    // Forgetting an empty table is harmless.
    AdhocShaderProgram::forgetDefaultSamplers();
}

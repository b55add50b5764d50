#include "base/3d/post/RenderFrameStats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/3d/vulkan/ITextureObject.h"
#include "base/3d/post/TextureFont.h"
#include "base/3d/vulkan/RenderDeviceTypeName.h"
#include "support/TestRenderDevice.h"

namespace render_frame_stats_test
{
struct DrawnText
{
    float x, y, height;
    int32_t alignment;
    std::string text;
};

class RecordingFont : public TextureFont
{
public:
    void renderText(float x, float y, float height, int32_t alignment, const char* text) override
    {
        drawn.push_back({x, y, height, alignment, text});
    }
    std::vector<DrawnText> drawn;
};

TEST(RenderDeviceTypeName, NamesEveryTypeAndUnknownOutside)
{
    const char* expected[] = {"Direct 3D 12", "GNM", "PS5", "NVN", "Metal", "Vulkan", "NULL", "NULL TRACKING", "Unknown"};
    for (int32_t type = 0; type < 9; ++type)
        EXPECT_STREQ(getRenderDeviceTypeName(type), expected[type]) << type;
    EXPECT_STREQ(getRenderDeviceTypeName(-1), "Unknown");
    EXPECT_STREQ(getRenderDeviceTypeName(9), "Unknown");
}

TEST(RenderFrameStats, AddSumsCountsWithWrapAndKeepsTheLargerPeak)
{
    RenderFrameStats a;
    RenderFrameStats b;
    a.counters[0] = 3;
    b.counters[0] = 4;
    a.counters[24] = 9;
    b.counters[24] = 7;
    a.counters[31] = 0xFFFFFFFFu;
    b.counters[31] = 2;
    a.counters[23] = 5;
    b.counters[25] = 6;
    EXPECT_EQ(&a.add(b), &a);
    EXPECT_EQ(a.counters[0], 7u);
    EXPECT_EQ(a.counters[24], 9u);
    EXPECT_EQ(a.counters[31], 1u);
    EXPECT_EQ(a.counters[23], 5u);
    EXPECT_EQ(a.counters[25], 6u);
    b.counters[24] = 12;
    a.add(b);
    EXPECT_EQ(a.counters[24], 12u);
}

TEST(StatsTextCursor, PrintsLabelLeftAndValueRightThenMovesDown)
{
    RecordingFont font;
    StatsTextCursor cursor{&font, 0.1f, 0.9f, 2.0f};
    cursor.printLine("Draw calls", 0.5f, "%u", 42u);
    ASSERT_EQ(font.drawn.size(), 2u);
    EXPECT_EQ(font.drawn[0].text, "Draw calls");
    EXPECT_EQ(font.drawn[0].alignment, 0);
    EXPECT_FLOAT_EQ(font.drawn[0].x, 0.1f);
    EXPECT_FLOAT_EQ(font.drawn[0].height, 2.0f * 0.019f);
    EXPECT_EQ(font.drawn[1].text, "42");
    EXPECT_EQ(font.drawn[1].alignment, 3);
    EXPECT_FLOAT_EQ(font.drawn[1].x, 0.6f);
    EXPECT_FLOAT_EQ(font.drawn[1].y, 0.9f);
    EXPECT_FLOAT_EQ(cursor.y, 0.9f - 2.0f * 0.0209f);

    // Nothing to draw still moves the cursor.
    cursor.printLine(nullptr, 0.5f, nullptr);
    EXPECT_EQ(font.drawn.size(), 2u);
    EXPECT_FLOAT_EQ(cursor.y, 0.9f - 2.0f * 2.0f * 0.0209f);

    // A value longer than the line buffer is cut, not overrun.
    const std::string longText(600, 'x');
    cursor.printLine(nullptr, 0.0f, "%s", longText.c_str());
    ASSERT_EQ(font.drawn.size(), 3u);
    EXPECT_EQ(font.drawn[2].text, std::string(511, 'x'));
}

TEST(RenderToTextureSettings, DefaultState)
{
    RenderToTextureSettings settings;
    EXPECT_EQ(settings.shortValue, 0);
    EXPECT_EQ(settings.wordValue, 0u);
    for (uint64_t slot : settings.slots)
        EXPECT_EQ(slot, 0u);
    EXPECT_FLOAT_EQ(settings.factors[0], 0.25f);
    EXPECT_FLOAT_EQ(settings.factors[1], 0.3f);
    EXPECT_FLOAT_EQ(settings.factors[2], 2.13f);
    EXPECT_FLOAT_EQ(settings.factors[3], 1.0f);
    EXPECT_EQ(settings.flag, 1);
    for (void* pointer : settings.pointers)
        EXPECT_EQ(pointer, nullptr);
    EXPECT_FLOAT_EQ(settings.scale, 1.0f);
    EXPECT_FLOAT_EQ(settings.transformA.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(settings.transformB.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(settings.transformB.m[0][1], 0.0f);
    EXPECT_EQ(settings.trailingSlot, 0u);

    GpuFrameTimeQueue queue;
    EXPECT_TRUE(queue.pending.empty());
    EXPECT_TRUE(queue.freeQueries.empty());
    EXPECT_TRUE(queue.results.empty());
    EXPECT_EQ(queue.pendingCount, 0u);
    EXPECT_EQ(queue.pendingHead, 0u);
}

TEST(MakeResolveTargetDesc, MultisampledTargetGetsASeparateResolveTarget)
{
    RenderTextureDesc desc;
    desc.samples = 4;
    desc.flags = 0x2;
    desc.width = 64;
    desc.name = "scene";
    RenderTextureDesc out;
    bool needs = false;
    EXPECT_TRUE(makeResolveTargetDesc(0x20, "sceneResolved", nullptr, desc, out, needs));
    EXPECT_TRUE(needs);
    EXPECT_EQ(out.samples, 1u);
    EXPECT_STREQ(out.name, "sceneResolved");
    // No binding kind given: bit 0x1 joins the resolve bits.
    EXPECT_EQ(out.flags, 0x20u | 0x90u | 0x1u);
    EXPECT_EQ(out.width, 64u);
    EXPECT_EQ(desc.samples, 4u);
    EXPECT_EQ(desc.flags, 0x2u);
    EXPECT_STREQ(desc.name, "scene");
}

TEST(MakeResolveTargetDesc, SingleSampledTargetMergesTheUsageIntoItsDescription)
{
    RenderTextureDesc desc;
    desc.flags = 0x40;
    RenderTextureDesc out;
    bool needs = true;
    EXPECT_FALSE(makeResolveTargetDesc(0x4, "unused", nullptr, desc, out, needs));
    EXPECT_FALSE(needs);
    EXPECT_EQ(desc.flags, 0x44u);
    EXPECT_EQ(out.flags, 0x44u);

    // Without any binding kind the usage gets bit 0x1.
    desc.flags = 0x40;
    makeResolveTargetDesc(0x20, "unused", nullptr, desc, out, needs);
    EXPECT_EQ(desc.flags, 0x61u);
}

TEST(MakeResolveTargetDesc, MayNeedResolveFollowsTheDeviceCapability)
{
    test_render_device::TestRenderDevice device;
    RenderTextureDesc desc;
    desc.flags = 0x100 | 0x1;
    RenderTextureDesc out;
    bool needs = true;
    device.caps.fastVideoMemoryTargets = false;
    EXPECT_FALSE(makeResolveTargetDesc(0, "r", &device, desc, out, needs));
    device.caps.fastVideoMemoryTargets = true;
    EXPECT_TRUE(makeResolveTargetDesc(0, "r", &device, desc, out, needs));
    EXPECT_EQ(out.flags, 0x91u);
}
}

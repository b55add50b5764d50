#include <gtest/gtest.h>

#include <cstddef>

#include "base/3d/post/DebugRenderer.h"
#include "base/3d/post/GTAOParams.h"
#include "base/3d/shader/ConstantBufferLayout.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/misc/Matrix4x4.h"

TEST(GTAOParams, FillsTheBlockFromSizeSettingsAndProjection)
{
    static_assert(offsetof(GTAOParams, effectRadius) == 56);
    static_assert(offsetof(GTAOParams, noiseIndex) == 92);
    Matrix4x4 projection;
    projection.m[0][0] = 2.0f;
    projection.m[1][1] = 4.0f;
    projection.m[2][2] = 0.5f;
    projection.m[3][2] = 3.0f; // m22 * m32 > 0
    GTAOPassSettings settings;
    settings.radius = 0.7f;
    settings.falloffRange = 0.6f;
    settings.radiusMultiplier = 1.5f;
    settings.finalValuePower = 2.2f;
    struct Case
    {
        int32_t denoise;
        uint32_t frame;
        float beta;
        int32_t noise;
    } cases[] = {{0, 130, 10000.0f, 0}, {1, 130, 1.2f, 2}, {-1, 130, 1.2f, 0}};
    for (const Case& c : cases)
    {
        settings.denoise = c.denoise;
        GTAOParams block;
        block.farNdcZ = 77;
        GTAOParams::update(block, 200, 100, settings, projection, c.frame);
        EXPECT_EQ(block.denoiseBlurBeta, c.beta) << c.denoise;
        EXPECT_EQ(block.noiseIndex, c.noise) << c.denoise;
        EXPECT_EQ(block.farNdcZ, 77u);
        EXPECT_EQ(block.viewportSize[0], 200);
        EXPECT_FLOAT_EQ(block.viewportPixelSize[1], 0.01f);
        EXPECT_EQ(block.depthUnpackConsts[0], -3.0f);
        EXPECT_EQ(block.depthUnpackConsts[1], -0.5f);
        EXPECT_FLOAT_EQ(block.cameraTanHalfFov[0], 0.5f);
        EXPECT_FLOAT_EQ(block.ndcToViewMul[1], -0.5f);
        EXPECT_FLOAT_EQ(block.ndcToViewAdd[0], -0.5f);
        EXPECT_FLOAT_EQ(block.ndcToViewMulXPixelSize[0], 1.0f / 200.0f);
        EXPECT_EQ(block.effectRadius, 0.7f);
        EXPECT_EQ(block.radiusMultiplier, 1.5f);
    }
    projection.m[3][2] = -3.0f;
    GTAOParams block;
    GTAOParams::update(block, 200, 100, settings, projection, 0);
    EXPECT_EQ(block.depthUnpackConsts[0], 3.0f);
    EXPECT_EQ(block.depthUnpackConsts[1], 0.5f);
}

TEST(RenderDefaults, ConstantBufferDescAndDefaultTypeMembers)
{
    const ConstantBufferDesc desc;
    EXPECT_EQ(desc.size, 0u);
    EXPECT_EQ(desc.initialData, nullptr);
    EXPECT_EQ(desc.flags, 1u);

    ConstantBufferLayout layout("DofParams", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    ConstantBufferLayout::addDefaultTypeMember(layout, "g_dofLerpScale", 0, 4, false, 0);
    ConstantBufferLayout::addDefaultTypeMember(layout, "g_farClip", 0, 0, false, 0);
    uint32_t index = 0;
    ASSERT_TRUE(layout.findMember("g_farClip", index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(layout.members[0].type, 2);
}

TEST(DebugRenderer, ListsFollowTheSwitchesAndCategories)
{
    DebugRenderer debug;
    const DebugColour blue{0, 0, 1, 1};
    debug.drawLine(Vector3(0, 0, 0), blue, Vector3(1, 0, 0), blue, 4); // category off
    EXPECT_TRUE(debug.depthTested.lines.empty());
    debug.drawLine(Vector3(0, 0, 0), blue, Vector3(1, 0, 0), blue, DebugRenderer::CATEGORY_ALWAYS);
    EXPECT_EQ(debug.depthTested.lines.size(), 14u);
    debug.overlayMode = 1;
    debug.thickMode = 1;
    debug.drawLine(Vector3(0, 0, 0), blue, Vector3(1, 0, 0), blue, DebugRenderer::CATEGORY_ALWAYS);
    EXPECT_EQ(debug.overlay.thickLines.size(), 14u);
    debug.drawTriangle(Vector3(), blue, Vector3(), blue, Vector3(), blue, DebugRenderer::CATEGORY_ALWAYS);
    EXPECT_TRUE(debug.overlay.triangles.empty()); // triangles need a category that is on
    debug.categoryMask = 1;
    debug.drawTriangle(Vector3(), blue, Vector3(), blue, Vector3(), blue, DebugRenderer::CATEGORY_ALWAYS);
    EXPECT_EQ(debug.overlay.triangles.size(), 21u);
    debug.drawPoint(Vector3(1, 2, 3), blue, 1);
    EXPECT_EQ(debug.overlay.points.size(), 42u);
    debug.clear();
    EXPECT_TRUE(debug.overlay.points.empty());
    EXPECT_EQ(debug.overlayMode, 1);
}

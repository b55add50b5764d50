// Choices of the swap chain, the command buffer and textures that need no GPU.
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/vulkan/VulkanBufferObjects.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanRenderWindow.h"
#include "base/3d/vulkan/VulkanResourceState.h"
#include "base/3d/vulkan/VulkanTextureObject.h"

namespace vulkan_frame_logic_test
{
TEST(SwapchainChoice, SurfaceFormatRankingKeepsTheFirstOfEqualRank)
{
    struct Case
    {
        const char* name;
        std::vector<VkSurfaceFormatKHR> formats;
        bool srgb;
        bool found;
        VkFormat expected;
        VkColorSpaceKHR expectedSpace;
    };
    const VkColorSpaceKHR linear = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    const VkColorSpaceKHR hdr = VK_COLOR_SPACE_HDR10_ST2084_EXT;
    const Case cases[] = {
        {"undefined only, unorm", {{VK_FORMAT_UNDEFINED, hdr}}, false, true, VK_FORMAT_B8G8R8A8_UNORM, linear},
        {"undefined only, srgb", {{VK_FORMAT_UNDEFINED, hdr}}, true, true, VK_FORMAT_B8G8R8A8_SRGB, linear},
        {"equal rank, first wins",
         {{VK_FORMAT_R8G8B8A8_UNORM, linear}, {VK_FORMAT_B8G8R8A8_UNORM, linear}},
         false, true, VK_FORMAT_R8G8B8A8_UNORM, linear},
        {"higher rank later",
         {{VK_FORMAT_R5G6B5_UNORM_PACK16, linear}, {VK_FORMAT_A8B8G8R8_UNORM_PACK32, hdr}},
         false, true, VK_FORMAT_A8B8G8R8_UNORM_PACK32, hdr},
        {"srgb ignores unorm",
         {{VK_FORMAT_B8G8R8A8_UNORM, linear}, {VK_FORMAT_B8G8R8_SRGB, linear}},
         true, true, VK_FORMAT_B8G8R8_SRGB, linear},
        {"nothing ranked", {{VK_FORMAT_R16G16B16A16_SFLOAT, linear}}, false, false, VK_FORMAT_UNDEFINED, linear},
    };
    for (const Case& c : cases)
    {
        VkSurfaceFormatKHR chosen{};
        EXPECT_EQ(VulkanRenderWindow::chooseSurfaceFormat(c.formats, c.srgb, chosen), c.found) << c.name;
        if (c.found)
        {
            EXPECT_EQ(chosen.format, c.expected) << c.name;
            EXPECT_EQ(chosen.colorSpace, c.expectedSpace) << c.name;
        }
    }
}

TEST(SwapchainChoice, ImageCountRespectsTheSurfaceLimits)
{
    struct Case
    {
        uint32_t wanted, surfaceMin, surfaceMax, expected;
    };
    const Case cases[] = {{3, 2, 8, 3}, {3, 4, 8, 4}, {3, 1, 2, 2}, {3, 1, 0, 3}, {2, 3, 0, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(VulkanRenderWindow::chooseImageCount(c.wanted, c.surfaceMin, c.surfaceMax), c.expected)
            << c.wanted << " " << c.surfaceMin << " " << c.surfaceMax;
}

TEST(TextureMips, FullChainsStopAtFourPixelsOrAtOneForRenderTargets)
{
    struct Case
    {
        uint32_t width, height, depth;
        bool renderTarget;
        uint32_t expected;
    };
    const Case cases[] = {
        {256, 256, 1, false, 6}, {256, 256, 1, true, 8}, {300, 200, 1, false, 6}, {300, 200, 1, true, 7},
        {4, 4, 1, false, 0},     {2, 2, 1, false, 0},    {1, 1, 1, true, 0},      {64, 64, 8, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VulkanTextureObject::computeFullMipCount(c.width, c.height, c.depth, c.renderTarget), c.expected)
            << c.width << "x" << c.height << "x" << c.depth << (c.renderTarget ? " target" : "");
}

TEST(ImmediateDraws, ChunksHoldWholePrimitives)
{
    // 28-byte vertices: 4681 fit into the 128 KiB buffer.
    EXPECT_EQ(VulkanCommandBuffer::getImmediateChunkVertices(28, PRIMITIVE_TRIANGLE_LIST), 4680u);
    EXPECT_EQ(VulkanCommandBuffer::getImmediateChunkVertices(28, PRIMITIVE_LINE_LIST), 4680u);
    EXPECT_EQ(VulkanCommandBuffer::getImmediateChunkVertices(28, PRIMITIVE_POINT_LIST), 4681u);
    EXPECT_EQ(VulkanCommandBuffer::getImmediateChunkVertices(0x20000, PRIMITIVE_TRIANGLE_LIST), 0u);
}

TEST(VertexDeclarations, AttributesArePackedPerStreamInSlotOrder)
{
    VertexDeclarationDesc desc;
    desc.streamCount = 2;
    desc.attributeFormat[0] = 3;
    desc.attributeFormat[3] = 4;
    desc.attributeFormat[5] = 10;
    desc.attributeStream[5] = 1;
    desc.streamInputRate[1] = 1;
    VertexInputRecord record;
    record.build(desc, 7);
    EXPECT_EQ(record.id, 7u);
    ASSERT_EQ(record.state.vertexAttributeDescriptionCount, 3u);
    EXPECT_EQ(record.attributes[0].offset, 0u);
    EXPECT_EQ(record.attributes[1].location, 3u);
    EXPECT_EQ(record.attributes[1].offset, 12u);
    EXPECT_EQ(record.attributes[2].binding, 1u);
    EXPECT_EQ(record.attributes[2].offset, 0u);
    EXPECT_EQ(record.streamStride[0], 28u);
    EXPECT_EQ(record.streamStride[1], 4u);
    EXPECT_EQ(record.bindings[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    EXPECT_EQ(record.attributeIndexBySlot[3], 1);
    EXPECT_EQ(record.attributeIndexBySlot[4], -1);

    VertexInputRecord empty;
    empty.build(VertexDeclarationDesc{}, 0);
    EXPECT_EQ(empty.state.vertexBindingDescriptionCount, 0u);
    EXPECT_EQ(empty.state.vertexAttributeDescriptionCount, 0u);
}

TEST(BarrierMasking, ComputeOnlyDropsGraphicsStagesAndAttachmentAccess)
{
    const ResourceStateInfo& depthRead = getResourceStateInfo(RESOURCE_STATE_DEPTH_READ);
    VkPipelineStageFlags stages = depthRead.stages;
    VkAccessFlags access = depthRead.access;
    maskSourceStagesAndAccess(STAGE_FLAG_COMPUTE, stages, access);
    EXPECT_EQ(stages, VkPipelineStageFlags(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT));
    EXPECT_EQ(access, VkAccessFlags(VK_ACCESS_SHADER_READ_BIT));

    stages = getResourceStateInfo(RESOURCE_STATE_UNORDERED_ACCESS).stages;
    access = getResourceStateInfo(RESOURCE_STATE_UNORDERED_ACCESS).access;
    maskSourceStagesAndAccess(STAGE_FLAG_ATTACHMENTS, stages, access);
    EXPECT_EQ(stages, 0u);
    EXPECT_EQ(access, 0u);
    EXPECT_EQ(getResourceStateInfo(42).layout, VK_IMAGE_LAYOUT_UNDEFINED);
}
}

// The pixel-format to Vulkan-format table, its sRGB variants and the support-driven fallbacks,
// against a fake device whose format support the test chooses.
#include <set>

#include <gtest/gtest.h>

#include "base/2d/PixelFormat.h"
#include "base/3d/vulkan/VulkanEntryPoints.h"
#include "base/3d/vulkan/VulkanFormat.h"

namespace vulkan_format_test
{
std::set<VkFormat> gSupported;

VKAPI_ATTR void VKAPI_CALL fakeFormatProperties(VkPhysicalDevice, VkFormat format, VkFormatProperties* out)
{
    *out = VkFormatProperties{};
    if (gSupported.count(format) != 0)
    {
        out->optimalTilingFeatures = ~0u;
        out->bufferFeatures = ~0u;
    }
}

class VulkanFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gSupported.clear();
        gVulkan.vkGetPhysicalDeviceFormatProperties = &fakeFormatProperties;
    }
    void TearDown() override { gVulkan.vkGetPhysicalDeviceFormatProperties = nullptr; }
};

TEST_F(VulkanFormatTest, MappingWithAndWithoutSrgb)
{
    struct Case
    {
        PixelFormat format;
        bool sRGB;
        VkFormat expected;
    };
    const Case cases[] = {
        {PF_BC7_A, true, VK_FORMAT_BC7_SRGB_BLOCK},
        {PF_BC7, true, VK_FORMAT_BC7_SRGB_BLOCK},
        {PF_BC7_A, false, VK_FORMAT_BC7_UNORM_BLOCK},
        {PF_BYTE_BGRA32, true, VK_FORMAT_B8G8R8A8_SRGB},
        {PF_BC1, true, VK_FORMAT_BC1_RGB_SRGB_BLOCK},
        {PF_BC1_A, false, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {PF_FLOAT_R16, true, VK_FORMAT_R16_SFLOAT},
        {PF_BC5S, true, VK_FORMAT_BC5_SNORM_BLOCK},
        {PF_FLOAT_RG32, false, VK_FORMAT_R16G16_SFLOAT},
        {PF_R10G10B10A2, false, VK_FORMAT_A2B10G10R10_UNORM_PACK32},
        {PF_INT_RGBA128_SINT, false, VK_FORMAT_R32G32B32A32_SINT},
        {PF_R4G4B4A4, false, VK_FORMAT_R4G4B4A4_UNORM_PACK16},
        {PF_ASTC4x4, false, VK_FORMAT_UNDEFINED},
        {PF_ASTC12x12_ALPHA, true, VK_FORMAT_UNDEFINED},
        {PF_ETC2_RGBA, false, VK_FORMAT_UNDEFINED},
        {PF_PVRTC1_4BPP_RGB, false, VK_FORMAT_UNDEFINED},
        {PF_SHORT_RGB48_UINT, false, VK_FORMAT_UNDEFINED},
        {PF_UNKNOWN, false, VK_FORMAT_UNDEFINED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getVulkanFormat(VK_NULL_HANDLE, c.format, FormatUse::Sampled, c.sRGB, false), c.expected)
            << c.format << (c.sRGB ? " sRGB" : "");
    EXPECT_EQ(getVulkanFormat(VK_NULL_HANDLE, PF_COUNT, FormatUse::Sampled, false, true), VK_FORMAT_UNDEFINED);
}

TEST_F(VulkanFormatTest, FallbacksApplyOnlyWhenAskedAndUnsupported)
{
    const VkPhysicalDevice device = VK_NULL_HANDLE;
    const FormatUse depth = FormatUse::DepthStencilAttachment;
    EXPECT_EQ(getVulkanFormat(device, PF_DEPTH24, depth, false, false), VK_FORMAT_X8_D24_UNORM_PACK32);
    EXPECT_EQ(getVulkanFormat(device, PF_DEPTH24, depth, false, true), VK_FORMAT_D32_SFLOAT);
    gSupported = {VK_FORMAT_D24_UNORM_S8_UINT};
    EXPECT_EQ(getVulkanFormat(device, PF_DEPTH24, depth, false, true), VK_FORMAT_D24_UNORM_S8_UINT);
    gSupported = {VK_FORMAT_X8_D24_UNORM_PACK32};
    EXPECT_EQ(getVulkanFormat(device, PF_DEPTH24, depth, false, true), VK_FORMAT_X8_D24_UNORM_PACK32);

    gSupported.clear();
    EXPECT_EQ(getVulkanFormat(device, PF_BYTE_RGB24, FormatUse::Sampled, true, true), VK_FORMAT_R8G8B8A8_SRGB);
    EXPECT_EQ(getVulkanFormat(device, PF_BYTE_RGB24, FormatUse::Sampled, false, true), VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(getVulkanFormat(device, PF_FLOAT_R11G11B10, FormatUse::ColorAttachment, false, true),
              VK_FORMAT_R8G8B8A8_UNORM);
    gSupported = {VK_FORMAT_R8G8B8_SRGB, VK_FORMAT_B10G11R11_UFLOAT_PACK32};
    EXPECT_EQ(getVulkanFormat(device, PF_BYTE_RGB24, FormatUse::Sampled, true, true), VK_FORMAT_R8G8B8_SRGB);
    EXPECT_EQ(getVulkanFormat(device, PF_FLOAT_R11G11B10, FormatUse::ColorAttachment, false, true),
              VK_FORMAT_B10G11R11_UFLOAT_PACK32);
    // Formats without a fallback keep their mapping whatever the device supports.
    gSupported.clear();
    EXPECT_EQ(getVulkanFormat(device, PF_BYTE_RGBA32, FormatUse::ColorAttachment, false, true),
              VK_FORMAT_R8G8B8A8_UNORM);
}

TEST_F(VulkanFormatTest, SupportTestReadsTheFeaturesOfTheUse)
{
    EXPECT_FALSE(isFormatSupported(VK_NULL_HANDLE, VK_FORMAT_R8_UNORM, FormatUse::Sampled));
    EXPECT_TRUE(isFormatSupported(VK_NULL_HANDLE, VK_FORMAT_R8_UNORM, static_cast<FormatUse>(7)));
    gSupported = {VK_FORMAT_R8_UNORM};
    for (uint32_t use = 0; use <= 4; ++use)
        EXPECT_TRUE(isFormatSupported(VK_NULL_HANDLE, VK_FORMAT_R8_UNORM, static_cast<FormatUse>(use))) << use;
}
}

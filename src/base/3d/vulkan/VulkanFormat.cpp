#include "base/3d/vulkan/VulkanFormat.h"

#include "base/3d/vulkan/VulkanEntryPoints.h"

namespace vulkan_format_detail
{
struct FormatPair
{
    VkFormat linear;
    VkFormat srgb;
};

FormatPair mapPixelFormat(PixelFormat pixelFormat)
{
    switch (pixelFormat)
    {
    case PF_BYTE_R8: return {VK_FORMAT_R8_UNORM, VK_FORMAT_R8_SRGB};
    case PF_BYTE_RG16: return {VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_SRGB};
    case PF_BYTE_RGB24: return {VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8_SRGB};
    case PF_BYTE_BGR24: return {VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_B8G8R8_SRGB};
    case PF_BYTE_RGBA32: return {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB};
    case PF_BYTE_BGRA32: return {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB};
    case PF_SHORT_R16: return {VK_FORMAT_R16_UNORM, VK_FORMAT_R16_UNORM};
    case PF_BC1: return {VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_BC1_RGB_SRGB_BLOCK};
    case PF_BC1_A: return {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK};
    case PF_BC2: return {VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK};
    case PF_BC3: return {VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK};
    case PF_BC4: return {VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK};
    case PF_BC4S: return {VK_FORMAT_BC4_SNORM_BLOCK, VK_FORMAT_BC4_SNORM_BLOCK};
    case PF_BC5: return {VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK};
    case PF_BC5S: return {VK_FORMAT_BC5_SNORM_BLOCK, VK_FORMAT_BC5_SNORM_BLOCK};
    case PF_BC6: return {VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_UFLOAT_BLOCK};
    case PF_BC6S: return {VK_FORMAT_BC6H_SFLOAT_BLOCK, VK_FORMAT_BC6H_SFLOAT_BLOCK};
    case PF_BC7:
    case PF_BC7_A: return {VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK};
    case PF_FLOAT_R16: return {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_SFLOAT};
    case PF_FLOAT_RGBA64: return {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT};
    case PF_FLOAT_R11G11B10: return {VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_FORMAT_B10G11R11_UFLOAT_PACK32};
    case PF_FLOAT_R32: return {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_SFLOAT};
    // Two 16-bit floats in 32 bits, as the name counts the whole pixel.
    case PF_FLOAT_RG32: return {VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_SFLOAT};
    case PF_FLOAT_RG64: return {VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SFLOAT};
    case PF_FLOAT_RGB96: return {VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT};
    case PF_FLOAT_RGBA128: return {VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};
    case PF_DEPTH16: return {VK_FORMAT_D16_UNORM, VK_FORMAT_D16_UNORM};
    case PF_DEPTH24: return {VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_X8_D24_UNORM_PACK32};
    case PF_DEPTH32: return {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT};
    case PF_A1R5G5B5: return {VK_FORMAT_A1R5G5B5_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16};
    case PF_R10G10B10A2: return {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_A2B10G10R10_UNORM_PACK32};
    case PF_BYTE_R8_UINT: return {VK_FORMAT_R8_UINT, VK_FORMAT_R8_UINT};
    case PF_BYTE_RG16_UINT: return {VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_UINT};
    case PF_BYTE_RGBA32_UINT: return {VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UINT};
    case PF_SHORT_R16_UINT: return {VK_FORMAT_R16_UINT, VK_FORMAT_R16_UINT};
    case PF_SHORT_RG32_UINT: return {VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16_UINT};
    case PF_SHORT_RGBA64_UINT: return {VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_UINT};
    case PF_INT_R32_SINT: return {VK_FORMAT_R32_SINT, VK_FORMAT_R32_SINT};
    case PF_INT_R32_UINT: return {VK_FORMAT_R32_UINT, VK_FORMAT_R32_UINT};
    case PF_INT_RG64_SINT: return {VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32_SINT};
    case PF_INT_RG64_UINT: return {VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_UINT};
    case PF_INT_RGBA128_SINT: return {VK_FORMAT_R32G32B32A32_SINT, VK_FORMAT_R32G32B32A32_SINT};
    case PF_INT_RGBA128_UINT: return {VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_UINT};
    case PF_R5G5B5A1: return {VK_FORMAT_R5G5B5A1_UNORM_PACK16, VK_FORMAT_R5G5B5A1_UNORM_PACK16};
    case PF_R5G6B5: return {VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R5G6B5_UNORM_PACK16};
    case PF_R4G4B4A4: return {VK_FORMAT_R4G4B4A4_UNORM_PACK16, VK_FORMAT_R4G4B4A4_UNORM_PACK16};
    default: return {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED};
    }
}
}

bool isFormatSupported(VkPhysicalDevice physicalDevice, VkFormat format, FormatUse use)
{
    VkFormatProperties properties{};
    gVulkan.vkGetPhysicalDeviceFormatProperties(physicalDevice, format, &properties);
    VkFormatFeatureFlags required = 0;
    VkFormatFeatureFlags available = properties.optimalTilingFeatures;
    switch (use)
    {
    case FormatUse::Sampled:
        required = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
        break;
    case FormatUse::SampledLinear:
        required = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
        break;
    case FormatUse::UniformTexelBuffer:
        required = VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT;
        available = properties.bufferFeatures;
        break;
    case FormatUse::ColorAttachment:
        required = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
        break;
    case FormatUse::DepthStencilAttachment:
        required = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
        break;
    default:
        return true;
    }
    return (available & required) == required;
}

VkFormat getVulkanFormat(VkPhysicalDevice physicalDevice, PixelFormat pixelFormat, FormatUse use, bool sRGB,
                         bool applyFallbacks)
{
    const vulkan_format_detail::FormatPair pair = vulkan_format_detail::mapPixelFormat(pixelFormat);
    const VkFormat format = sRGB ? pair.srgb : pair.linear;
    if (!applyFallbacks)
        return format;
    switch (pixelFormat)
    {
    case PF_BYTE_RGB24:
        if (!isFormatSupported(physicalDevice, format, use))
            return sRGB ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
        break;
    case PF_FLOAT_R11G11B10:
        if (!isFormatSupported(physicalDevice, format, use))
            return VK_FORMAT_R8G8B8A8_UNORM;
        break;
    case PF_DEPTH24:
        if (!isFormatSupported(physicalDevice, format, use))
            return isFormatSupported(physicalDevice, VK_FORMAT_D24_UNORM_S8_UINT, use) ? VK_FORMAT_D24_UNORM_S8_UINT
                                                                                       : VK_FORMAT_D32_SFLOAT;
        break;
    default:
        break;
    }
    return format;
}

#pragma once
// The Vulkan format of every engine pixel format, with the sRGB variants and the three formats that
// fall back to a supported one when the device lacks them for the intended use.
#include <cstdint>

#include "base/2d/PixelFormat.h"
#include "base/3d/vulkan/VulkanHeaders.h"

// What a format must support.
enum class FormatUse : uint32_t
{
    Sampled = 0,
    SampledLinear = 1,
    UniformTexelBuffer = 2,
    ColorAttachment = 3,
    DepthStencilAttachment = 4,
};

// Reads the device's format properties; uses outside the table count as supported.
bool isFormatSupported(VkPhysicalDevice physicalDevice, VkFormat format, FormatUse use);

// sRGB picks the sRGB variant where there is one and is ignored elsewhere. The device and the use
// matter only for PF_BYTE_RGB24, PF_FLOAT_R11G11B10 and PF_DEPTH24, and only with applyFallbacks.
// Unmapped formats (PVRTC, EAC, ETC2, ASTC, PF_SHORT_RGB48_UINT, PF_UNKNOWN and values out of range)
// give VK_FORMAT_UNDEFINED.
VkFormat getVulkanFormat(VkPhysicalDevice physicalDevice, PixelFormat pixelFormat, FormatUse use, bool sRGB,
                         bool applyFallbacks);

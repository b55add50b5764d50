#pragma once
// The process-wide Vulkan entry-point table and the loader behind it. Nothing links against Vulkan:
// the loader library is opened at run time and every entry point is fetched into gVulkan, through
// which all Vulkan code of the render device calls. The table serves one instance and one logical
// device at a time; loading again overwrites it.
#include <string>
#include <vector>

#include "base/3d/vulkan/VulkanHeaders.h"

#define VANTOR_VK_GLOBAL_ENTRY_POINTS(X)                                                                 \
    X(vkEnumerateInstanceExtensionProperties)                                                            \
    X(vkEnumerateInstanceVersion)                                                                        \
    X(vkCreateInstance)

#define VANTOR_VK_INSTANCE_ENTRY_POINTS(X)                                                               \
    X(vkCreateDevice)                                                                                    \
    X(vkDestroyInstance)                                                                                 \
    X(vkEnumerateDeviceExtensionProperties)                                                              \
    X(vkEnumeratePhysicalDevices)                                                                        \
    X(vkGetDeviceProcAddr)                                                                               \
    X(vkGetPhysicalDeviceFeatures)                                                                       \
    X(vkGetPhysicalDeviceFormatProperties)                                                               \
    X(vkGetPhysicalDeviceMemoryProperties)                                                               \
    X(vkGetPhysicalDeviceProperties)                                                                     \
    X(vkGetPhysicalDeviceQueueFamilyProperties)

#define VANTOR_VK_SURFACE_ENTRY_POINTS(X)                                                                \
    X(vkDestroySurfaceKHR)                                                                               \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                              \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                         \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)                                                              \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)

#define VANTOR_VK_XLIB_SURFACE_ENTRY_POINTS(X)                                                           \
    X(vkCreateXlibSurfaceKHR)                                                                            \
    X(vkGetPhysicalDeviceXlibPresentationSupportKHR)

#define VANTOR_VK_PROPERTIES2_ENTRY_POINTS(X)                                                            \
    X(vkGetPhysicalDeviceFeatures2)                                                                      \
    X(vkGetPhysicalDeviceMemoryProperties2)                                                              \
    X(vkGetPhysicalDeviceProperties2)                                                                    \
    X(vkGetPhysicalDeviceFragmentShadingRatesKHR)

#define VANTOR_VK_DEVICE_ENTRY_POINTS(X)                                                                 \
    X(vkAllocateCommandBuffers)                                                                          \
    X(vkAllocateDescriptorSets)                                                                          \
    X(vkAllocateMemory)                                                                                  \
    X(vkBeginCommandBuffer)                                                                              \
    X(vkBindBufferMemory)                                                                                \
    X(vkBindImageMemory)                                                                                 \
    X(vkCmdBeginRenderPass)                                                                              \
    X(vkCmdBindDescriptorSets)                                                                           \
    X(vkCmdBindIndexBuffer)                                                                              \
    X(vkCmdBindPipeline)                                                                                 \
    X(vkCmdBindVertexBuffers)                                                                            \
    X(vkCmdBlitImage)                                                                                    \
    X(vkCmdClearAttachments)                                                                             \
    X(vkCmdClearColorImage)                                                                              \
    X(vkCmdCopyBuffer)                                                                                   \
    X(vkCmdCopyBufferToImage)                                                                            \
    X(vkCmdCopyImage)                                                                                    \
    X(vkCmdCopyImageToBuffer)                                                                            \
    X(vkCmdDispatch)                                                                                     \
    X(vkCmdDispatchIndirect)                                                                             \
    X(vkCmdDraw)                                                                                         \
    X(vkCmdDrawIndexed)                                                                                  \
    X(vkCmdDrawIndirect)                                                                                 \
    X(vkCmdDrawIndexedIndirect)                                                                          \
    X(vkCmdEndRenderPass)                                                                                \
    X(vkCmdPipelineBarrier)                                                                              \
    X(vkCmdResetQueryPool)                                                                               \
    X(vkCmdSetScissor)                                                                                   \
    X(vkCmdSetViewport)                                                                                  \
    X(vkCmdWriteTimestamp)                                                                               \
    X(vkCreateBuffer)                                                                                    \
    X(vkCreateBufferView)                                                                                \
    X(vkCreateCommandPool)                                                                               \
    X(vkCreateComputePipelines)                                                                          \
    X(vkCreateDescriptorPool)                                                                            \
    X(vkCreateDescriptorSetLayout)                                                                       \
    X(vkCreateFence)                                                                                     \
    X(vkCreateGraphicsPipelines)                                                                         \
    X(vkCreateFramebuffer)                                                                               \
    X(vkCreateImage)                                                                                     \
    X(vkCreateImageView)                                                                                 \
    X(vkCreatePipelineLayout)                                                                            \
    X(vkCreateQueryPool)                                                                                 \
    X(vkCreateRenderPass)                                                                                \
    X(vkCreateSampler)                                                                                   \
    X(vkCreateSemaphore)                                                                                 \
    X(vkCreateShaderModule)                                                                              \
    X(vkDestroyBufferView)                                                                               \
    X(vkDestroyBuffer)                                                                                   \
    X(vkDestroyCommandPool)                                                                              \
    X(vkDestroyDescriptorPool)                                                                           \
    X(vkDestroyDescriptorSetLayout)                                                                      \
    X(vkDestroyDevice)                                                                                   \
    X(vkDestroyFence)                                                                                    \
    X(vkDestroyFramebuffer)                                                                              \
    X(vkDestroyImage)                                                                                    \
    X(vkDestroyImageView)                                                                                \
    X(vkDestroyPipeline)                                                                                 \
    X(vkDestroyPipelineLayout)                                                                           \
    X(vkDestroyQueryPool)                                                                                \
    X(vkDestroyRenderPass)                                                                               \
    X(vkDestroySampler)                                                                                  \
    X(vkDestroySemaphore)                                                                                \
    X(vkDestroyShaderModule)                                                                             \
    X(vkCreatePipelineCache)                                                                             \
    X(vkDestroyPipelineCache)                                                                            \
    X(vkEndCommandBuffer)                                                                                \
    X(vkFreeMemory)                                                                                      \
    X(vkGetBufferMemoryRequirements)                                                                     \
    X(vkGetImageMemoryRequirements)                                                                      \
    X(vkGetImageSubresourceLayout)                                                                       \
    X(vkGetDeviceQueue)                                                                                  \
    X(vkGetFenceStatus)                                                                                  \
    X(vkGetQueryPoolResults)                                                                             \
    X(vkInvalidateMappedMemoryRanges)                                                                    \
    X(vkMapMemory)                                                                                       \
    X(vkQueueSubmit)                                                                                     \
    X(vkQueueWaitIdle)                                                                                   \
    X(vkResetCommandBuffer)                                                                              \
    X(vkResetCommandPool)                                                                                \
    X(vkResetDescriptorPool)                                                                             \
    X(vkResetFences)                                                                                     \
    X(vkUnmapMemory)                                                                                     \
    X(vkUpdateDescriptorSets)                                                                            \
    X(vkWaitForFences)

#define VANTOR_VK_DEVICE_EXTENSION_ENTRY_POINTS(X)                                                       \
    X(vkCreateSwapchainKHR)                                                                              \
    X(vkDestroySwapchainKHR)                                                                             \
    X(vkGetSwapchainImagesKHR)                                                                           \
    X(vkAcquireNextImageKHR)                                                                             \
    X(vkQueuePresentKHR)                                                                                 \
    X(vkGetImageMemoryRequirements2)                                                                     \
    X(vkTrimCommandPool)                                                                                 \
    X(vkCmdBeginRenderPass2)                                                                             \
    X(vkCreateRenderPass2)                                                                               \
    X(vkCmdSetFragmentShadingRateKHR)

#define VANTOR_VK_DECLARE_ENTRY_POINT(name) PFN_##name name;

struct VulkanEntryPoints
{
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
    VANTOR_VK_GLOBAL_ENTRY_POINTS(VANTOR_VK_DECLARE_ENTRY_POINT)
    VANTOR_VK_INSTANCE_ENTRY_POINTS(VANTOR_VK_DECLARE_ENTRY_POINT)
    VANTOR_VK_SURFACE_ENTRY_POINTS(VANTOR_VK_DECLARE_ENTRY_POINT)
    VANTOR_VK_XLIB_SURFACE_ENTRY_POINTS(VANTOR_VK_DECLARE_ENTRY_POINT)
    VANTOR_VK_PROPERTIES2_ENTRY_POINTS(VANTOR_VK_DECLARE_ENTRY_POINT)
    VANTOR_VK_DEVICE_ENTRY_POINTS(VANTOR_VK_DECLARE_ENTRY_POINT)
    VANTOR_VK_DEVICE_EXTENSION_ENTRY_POINTS(VANTOR_VK_DECLARE_ENTRY_POINT)
};

// Zero-initialised before any code runs, so there is no construction order to worry about.
extern VulkanEntryPoints gVulkan;

// Extension bits. The instance's and the device's are separate masks held by the device.
using InstanceExtensionFlags = uint32_t;
using DeviceExtensionFlags = uint32_t;

enum InstanceExtensionBit : uint32_t
{
    INSTANCE_EXT_SURFACE = 0x1,
    INSTANCE_EXT_XLIB_SURFACE = 0x2,
    INSTANCE_EXT_SWAPCHAIN_COLORSPACE = 0x10,
    INSTANCE_EXT_DEBUG_REPORT = 0x40,
    INSTANCE_EXT_PROPERTIES2 = 0x80,
};
constexpr uint32_t INSTANCE_EXT_REQUEST_MASK = 0x93;

enum DeviceExtensionBit : uint32_t
{
    DEVICE_EXT_SWAPCHAIN = 0x1,
    DEVICE_EXT_MEMORY_REQUIREMENTS2 = 0x2,
    DEVICE_EXT_DEDICATED_ALLOCATION = 0x4,
    DEVICE_EXT_MAINTENANCE1 = 0x8,
    DEVICE_EXT_MAINTENANCE2 = 0x10,
    DEVICE_EXT_MULTIVIEW = 0x20,
    DEVICE_EXT_CREATE_RENDERPASS2 = 0x40,
    DEVICE_EXT_FRAGMENT_SHADING_RATE = 0x80,
    DEVICE_EXT_DEVICE_GROUP = 0x100,
    DEVICE_EXT_DEVICE_GROUP_CREATION = 0x200,
    DEVICE_EXT_MEMORY_BUDGET = 0x400,
    DEVICE_EXT_LINE_RASTERIZATION = 0x800,
    DEVICE_EXT_SHADER_FLOAT16_INT8 = 0x1000,
    DEVICE_EXT_CALIBRATED_TIMESTAMPS = 0x2000,
    DEVICE_EXT_DESCRIPTOR_INDEXING = 0x4000,
};
constexpr uint32_t DEVICE_EXT_REQUEST_MASK = 0x5FFF;

constexpr uint32_t VULKAN_VERSION_1_1 = 0x401000;
constexpr uint32_t VULKAN_VERSION_1_2 = 0x402000;

// The loader library's file name (the Windows build opens "vulkan-1.dll").
constexpr const char* VULKAN_LOADER_NAME = "libvulkan.so.1";

// Opens the loader library and fetches vkGetInstanceProcAddr and the global-level entry points.
// Logs the library's load error and returns false when it cannot be opened.
bool loadVulkanLoader();

// Replaces the loader library with the given bootstrap entry point for every later loadVulkanLoader
// (null restores the library). Tests put recording fakes behind it.
void setVulkanBootstrapOverride(PFN_vkGetInstanceProcAddr getInstanceProcAddr);

bool enumerateInstanceExtensions(InstanceExtensionFlags& flags, std::vector<std::string>& enabledNames,
                                 uint32_t apiVersion);
bool enumerateDeviceExtensions(VkPhysicalDevice physicalDevice, DeviceExtensionFlags& flags,
                               std::vector<std::string>& enabledNames, uint32_t apiVersion);

// The ten instance-level core entry points.
void loadInstanceCoreEntryPoints(VkInstance instance);
void loadInstanceEntryPoints(VkInstance instance, InstanceExtensionFlags& flags, uint32_t instanceApiVersion);
void loadDeviceEntryPoints(VkDevice device);
void loadDeviceExtensionEntryPoints(VkDevice device, DeviceExtensionFlags& flags, uint32_t deviceApiVersion);

// True when any core entry point of the instance or device level came back null.
bool isAnyCoreEntryPointMissing(bool deviceLevel);

// For Vulkan calls whose failure the program cannot handle: any result but VK_SUCCESS and
// VK_SUBOPTIMAL_KHR is reported with the call text and source location, then the process ends.
void checkVulkanResult(VkResult result, const char* callText, const char* file, int line);

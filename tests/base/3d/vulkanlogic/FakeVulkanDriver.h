#pragma once
// A recording fake of the Vulkan driver behind the entry-point table: physical devices with chosen
// types, memory, queue families, extensions and features, and a log of the calls that matter for
// creation and tear-down order. Installed through the loader's bootstrap override.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/vulkan/VulkanEntryPoints.h"

namespace fakevk
{
struct FakePhysicalDevice
{
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    uint64_t deviceLocalBytes = 1ull << 30;
    uint32_t apiVersion = VK_API_VERSION_1_2;
    std::vector<VkQueueFlags> families = {VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT};
    // Per family; empty means every family presents.
    std::vector<bool> presents;
    std::vector<std::string> extensions = {"VK_KHR_swapchain"};
    bool independentBlend = true;
    bool nonUniformIndexing = true;
    bool runtimeDescriptorArray = true;
};

struct FakeDriver
{
    uint32_t instanceVersion = VK_API_VERSION_1_2;
    std::vector<std::string> instanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface",
                                                   "VK_KHR_get_physical_device_properties2"};
    std::vector<FakePhysicalDevice> devices;
    // What the last vkCreateInstance asked for.
    uint32_t createdInstanceApiVersion = 0;
    std::vector<std::string> createdInstanceExtensions;
    // Names of creation and destruction calls, in order.
    std::vector<std::string> calls;

    // Memory for allocator tests: allocations at or above failAtOrAbove fail.
    uint64_t failAtOrAbove = ~0ull;
    std::vector<uint64_t> allocatedSizes;
    uint32_t liveAllocations = 0;

    // Images: each asks for 4 bytes a texel over all its levels, layers and samples, at this
    // alignment, from these memory types.
    uint64_t imageAlignment = 256;
    uint32_t imageMemoryTypeBits = ~0u;
    uint32_t liveImages = 0;
    VkImageCreateInfo lastImageInfo{};
};

// Resets the fake, installs it as the loader and returns it.
FakeDriver& installFakeDriver();
// Restores the real loader.
void uninstallFakeDriver();
// Points the table's memory, image and property entry points at the fake without an instance, for
// allocator tests; the memory types come from the given flags, each on its own heap. No format is
// supported.
void installFakeMemory(const std::vector<VkMemoryPropertyFlags>& typeFlags, const std::vector<uint64_t>& heapSizes);

VkPhysicalDevice fakePhysicalDeviceHandle(size_t index);
}

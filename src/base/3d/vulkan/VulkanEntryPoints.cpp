#include "base/3d/vulkan/VulkanEntryPoints.h"

#include <cstdio>
#include <set>

#include "base/misc/Log.h"
#include "base/misc/SourceError.h"
#include "base/io/DynamicLibrary.h"

VulkanEntryPoints gVulkan;

namespace vulkan_entry_points_detail
{
PFN_vkGetInstanceProcAddr gBootstrapOverride = nullptr;

constexpr uint32_t NEVER_CORE = 0xFFFFFFFFu;

struct ExtensionRow
{
    uint32_t bit;
    const char* name;
    uint32_t coreVersion;
};

const ExtensionRow INSTANCE_EXTENSIONS[] = {
    {INSTANCE_EXT_SURFACE, "VK_KHR_surface", NEVER_CORE},
    {INSTANCE_EXT_XLIB_SURFACE, "VK_KHR_xlib_surface", NEVER_CORE},
    {INSTANCE_EXT_SWAPCHAIN_COLORSPACE, "VK_EXT_swapchain_colorspace", NEVER_CORE},
    {INSTANCE_EXT_DEBUG_REPORT, "VK_EXT_debug_report", NEVER_CORE},
    {INSTANCE_EXT_PROPERTIES2, "VK_KHR_get_physical_device_properties2", VULKAN_VERSION_1_1},
};

const ExtensionRow DEVICE_EXTENSIONS[] = {
    {DEVICE_EXT_SWAPCHAIN, "VK_KHR_swapchain", NEVER_CORE},
    {DEVICE_EXT_MEMORY_REQUIREMENTS2, "VK_KHR_get_memory_requirements2", VULKAN_VERSION_1_1},
    {DEVICE_EXT_DEDICATED_ALLOCATION, "VK_KHR_dedicated_allocation", VULKAN_VERSION_1_1},
    {DEVICE_EXT_MAINTENANCE1, "VK_KHR_maintenance1", VULKAN_VERSION_1_1},
    {DEVICE_EXT_MAINTENANCE2, "VK_KHR_maintenance2", VULKAN_VERSION_1_1},
    {DEVICE_EXT_MULTIVIEW, "VK_KHR_multiview", VULKAN_VERSION_1_1},
    {DEVICE_EXT_CREATE_RENDERPASS2, "VK_KHR_create_renderpass2", VULKAN_VERSION_1_2},
    {DEVICE_EXT_FRAGMENT_SHADING_RATE, "VK_KHR_fragment_shading_rate", NEVER_CORE},
    {DEVICE_EXT_CALIBRATED_TIMESTAMPS, "VK_EXT_calibrated_timestamps", NEVER_CORE},
    {DEVICE_EXT_DEVICE_GROUP, "VK_KHR_device_group", VULKAN_VERSION_1_1},
    {DEVICE_EXT_DEVICE_GROUP_CREATION, "VK_KHR_device_group_creation", VULKAN_VERSION_1_1},
    {DEVICE_EXT_MEMORY_BUDGET, "VK_EXT_memory_budget", NEVER_CORE},
    {DEVICE_EXT_LINE_RASTERIZATION, "VK_EXT_line_rasterization", NEVER_CORE},
    {DEVICE_EXT_SHADER_FLOAT16_INT8, "VK_KHR_shader_float16_int8", VULKAN_VERSION_1_2},
    {DEVICE_EXT_DESCRIPTOR_INDEXING, "VK_EXT_descriptor_indexing", VULKAN_VERSION_1_2},
};

template <size_t N>
void selectExtensions(const ExtensionRow (&table)[N], uint32_t requestMask,
                      const std::vector<VkExtensionProperties>& available, uint32_t& flags,
                      std::vector<std::string>& enabledNames, uint32_t apiVersion)
{
    std::set<std::string> names;
    for (const VkExtensionProperties& properties : available)
        names.insert(properties.extensionName);
    enabledNames.clear();
    for (const ExtensionRow& row : table)
    {
        if ((row.bit & requestMask) == 0)
            continue;
        if (names.count(row.name) != 0)
        {
            enabledNames.emplace_back(row.name);
            flags |= row.bit;
        }
        else if (apiVersion >= row.coreVersion)
        {
            flags |= row.bit;
        }
    }
}

template <typename T>
void fetchInstance(VkInstance instance, T& pointer, const char* name)
{
    pointer = reinterpret_cast<T>(gVulkan.vkGetInstanceProcAddr(instance, name));
}

template <typename T>
void fetchDevice(VkDevice device, T& pointer, const char* name)
{
    pointer = reinterpret_cast<T>(gVulkan.vkGetDeviceProcAddr(device, name));
}
}

void setVulkanBootstrapOverride(PFN_vkGetInstanceProcAddr getInstanceProcAddr)
{
    vulkan_entry_points_detail::gBootstrapOverride = getInstanceProcAddr;
}

bool loadVulkanLoader()
{
    using namespace vulkan_entry_points_detail;
    if (gBootstrapOverride != nullptr)
    {
        gVulkan.vkGetInstanceProcAddr = gBootstrapOverride;
    }
    else
    {
        int32_t id = 0;
        if (!loadDynamicLibrary(VULKAN_LOADER_NAME, &id))
            return false;
        gVulkan.vkGetInstanceProcAddr =
            reinterpret_cast<PFN_vkGetInstanceProcAddr>(getDynamicLibrarySymbol(id, "vkGetInstanceProcAddr"));
    }
    if (gVulkan.vkGetInstanceProcAddr == nullptr)
    {
        gVulkan.vkEnumerateInstanceExtensionProperties = nullptr;
        gVulkan.vkEnumerateInstanceVersion = nullptr;
        gVulkan.vkCreateInstance = nullptr;
        return true;
    }
#define VANTOR_VK_FETCH(name) fetchInstance(VK_NULL_HANDLE, gVulkan.name, #name);
    VANTOR_VK_GLOBAL_ENTRY_POINTS(VANTOR_VK_FETCH)
#undef VANTOR_VK_FETCH
    return true;
}

bool enumerateInstanceExtensions(InstanceExtensionFlags& flags, std::vector<std::string>& enabledNames,
                                 uint32_t apiVersion)
{
    using namespace vulkan_entry_points_detail;
    Log& log = Log::getInstance();
    uint32_t count = 0;
    if (gVulkan.vkEnumerateInstanceExtensionProperties == nullptr ||
        gVulkan.vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS)
    {
        log.printError("Error: failed to enumerate vulkan instance extensions.\n");
        return false;
    }
    if (count == 0)
    {
        log.printError("Error: no vulkan instance extensions found.\n");
        return false;
    }
    std::vector<VkExtensionProperties> available(count);
    VkResult result = gVulkan.vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
    // VK_INCOMPLETE only means the list grew between the calls; what arrived is still valid.
    if (result != VK_SUCCESS && result != VK_INCOMPLETE)
    {
        log.printError("Error: failed to enumerate vulkan instance extensions.\n");
        return false;
    }
    available.resize(count);
    selectExtensions(INSTANCE_EXTENSIONS, INSTANCE_EXT_REQUEST_MASK, available, flags, enabledNames, apiVersion);
    return true;
}

bool enumerateDeviceExtensions(VkPhysicalDevice physicalDevice, DeviceExtensionFlags& flags,
                               std::vector<std::string>& enabledNames, uint32_t apiVersion)
{
    using namespace vulkan_entry_points_detail;
    Log& log = Log::getInstance();
    uint32_t count = 0;
    if (gVulkan.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr) != VK_SUCCESS)
    {
        log.printError("Error: failed to enumerate vulkan device extensions.\n");
        return false;
    }
    if (count == 0)
    {
        log.printError("Error: no vulkan device extensions found.\n");
        return false;
    }
    std::vector<VkExtensionProperties> available(count);
    VkResult result = gVulkan.vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, available.data());
    if (result != VK_SUCCESS && result != VK_INCOMPLETE)
    {
        log.printError("Error: failed to enumerate vulkan device extensions.\n");
        return false;
    }
    available.resize(count);
    selectExtensions(DEVICE_EXTENSIONS, DEVICE_EXT_REQUEST_MASK, available, flags, enabledNames, apiVersion);
    return true;
}

void loadInstanceCoreEntryPoints(VkInstance instance)
{
    using namespace vulkan_entry_points_detail;
#define VANTOR_VK_FETCH(name) fetchInstance(instance, gVulkan.name, #name);
    VANTOR_VK_INSTANCE_ENTRY_POINTS(VANTOR_VK_FETCH)
#undef VANTOR_VK_FETCH
}

void loadInstanceEntryPoints(VkInstance instance, InstanceExtensionFlags& flags, uint32_t instanceApiVersion)
{
    using namespace vulkan_entry_points_detail;
#define VANTOR_VK_FETCH(name) fetchInstance(instance, gVulkan.name, #name);
    if (flags & INSTANCE_EXT_SURFACE)
    {
        VANTOR_VK_SURFACE_ENTRY_POINTS(VANTOR_VK_FETCH)
    }
    if (flags & INSTANCE_EXT_XLIB_SURFACE)
    {
        VANTOR_VK_XLIB_SURFACE_ENTRY_POINTS(VANTOR_VK_FETCH)
    }
#undef VANTOR_VK_FETCH
    if (flags & INSTANCE_EXT_PROPERTIES2)
    {
        gVulkan.vkGetPhysicalDeviceFeatures2 = nullptr;
        if (instanceApiVersion >= VULKAN_VERSION_1_1)
        {
            fetchInstance(instance, gVulkan.vkGetPhysicalDeviceFeatures2, "vkGetPhysicalDeviceFeatures2");
            fetchInstance(instance, gVulkan.vkGetPhysicalDeviceMemoryProperties2, "vkGetPhysicalDeviceMemoryProperties2");
            fetchInstance(instance, gVulkan.vkGetPhysicalDeviceProperties2, "vkGetPhysicalDeviceProperties2");
            fetchInstance(instance, gVulkan.vkGetPhysicalDeviceFragmentShadingRatesKHR,
                          "vkGetPhysicalDeviceFragmentShadingRatesKHR");
        }
        if (gVulkan.vkGetPhysicalDeviceFeatures2 == nullptr)
        {
            fetchInstance(instance, gVulkan.vkGetPhysicalDeviceFeatures2, "vkGetPhysicalDeviceFeatures2KHR");
            fetchInstance(instance, gVulkan.vkGetPhysicalDeviceMemoryProperties2,
                          "vkGetPhysicalDeviceMemoryProperties2KHR");
            fetchInstance(instance, gVulkan.vkGetPhysicalDeviceProperties2, "vkGetPhysicalDeviceProperties2KHR");
            fetchInstance(instance, gVulkan.vkGetPhysicalDeviceFragmentShadingRatesKHR,
                          "vkGetPhysicalDeviceFragmentShadingRatesKHR");
        }
        if (gVulkan.vkGetPhysicalDeviceFeatures2 == nullptr)
            flags &= ~uint32_t(INSTANCE_EXT_PROPERTIES2);
    }
}

void loadDeviceEntryPoints(VkDevice device)
{
    using namespace vulkan_entry_points_detail;
#define VANTOR_VK_FETCH(name) fetchDevice(device, gVulkan.name, #name);
    VANTOR_VK_DEVICE_ENTRY_POINTS(VANTOR_VK_FETCH)
#undef VANTOR_VK_FETCH
}

void loadDeviceExtensionEntryPoints(VkDevice device, DeviceExtensionFlags& flags, uint32_t deviceApiVersion)
{
    using namespace vulkan_entry_points_detail;
    // A second device must not inherit the first one's optional pointers.
#define VANTOR_VK_CLEAR(name) gVulkan.name = nullptr;
    VANTOR_VK_DEVICE_EXTENSION_ENTRY_POINTS(VANTOR_VK_CLEAR)
#undef VANTOR_VK_CLEAR
    if (flags & DEVICE_EXT_SWAPCHAIN)
    {
        fetchDevice(device, gVulkan.vkCreateSwapchainKHR, "vkCreateSwapchainKHR");
        fetchDevice(device, gVulkan.vkDestroySwapchainKHR, "vkDestroySwapchainKHR");
        fetchDevice(device, gVulkan.vkGetSwapchainImagesKHR, "vkGetSwapchainImagesKHR");
        fetchDevice(device, gVulkan.vkAcquireNextImageKHR, "vkAcquireNextImageKHR");
        fetchDevice(device, gVulkan.vkQueuePresentKHR, "vkQueuePresentKHR");
    }
    if (flags & DEVICE_EXT_MEMORY_REQUIREMENTS2)
    {
        if (deviceApiVersion >= VULKAN_VERSION_1_1)
            fetchDevice(device, gVulkan.vkGetImageMemoryRequirements2, "vkGetImageMemoryRequirements2");
        if (gVulkan.vkGetImageMemoryRequirements2 == nullptr)
            fetchDevice(device, gVulkan.vkGetImageMemoryRequirements2, "vkGetImageMemoryRequirements2KHR");
        if (gVulkan.vkGetImageMemoryRequirements2 == nullptr)
            flags &= ~uint32_t(DEVICE_EXT_MEMORY_REQUIREMENTS2);
    }
    if (flags & DEVICE_EXT_MAINTENANCE1)
    {
        if (deviceApiVersion >= VULKAN_VERSION_1_1)
            fetchDevice(device, gVulkan.vkTrimCommandPool, "vkTrimCommandPool");
        if (gVulkan.vkTrimCommandPool == nullptr)
            fetchDevice(device, gVulkan.vkTrimCommandPool, "vkTrimCommandPoolKHR");
        if (gVulkan.vkTrimCommandPool == nullptr)
            flags &= ~uint32_t(DEVICE_EXT_MAINTENANCE1);
    }
    if (flags & DEVICE_EXT_CREATE_RENDERPASS2)
    {
        if (deviceApiVersion >= VULKAN_VERSION_1_2)
        {
            fetchDevice(device, gVulkan.vkCmdBeginRenderPass2, "vkCmdBeginRenderPass2");
            fetchDevice(device, gVulkan.vkCreateRenderPass2, "vkCreateRenderPass2");
        }
        if (gVulkan.vkCmdBeginRenderPass2 == nullptr)
        {
            fetchDevice(device, gVulkan.vkCmdBeginRenderPass2, "vkCmdBeginRenderPass2KHR");
            fetchDevice(device, gVulkan.vkCreateRenderPass2, "vkCreateRenderPass2KHR");
        }
        if (gVulkan.vkCmdBeginRenderPass2 == nullptr)
            flags &= ~uint32_t(DEVICE_EXT_CREATE_RENDERPASS2);
    }
    if (flags & DEVICE_EXT_FRAGMENT_SHADING_RATE)
    {
        if (gVulkan.vkGetPhysicalDeviceFragmentShadingRatesKHR == nullptr)
            fetchDevice(device, gVulkan.vkGetPhysicalDeviceFragmentShadingRatesKHR,
                        "vkGetPhysicalDeviceFragmentShadingRatesKHR");
        fetchDevice(device, gVulkan.vkCmdSetFragmentShadingRateKHR, "vkCmdSetFragmentShadingRateKHR");
    }
}

bool isAnyCoreEntryPointMissing(bool deviceLevel)
{
    bool missing = false;
#define VANTOR_VK_CHECK_NULL(name) missing = missing || gVulkan.name == nullptr;
    if (deviceLevel)
    {
        VANTOR_VK_DEVICE_ENTRY_POINTS(VANTOR_VK_CHECK_NULL)
    }
    else
    {
        VANTOR_VK_INSTANCE_ENTRY_POINTS(VANTOR_VK_CHECK_NULL)
    }
#undef VANTOR_VK_CHECK_NULL
    return missing;
}

void checkVulkanResult(VkResult result, const char* callText, const char* file, int line)
{
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR)
        return;
    char message[64];
    std::snprintf(message, sizeof(message), "Vulkan call failed with code %d\n", static_cast<int>(result));
    logSourceError("Vulkan failure", message, callText, file, line);
    fatalAbort();
}

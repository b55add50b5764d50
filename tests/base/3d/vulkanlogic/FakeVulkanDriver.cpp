#include "FakeVulkanDriver.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace fakevk
{
namespace fake_vulkan_driver_detail
{
FakeDriver gDriver;
std::vector<VkMemoryPropertyFlags> gTypeFlags;
std::vector<uint64_t> gHeapSizes;

const FakePhysicalDevice* deviceOf(VkPhysicalDevice handle)
{
    size_t index = reinterpret_cast<uintptr_t>(handle) - 1;
    return index < gDriver.devices.size() ? &gDriver.devices[index] : nullptr;
}

void fillExtensions(const std::vector<std::string>& names, uint32_t* count, VkExtensionProperties* out)
{
    if (out == nullptr)
    {
        *count = static_cast<uint32_t>(names.size());
        return;
    }
    *count = std::min<uint32_t>(*count, static_cast<uint32_t>(names.size()));
    for (uint32_t i = 0; i < *count; ++i)
    {
        std::memset(&out[i], 0, sizeof(out[i]));
        std::strncpy(out[i].extensionName, names[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
    }
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateInstanceExtensionProperties(const char*, uint32_t* count,
                                                                    VkExtensionProperties* out)
{
    fillExtensions(gDriver.instanceExtensions, count, out);
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateInstanceVersion(uint32_t* version)
{
    *version = gDriver.instanceVersion;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL createInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks*,
                                              VkInstance* instance)
{
    gDriver.calls.push_back("vkCreateInstance");
    gDriver.createdInstanceApiVersion = info->pApplicationInfo->apiVersion;
    gDriver.createdInstanceExtensions.clear();
    for (uint32_t i = 0; i < info->enabledExtensionCount; ++i)
        gDriver.createdInstanceExtensions.emplace_back(info->ppEnabledExtensionNames[i]);
    *instance = reinterpret_cast<VkInstance>(uintptr_t(0x1000));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL destroyInstance(VkInstance, const VkAllocationCallbacks*)
{
    gDriver.calls.push_back("vkDestroyInstance");
}

VKAPI_ATTR VkResult VKAPI_CALL enumeratePhysicalDevices(VkInstance, uint32_t* count, VkPhysicalDevice* out)
{
    if (out == nullptr)
    {
        *count = static_cast<uint32_t>(gDriver.devices.size());
        return VK_SUCCESS;
    }
    for (uint32_t i = 0; i < *count && i < gDriver.devices.size(); ++i)
        out[i] = fakePhysicalDeviceHandle(i);
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateDeviceExtensionProperties(VkPhysicalDevice device, const char*,
                                                                  uint32_t* count, VkExtensionProperties* out)
{
    fillExtensions(deviceOf(device)->extensions, count, out);
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL getQueueFamilyProperties(VkPhysicalDevice device, uint32_t* count,
                                                    VkQueueFamilyProperties* out)
{
    const FakePhysicalDevice* fake = deviceOf(device);
    if (out == nullptr)
    {
        *count = static_cast<uint32_t>(fake->families.size());
        return;
    }
    for (uint32_t i = 0; i < *count && i < fake->families.size(); ++i)
    {
        out[i] = VkQueueFamilyProperties{};
        out[i].queueFlags = fake->families[i];
        out[i].queueCount = 1;
        out[i].timestampValidBits = 64;
    }
}

VKAPI_ATTR VkBool32 VKAPI_CALL xlibPresentationSupport(VkPhysicalDevice device, uint32_t family, Display*, VisualID)
{
    const FakePhysicalDevice* fake = deviceOf(device);
    return fake->presents.empty() || (family < fake->presents.size() && fake->presents[family]) ? VK_TRUE : VK_FALSE;
}

VKAPI_ATTR void VKAPI_CALL getProperties(VkPhysicalDevice device, VkPhysicalDeviceProperties* out)
{
    const FakePhysicalDevice* fake = deviceOf(device);
    *out = VkPhysicalDeviceProperties{};
    out->apiVersion = fake->apiVersion;
    out->deviceType = fake->type;
    out->vendorID = 0x10DE;
    std::snprintf(out->deviceName, sizeof(out->deviceName), "fake %zu",
                  static_cast<size_t>(reinterpret_cast<uintptr_t>(device)));
}

VKAPI_ATTR void VKAPI_CALL getProperties2(VkPhysicalDevice device, VkPhysicalDeviceProperties2* out)
{
    getProperties(device, &out->properties);
}

VKAPI_ATTR void VKAPI_CALL getMemoryProperties(VkPhysicalDevice device, VkPhysicalDeviceMemoryProperties* out)
{
    *out = VkPhysicalDeviceMemoryProperties{};
    if (const FakePhysicalDevice* fake = deviceOf(device))
    {
        out->memoryTypeCount = 1;
        out->memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        out->memoryHeapCount = 2;
        out->memoryHeaps[0] = {fake->deviceLocalBytes, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
        out->memoryHeaps[1] = {8ull << 30, 0};
        return;
    }
    out->memoryTypeCount = static_cast<uint32_t>(gTypeFlags.size());
    out->memoryHeapCount = static_cast<uint32_t>(gHeapSizes.size());
    for (size_t i = 0; i < gTypeFlags.size(); ++i)
        out->memoryTypes[i] = {gTypeFlags[i], static_cast<uint32_t>(i)};
    for (size_t i = 0; i < gHeapSizes.size(); ++i)
        out->memoryHeaps[i] = {gHeapSizes[i],
                               (gTypeFlags[i] & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) ? VkMemoryHeapFlags(VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) : VkMemoryHeapFlags(0)};
}

VKAPI_ATTR void VKAPI_CALL getFeatures(VkPhysicalDevice device, VkPhysicalDeviceFeatures* out)
{
    const FakePhysicalDevice* fake = deviceOf(device);
    *out = VkPhysicalDeviceFeatures{};
    out->depthClamp = VK_TRUE;
    out->fragmentStoresAndAtomics = VK_TRUE;
    out->independentBlend = fake->independentBlend;
    out->textureCompressionBC = VK_TRUE;
    out->shaderStorageImageWriteWithoutFormat = VK_TRUE;
}

VKAPI_ATTR void VKAPI_CALL getFeatures2(VkPhysicalDevice device, VkPhysicalDeviceFeatures2* out)
{
    getFeatures(device, &out->features);
    for (auto* next = static_cast<VkBaseOutStructure*>(out->pNext); next != nullptr; next = next->pNext)
    {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES)
        {
            auto* indexing = reinterpret_cast<VkPhysicalDeviceDescriptorIndexingFeatures*>(next);
            indexing->shaderSampledImageArrayNonUniformIndexing = deviceOf(device)->nonUniformIndexing;
            indexing->runtimeDescriptorArray = deviceOf(device)->runtimeDescriptorArray;
        }
    }
}

VKAPI_ATTR void VKAPI_CALL getFormatProperties(VkPhysicalDevice, VkFormat, VkFormatProperties* out)
{
    *out = VkFormatProperties{};
}

VKAPI_ATTR VkResult VKAPI_CALL createDevice(VkPhysicalDevice, const VkDeviceCreateInfo*, const VkAllocationCallbacks*,
                                            VkDevice*)
{
    gDriver.calls.push_back("vkCreateDevice");
    return VK_ERROR_INITIALIZATION_FAILED;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getDeviceProcAddr(VkDevice, const char*)
{
    return nullptr;
}

VKAPI_ATTR VkResult VKAPI_CALL allocateMemory(VkDevice, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks*,
                                              VkDeviceMemory* out)
{
    if (info->allocationSize >= gDriver.failAtOrAbove)
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    gDriver.allocatedSizes.push_back(info->allocationSize);
    ++gDriver.liveAllocations;
    *out = reinterpret_cast<VkDeviceMemory>(uintptr_t(0x100000 + gDriver.allocatedSizes.size()));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL freeMemory(VkDevice, VkDeviceMemory, const VkAllocationCallbacks*)
{
    gDriver.calls.push_back("vkFreeMemory");
    --gDriver.liveAllocations;
}

std::map<uint64_t, VkImageCreateInfo> gImages;
uint64_t gNextImage = 0x200000;

VKAPI_ATTR VkResult VKAPI_CALL createImage(VkDevice, const VkImageCreateInfo* info, const VkAllocationCallbacks*,
                                           VkImage* out)
{
    gDriver.lastImageInfo = *info;
    gDriver.lastImageInfo.pNext = nullptr;
    ++gDriver.liveImages;
    gImages[++gNextImage] = gDriver.lastImageInfo;
    *out = reinterpret_cast<VkImage>(uintptr_t(gNextImage));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL getImageMemoryRequirements(VkDevice, VkImage image, VkMemoryRequirements* out)
{
    const VkImageCreateInfo& info = gImages.at(reinterpret_cast<uintptr_t>(image));
    uint64_t texels = 0;
    for (uint32_t level = 0; level < info.mipLevels; ++level)
        texels += uint64_t(std::max(info.extent.width >> level, 1u)) * std::max(info.extent.height >> level, 1u) *
                  std::max(info.extent.depth >> level, 1u);
    *out = VkMemoryRequirements{};
    out->size = texels * info.arrayLayers * uint32_t(info.samples) * 4;
    out->alignment = gDriver.imageAlignment;
    out->memoryTypeBits = gDriver.imageMemoryTypeBits;
}

VKAPI_ATTR void VKAPI_CALL destroyImage(VkDevice, VkImage image, const VkAllocationCallbacks*)
{
    gImages.erase(reinterpret_cast<uintptr_t>(image));
    --gDriver.liveImages;
}

#define FAKEVK_ENTRY(name, function) {#name, reinterpret_cast<PFN_vkVoidFunction>(&function)}
const std::map<std::string, PFN_vkVoidFunction> ENTRY_POINTS = {
    FAKEVK_ENTRY(vkEnumerateInstanceExtensionProperties, enumerateInstanceExtensionProperties),
    FAKEVK_ENTRY(vkEnumerateInstanceVersion, enumerateInstanceVersion),
    FAKEVK_ENTRY(vkCreateInstance, createInstance),
    FAKEVK_ENTRY(vkDestroyInstance, destroyInstance),
    FAKEVK_ENTRY(vkEnumeratePhysicalDevices, enumeratePhysicalDevices),
    FAKEVK_ENTRY(vkEnumerateDeviceExtensionProperties, enumerateDeviceExtensionProperties),
    FAKEVK_ENTRY(vkGetPhysicalDeviceQueueFamilyProperties, getQueueFamilyProperties),
    FAKEVK_ENTRY(vkGetPhysicalDeviceXlibPresentationSupportKHR, xlibPresentationSupport),
    FAKEVK_ENTRY(vkGetPhysicalDeviceProperties, getProperties),
    FAKEVK_ENTRY(vkGetPhysicalDeviceProperties2, getProperties2),
    FAKEVK_ENTRY(vkGetPhysicalDeviceMemoryProperties, getMemoryProperties),
    FAKEVK_ENTRY(vkGetPhysicalDeviceFeatures, getFeatures),
    FAKEVK_ENTRY(vkGetPhysicalDeviceFeatures2, getFeatures2),
    FAKEVK_ENTRY(vkGetPhysicalDeviceFormatProperties, getFormatProperties),
    FAKEVK_ENTRY(vkCreateDevice, createDevice),
    FAKEVK_ENTRY(vkGetDeviceProcAddr, getDeviceProcAddr),
};
#undef FAKEVK_ENTRY

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getInstanceProcAddr(VkInstance, const char* name)
{
    auto it = ENTRY_POINTS.find(name);
    return it != ENTRY_POINTS.end() ? it->second : nullptr;
}
}

VkPhysicalDevice fakePhysicalDeviceHandle(size_t index)
{
    return reinterpret_cast<VkPhysicalDevice>(uintptr_t(index + 1));
}

FakeDriver& installFakeDriver()
{
    using namespace fake_vulkan_driver_detail;
    gDriver = FakeDriver();
    gImages.clear();
    gTypeFlags.clear();
    gHeapSizes.clear();
    setVulkanBootstrapOverride(&getInstanceProcAddr);
    return gDriver;
}

void uninstallFakeDriver()
{
    setVulkanBootstrapOverride(nullptr);
    gVulkan = VulkanEntryPoints{};
}

void installFakeMemory(const std::vector<VkMemoryPropertyFlags>& typeFlags, const std::vector<uint64_t>& heapSizes)
{
    using namespace fake_vulkan_driver_detail;
    gTypeFlags = typeFlags;
    gHeapSizes = heapSizes;
    gVulkan.vkGetPhysicalDeviceMemoryProperties = &getMemoryProperties;
    gVulkan.vkAllocateMemory = &allocateMemory;
    gVulkan.vkFreeMemory = &freeMemory;
    gVulkan.vkGetPhysicalDeviceFormatProperties = &getFormatProperties;
    gVulkan.vkCreateImage = &createImage;
    gVulkan.vkGetImageMemoryRequirements = &getImageMemoryRequirements;
    gVulkan.vkDestroyImage = &destroyImage;
}
}

#include "base/3d/vulkan/VulkanRenderDevice.h"

#include <algorithm>
#include <cstring>

#include "base/3d/vulkan/VulkanBufferObjects.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanFormat.h"
#include "base/3d/vulkan/VulkanGPUFence.h"
#include "base/3d/vulkan/VulkanRenderQuery.h"
#include "base/3d/vulkan/VulkanArrayOfTextures.h"
#include "base/3d/vulkan/VulkanMemoryAllocator.h"
#include "base/3d/vulkan/VulkanProgramObject.h"
#include "base/3d/vulkan/VulkanShaderCompilerDxc.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"

namespace vulkan_render_device_detail
{
const char* const SOURCE_FILE = "src/base/3d/vulkan/VulkanRenderDevice";
constexpr uint32_t NUM_RASTERIZER_IDS = 64;

struct DriverMinimum
{
    uint32_t vendorId;
    const char* candidates[2];
};

const DriverMinimum DRIVER_MINIMUMS[] = {
    {0x1002, {"31.0.14000.62003", "23.1.1"}},
    {0x10DE, {"31.0.15.3118", "531.18"}},
    {0x8086, {"31.0.101.4953", "101.4953"}},
};

// At most four numbers; whatever follows the fourth is ignored.
std::vector<uint32_t> splitVersion(const std::string& text)
{
    std::vector<uint32_t> numbers;
    size_t start = 0;
    while (numbers.size() < 4)
    {
        size_t dot = text.find('.', start);
        // Each part may carry a "0b", "0o" or "0x" base prefix; reading stops at the first
        // character that is not a digit of its base.
        numbers.push_back(toUInt(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start).c_str()));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return numbers;
}

void printVersion(Log& log, const char* format, uint32_t version)
{
    log.print(format, version >> 22, (version >> 12) & 0x3FF, version & 0xFFF);
}
}

VulkanRenderDevice::VulkanRenderDevice()
{
    mFreeRasterizerIds.reserve(vulkan_render_device_detail::NUM_RASTERIZER_IDS);
    for (uint32_t id = vulkan_render_device_detail::NUM_RASTERIZER_IDS; id-- > 0;)
        mFreeRasterizerIds.push_back(id);
}

VulkanRenderDevice::~VulkanRenderDevice()
{
    if (mDevice != VK_NULL_HANDLE)
    {
        waitForIdle();
        delete mMainCommandBuffer;
        mMainCommandBuffer = nullptr;
        destroyPipelineCaches();
        if (mPipelineCache != VK_NULL_HANDLE)
            gVulkan.vkDestroyPipelineCache(mDevice, mPipelineCache, nullptr);
        for (RenderQueryPool& pool : mRenderQueryData)
            if (pool.queryPool != VK_NULL_HANDLE)
                gVulkan.vkDestroyQueryPool(mDevice, pool.queryPool, nullptr);
    }
    // The resource allocator hands its memory back to the memory allocator, so it goes first.
    mResourceAllocator.reset();
    mMemoryAllocator.reset();
    if (mDevice != VK_NULL_HANDLE)
        gVulkan.vkDestroyDevice(mDevice, nullptr);
    if (mInstance != VK_NULL_HANDLE)
        gVulkan.vkDestroyInstance(mInstance, nullptr);
}

void VulkanRenderDevice::setPresentationTarget(Display* display, VisualID visualId)
{
    mXDisplay = display;
    mXVisualId = visualId;
}

bool VulkanRenderDevice::initialize(bool printInfo, uint64_t platformArgA, uint64_t platformArgB)
{
    return init(printInfo, platformArgA, platformArgB);
}

bool VulkanRenderDevice::init(bool printInfo, uint64_t platformArgA, uint64_t platformArgB)
{
    using namespace vulkan_render_device_detail;
    Log& log = Log::getInstance();
    mLastCreateStatus = RENDER_CREATE_FAILED;
    if (!initPlatform(platformArgA, platformArgB))
        return false;

    if (!loadVulkanLoader() || gVulkan.vkGetInstanceProcAddr == nullptr || gVulkan.vkCreateInstance == nullptr)
    {
        log.printError("Error: failed to open vulkan loader (%s).\n", VULKAN_LOADER_NAME);
        return false;
    }

    uint32_t instanceVersion = VK_API_VERSION_1_0;
    if (gVulkan.vkEnumerateInstanceVersion != nullptr)
    {
        uint32_t reported = VK_API_VERSION_1_0;
        if (gVulkan.vkEnumerateInstanceVersion(&reported) == VK_SUCCESS)
            instanceVersion = reported;
    }
    instanceVersion = std::min(instanceVersion, VULKAN_VERSION_1_2);

    std::vector<std::string> instanceExtensionNames;
    if (!enumerateInstanceExtensions(mInstanceExtensions, instanceExtensionNames, instanceVersion))
        return false;
    if ((mInstanceExtensions & INSTANCE_EXT_SURFACE) == 0)
    {
        log.printError("Error: Vulkan surface extension not found.\n");
        return false;
    }
    if ((mInstanceExtensions & INSTANCE_EXT_XLIB_SURFACE) == 0)
    {
        log.printError("Error: Vulkan surface extension for windows not found.\n");
        return false;
    }
    mSwapchainColorSpaceAvailable = (mInstanceExtensions & INSTANCE_EXT_SWAPCHAIN_COLORSPACE) != 0;

    std::vector<const char*> namePointers;
    for (const std::string& name : instanceExtensionNames)
        namePointers.push_back(name.c_str());
    VkApplicationInfo applicationInfo{};
    applicationInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    applicationInfo.pApplicationName = "Tillwright 25";
    applicationInfo.applicationVersion = 1;
    applicationInfo.pEngineName = "Vantor Engine";
    applicationInfo.engineVersion = 1;
    applicationInfo.apiVersion = instanceVersion;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &applicationInfo;
    instanceInfo.enabledExtensionCount = static_cast<uint32_t>(namePointers.size());
    instanceInfo.ppEnabledExtensionNames = namePointers.data();
    if (gVulkan.vkCreateInstance(&instanceInfo, nullptr, &mInstance) != VK_SUCCESS)
    {
        mInstance = VK_NULL_HANDLE;
        log.printError("Error: failed to create Vulkan instance.\n");
        return false;
    }

    loadInstanceCoreEntryPoints(mInstance);
    if (isAnyCoreEntryPointMissing(false))
    {
        // A loader that lacks a core entry point cannot drive a device; vkDestroyInstance may be
        // among the missing, so the instance is left to the process end.
        if (gVulkan.vkDestroyInstance == nullptr)
            mInstance = VK_NULL_HANDLE;
        log.printError("Error: failed to create Vulkan instance.\n");
        return false;
    }
    loadInstanceEntryPoints(mInstance, mInstanceExtensions, instanceVersion);

    uint32_t deviceCount = 0;
    if (gVulkan.vkEnumeratePhysicalDevices(mInstance, &deviceCount, nullptr) != VK_SUCCESS)
    {
        log.printError("Error: failed to enumerate Vulkan physical devices.\n");
        return false;
    }
    if (deviceCount == 0)
    {
        log.printError("Error: no Vulkan physical device available.\n");
        return false;
    }
    std::vector<VkPhysicalDevice> devices(deviceCount);
    VkResult enumerateResult = gVulkan.vkEnumeratePhysicalDevices(mInstance, &deviceCount, devices.data());
    if (enumerateResult != VK_SUCCESS && enumerateResult != VK_INCOMPLETE)
    {
        log.printError("Error: failed to enumerate Vulkan physical devices.\n");
        return false;
    }
    devices.resize(deviceCount);
    if (!choosePhysicalDevice(devices))
    {
        log.printError("Error: no suitable Vulkan physical device found.\n");
        return false;
    }
    const uint32_t deviceVersion = mProperties.apiVersion;

    std::vector<std::string> deviceExtensionNames;
    if (!enumerateDeviceExtensions(mPhysicalDevice, mDeviceExtensions, deviceExtensionNames, deviceVersion))
        return false;
    if ((mDeviceExtensions & DEVICE_EXT_SWAPCHAIN) == 0)
    {
        log.printError("Error: Vulkan swap chain extension not found.\n");
        return false;
    }
    if ((mDeviceExtensions & DEVICE_EXT_MAINTENANCE1) == 0)
    {
        log.printError("Error: Vulkan maintenance extension not found.\n");
        return false;
    }
    if ((mDeviceExtensions & DEVICE_EXT_DESCRIPTOR_INDEXING) == 0)
    {
        log.printError("Error: VK_EXT_DESCRIPTOR_INDEXING not found.\n");
        return false;
    }
    mMemoryBudgetAvailable = (mDeviceExtensions & DEVICE_EXT_MEMORY_BUDGET) != 0;
    mDeviceGroupsUsable = (mDeviceExtensions & DEVICE_EXT_DEVICE_GROUP) != 0 &&
                          (mDeviceExtensions & DEVICE_EXT_DEVICE_GROUP_CREATION) != 0;

    // Each family is asked for once, even when the presentation family is the transfer-only one.
    const float queuePriority = 1.0f;
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    for (uint32_t family : {mGraphicsFamily, mTransferFamily, mPresentationFamily})
    {
        if (family == NO_QUEUE_FAMILY)
            continue;
        bool listed = std::any_of(queueInfos.begin(), queueInfos.end(),
                                  [family](const VkDeviceQueueCreateInfo& q) { return q.queueFamilyIndex == family; });
        if (listed)
            continue;
        VkDeviceQueueCreateInfo queueInfo{};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &queuePriority;
        queueInfos.push_back(queueInfo);
    }

    const bool properties2 = (mInstanceExtensions & INSTANCE_EXT_PROPERTIES2) != 0;
    VkPhysicalDeviceSubgroupProperties subgroupProperties{};
    subgroupProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES;
    VkPhysicalDeviceVulkan12Properties vulkan12Properties{};
    vulkan12Properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES;
    bool subgroupsQueried = false;
    if (properties2)
    {
        VkPhysicalDeviceProperties2 properties{};
        properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        if (deviceVersion >= VULKAN_VERSION_1_1)
        {
            properties.pNext = &subgroupProperties;
            subgroupsQueried = true;
            if (deviceVersion >= VULKAN_VERSION_1_2)
                subgroupProperties.pNext = &vulkan12Properties;
        }
        gVulkan.vkGetPhysicalDeviceProperties2(mPhysicalDevice, &properties);
    }
    mDriverInfo.assign(vulkan12Properties.driverInfo,
                       strnlen(vulkan12Properties.driverInfo, VK_MAX_DRIVER_INFO_SIZE));

    VkPhysicalDeviceFragmentShadingRateFeaturesKHR shadingRateFeatures{};
    shadingRateFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_FEATURES_KHR;
    VkPhysicalDeviceLineRasterizationFeaturesEXT lineFeatures{};
    lineFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT;
    VkPhysicalDeviceShaderFloat16Int8Features float16Features{};
    float16Features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES;
    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures{};
    indexingFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES;
    VkPhysicalDeviceFeatures features{};
    if (properties2)
    {
        VkPhysicalDeviceFeatures2 features2{};
        features2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
        void** next = &features2.pNext;
        if (mDeviceExtensions & DEVICE_EXT_FRAGMENT_SHADING_RATE)
        {
            *next = &shadingRateFeatures;
            next = &shadingRateFeatures.pNext;
        }
        if (mDeviceExtensions & DEVICE_EXT_LINE_RASTERIZATION)
        {
            *next = &lineFeatures;
            next = &lineFeatures.pNext;
        }
        if (mDeviceExtensions & DEVICE_EXT_SHADER_FLOAT16_INT8)
        {
            *next = &float16Features;
            next = &float16Features.pNext;
        }
        *next = &indexingFeatures;
        gVulkan.vkGetPhysicalDeviceFeatures2(mPhysicalDevice, &features2);
        features = features2.features;
        indexingFeatures.pNext = nullptr;
    }
    else
    {
        gVulkan.vkGetPhysicalDeviceFeatures(mPhysicalDevice, &features);
    }

    if (!features.depthClamp)
    {
        mDepthClampSupported = false;
        log.printWarning("Warning: device feature 'depthClamp' not supported.\n");
    }
    mCaps.storageWriteWithoutFormat = features.shaderStorageImageWriteWithoutFormat != VK_FALSE;
    mCaps.fragmentStoresAndAtomics = features.fragmentStoresAndAtomics != VK_FALSE;
    if (!features.fragmentStoresAndAtomics)
        log.printWarning("Warning: device feature 'fragmentStoresAndAtomics' not supported, overdraw debug modes "
                         "will not be available.\n");
    if (!features.independentBlend)
    {
        log.printError("Error: device feature 'independentBlend' not supported.\n");
        return false;
    }
    mPipelineShadingRateUsable =
        (mDeviceExtensions & DEVICE_EXT_FRAGMENT_SHADING_RATE) != 0 && shadingRateFeatures.pipelineFragmentShadingRate;
    mSmoothLinesUsable = (mDeviceExtensions & DEVICE_EXT_LINE_RASTERIZATION) != 0 && lineFeatures.smoothLines;
    if (!features.textureCompressionBC)
    {
        log.printError("Error: device feature 'textureCompressionBC' not supported.\n");
        return false;
    }
    mBlockCompressionSupported = true;
    if (!features.shaderStorageImageWriteWithoutFormat)
    {
        log.printError("Error: device feature 'shaderStorageImageWriteWithoutFormat' not supported.\n");
        return false;
    }
    if (!indexingFeatures.shaderSampledImageArrayNonUniformIndexing)
    {
        log.printError("Error: Non uniform descriptor indexing not supported.\n");
        return false;
    }
    if (!indexingFeatures.runtimeDescriptorArray)
    {
        log.printError("Error: SPIR-V RuntimeDescriptorArray capability not supported.\n");
        return false;
    }
    mSamplerAnisotropySupported = features.samplerAnisotropy != VK_FALSE;
    mShaderStorageImageReadWithoutFormat = features.shaderStorageImageReadWithoutFormat != VK_FALSE;

    VkPhysicalDeviceFeatures enabled{};
    enabled.depthClamp = mDepthClampSupported ? VK_TRUE : VK_FALSE;
    enabled.independentBlend = VK_TRUE;
    enabled.sampleRateShading = features.sampleRateShading;
    enabled.fillModeNonSolid = features.fillModeNonSolid;
    enabled.samplerAnisotropy = features.samplerAnisotropy;
    enabled.textureCompressionBC = VK_TRUE;
    enabled.fragmentStoresAndAtomics = features.fragmentStoresAndAtomics;
    enabled.shaderStorageImageReadWithoutFormat = features.shaderStorageImageReadWithoutFormat;
    enabled.shaderStorageImageWriteWithoutFormat = VK_TRUE;
    enabled.shaderInt16 = features.shaderInt16;

    VkPhysicalDeviceFragmentShadingRateFeaturesKHR enabledShadingRate{};
    enabledShadingRate.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_FEATURES_KHR;
    enabledShadingRate.pipelineFragmentShadingRate = VK_TRUE;
    enabledShadingRate.primitiveFragmentShadingRate = shadingRateFeatures.primitiveFragmentShadingRate;
    enabledShadingRate.attachmentFragmentShadingRate = shadingRateFeatures.attachmentFragmentShadingRate;
    VkPhysicalDeviceLineRasterizationFeaturesEXT enabledLines{};
    enabledLines.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT;
    enabledLines.smoothLines = VK_TRUE;
    VkPhysicalDeviceShaderFloat16Int8Features enabledFloat16{};
    enabledFloat16.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES;
    enabledFloat16.shaderFloat16 = VK_TRUE;
    const bool float16Reported =
        (mDeviceExtensions & DEVICE_EXT_SHADER_FLOAT16_INT8) != 0 && float16Features.shaderFloat16;

    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    const void** next = &deviceInfo.pNext;
    if (mPipelineShadingRateUsable)
    {
        *next = &enabledShadingRate;
        next = const_cast<const void**>(&enabledShadingRate.pNext);
    }
    if (mSmoothLinesUsable)
    {
        *next = &enabledLines;
        next = const_cast<const void**>(&enabledLines.pNext);
    }
    if (float16Reported)
    {
        *next = &enabledFloat16;
        next = const_cast<const void**>(&enabledFloat16.pNext);
    }
    *next = &indexingFeatures;
    std::vector<const char*> deviceNamePointers;
    for (const std::string& name : deviceExtensionNames)
        deviceNamePointers.push_back(name.c_str());
    deviceInfo.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
    deviceInfo.pQueueCreateInfos = queueInfos.data();
    deviceInfo.enabledExtensionCount = static_cast<uint32_t>(deviceNamePointers.size());
    deviceInfo.ppEnabledExtensionNames = deviceNamePointers.data();
    deviceInfo.pEnabledFeatures = &enabled;
    if (gVulkan.vkCreateDevice(mPhysicalDevice, &deviceInfo, nullptr, &mDevice) != VK_SUCCESS)
    {
        mDevice = VK_NULL_HANDLE;
        log.printError("Error: failed to create Vulkan logical device.\n");
        return false;
    }

    loadDeviceEntryPoints(mDevice);
    if (isAnyCoreEntryPointMissing(true))
    {
        // Without its core table the device cannot even be destroyed through it safely.
        if (gVulkan.vkDestroyDevice == nullptr)
            mDevice = VK_NULL_HANDLE;
        log.printError("Error: failed to create Vulkan logical device.\n");
        return false;
    }
    loadDeviceExtensionEntryPoints(mDevice, mDeviceExtensions, deviceVersion);
    gVulkan.vkGetDeviceQueue(mDevice, mGraphicsFamily, 0, &mGraphicsQueue);
    if (mPresentationFamily == mGraphicsFamily)
        mPresentationQueue = mGraphicsQueue;
    else
        gVulkan.vkGetDeviceQueue(mDevice, mPresentationFamily, 0, &mPresentationQueue);
    if (mTransferFamily != NO_QUEUE_FAMILY)
        gVulkan.vkGetDeviceQueue(mDevice, mTransferFamily, 0, &mTransferQueue);

    const bool newDriverInfo = deviceVersion >= VULKAN_VERSION_1_2;
    if (printInfo)
    {
        log.print("Render System\n");
        log.print("  Driver: Vulkan\n");
        log.print("  Device: %s\n", mProperties.deviceName);
        log.print("  Vendor ID: %#04x\n", mProperties.vendorID);
        log.print("  Device ID: %#04x\n", mProperties.deviceID);
        printVersion(log, "  Api version: %u.%u.%u\n", deviceVersion);
        if (newDriverInfo)
            log.print("  Driver version: %s\n", mDriverInfo.c_str());
        else
            printVersion(log, "  Driver version: %u.%u.%u (?)\n", mProperties.driverVersion);
    }
    bool driverUpToDate = true;
    if (newDriverInfo)
        driverUpToDate = checkDriverVersion(mProperties.vendorID, mDriverInfo.c_str(), printInfo);

    bool subgroupsOk = false;
    if (subgroupsQueried)
    {
        const uint32_t stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
        const uint32_t operations = VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_VOTE_BIT |
                                    VK_SUBGROUP_FEATURE_ARITHMETIC_BIT | VK_SUBGROUP_FEATURE_BALLOT_BIT |
                                    VK_SUBGROUP_FEATURE_QUAD_BIT;
        subgroupsOk = (subgroupProperties.supportedStages & stages) == stages &&
                      (subgroupProperties.supportedOperations & operations) == operations;
    }
    fillCaps(features, float16Reported, subgroupsOk, shadingRateFeatures);

    mMemoryAllocator = std::make_unique<VulkanMemoryAllocator>(this);
    mResourceAllocator = std::make_unique<VulkanResourceAllocator>(this);
    VkPipelineCacheCreateInfo pipelineCacheInfo{};
    pipelineCacheInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    checkVulkanResult(gVulkan.vkCreatePipelineCache(mDevice, &pipelineCacheInfo, nullptr, &mPipelineCache),
                      "vkCreatePipelineCache(m_device, &vkPipelineCacheCreateInfo, NULL, &m_vkPipelineCache)",
                      SOURCE_FILE, __LINE__);
    createPipelineCaches();
    // The primary command buffer compiles its built-in present program at construction.
    createShaderTools();
    mMainCommandBuffer = new VulkanCommandBuffer(this, 0);

    for (RenderQueryPool& pool : mRenderQueryData)
    {
        VkQueryPoolCreateInfo queryPoolInfo{};
        queryPoolInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
        queryPoolInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
        queryPoolInfo.queryCount = QUERIES_PER_POOL;
        checkVulkanResult(gVulkan.vkCreateQueryPool(mDevice, &queryPoolInfo, nullptr, &pool.queryPool),
                          "vkCreateQueryPool(m_device, &vkQueryPoolCreateInfo, NULL, "
                          "&m_renderQueryData[i][j].m_queryPool)",
                          SOURCE_FILE, 1942);
        gVulkan.vkCmdResetQueryPool(mMainCommandBuffer->getCurrentCommandBuffer(0), pool.queryPool, 0,
                                    QUERIES_PER_POOL);
    }

    mLastCreateStatus = driverUpToDate ? RENDER_CREATE_OK : RENDER_CREATE_DRIVER_OUTDATED;
    return true;
}

bool VulkanRenderDevice::choosePhysicalDevice(const std::vector<VkPhysicalDevice>& devices)
{
    bool chosen = false;
    bool discreteChosen = false;
    for (VkPhysicalDevice device : devices)
    {
        uint32_t familyCount = 0;
        gVulkan.vkGetPhysicalDeviceQueueFamilyProperties(device, &familyCount, nullptr);
        if (familyCount == 0)
            continue;
        std::vector<VkQueueFamilyProperties> families(familyCount);
        gVulkan.vkGetPhysicalDeviceQueueFamilyProperties(device, &familyCount, families.data());
        families.resize(familyCount);

        uint32_t graphics = NO_QUEUE_FAMILY;
        uint32_t transfer = NO_QUEUE_FAMILY;
        uint32_t presentation = NO_QUEUE_FAMILY;
        uint32_t presentationScore = 0;
        for (uint32_t i = 0; i < familyCount; ++i)
        {
            const VkQueueFlags flags = families[i].queueFlags;
            if (flags & VK_QUEUE_GRAPHICS_BIT)
                graphics = i;
            if ((flags & VK_QUEUE_TRANSFER_BIT) && !(flags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)))
                transfer = i;
            if (gVulkan.vkGetPhysicalDeviceXlibPresentationSupportKHR != nullptr &&
                gVulkan.vkGetPhysicalDeviceXlibPresentationSupportKHR(device, i, mXDisplay, mXVisualId))
            {
                uint32_t score = (flags & VK_QUEUE_GRAPHICS_BIT) ? 2 : 1;
                if (score > presentationScore)
                {
                    presentationScore = score;
                    presentation = i;
                }
            }
        }
        if (graphics == NO_QUEUE_FAMILY || presentation == NO_QUEUE_FAMILY)
            continue;

        VkPhysicalDeviceProperties properties{};
        gVulkan.vkGetPhysicalDeviceProperties(device, &properties);
        VkPhysicalDeviceMemoryProperties memory{};
        gVulkan.vkGetPhysicalDeviceMemoryProperties(device, &memory);
        uint64_t localMemory = 0;
        for (uint32_t h = 0; h < memory.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h)
            if (memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
                localMemory += memory.memoryHeaps[h].size;

        const bool discrete = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        if (!discreteChosen || (discrete && localMemory > mDeviceLocalMemory))
        {
            chosen = true;
            mPhysicalDevice = device;
            mGraphicsFamily = graphics;
            mTransferFamily = transfer;
            mPresentationFamily = presentation;
            mProperties = properties;
            mTimestampPeriod = properties.limits.timestampPeriod;
            mTimestampValidBits = families[graphics].timestampValidBits;
            mDeviceLocalMemory = localMemory;
            discreteChosen = discreteChosen || discrete;
        }
    }
    return chosen;
}

void VulkanRenderDevice::fillCaps(const VkPhysicalDeviceFeatures& features, bool float16Reported, bool subgroupsOk,
                                  const VkPhysicalDeviceFragmentShadingRateFeaturesKHR& shadingRateFeatures)
{
    const VkPhysicalDeviceLimits& limits = mProperties.limits;
    RenderDeviceCaps& caps = mCaps;
    caps.vendorKind = getVendorKind(mProperties.vendorID & 0xFFFF);
    caps.deviceName = static_cast<const char*>(mProperties.deviceName);
    caps.platformFlag0 = true;
    caps.platformFlag1 = true;
    caps.blockCompression = mBlockCompressionSupported;
    caps.blockCompressionHdr = mBlockCompressionSupported;
    caps.platformFlag2 = true;
    caps.supportsTextureStreaming = true;
    caps.streamingUploadFlag = true;
    caps.platformFlag3 = false;
    caps.streamingCommandBufferFlag = true;
    caps.textureArrayFlag = false;
    caps.maxSamplersPerSet = std::min(limits.maxDescriptorSetSamplers, limits.maxDescriptorSetSampledImages);
    caps.maxTextureSize = limits.maxImageDimension2D;
    caps.maxAnisotropy = static_cast<uint32_t>(limits.maxSamplerAnisotropy);
    caps.maxRenderTargetSize = limits.maxImageDimension2D;
    caps.multiresUpdaterValue = 1;
    caps.maxVertexStreams = limits.maxVertexInputBindings;
    caps.maxRenderTargets = limits.maxColorAttachments;

    VkFormatProperties depth32{};
    gVulkan.vkGetPhysicalDeviceFormatProperties(mPhysicalDevice, VK_FORMAT_D32_SFLOAT, &depth32);
    const VkFormatFeatureFlags filterableDepth =
        VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    caps.filterableDepth32 = (depth32.optimalTilingFeatures & filterableDepth) == filterableDepth;
    VkFormatProperties r16{};
    gVulkan.vkGetPhysicalDeviceFormatProperties(mPhysicalDevice, VK_FORMAT_R16_SFLOAT, &r16);
    caps.storageR16Float = (r16.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0;
    caps.platformFlag4 = false;
    caps.topLeftOrigin = true;
    caps.platformFlag6 = true;
    caps.fastVideoMemoryTargets = false;
    for (std::optional<uint32_t>& rate : caps.maxShadingRate)
        rate = 0u;
    caps.waveOperations = subgroupsOk;
    caps.halfPrecision = float16Reported && features.shaderInt16;
    caps.sampleRateShading = features.sampleRateShading != VK_FALSE;
    if (mPipelineShadingRateUsable)
        readShadingRates(shadingRateFeatures);
    caps.platformFlag7 = true;
    caps.smoothLineRendering = mSmoothLinesUsable;
    caps.maxStorageResourcesPerStage =
        std::min(limits.maxPerStageDescriptorStorageBuffers, limits.maxPerStageDescriptorStorageImages);
    caps.bufferedFrameCount = 2;
    caps.platformFlag8 = true;
    fillStorageFormatCaps();
}

void VulkanRenderDevice::readShadingRates(const VkPhysicalDeviceFragmentShadingRateFeaturesKHR& shadingRateFeatures)
{
    RenderDeviceCaps& caps = mCaps;
    if (shadingRateFeatures.primitiveFragmentShadingRate && shadingRateFeatures.attachmentFragmentShadingRate &&
        mProperties.apiVersion >= VULKAN_VERSION_1_2 && gVulkan.vkGetPhysicalDeviceProperties2 != nullptr)
    {
        VkPhysicalDeviceFragmentShadingRatePropertiesKHR rateProperties{};
        rateProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_PROPERTIES_KHR;
        VkPhysicalDeviceProperties2 properties{};
        properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        properties.pNext = &rateProperties;
        gVulkan.vkGetPhysicalDeviceProperties2(mPhysicalDevice, &properties);
        const VkExtent2D& maxTexel = rateProperties.maxFragmentShadingRateAttachmentTexelSize;
        const VkExtent2D& minTexel = rateProperties.minFragmentShadingRateAttachmentTexelSize;
        uint32_t m = std::min(maxTexel.width, maxTexel.height);
        mShadingRateImageInUse = m >= minTexel.width && m >= minTexel.height;
        caps.shadingRateImage = mShadingRateImageInUse;
        caps.shadingRateTileSize = mShadingRateImageInUse ? m : 0u;
    }
    if (gVulkan.vkGetPhysicalDeviceFragmentShadingRatesKHR == nullptr)
        return;
    uint32_t count = 0;
    gVulkan.vkGetPhysicalDeviceFragmentShadingRatesKHR(mPhysicalDevice, &count, nullptr);
    std::vector<VkPhysicalDeviceFragmentShadingRateKHR> rates(count);
    for (VkPhysicalDeviceFragmentShadingRateKHR& rate : rates)
        rate.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_KHR;
    gVulkan.vkGetPhysicalDeviceFragmentShadingRatesKHR(mPhysicalDevice, &count, rates.data());
    rates.resize(count);
    bool oneSet = false, twoSet = false, manySet = false, firstMark = false, secondMark = false;
    const VkSampleCountFlags manySamples = VK_SAMPLE_COUNT_4_BIT | VK_SAMPLE_COUNT_8_BIT | VK_SAMPLE_COUNT_16_BIT |
                                           VK_SAMPLE_COUNT_32_BIT | VK_SAMPLE_COUNT_64_BIT;
    for (const VkPhysicalDeviceFragmentShadingRateKHR& rate : rates)
    {
        uint32_t s = std::min(rate.fragmentSize.width, rate.fragmentSize.height);
        uint32_t code = s >= 4 ? 6 : (s >= 2 ? 3 : 0);
        if (!manySet && (rate.sampleCounts & manySamples))
        {
            caps.maxShadingRate[4] = code;
            manySet = true;
        }
        if (!twoSet && (rate.sampleCounts & VK_SAMPLE_COUNT_2_BIT))
        {
            caps.maxShadingRate[2] = code;
            twoSet = true;
        }
        if (!oneSet && (rate.sampleCounts & VK_SAMPLE_COUNT_1_BIT))
        {
            caps.maxShadingRate[0] = code;
            caps.maxShadingRate[1] = code;
            oneSet = true;
        }
        if (rate.fragmentSize.width >= 2 && rate.fragmentSize.height >= 4 && (rate.sampleCounts & VK_SAMPLE_COUNT_2_BIT))
            firstMark = true;
        if ((rate.sampleCounts & VK_SAMPLE_COUNT_1_BIT) && code == 6)
            secondMark = true;
        if (oneSet && twoSet && manySet)
            break;
    }
    if (firstMark && secondMark)
        caps.coarseShadingRates = true;
}

void VulkanRenderDevice::fillStorageFormatCaps()
{
    for (uint32_t format = 0; format < RenderDeviceCaps::NUM_PIXEL_FORMATS; ++format)
    {
        const VkFormat vkFormat =
            getVulkanFormat(mPhysicalDevice, static_cast<PixelFormat>(format), FormatUse::Sampled, false, false);
        bool usable = false;
        if (vkFormat != VK_FORMAT_UNDEFINED && mShaderStorageImageReadWithoutFormat)
        {
            VkFormatProperties properties{};
            gVulkan.vkGetPhysicalDeviceFormatProperties(mPhysicalDevice, vkFormat, &properties);
            usable = (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0;
        }
        mCaps.typedStorageFormat[format] = usable;
    }
}

uint32_t VulkanRenderDevice::getVendorKind(uint32_t vendorId)
{
    switch (vendorId)
    {
    case 0x1002:
    case 0x1022:
        return GPU_VENDOR_AMD;
    case 0x10DE:
        return GPU_VENDOR_NVIDIA;
    case 0x8086:
        return GPU_VENDOR_INTEL;
    case 0x5333:
        return GPU_VENDOR_S3;
    default:
        return GPU_VENDOR_OTHER;
    }
}

const char* VulkanRenderDevice::getVendorName(const RenderDeviceCaps& caps)
{
    if (caps.vendorNameText.has_value() && *caps.vendorNameText != nullptr)
        return *caps.vendorNameText;
    switch (caps.vendorKind.value_or(GPU_VENDOR_OTHER))
    {
    case GPU_VENDOR_AMD:
        return "Advanced Micro Devices";
    case GPU_VENDOR_NVIDIA:
        return "NVIDIA Corporation";
    case GPU_VENDOR_INTEL:
        return "Intel";
    case GPU_VENDOR_S3:
        return "S3 Graphics";
    case GPU_VENDOR_NONE:
        return "None";
    default:
        return "Unknown";
    }
}

bool VulkanRenderDevice::checkDriverVersion(uint32_t vendorId, const char* driverText, bool printInfo)
{
    using namespace vulkan_render_device_detail;
    Log& log = Log::getInstance();
    std::string text = driverText != nullptr ? driverText : "";
    size_t blank = text.find(' ');
    if (blank != std::string::npos)
        text.resize(blank);

    const DriverMinimum* minimum = nullptr;
    for (const DriverMinimum& row : DRIVER_MINIMUMS)
        if (row.vendorId == vendorId)
            minimum = &row;
    if (minimum == nullptr)
    {
        log.print("  GPU Vendor not recognized.\n");
        return true;
    }

    const std::vector<uint32_t> driver = splitVersion(text);
    const char* matched = nullptr;
    std::vector<uint32_t> required;
    for (const char* candidate : minimum->candidates)
    {
        std::vector<uint32_t> numbers = splitVersion(candidate);
        if (numbers.size() == driver.size())
        {
            matched = candidate;
            required = numbers;
            break;
        }
    }
    if (matched == nullptr)
    {
        if (printInfo)
            log.print("  Driver version is not recognized.\n");
        return false;
    }
    bool outdated = false;
    for (size_t i = 0; i < driver.size(); ++i)
    {
        if (driver[i] != required[i])
        {
            outdated = driver[i] < required[i];
            break;
        }
    }
    if (printInfo)
    {
        log.print("  Driver version is %s.\n", outdated ? "outdated" : "up to date");
        if (outdated)
            log.print("  Minimal required version is %s.\n", matched);
    }
    return !outdated;
}

bool VulkanRenderDevice::supportsDedicatedAllocation() const
{
    return (mDeviceExtensions & DEVICE_EXT_DEDICATED_ALLOCATION) != 0 &&
           (mDeviceExtensions & DEVICE_EXT_MEMORY_REQUIREMENTS2) != 0;
}

uint32_t VulkanRenderDevice::getQueueFamilyForIndex(uint32_t queueIndex) const
{
    return queueIndex == 1 && mTransferFamily != NO_QUEUE_FAMILY ? mTransferFamily : mGraphicsFamily;
}

void VulkanRenderDevice::waitForIdle()
{
    if (mGraphicsQueue != VK_NULL_HANDLE)
        gVulkan.vkQueueWaitIdle(mGraphicsQueue);
    if (mTransferQueue != VK_NULL_HANDLE && mTransferQueue != mGraphicsQueue)
        gVulkan.vkQueueWaitIdle(mTransferQueue);
    if (mPresentationQueue != VK_NULL_HANDLE && mPresentationQueue != mGraphicsQueue)
        gVulkan.vkQueueWaitIdle(mPresentationQueue);
}

void VulkanRenderDevice::setShaderCacheLocation(const char*, const char*) {}
void VulkanRenderDevice::platformHookA() {}
void VulkanRenderDevice::platformHookB() {}
void VulkanRenderDevice::platformHookC() {}
bool VulkanRenderDevice::beginBlockingWork() { return false; }
bool VulkanRenderDevice::endBlockingWork() { return true; }
bool VulkanRenderDevice::platformQueryA() { return true; }
bool VulkanRenderDevice::platformQueryB() { return false; }

int32_t VulkanRenderDevice::getLastCreateStatus()
{
    return mLastCreateStatus;
}

void VulkanRenderDevice::getVideoMemoryInfo(uint64_t* localUsage, uint64_t* localUnoccupied, uint64_t* localBudget,
                                            uint64_t* otherUsage, uint64_t* otherUnoccupied, uint64_t* otherBudget)
{
    *localUsage = *localUnoccupied = *localBudget = *otherUsage = *otherUnoccupied = *otherBudget = 0;
    if (mMemoryAllocator == nullptr)
        return;
    *localUnoccupied = mMemoryAllocator->getLocalUnoccupied();
    *otherUnoccupied = mMemoryAllocator->getNonLocalUnoccupied();
    if (!mMemoryBudgetAvailable || gVulkan.vkGetPhysicalDeviceMemoryProperties2 == nullptr)
    {
        *localUsage = mMemoryAllocator->getLocalAllocated();
        *localBudget = 0x80000000ull;
        return;
    }
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
    budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
    VkPhysicalDeviceMemoryProperties2 memory{};
    memory.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
    memory.pNext = &budget;
    gVulkan.vkGetPhysicalDeviceMemoryProperties2(mPhysicalDevice, &memory);
    for (uint32_t h = 0; h < memory.memoryProperties.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h)
    {
        if (memory.memoryProperties.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
        {
            *localUsage += budget.heapUsage[h];
            *localBudget += budget.heapBudget[h];
        }
        else
        {
            *otherUsage += budget.heapUsage[h];
            *otherBudget += budget.heapBudget[h];
        }
    }
}

void VulkanRenderDevice::getAdapterMemoryInfo(uint64_t* localAllocated, uint64_t localStats[7],
                                              uint64_t* otherAllocated, uint64_t otherStats[7])
{
    *localAllocated = mMemoryAllocator != nullptr ? mMemoryAllocator->getLocalAllocated() : 0;
    *otherAllocated = mMemoryAllocator != nullptr ? mMemoryAllocator->getNonLocalAllocated() : 0;
    for (uint32_t i = 0; i < VulkanResourceAllocator::NUM_STAT_CATEGORIES; ++i)
    {
        localStats[i] = mResourceAllocator != nullptr ? mResourceAllocator->getStatistic(false, i) : 0;
        otherStats[i] = mResourceAllocator != nullptr ? mResourceAllocator->getStatistic(true, i) : 0;
    }
}

uint32_t VulkanRenderDevice::getLargestVideoMemoryBlock()
{
    return mMemoryAllocator != nullptr ? mMemoryAllocator->getLargestFreeRange() : 0;
}

IRenderWindow* VulkanRenderDevice::getRenderWindow()
{
    return mRenderWindow;
}

IRenderWindow* VulkanRenderDevice::getOrCreateRenderWindow(const RenderWindowDesc& desc)
{
    if (mRenderWindow == nullptr)
        mRenderWindow = createRenderWindow(desc);
    return mRenderWindow;
}

uint32_t VulkanRenderDevice::getOpaqueDescSizeA() { return 16; }
uint32_t VulkanRenderDevice::getArrayOfTexturesDescSize() { return 20; }
uint32_t VulkanRenderDevice::getOpaqueDescSizeB() { return 12; }

void VulkanRenderDevice::copyOpaqueDescA(const void* from, void* to)
{
    std::memcpy(to, from, 16);
}

void VulkanRenderDevice::copyOpaqueDescB(const OpaqueDescB* from, OpaqueDescB* to)
{
    to->value = from->value;
    to->extra = from->extra;
}

// The operations below belong to the device's object layers (command buffers, states and
// pipelines, textures, buffers, programs, queries, arrays of textures); until those classes are
// part of the device they create nothing.
IArrayOfTextures* VulkanRenderDevice::createArrayOfTextures(const ArrayOfTexturesDesc& desc)
{
    mLastCreateStatus = RENDER_CREATE_OK;
    return new VulkanArrayOfTexturesTable(this, desc, mCaps.bufferedFrameCount.value_or(2));
}
void VulkanRenderDevice::copyArrayOfTexturesDesc(const ArrayOfTexturesDesc* from, ArrayOfTexturesDesc* to)
{
    if (from != nullptr && to != nullptr)
        *to = *from;
}

// Device creation against the recording fake driver: physical-device choice, the required-feature
// errors with their tear-down, the instance version cap and the extension rules.
#include <cstdio>

#include <gtest/gtest.h>

#include "FakeVulkanDriver.h"
#include "base/3d/vulkan/WxVulkanRenderDevice.h"
#include "base/misc/Log.h"
#include "support/CaptureLogSink.h"

namespace vulkan_device_creation_test
{
class FakeDriverTest : public ::testing::Test
{
protected:
    void SetUp() override { mDriver = &fakevk::installFakeDriver(); }
    void TearDown() override { fakevk::uninstallFakeDriver(); }

    // Runs init on the fake devices; the fake refuses logical devices, so a successful choice
    // still ends in a failed init.
    VkPhysicalDevice chooseAmong(const std::vector<fakevk::FakePhysicalDevice>& devices)
    {
        mDriver->devices = devices;
        WxVulkanRenderDevice device(nullptr, 0);
        EXPECT_FALSE(device.init(false, 0, 0));
        return device.getVulkanPhysicalDevice();
    }

    fakevk::FakePhysicalDevice makeDevice(VkPhysicalDeviceType type, uint64_t gib)
    {
        fakevk::FakePhysicalDevice device;
        device.type = type;
        device.deviceLocalBytes = gib << 30;
        return device;
    }

    fakevk::FakeDriver* mDriver = nullptr;
    testutil::CaptureLogSink mLog;
};

TEST_F(FakeDriverTest, PhysicalDeviceChoicePrefersDiscreteThenMoreMemory)
{
    const VkPhysicalDeviceType integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    const VkPhysicalDeviceType discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    struct Case
    {
        const char* name;
        std::vector<fakevk::FakePhysicalDevice> devices;
        size_t expected;
    };
    const Case cases[] = {
        {"integrated then discrete", {makeDevice(integrated, 16), makeDevice(discrete, 4)}, 1},
        {"discrete then integrated", {makeDevice(discrete, 4), makeDevice(integrated, 16)}, 0},
        {"discrete 8 then 12 GiB", {makeDevice(discrete, 8), makeDevice(discrete, 12)}, 1},
        {"discrete 12 then 8 GiB", {makeDevice(discrete, 12), makeDevice(discrete, 8)}, 0},
        {"equal discrete: first wins", {makeDevice(discrete, 8), makeDevice(discrete, 8)}, 0},
        {"no discrete: last suitable wins", {makeDevice(integrated, 8), makeDevice(integrated, 2)}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseAmong(c.devices), fakevk::fakePhysicalDeviceHandle(c.expected)) << c.name;
}

TEST_F(FakeDriverTest, PresentationFamilyPrefersGraphicsAndSkipsDevicesWithoutOne)
{
    fakevk::FakePhysicalDevice device;
    device.families = {VK_QUEUE_TRANSFER_BIT, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, VK_QUEUE_GRAPHICS_BIT};
    device.presents = {true, true, true};
    mDriver->devices = {device};
    {
        WxVulkanRenderDevice vk(nullptr, 0);
        vk.init(false, 0, 0);
        EXPECT_EQ(vk.getGraphicsQueueFamily(), 2u);  // the last graphics family
        EXPECT_EQ(vk.getPresentationQueueFamily(), 1u);  // the first with the best score
        EXPECT_EQ(vk.getTransferQueueFamily(), 0u);
    }
    // Presenting only from a family without graphics still qualifies.
    mDriver->devices[0].presents = {true, false, false};
    {
        WxVulkanRenderDevice vk(nullptr, 0);
        vk.init(false, 0, 0);
        EXPECT_EQ(vk.getVulkanPhysicalDevice(), fakevk::fakePhysicalDeviceHandle(0));
        EXPECT_EQ(vk.getPresentationQueueFamily(), 0u);
    }
    mLog.clear();
    mDriver->devices[0].presents = {false, false, false};
    WxVulkanRenderDevice vk(nullptr, 0);
    EXPECT_FALSE(vk.init(false, 0, 0));
    EXPECT_EQ(mLog.all(), "Error: no suitable Vulkan physical device found.\n");
}

TEST_F(FakeDriverTest, MissingFeaturesFailInOrderAndOnlyTheInstanceIsDestroyed)
{
    struct Case
    {
        bool independentBlend;
        bool nonUniformIndexing;
        bool runtimeArray;
        const char* message;
    };
    const Case cases[] = {
        {true, false, true, "Error: Non uniform descriptor indexing not supported.\n"},
        {true, true, false, "Error: SPIR-V RuntimeDescriptorArray capability not supported.\n"},
        {false, false, false, "Error: device feature 'independentBlend' not supported.\n"},
    };
    for (const Case& c : cases)
    {
        fakevk::FakePhysicalDevice fake;
        fake.independentBlend = c.independentBlend;
        fake.nonUniformIndexing = c.nonUniformIndexing;
        fake.runtimeDescriptorArray = c.runtimeArray;
        mDriver->devices = {fake};
        mDriver->calls.clear();
        mLog.clear();
        {
            WxVulkanRenderDevice device(nullptr, 0);
            EXPECT_FALSE(device.init(true, 0, 0));
            EXPECT_FALSE(device.isInitialised());
            EXPECT_EQ(device.getLastCreateStatus(), RENDER_CREATE_FAILED);
        }
        EXPECT_EQ(mLog.all(), c.message);
        EXPECT_EQ(mDriver->calls, (std::vector<std::string>{"vkCreateInstance", "vkDestroyInstance"})) << c.message;
    }
}

TEST_F(FakeDriverTest, InstanceVersionIsCappedAndOnlyRequestedExtensionsAreNamed)
{
    mDriver->instanceVersion = VK_MAKE_API_VERSION(0, 1, 3, 250);
    mDriver->instanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_debug_report",
                                   "VK_EXT_swapchain_colorspace"};
    mDriver->devices = {fakevk::FakePhysicalDevice()};
    mDriver->devices[0].nonUniformIndexing = false;
    WxVulkanRenderDevice device(nullptr, 0);
    device.init(false, 0, 0);
    EXPECT_EQ(mDriver->createdInstanceApiVersion, VULKAN_VERSION_1_2);
    EXPECT_EQ(mDriver->createdInstanceExtensions,
              (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_swapchain_colorspace"}));
    // Properties2 is core at 1.1, so its bit is set without naming the extension.
    EXPECT_EQ(device.getInstanceExtensionFlags(), 0x1u | 0x2u | 0x10u | 0x80u);
    EXPECT_TRUE(device.isSwapchainColorSpaceAvailable());
    // The device is 1.2: its extensions up to 1.2 count as present without being named.
    EXPECT_EQ(device.getDeviceExtensionFlags() & 0x5FFFu, 0x1u | 0x2u | 0x4u | 0x8u | 0x10u | 0x20u | 0x40u | 0x100u |
                                                              0x200u | 0x1000u | 0x4000u);
}

TEST_F(FakeDriverTest, MissingSurfaceExtensionsAndDevicesFailWithTheirMessage)
{
    struct Case
    {
        std::vector<std::string> instanceExtensions;
        size_t deviceCount;
        const char* message;
    };
    const Case cases[] = {
        {{}, 1, "Error: no vulkan instance extensions found.\n"},
        {{"VK_KHR_xlib_surface"}, 1, "Error: Vulkan surface extension not found.\n"},
        {{"VK_KHR_surface"}, 1, "Error: Vulkan surface extension for windows not found.\n"},
        {{"VK_KHR_surface", "VK_KHR_xlib_surface"}, 0, "Error: no Vulkan physical device available.\n"},
    };
    for (const Case& c : cases)
    {
        mDriver->instanceExtensions = c.instanceExtensions;
        mDriver->devices.assign(c.deviceCount, fakevk::FakePhysicalDevice());
        mLog.clear();
        WxVulkanRenderDevice device(nullptr, 0);
        EXPECT_FALSE(device.init(false, 0, 0));
        EXPECT_EQ(mLog.all(), c.message);
    }
}

TEST_F(FakeDriverTest, OlderDeviceWithoutExtensionsLacksTheCoreBits)
{
    fakevk::FakePhysicalDevice fake;
    fake.apiVersion = VK_API_VERSION_1_1;
    fake.extensions = {"VK_KHR_swapchain", "VK_EXT_calibrated_timestamps"};
    mDriver->devices = {fake};
    WxVulkanRenderDevice device(nullptr, 0);
    EXPECT_FALSE(device.init(false, 0, 0));
    EXPECT_EQ(mLog.all(), "Error: VK_EXT_DESCRIPTOR_INDEXING not found.\n");
    // 1.1 makes maintenance1 core; calibrated timestamps are never asked for.
    EXPECT_EQ(device.getDeviceExtensionFlags(), 0x1u | 0x2u | 0x4u | 0x8u | 0x10u | 0x20u | 0x100u | 0x200u);
}

TEST_F(FakeDriverTest, InstanceWithoutProperties2FallsBackToCoreFeatures)
{
    mDriver->instanceVersion = VK_API_VERSION_1_0;
    mDriver->instanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
    mDriver->devices = {fakevk::FakePhysicalDevice()};
    WxVulkanRenderDevice device(nullptr, 0);
    EXPECT_FALSE(device.init(false, 0, 0));
    EXPECT_EQ(device.getInstanceExtensionFlags() & 0x80u, 0u);
    EXPECT_EQ(mDriver->createdInstanceApiVersion, VK_API_VERSION_1_0);
    // Without the chained query the descriptor-indexing features read as absent.
    EXPECT_EQ(mLog.all(), "Error: Non uniform descriptor indexing not supported.\n");
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL resolveNothing(VkInstance, const char*)
{
    return nullptr;
}

TEST_F(FakeDriverTest, LoaderWithoutEntryPointsFailsAndTearsDownWithoutVulkan)
{
    setVulkanBootstrapOverride(&resolveNothing);
    {
        WxVulkanRenderDevice device(nullptr, 0);
        EXPECT_FALSE(device.init(true, 0, 0));
        EXPECT_EQ(device.getLastCreateStatus(), RENDER_CREATE_FAILED);
    }
    EXPECT_EQ(mLog.all(), "Error: failed to open vulkan loader (libvulkan.so.1).\n");
    EXPECT_TRUE(mDriver->calls.empty());
}

TEST(VulkanDriverCheck, VersionsAgainstVendorMinimums)
{
    struct Case
    {
        uint32_t vendor;
        const char* driver;
        bool upToDate;
        const char* log;
    };
    const Case cases[] = {
        {0x10DE, "531.18", true, "  Driver version is up to date.\n"},
        {0x10DE, "528.49", false, "  Driver version is outdated.\n  Minimal required version is 531.18.\n"},
        {0x10DE, "531.18.1", false, "  Driver version is not recognized.\n"},
        {0x10DE, "31.0.15.5222", true, "  Driver version is up to date.\n"},
        {0x1002, "23.1.1 (LLPC) extra words", true, "  Driver version is up to date.\n"},
        {0x1002, "22.11.2", false, "  Driver version is outdated.\n  Minimal required version is 23.1.1.\n"},
        {0x8086, "0x65.5000", true, "  Driver version is up to date.\n"},
        {0x10005, "Mesa 25.0.7", true, "  GPU Vendor not recognized.\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        EXPECT_EQ(VulkanRenderDevice::checkDriverVersion(c.vendor, c.driver, true), c.upToDate) << c.driver;
        EXPECT_EQ(log.all(), c.log) << c.driver;
    }
    testutil::CaptureLogSink quiet;
    EXPECT_FALSE(VulkanRenderDevice::checkDriverVersion(0x10DE, "528.49", false));
    EXPECT_TRUE(VulkanRenderDevice::checkDriverVersion(0x1234, "1.0", false));
    EXPECT_EQ(quiet.all(), "  GPU Vendor not recognized.\n");
}

// Sends the log to standard error, where the death test looks.
class StderrLogSink : public ILogSink
{
public:
    StderrLogSink() { Log::getInstance().addSink(this); }
    ~StderrLogSink() override { Log::getInstance().removeSink(this); }
    void print(const char* text, uint32_t length) override { std::fwrite(text, 1, length, stderr); }
    void printWarning(const char* text, uint32_t length) override { print(text, length); }
    void printError(const char* text, uint32_t length) override { print(text, length); }
    bool open() override { return true; }
    void flush() override {}
};

TEST(VulkanGuardedCall, SuccessAndSuboptimalPassOtherResultsAbortWithTheCall)
{
    testutil::CaptureLogSink log;
    checkVulkanResult(VK_SUCCESS, "vkQueuePresentKHR(queue, &info)", "src/base/3d/vulkan/VulkanRenderWindow", 10);
    checkVulkanResult(VK_SUBOPTIMAL_KHR, "vkQueuePresentKHR(queue, &info)", "src/base/3d/vulkan/VulkanRenderWindow", 10);
    EXPECT_TRUE(log.all().empty());
    EXPECT_DEATH(
        {
            StderrLogSink sink;
            checkVulkanResult(VK_ERROR_DEVICE_LOST, "vkQueueSubmit(queue, 1, &submit, fence)",
                              "src/base/3d/vulkan/VulkanCommandBuffer", 77);
        },
        "Vulkan failure: Vulkan call failed with code -4\n\n  src/base/3d/vulkan/VulkanCommandBuffer \\(77\\): "
        "vkQueueSubmit\\(queue, 1, &submit, fence\\)");
}

TEST(VulkanRenderDeviceState, FreshDeviceAnswersWithoutVulkan)
{
    WxVulkanRenderDevice device(nullptr, 0);
    EXPECT_EQ(device.getLastCreateStatus(), RENDER_CREATE_OK);
    EXPECT_EQ(device.getRenderWindow(), nullptr);
    const RenderDeviceCaps* caps = device.getCaps();
    EXPECT_EQ(caps->extraInfoText, std::optional<const char*>(nullptr));
    EXPECT_EQ(caps->shadingRateImage, std::optional<bool>(false));
    EXPECT_FALSE(caps->maxTextureSize.has_value());
    EXPECT_FALSE(caps->typedStorageFormat[84].has_value());
    EXPECT_EQ(std::string(getRenderBackendName(RENDER_BACKEND_VULKAN)), "Vulkan");
    EXPECT_EQ(std::string(getRenderBackendName(8)), "Unknown");
}
}

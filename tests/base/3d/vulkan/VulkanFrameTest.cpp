// Frames on the software driver under Xvfb: the swap chain of a bare X window, presents and the
// frame counters, render queries, render passes and screenshots.
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "WindowedDevice.h"
#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IRenderWindow.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanRenderWindow.h"
#include "base/3d/vulkan/WxVulkanRenderDevice.h"

namespace vulkan_frame_test
{
using testutil::WindowedDevice;

TEST_F(WindowedDevice, ResizeRecreatesTheSwapChainAndRetiresTheOldOneAfterItsFrame)
{
    EXPECT_TRUE(mLog.contains("Successfully created swap chain with size 640x480 (3 buffers)\n")) << mLog.all();
    EXPECT_EQ(mDevice->getRenderWindow(), mWindow.get());
    drawFrame();
    const VkSwapchainKHR first = mWindow->getSwapchain();

    mXWindow->resize(800, 600);
    mWindow->setSize(800, 600);
    const uint32_t retirementFrame = mDevice->getFrameNumber();
    drawFrame();
    EXPECT_TRUE(mLog.contains("Successfully created swap chain with size 800x600 (3 buffers)\n")) << mLog.all();
    EXPECT_NE(mWindow->getSwapchain(), first);
    EXPECT_EQ(mWindow->getSwapchainWidth(), 800u);
    if (mWindow->getRetiredSwapchainCount() == 0)
    {
        EXPECT_GE(mDevice->getCompletedFrameNumber(), retirementFrame);
    }
    // The old swap chain may go only once its retirement frame has completed on the GPU.
    bool destroyed = false;
    for (int frame = 0; frame < 10 && !destroyed; ++frame)
    {
        drawFrame();
        destroyed = mWindow->getRetiredSwapchainCount() == 0;
        if (destroyed)
        {
            EXPECT_GE(mDevice->getCompletedFrameNumber(), retirementFrame);
        }
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(mLog.all().find("Error"), std::string::npos) << mLog.all();
}

TEST_F(WindowedDevice, PresentsAdvanceTheFrameAndTheGpuCatchesUp)
{
    EXPECT_EQ(mDevice->getFrameNumber(), 2u);
    for (int i = 0; i < 3; ++i)
        drawFrame();
    EXPECT_EQ(mDevice->getFrameNumber(), 5u);
    EXPECT_TRUE(waitForCompletedFrame(4)) << mDevice->getCompletedFrameNumber();
}

TEST_F(WindowedDevice, FlushWaitsForTheRecordedWork)
{
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 16);
    RenderPassDesc desc("flush");
    desc.colourCount = 1;
    desc.colourAttachments[0].texture = target;
    desc.colourAttachments[0].loadAction = 1;
    mMain->setRenderTargets(&desc, 0, 0, 0, 0, 16, 16);
    mMain->endRenderPass();
    const SyncPoint* syncPoint = mMain->getCurrentSyncPoint(0);
    const uint64_t target0 = syncPoint->target;
    mMain->flush();
    EXPECT_GE(syncPoint->completed.load(), target0);
    mDevice->releaseTexture(mMain, target);
    drawFrame();
}

TEST_F(WindowedDevice, TimeRangeQueryAroundAnEmptyPassAnswers)
{
    IRenderQuery* query = mDevice->createRenderQuery(RenderQueryDesc{1});
    uint64_t value = 1;
    // Never used: ready at once with nothing measured.
    EXPECT_TRUE(mDevice->getRenderQueryResult(query, false, &value));
    EXPECT_EQ(value, 0u);

    drawFrame([&] {
        mMain->endRenderPass();
        mMain->beginQuery(query);
        ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 8);
        RenderPassDesc desc("empty");
        desc.colourCount = 1;
        desc.colourAttachments[0].texture = target;
        mMain->setRenderTargets(&desc, 0, 0, 0, 0, 8, 8);
        mMain->endRenderPass();
        mMain->endQuery(query);
        mDevice->releaseTexture(mMain, target);
    });
    value = ~0ull;
    EXPECT_TRUE(mDevice->getRenderQueryResult(query, true, &value)) << mLog.all();
    EXPECT_LT(value, 1000000u);  // microseconds; an empty pass takes far less than a second
    EXPECT_FALSE(mLog.contains("Timed out"));
    delete query;
}

TEST_F(WindowedDevice, QueryThatNeverCompletesTimesOut)
{
    IRenderQuery* query = mDevice->createRenderQuery(RenderQueryDesc{1});
    mMain->beginQuery(query);
    mMain->endQuery(query);
    // The frame is never presented, so its query pool is never read back.
    uint64_t value = 7;
    EXPECT_FALSE(mDevice->getRenderQueryResult(query, false, &value));
    EXPECT_EQ(value, 0u);
    value = 7;
    EXPECT_FALSE(mDevice->getRenderQueryResult(query, true, &value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(mLog.contains("Error: Timed out while waiting for GPU to catch up.\n")) << mLog.all();
    delete query;
    drawFrame();
}

TEST_F(WindowedDevice, RenderPassLayoutsDependOnFormatsNotTextures)
{
    ITextureObject* a = createRenderTarget(PF_BYTE_RGBA32, 32);
    ITextureObject* b = createRenderTarget(PF_BYTE_RGBA32, 64);
    ITextureObject* c = createRenderTarget(PF_FLOAT_RGBA64, 32);
    auto layoutOf = [&](ITextureObject* texture) {
        RenderPassDesc desc("layout");
        desc.colourCount = 1;
        desc.colourAttachments[0].texture = texture;
        mMain->setRenderTargets(&desc, 0, 0, 0, 0, 32, 32);
        return mMain->getRenderPassLayoutId();
    };
    const uint32_t idA = layoutOf(a);
    EXPECT_EQ(layoutOf(b), idA);
    EXPECT_NE(layoutOf(c), idA);
    mMain->endRenderPass();

    RenderPassDesc desc("keep");
    desc.colourCount = 1;
    desc.colourAttachments[0].texture = a;
    struct Case
    {
        std::vector<int32_t> keeps;
        uint32_t passes;
    };
    // A changed keep flag continues the pass; the last keep flag stays that of the pass's start.
    const Case cases[] = {{{0, 1, 1}, 1}, {{1, 0, 0}, 1}, {{0, 0}, 2}, {{1, 1}, 2}};
    for (const Case& c : cases)
    {
        const uint32_t before = mMain->getRenderPassBeginCount();
        for (int32_t keep : c.keeps)
            mMain->setRenderTargets(&desc, keep, 0, 0, 0, 32, 32);
        EXPECT_EQ(mMain->getRenderPassBeginCount() - before, c.passes) << c.keeps.size();
        mMain->endRenderPass();
    }
    drawFrame();
    for (ITextureObject* texture : {a, b, c})
        mDevice->releaseTexture(mMain, texture);
    drawFrame();
}

TEST_F(WindowedDevice, PassesAreDestroyedOnceTheirFrameCompleted)
{
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 16);
    RenderPassDesc desc("deferred");
    desc.colourCount = 1;
    desc.colourAttachments[0].texture = target;
    mMain->setRenderTargets(&desc, 0, 0, 0, 0, 16, 16);
    mMain->endRenderPass();
    EXPECT_EQ(mMain->getDeferredPassCount(), 1u);
    drawFrame();
    // The render pass and the back-buffer pass wait for their frame.
    for (int i = 0; i < 4 && mMain->getDeferredPassCount() > 1; ++i)
        drawFrame();
    EXPECT_LE(mMain->getDeferredPassCount(), 1u);
    mDevice->releaseTexture(mMain, target);
}

TEST_F(WindowedDevice, ScreenshotShowsTheClearedBackBuffer)
{
    drawFrame([&] {
        VkClearAttachment clear{};
        clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        clear.colorAttachment = 0;
        clear.clearValue.color = {{0.2f, 0.4f, 0.6f, 1.0f}};
        VkClearRect rect{{{0, 0}, {640, 480}}, 0, 1};
        gVulkan.vkCmdClearAttachments(mMain->getCurrentCommandBuffer(0), 1, &clear, 1, &rect);
    });
    const uint32_t size = mWindow->getScreenshotSize(PF_BYTE_RGBA32);
    EXPECT_EQ(size, 1228800u);
    EXPECT_EQ(mWindow->getScreenshotSize(PF_UNKNOWN), 1228800u);
    std::vector<uint8_t> pixels(size);
    ASSERT_TRUE(mWindow->screenshot(pixels.data(), nullptr, PF_BYTE_RGBA32)) << mLog.all();
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != 51 || pixels[i + 1] != 102 || pixels[i + 2] != 153 || pixels[i + 3] != 255)
            ++wrong;
    EXPECT_EQ(wrong, 0u) << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]) << "," << int(pixels[3]);
    drawFrame();
}

TEST_F(WindowedDevice, SecondaryListRunsOnThePrimary)
{
    ICommandBuffer* secondary = mDevice->createCommandBuffer();
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(secondary->isSecondary(), 1);
    EXPECT_EQ(secondary->getComputeCommandBuffer()->isSecondary(), 1);
    EXPECT_EQ(mMain->getComputeCommandBuffer()->isSecondary(), 0);
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 16);
    RenderPassDesc desc("secondary");
    desc.colourCount = 1;
    desc.colourAttachments[0].texture = target;
    desc.colourAttachments[0].loadAction = 1;
    secondary->setRenderTargets(&desc, 0, 0, 0, 0, 16, 16);
    secondary->endRenderPass();
    ICommandList* list = secondary->finish();
    mDevice->executeCommandList(list);
    delete list;
    // A list never executed completes its sync points on destruction.
    secondary->setRenderTargets(&desc, 0, 0, 0, 0, 16, 16);
    ICommandList* dropped = secondary->finish();
    delete dropped;
    drawFrame();
    mDevice->releaseTexture(mMain, target);
    delete secondary;
    drawFrame();
}
}

namespace vulkan_frame_test
{
// The system keeps the first 15 bytes of a thread's name.
int countThreadsNamed(const std::string& name)
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (dirent* entry = readdir(tasks))
    {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    closedir(tasks);
    return count;
}

TEST_F(WindowedDevice, EachQueueOfThePrimaryHasANamedFenceThread)
{
    const int expected = mDevice->getTransferQueue() != VK_NULL_HANDLE ? 2 : 1;
    EXPECT_EQ(countThreadsNamed("Vantor Vulkan F"), expected);
    ICommandBuffer* secondary = mDevice->createCommandBuffer();
    EXPECT_EQ(countThreadsNamed("Vantor Vulkan F"), expected);  // secondary buffers submit nothing
    delete secondary;
}
}

namespace vulkan_frame_test
{
VkResult gPresentResult = VK_SUCCESS;
PFN_vkQueuePresentKHR gRealPresent = nullptr;
VkResult gAcquireResult = VK_SUCCESS;
uint32_t gAcquireFailures = 0;
PFN_vkAcquireNextImageKHR gRealAcquire = nullptr;

// Presents for real, then reports what the test asks for.
VKAPI_ATTR VkResult VKAPI_CALL presentReporting(VkQueue queue, const VkPresentInfoKHR* info)
{
    gRealPresent(queue, info);
    return gPresentResult;
}

// Fails the first gAcquireFailures calls with gAcquireResult, then acquires for real.
VKAPI_ATTR VkResult VKAPI_CALL acquireFailing(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                              VkSemaphore semaphore, VkFence fence, uint32_t* index)
{
    if (gAcquireFailures > 0)
    {
        --gAcquireFailures;
        return gAcquireResult;
    }
    return gRealAcquire(device, swapchain, timeout, semaphore, fence, index);
}

size_t countOccurrences(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST_F(WindowedDevice, SwapChainOutOfDateAtPresentIsRebuiltAtTheNextFrame)
{
    const std::string created = "Successfully created swap chain with size 640x480 (3 buffers)\n";
    gRealPresent = gVulkan.vkQueuePresentKHR;
    for (VkResult result : {VK_ERROR_OUT_OF_DATE_KHR, VK_SUBOPTIMAL_KHR})
    {
        const size_t before = countOccurrences(mLog.all(), created);
        gPresentResult = result;
        gVulkan.vkQueuePresentKHR = &presentReporting;
        drawFrame();
        gVulkan.vkQueuePresentKHR = gRealPresent;
        EXPECT_FALSE(mWindow->isSwapchainValid()) << result;
        drawFrame();
        EXPECT_TRUE(mWindow->isSwapchainValid()) << result;
        EXPECT_EQ(countOccurrences(mLog.all(), created), before + 1) << result;
    }
    for (int i = 0; i < 4; ++i)
        drawFrame();
    EXPECT_EQ(mWindow->getRetiredSwapchainCount(), 0u);
}

TEST_F(WindowedDevice, AcquireRetriesAnOutOfDateSwapChainAndGivesUpOnOtherErrors)
{
    gRealAcquire = gVulkan.vkAcquireNextImageKHR;
    gVulkan.vkAcquireNextImageKHR = &acquireFailing;
    gAcquireResult = VK_ERROR_OUT_OF_DATE_KHR;
    gAcquireFailures = 1;
    drawFrame();
    EXPECT_EQ(countOccurrences(mLog.all(), "Successfully created swap chain with size 640x480"), 2u);

    struct Case
    {
        VkResult result;
        uint32_t failures;
        const char* message;
    };
    const Case cases[] = {
        {VK_NOT_READY, 8, "Error: vkAcquireNextImageKHR() failed after too many tries.\n"},
        {VK_ERROR_DEVICE_LOST, 1, "Error: vkAcquireNextImageKHR() failed with unhandled error -4.\n"},
    };
    for (const Case& c : cases)
    {
        mLog.clear();
        gAcquireResult = c.result;
        gAcquireFailures = c.failures;
        BackBufferTargets targets;
        // Nothing is acquired, so the frame context's semaphore stays unsignalled.
        EXPECT_FALSE(mWindow->acquireImage(mMain->getCurrentFrameContext()->imageAvailable, targets));
        EXPECT_EQ(mLog.all(), c.message);
        EXPECT_EQ(gAcquireFailures, 0u);
    }
    gVulkan.vkAcquireNextImageKHR = gRealAcquire;
    drawFrame();
}
}

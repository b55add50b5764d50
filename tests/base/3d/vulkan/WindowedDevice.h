#pragma once
// A Vulkan device on a bare 640 x 480 X window with its render window, for tests that draw frames.
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/CaptureLogSink.h"
#include "TestXlibWindow.h"
#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IRenderWindow.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanRenderWindow.h"
#include "base/3d/vulkan/WxVulkanRenderDevice.h"

namespace testutil
{
class WindowedDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mXWindow = std::make_unique<testutil::TestXlibWindow>(640, 480);
        ASSERT_NE(mXWindow->getDisplay(), nullptr) << "no X display";
        mDevice = std::make_unique<WxVulkanRenderDevice>(mXWindow->getDisplay(), mXWindow->getWindow());
        ASSERT_TRUE(mDevice->init(false, 0, 0)) << mLog.all();
        RenderWindowDesc desc;
        desc.width = 640;
        desc.height = 480;
        mWindow.reset(static_cast<VulkanRenderWindow*>(mDevice->getOrCreateRenderWindow(desc)));
        ASSERT_NE(mWindow, nullptr);
        mMain = static_cast<VulkanCommandBuffer*>(mDevice->getMainCommandBuffer());
    }

    void TearDown() override
    {
        mWindow.reset();
        mDevice.reset();
        mXWindow.reset();
    }

    // One frame into the back buffer; the caller may record into the open pass.
    template <typename Record>
    void drawFrame(Record record)
    {
        mMain->beginBackBufferPass(0, 0, 0, 0, 0, 0, static_cast<int32_t>(mWindow->getWidth()),
                                   static_cast<int32_t>(mWindow->getHeight()));
        record();
        mMain->endRenderPass();
        mWindow->present();
    }
    void drawFrame()
    {
        drawFrame([] {});
    }

    ITextureObject* createRenderTarget(uint32_t format, uint32_t size, const float* clearColour = nullptr)
    {
        TextureObjectDesc desc;
        desc.width = desc.height = size;
        desc.format = format;
        desc.flags = TEXTURE_FLAG_RENDER_TARGET;
        if (clearColour != nullptr)
            std::copy(clearColour, clearColour + 4, desc.clearColour);
        return mDevice->createTexture(mMain, desc);
    }

    bool waitForCompletedFrame(uint32_t frame)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (mDevice->getCompletedFrameNumber() < frame)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    testutil::CaptureLogSink mLog;
    std::unique_ptr<testutil::TestXlibWindow> mXWindow;
    std::unique_ptr<WxVulkanRenderDevice> mDevice;
    std::unique_ptr<VulkanRenderWindow> mWindow;
    VulkanCommandBuffer* mMain = nullptr;
};

}

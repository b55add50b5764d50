#include "base/3d/vulkan/DisplayMonitor.h"

#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/IRenderWindow.h"

DisplayMonitor::DisplayMonitor(IRenderWindow* window, uint32_t width, uint32_t height, float aspectRatio,
                               int32_t displayKind)
    : mWidth(width), mHeight(height), mAspectRatio(aspectRatio), mDisplayKind(displayKind), mWindow(window)
{
}

int32_t DisplayMonitor::getDisplayKind()
{
    // The window may change its output (an HDR switch) without changing its size.
    if (mWindow != nullptr)
        mDisplayKind = static_cast<int32_t>(mWindow->getColorSpace());
    return mDisplayKind;
}

void DisplayMonitor::getDisplayInfo(HdrDisplayInfo& info)
{
    if (mWindow != nullptr)
        mWindow->getHdrDisplayInfo(info);
    else
        info = {};
}

void DisplayMonitor::beginDisplayPass(IRenderDevice* device, uint32_t loadAction, int32_t keepContents)
{
    ICommandBuffer* commandBuffer = device != nullptr ? device->getMainCommandBuffer() : nullptr;
    if (commandBuffer != nullptr)
        commandBuffer->beginBackBufferPass(loadAction, 0, keepContents, 0, 0, 0, static_cast<int32_t>(mWidth),
                                           static_cast<int32_t>(mHeight));
}

void DisplayMonitor::endDisplayPass(IRenderDevice* device)
{
    ICommandBuffer* commandBuffer = device != nullptr ? device->getMainCommandBuffer() : nullptr;
    if (commandBuffer != nullptr)
        commandBuffer->endRenderPass();
}

int32_t DisplayMonitor::getEyePosition(float position[4])
{
    for (int i = 0; i < 4; ++i)
        position[i] = 0.0f;
    return 0;
}

int32_t DisplayMonitor::getEyeRotation(float rotation[16])
{
    for (int i = 0; i < 16; ++i)
        rotation[i] = i % 5 == 0 ? 1.0f : 0.0f;
    return 0;
}

int32_t DisplayMonitor::getViewOffset(uint32_t, float offset[4])
{
    for (int i = 0; i < 4; ++i)
        offset[i] = 0.0f;
    return 0;
}

DisplayMonitor* DisplayMonitorList::updateCurrentMonitor(IRenderDevice* device, float aspectRatio)
{
    if (mCreator != nullptr)
    {
        mCurrent.reset();
        mCurrent.reset(mCreator->createDisplayMonitor(device, aspectRatio));
        return mCurrent.get();
    }
    IRenderWindow* window = device != nullptr ? device->getRenderWindow() : nullptr;
    if (window == nullptr)
    {
        mCurrent.reset();
        return nullptr;
    }
    const uint32_t width = window->getWidth();
    const uint32_t height = window->getHeight();
    if (mCurrent != nullptr && mCurrent->getRenderWindow() == window && mCurrent->getWidth() == width &&
        mCurrent->getHeight() == height)
        return mCurrent.get();
    mCurrent.reset();
    mCurrent = std::make_unique<DisplayMonitor>(window, width, height, aspectRatio,
                                                static_cast<int32_t>(window->getColorSpace()));
    return mCurrent.get();
}

void DisplayMonitorList::clear()
{
    mCurrent.reset();
    mDisplays.clear();
    mCounter = 0;
    mCreator = nullptr;
}

void DisplayMonitorList::addDisplay(IDisplay* display)
{
    if (display == nullptr)
        return;
    mDisplays.emplace_back(display);
    ++mCounter;
}

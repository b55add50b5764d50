#pragma once
// The Vulkan render window: owns the swap chain built on a window surface, hands the image of the
// current frame to the main command buffer, presents it, retires old swap chains once the GPU has
// finished with them, and copies the last presented image for screenshots. The window-system
// subclass creates the surface and answers the window-system operations.
#include <cstdint>
#include <deque>
#include <vector>

#include "base/3d/vulkan/IRenderWindow.h"
#include "base/3d/vulkan/VulkanHeaders.h"

class VulkanRenderDevice;
class VulkanCommandBuffer;
struct ImageRecord;
struct SyncPoint;

// What the frame renders into, filled by acquireImage.
struct BackBufferTargets
{
    // Set when the frame must render into the window's intermediate image.
    VkImage intermediateImage = VK_NULL_HANDLE;
    VkImageView intermediateView = VK_NULL_HANDLE;
    VkFormat intermediateFormat = VK_FORMAT_UNDEFINED;
    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    // Null when no image was acquired (zero extent).
    VkImage swapchainImage = VK_NULL_HANDLE;
    VkImageView swapchainView = VK_NULL_HANDLE;
    VkFormat swapchainFormat = VK_FORMAT_UNDEFINED;
    uint32_t swapchainWidth = 0;
    uint32_t swapchainHeight = 0;
    uint32_t preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
};

// Under the command buffer's frame lock, queue an image or an image view for release once the
// command buffer's current graphics work (and the second sync point, when given) has completed.
void releaseImageDeferred(VulkanCommandBuffer* commandBuffer, ImageRecord* record, SyncPoint* secondSyncPoint,
                          uint64_t secondValue);
void destroyImageViewDeferred(VulkanCommandBuffer* commandBuffer, VkImageView view, SyncPoint* secondSyncPoint,
                              uint64_t secondValue);

class VulkanRenderWindow : public IRenderWindow
{
public:
    static constexpr uint32_t NO_IMAGE = 0xFFFFFFFFu;

    explicit VulkanRenderWindow(VulkanRenderDevice* device);
    ~VulkanRenderWindow() override;

    // Called by the window-system subclass once the surface exists.
    void init(const RenderWindowDesc& desc);
    bool createSwapchain();
    // False after a logged error; the caller ends the process.
    bool acquireImage(VkSemaphore imageAvailable, BackBufferTargets& targets);

    bool screenshot(void* destination, void* ignored, PixelFormat format) override;
    uint32_t getScreenshotSize(PixelFormat format) override;
    bool windowSystemQueryA() override { return false; }
    void present() override;
    void addEventListener(IRenderWindowEventListener* listener) override { mListeners.push_back(listener); }
    float windowSystemQueryFloat() override { return 0.0f; }
    bool windowSystemQueryFour(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) override;

    // The surface format for the back buffer: the highest-ranked listed format (the first among
    // equals), the default B8G8R8A8 for a list of one undefined entry; false when none is ranked.
    static bool chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats, bool srgb,
                                    VkSurfaceFormatKHR& outFormat);
    // The minImageCount to ask for: at least the surface's minimum, else the wanted count capped by
    // the maximum (0 meaning none).
    static uint32_t chooseImageCount(uint32_t wanted, uint32_t surfaceMin, uint32_t surfaceMax);

    bool isInitialised() const { return mInitialised; }
    bool isSwapchainValid() const { return mSwapchainValid; }
    VkSwapchainKHR getSwapchain() const { return mSwapchain; }
    VkFormat getSwapchainFormat() const { return mSwapchainFormat; }
    uint32_t getSwapchainWidth() const { return mSwapchainWidth; }
    uint32_t getSwapchainHeight() const { return mSwapchainHeight; }
    size_t getRetiredSwapchainCount() const { return mRetired.size(); }
    bool supportsTransferDestination() const { return mTransferDestinationUsage; }
    bool isHdr10Active() const { return mHdr10Active; }
    bool isHdr10Available() const { return mHdr10Available; }
    bool isSrgbBackBuffer() const { return mSrgbBackBuffer; }

protected:
    VulkanRenderDevice* mRenderDevice;
    VkSurfaceKHR mSurface = VK_NULL_HANDLE;

private:
    struct RetiredSwapchain
    {
        uint32_t frameNumber;
        VkSwapchainKHR swapchain;
        std::vector<VkImageView> views;
    };

    void destroyRetired(RetiredSwapchain& retired);

    bool mInitialised = false;
    std::vector<VkImageView> mImageViews;
    uint32_t mCurrentImageIndex = NO_IMAGE;
    uint32_t mPresentedImageIndex = NO_IMAGE;
    VkSwapchainKHR mSwapchain = VK_NULL_HANDLE;
    std::vector<VkImage> mImages;
    VkFormat mSwapchainFormat = VK_FORMAT_UNDEFINED;
    PixelFormat mWindowPixelFormat = PF_BYTE_BGRA32;
    bool mSrgbBackBuffer = false;
    bool mHdr10Active = false;
    bool mHdr10Available = false;
    bool mVsync = true;
    bool mSwapchainValid = false;
    ImageRecord* mIntermediateImage = nullptr;
    VkImageView mIntermediateView = VK_NULL_HANDLE;
    bool mZeroExtent = false;
    uint32_t mSwapchainWidth = 0xFFFFFFFFu;
    uint32_t mSwapchainHeight = 0xFFFFFFFFu;
    uint32_t mReportedWidth = 0xFFFFFFFFu;
    uint32_t mReportedHeight = 0xFFFFFFFFu;
    uint32_t mPreTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    std::deque<RetiredSwapchain> mRetired;
    bool mTransferSourceUsage = false;
    bool mTransferDestinationUsage = false;
    std::vector<IRenderWindowEventListener*> mListeners;
};

#pragma once
// The Vulkan texture: an image of the resource allocator (or a texel buffer) with its view table,
// its per-subresource resource states and the clear values render passes use.
#include <cstdint>
#include <vector>

#include "base/3d/vulkan/ITextureObject.h"
#include "base/3d/vulkan/VulkanHeaders.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"

class VulkanRenderDevice;
class VulkanCommandBuffer;
class VulkanBufferResource;
struct ImageRecord;
struct SyncPoint;

// One request of transitionTextures.
struct TextureTransition
{
    class VulkanTextureObject* texture = nullptr;
    uint32_t state = 0;
    uint32_t stageFlags = 0xF;
    uint32_t baseMip = 0;
    uint32_t mipCount = 1;
    uint32_t baseSlice = 0;
    uint32_t sliceCount = 1;
    bool keepState = false;
    bool wholeTexture = true;
};

struct SubresourceTransition
{
    class VulkanTextureObject* texture;
    uint32_t state;
    uint32_t mip;
    uint32_t slice;
};

class VulkanTextureObject : public ITextureObject
{
public:
    // Kinds of value the format holds; render passes pick the clear-colour representation by it.
    enum ValueKind : uint32_t
    {
        VALUE_FLOAT = 0,
        VALUE_UNSIGNED = 1,
        VALUE_SIGNED = 2,
        VALUE_DEPTH = 3,
    };

    struct ViewEntry
    {
        VkImageView sampledView = VK_NULL_HANDLE;
        VkImageView attachmentView = VK_NULL_HANDLE;
        VkDescriptorImageInfo sampledDescriptor{};
        VkDescriptorImageInfo storageDescriptor{};
    };

    struct ViewCounts
    {
        uint32_t hasMipViews = 0;
        uint32_t viewLevelCount = 1;
        uint32_t mipViewCount = 1;
        uint32_t hasSliceViews = 0;
        uint32_t viewLayerCount = 1;
        uint32_t sliceViewCount = 1;
    };

    explicit VulkanTextureObject(VulkanRenderDevice* device);
    ~VulkanTextureObject() override;

    // Creates the image (or texel buffer), its views and, with a command buffer, moves it to its
    // resting state after uploading the initial data.
    void initialise(VulkanCommandBuffer* commandBuffer, const TextureObjectDesc& desc);

    uint32_t getType() override { return mType; }
    uint32_t getFormat() override { return mRequestedFormat; }
    uint32_t getWidth() override { return mWidth; }
    uint32_t getHeight() override { return mHeight; }
    uint32_t getDepth() override { return mDepth; }
    uint32_t getArraySize() override { return mArraySize; }
    uint32_t getNumFaces() override { return mType == TEXTURE_CUBE ? 6 : 1; }
    uint32_t getNumMipmaps() override { return mNumMipmaps; }
    uint32_t getNumSamples() override { return mSamples; }
    uint32_t getSampleCount() const { return mSamples; }
    bool isSRGB() override { return mSRGB; }
    uint32_t getFlags() override { return mFlags; }
    const char* getDescription() override { return "<driver does not store texture descriptions>"; }
    IResourceAllocation* getResourceAllocation() override;
    IResourceAllocation* getAliasableAllocation() override { return getResourceAllocation(); }
    void* lock(ICommandBuffer* commandBuffer, uint32_t slice, uint32_t mip, uint32_t x0, uint32_t y0, uint32_t x1,
               uint32_t y1, uint32_t z0, uint32_t z1, uint32_t mode, TextureLock& outLock) override;
    void unlock(ICommandBuffer* commandBuffer, TextureLock& lock) override;
    bool platformQuery() override { return false; }
    bool readBack(ICommandBuffer* commandBuffer, void* pixels, uint32_t slice, uint32_t mip,
                  uint32_t pixelFormat) override;
    uint32_t getMipSize(uint32_t mip, uint32_t pixelFormat) override;

    // A texture whose mip chain is the source's shifted by mipOffset (levels added on top from data
    // when positive, levels dropped when negative), for texture streaming. False when the image
    // cannot be had.
    bool initFromSource(VulkanCommandBuffer* commandBuffer, VulkanTextureObject* source, int32_t mipOffset,
                        const void* data);
    // Copies count levels of every slice, source level skipSource + i to level skipTarget + i; the
    // target ends in the source's state.
    void copyMipsFrom(VulkanCommandBuffer* commandBuffer, VulkanTextureObject* source, uint32_t skipSource,
                      uint32_t skipTarget, uint32_t count);

    // The number of levels below the top one that a full chain gets: halvings of the smaller side
    // (or of a smaller depth above 1) while it is above 1 for render targets, 4 otherwise.
    static uint32_t computeFullMipCount(uint32_t width, uint32_t height, uint32_t depth, bool renderTarget);
    // The image a texture of that description is created with, except that it is never transient
    // and never placed into other memory: sizes as creation reads them, the mip chain, the samples
    // capped to what the device offers, the formats the device lacks substituted, the usage flags.
    // Aliasing asks with it whether a texture fits into memory already held. False for texel
    // buffers, which have no image.
    static bool describeImage(const VulkanRenderDevice& device, const TextureObjectDesc& desc,
                              VulkanResourceAllocator::ImageDesc& out);

    VkImage getImage() const;
    VkFormat getVulkanFormat() const;
    uint32_t getUsedFormat() const { return mFormat; }
    uint32_t getAspect() const { return mAspect; }
    uint32_t getSliceCount() const { return mSliceCount; }
    uint32_t getValueKind() const { return mValueKind; }
    bool isRenderTarget() const { return mRenderTarget; }
    bool isDepth() const { return mIsDepth; }
    bool isNotSampled() const { return mNotSampled; }
    bool isStorage() const { return mStorage; }
    const float* getClearColour() const { return mClearColour; }
    float getClearDepth() const { return mClearDepth; }
    const ViewCounts& getViewCounts() const { return mViewCounts; }
    const std::vector<ViewEntry>& getViews() const { return mViews; }
    const VkDescriptorImageInfo& getReadOnlyDepthDescriptor() const { return mReadOnlyDepthDescriptor; }
    // The view for rendering into (slice, mip).
    VkImageView getAttachmentView(uint32_t slice, uint32_t mip) const;
    // The attachment view of (slice, mip) where there is one, else the sampled view.
    VkImageView getSubresourceView(uint32_t slice, uint32_t mip) const;
    VulkanBufferResource* getBufferResource() const { return mBuffer; }

    uint32_t getState(uint32_t slice, uint32_t mip) const { return mStates[slice][mip]; }
    // Overwrites recorded states without a barrier; 0xFFFFFFFF selects all slices or all mips.
    void setStates(uint32_t state, uint32_t slice, uint32_t mip);
    // The state the texture rests in between uses (0 when it has none).
    uint32_t getRestingState(bool hasData) const;

    // Records the barriers of the requests on the command buffer of the type and updates the
    // recorded states.
    static void transitionTextures(VulkanCommandBuffer* commandBuffer, uint32_t commandBufferType, uint32_t count,
                                   const TextureTransition* transitions);
    // Single subresources, on command-buffer type 0.
    static void transitionSubresourceList(VulkanCommandBuffer* commandBuffer, uint32_t count,
                                          const SubresourceTransition* transitions);
    // One barrier; the recorded state does not change.
    void transitionSubresource(uint32_t fromState, uint32_t toState, VulkanCommandBuffer* commandBuffer,
                               uint32_t commandBufferType, uint32_t slice, uint32_t mip);

private:
    void createViews(bool attachmentViews);
    VkImageView createView(VkImageViewType type, uint32_t baseMip, uint32_t levelCount, uint32_t baseLayer,
                           uint32_t layerCount);
    void uploadInitialData(VulkanCommandBuffer* commandBuffer, const TextureObjectDesc& desc);
    void uploadLevels(VulkanCommandBuffer* commandBuffer, uint32_t commandBufferType, const uint8_t* data,
                      uint32_t firstSlice, uint32_t sliceCount, uint32_t firstLevel, uint32_t levelCount,
                      const uint8_t* generatedMips);

    VulkanRenderDevice* mDevice;
    ImageRecord* mImage = nullptr;
    VulkanBufferResource* mBuffer = nullptr;
    uint32_t mType = 0;
    uint32_t mRequestedFormat = 0;
    uint32_t mFormat = 0;
    uint32_t mFlags = 0;
    uint32_t mWidth = 1;
    uint32_t mHeight = 1;
    uint32_t mDepth = 1;
    uint32_t mArraySize = 1;
    uint32_t mNumMipmaps = 0;
    bool mLinearFilter = false;
    uint32_t mSamples = 1;
    uint32_t mBytesPerPixel = 0;
    uint32_t mSliceCount = 1;
    bool mCreated = false;
    bool mSRGB = false;
    bool mRenderTarget = false;
    bool mTransient = false;
    bool mIsDepth = false;
    bool mNotSampled = false;
    bool mStorage = false;
    bool mTransitionsManagedExternally = false;
    bool mOwnershipTransferPending = false;
    bool mShadingRate = false;
    SyncPoint* mPrimarySyncPoint = nullptr;
    uint64_t mPrimaryValue = 0;
    SyncPoint* mSecondSyncPoint = nullptr;
    uint64_t mSecondValue = 0;
    float mClearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mClearDepth = 0.0f;
    uint32_t mAspect = VK_IMAGE_ASPECT_COLOR_BIT;
    std::vector<std::vector<uint32_t>> mStates;
    uint32_t mValueKind = VALUE_FLOAT;
    std::vector<ViewEntry> mViews;
    ViewCounts mViewCounts;
    VkDescriptorImageInfo mReadOnlyDepthDescriptor{};
};

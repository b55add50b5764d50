#pragma once
// The bindless texture table of the Vulkan device. A descriptor set may still be read by frames in
// flight, so the table keeps one set per buffered frame ("raw arrays") and an update cache that
// replays every change into each set before that set is used again.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/3d/vulkan/IArrayOfTextures.h"
#include "base/3d/vulkan/VulkanHeaders.h"

class VulkanRenderDevice;

// Changes not yet written into one raw array, sorted by (kind, slot), one entry per slot.
struct PendingTextureUpdates
{
    std::vector<uint32_t> kinds;
    std::vector<uint32_t> slots;
    std::vector<ITextureObject*> textures;

    // A slot already listed gets the new texture; otherwise an entry goes in at its sorted place.
    void set(uint32_t kind, uint32_t slot, ITextureObject* texture);
    void clear();
    size_t size() const { return kinds.size(); }
};

class ArrayOfTexturesWithSlotAllocator : public IArrayOfTextures
{
public:
    explicit ArrayOfTexturesWithSlotAllocator(const ArrayOfTexturesDesc& desc);
    uint32_t allocateSlot(uint32_t kind) override;
    void freeSlot(ICommandBuffer* commandBuffer, uint32_t kind, uint32_t slot) override;
    const ArrayOfTexturesDesc& getDesc() const { return mDesc; }

protected:
    ArrayOfTexturesDesc mDesc;
    std::mutex mLock;
    std::vector<uint32_t> mFreeSlots[NUM_BINDLESS_TEXTURE_KINDS];
};

class ArrayOfTexturesWithUpdateCache : public ArrayOfTexturesWithSlotAllocator
{
public:
    ArrayOfTexturesWithUpdateCache(const ArrayOfTexturesDesc& desc, uint32_t rawArrayCount);
    void setTexture(ICommandBuffer* commandBuffer, uint32_t kind, uint32_t slot, ITextureObject* texture) override;
    void flushUpdates() override;
    void releaseTextureAndFlush(IRenderDevice* device, ICommandBuffer* commandBuffer, ITextureObject* texture) override;
    virtual void writeDescriptors(uint32_t rawArrayIndex, const uint32_t* kinds, const uint32_t* slots, uint32_t count,
                                  ITextureObject* const* textures) = 0;

    uint32_t getCurrentIndex() const { return mCurrentIndex; }
    uint32_t getRawArrayCount() const { return mRawArrayCount; }
    // Entries still waiting for a raw array.
    size_t getPendingCount(uint32_t rawArrayIndex);

protected:
    uint32_t mCurrentIndex = 0;
    uint32_t mRawArrayCount;
    std::mutex mUpdateLock;
    std::vector<PendingTextureUpdates> mPending;
};

// One descriptor set with one binding per present kind, updatable after binding.
class VulkanArrayOfTextures
{
public:
    VulkanArrayOfTextures(VulkanRenderDevice* device, const uint32_t counts[NUM_BINDLESS_TEXTURE_KINDS]);
    ~VulkanArrayOfTextures();
    VulkanArrayOfTextures(const VulkanArrayOfTextures&) = delete;
    VulkanArrayOfTextures& operator=(const VulkanArrayOfTextures&) = delete;

    // Entries whose texture is null are left as they are.
    void write(const uint32_t* kinds, const uint32_t* slots, uint32_t count, ITextureObject* const* textures);

    VkDescriptorSet getDescriptorSet() const { return mDescriptorSet; }
    VkDescriptorSetLayout getSetLayout() const { return mSetLayout; }
    uint32_t getLayoutId() const { return mLayoutId; }

private:
    VulkanRenderDevice* mDevice;
    uint32_t mCounts[NUM_BINDLESS_TEXTURE_KINDS] = {};
    VkDescriptorPool mPool = VK_NULL_HANDLE;
    VkDescriptorSetLayout mSetLayout = VK_NULL_HANDLE;
    uint32_t mLayoutId = 0;
    VkDescriptorSet mDescriptorSet = VK_NULL_HANDLE;
};

template <typename RawArray>
class ArrayOfTexturesWithRawArrays : public ArrayOfTexturesWithUpdateCache
{
public:
    ArrayOfTexturesWithRawArrays(VulkanRenderDevice* device, const ArrayOfTexturesDesc& desc, uint32_t rawArrayCount)
        : ArrayOfTexturesWithUpdateCache(desc, rawArrayCount)
    {
        for (uint32_t i = 0; i < mRawArrayCount; ++i)
            mRawArrays.push_back(std::make_unique<RawArray>(device, desc.counts));
        for (uint32_t kind = 0; kind < NUM_BINDLESS_TEXTURE_KINDS; ++kind)
        {
            uint32_t count = desc.counts[kind];
            if (count == 0)
                continue;
            std::vector<uint32_t> kinds(count, kind);
            std::vector<uint32_t> slots(count);
            std::vector<ITextureObject*> textures(count, desc.defaultTextures[kind]);
            for (uint32_t slot = 0; slot < count; ++slot)
                slots[slot] = slot;
            for (uint32_t i = 0; i < mRawArrayCount; ++i)
                writeDescriptors(i, kinds.data(), slots.data(), count, textures.data());
        }
    }

    void writeDescriptors(uint32_t rawArrayIndex, const uint32_t* kinds, const uint32_t* slots, uint32_t count,
                          ITextureObject* const* textures) override
    {
        mRawArrays[rawArrayIndex]->write(kinds, slots, count, textures);
    }

    RawArray* getRawArray(uint32_t index) const { return mRawArrays[index].get(); }
    RawArray* getCurrentRawArray() const { return mRawArrays[mCurrentIndex].get(); }

private:
    std::vector<std::unique_ptr<RawArray>> mRawArrays;
};

using VulkanArrayOfTexturesTable = ArrayOfTexturesWithRawArrays<VulkanArrayOfTextures>;

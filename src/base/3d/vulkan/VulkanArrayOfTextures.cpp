#include "base/3d/vulkan/VulkanArrayOfTextures.h"

#include <algorithm>

#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanTextureObject.h"
#include "base/misc/Log.h"

namespace vulkan_array_of_textures_detail
{
const char* const SOURCE_FILE = "src/base/3d/vulkan/VulkanArrayOfTextures";
}

void PendingTextureUpdates::set(uint32_t kind, uint32_t slot, ITextureObject* texture)
{
    size_t at = 0;
    while (at < kinds.size() && (kinds[at] < kind || (kinds[at] == kind && slots[at] < slot)))
        ++at;
    if (at < kinds.size() && kinds[at] == kind && slots[at] == slot)
    {
        textures[at] = texture;
        return;
    }
    kinds.insert(kinds.begin() + at, kind);
    slots.insert(slots.begin() + at, slot);
    textures.insert(textures.begin() + at, texture);
}

void PendingTextureUpdates::clear()
{
    kinds.clear();
    slots.clear();
    textures.clear();
}

ArrayOfTexturesWithSlotAllocator::ArrayOfTexturesWithSlotAllocator(const ArrayOfTexturesDesc& desc) : mDesc(desc)
{
    for (uint32_t kind = 0; kind < NUM_BINDLESS_TEXTURE_KINDS; ++kind)
        for (uint32_t slot = desc.counts[kind]; slot-- > 1;)
            mFreeSlots[kind].push_back(slot);
}

uint32_t ArrayOfTexturesWithSlotAllocator::allocateSlot(uint32_t kind)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (kind >= NUM_BINDLESS_TEXTURE_KINDS || mFreeSlots[kind].empty())
    {
        Log::getInstance().printError("Error: no free slot left in the array of textures for kind %u.\n", kind);
        return NO_SLOT;
    }
    uint32_t slot = mFreeSlots[kind].back();
    mFreeSlots[kind].pop_back();
    return slot;
}

void ArrayOfTexturesWithSlotAllocator::freeSlot(ICommandBuffer* commandBuffer, uint32_t kind, uint32_t slot)
{
    if (kind >= NUM_BINDLESS_TEXTURE_KINDS || slot == 0 || slot >= mDesc.counts[kind])
    {
        Log::getInstance().printError("Error: slot %u of kind %u is not a slot of the array of textures.\n", slot, kind);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        const std::vector<uint32_t>& freeList = mFreeSlots[kind];
        if (std::find(freeList.begin(), freeList.end(), slot) != freeList.end())
            return;
    }
    setTexture(commandBuffer, kind, slot, mDesc.defaultTextures[kind]);
    std::lock_guard<std::mutex> lock(mLock);
    mFreeSlots[kind].push_back(slot);
}

ArrayOfTexturesWithUpdateCache::ArrayOfTexturesWithUpdateCache(const ArrayOfTexturesDesc& desc, uint32_t rawArrayCount)
    : ArrayOfTexturesWithSlotAllocator(desc), mRawArrayCount(std::max(rawArrayCount, 1u)), mPending(mRawArrayCount)
{
}

void ArrayOfTexturesWithUpdateCache::setTexture(ICommandBuffer*, uint32_t kind, uint32_t slot, ITextureObject* texture)
{
    if (kind >= NUM_BINDLESS_TEXTURE_KINDS || slot >= mDesc.counts[kind])
    {
        Log::getInstance().printError("Error: slot %u of kind %u is not a slot of the array of textures.\n", slot, kind);
        return;
    }
    std::lock_guard<std::mutex> lock(mUpdateLock);
    mPending[mCurrentIndex].set(kind, slot, texture);
}

void ArrayOfTexturesWithUpdateCache::flushUpdates()
{
    std::lock_guard<std::mutex> lock(mUpdateLock);
    mCurrentIndex = (mCurrentIndex + 1) % mRawArrayCount;
    PendingTextureUpdates& merged = mPending[mCurrentIndex];
    // Oldest changes first, so that the most recent value of a slot wins.
    for (uint32_t step = 1; step < mRawArrayCount; ++step)
    {
        const PendingTextureUpdates& other = mPending[(mCurrentIndex + step) % mRawArrayCount];
        for (size_t i = 0; i < other.size(); ++i)
            merged.set(other.kinds[i], other.slots[i], other.textures[i]);
    }
    if (merged.size() > 0)
        writeDescriptors(mCurrentIndex, merged.kinds.data(), merged.slots.data(), static_cast<uint32_t>(merged.size()),
                         merged.textures.data());
    merged.clear();
}

void ArrayOfTexturesWithUpdateCache::releaseTextureAndFlush(IRenderDevice* device, ICommandBuffer* commandBuffer,
                                                            ITextureObject* texture)
{
    if (device != nullptr && texture != nullptr)
        device->releaseTexture(commandBuffer, texture);
    for (uint32_t i = 0; i < mRawArrayCount; ++i)
        flushUpdates();
}

size_t ArrayOfTexturesWithUpdateCache::getPendingCount(uint32_t rawArrayIndex)
{
    std::lock_guard<std::mutex> lock(mUpdateLock);
    return rawArrayIndex < mPending.size() ? mPending[rawArrayIndex].size() : 0;
}

VulkanArrayOfTextures::VulkanArrayOfTextures(VulkanRenderDevice* device, const uint32_t counts[NUM_BINDLESS_TEXTURE_KINDS])
    : mDevice(device)
{
    using namespace vulkan_array_of_textures_detail;
    uint32_t total = 0;
    for (uint32_t kind = 0; kind < NUM_BINDLESS_TEXTURE_KINDS; ++kind)
    {
        mCounts[kind] = counts[kind];
        total += counts[kind];
    }
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, std::max(total, 1u)};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &size;
    checkVulkanResult(gVulkan.vkCreateDescriptorPool(device->getVulkanDevice(), &poolInfo, nullptr, &mPool),
                      "vkCreateDescriptorPool(m_pRenderDevice->getVulkanDevice(), &vkDescriptorPoolCreateInfo, nullptr, "
                      "&m_vkPool)",
                      SOURCE_FILE, 35);
    mSetLayout = device->getOrCreateBindlessLayout(mCounts, mLayoutId);
    VkDescriptorSetAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = mPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &mSetLayout;
    checkVulkanResult(gVulkan.vkAllocateDescriptorSets(device->getVulkanDevice(), &allocateInfo, &mDescriptorSet),
                      "vkAllocateDescriptorSets(m_pRenderDevice->getVulkanDevice(), &vkDescriptorSetAllocateInfo, "
                      "&m_vkDescriptorSet)",
                      SOURCE_FILE, 44);
}

VulkanArrayOfTextures::~VulkanArrayOfTextures()
{
    if (mPool != VK_NULL_HANDLE)
        gVulkan.vkDestroyDescriptorPool(mDevice->getVulkanDevice(), mPool, nullptr);
}

void VulkanArrayOfTextures::write(const uint32_t* kinds, const uint32_t* slots, uint32_t count,
                                  ITextureObject* const* textures)
{
    std::vector<VkDescriptorImageInfo> images;
    std::vector<VkWriteDescriptorSet> writes;
    images.reserve(count);
    writes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* texture = static_cast<VulkanTextureObject*>(textures[i]);
        if (texture == nullptr || texture->getViews().empty() || kinds[i] >= NUM_BINDLESS_TEXTURE_KINDS ||
            slots[i] >= mCounts[kinds[i]])
            continue;
        images.push_back(texture->getViews()[0].sampledDescriptor);
        VkWriteDescriptorSet write{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = mDescriptorSet;
        write.dstBinding = kinds[i];
        write.dstArrayElement = slots[i];
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        writes.push_back(write);
    }
    for (size_t i = 0; i < writes.size(); ++i)
        writes[i].pImageInfo = &images[i];
    if (!writes.empty())
        gVulkan.vkUpdateDescriptorSets(mDevice->getVulkanDevice(), static_cast<uint32_t>(writes.size()), writes.data(), 0,
                                       nullptr);
}

#include "base/3d/renderer/TransientHeap.h"

#include <algorithm>
#include <bit>

#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IResourceAllocation.h"
#include "base/3d/vulkan/ITextureObject.h"

namespace transient_heap_detail
{
uint32_t roundUp(uint32_t value, uint32_t alignment)
{
    if (alignment <= 1)
        return value;
    return (value + alignment - 1) / alignment * alignment;
}
}

TransientHeap::TransientHeap(ITextureObject* baseTexture)
    : mAllocation(baseTexture->getResourceAllocation()), mBaseTexture(baseTexture)
{
    using namespace transient_heap_detail;
    const uint32_t offset = mAllocation->getOffset();
    const uint32_t size = mAllocation->getSize();
    const uint32_t start = roundUp(offset, SLOT_ALIGNMENT);
    const uint32_t lead = start - offset;
    if (size > lead)
    {
        const uint32_t usable = size - lead;
        mSlotSize = roundUp(usable / MAX_SLOTS, SLOT_ALIGNMENT);
        mSlotCount = mSlotSize != 0 ? (usable + mSlotSize - 1) / mSlotSize : 1;
        // A size just above 64 whole slots would ask for a 65th slot of a few bytes, which no mask
        // can hold; those bytes stay unused instead.
        mSlotCount = std::min(mSlotCount, MAX_SLOTS);
    }
    mTextures.push_back(baseTexture);
}

TransientHeap::~TransientHeap()
{
    for (size_t i = mTextures.size(); i > 1; --i)
        delete mTextures[i - 1];
    if (!mTextures.empty())
        delete mTextures[0];
}

uint64_t TransientHeap::slotRunMask(uint32_t first, uint32_t count)
{
    if (count == 0 || first >= MAX_SLOTS)
        return 0;
    const uint64_t run = count >= MAX_SLOTS ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    return run << first;
}

void TransientHeap::markUsage(uint64_t bits, ICommandBuffer* commandBuffer, RenderTargetLifetime lifetime)
{
    if (lifetime == RenderTargetLifetime::Persistent)
    {
        mPrimaryBits |= bits;
        return;
    }
    if (commandBuffer->isSecondary() == 0)
    {
        if (lifetime == RenderTargetLifetime::TransientPrimary)
            mTransientPrimaryBits |= bits;
        else
            mPrimaryBits |= bits;
        return;
    }
    for (SecondaryUsage& usage : mSecondaryUsages)
    {
        if (usage.commandBuffer == commandBuffer)
        {
            usage.activeBits |= bits;
            usage.heldBits |= bits;
            return;
        }
    }
    mSecondaryUsages.pushBack({commandBuffer, bits, bits});
}

uint64_t TransientHeap::occupiedSlots(ICommandBuffer* commandBuffer, RenderTargetLifetime lifetime) const
{
    if (lifetime == RenderTargetLifetime::Persistent)
        return mPrimaryBits;
    if (commandBuffer->isSecondary() != 0)
    {
        const SecondaryUsage* own = findSecondaryUsage(commandBuffer);
        return mPrimaryBits | (own != nullptr ? own->heldBits : 0);
    }
    if (lifetime == RenderTargetLifetime::TransientPrimary)
        return mPrimaryBits | mTransientPrimaryBits;
    uint64_t occupied = mPrimaryBits | mTransientPrimaryBits;
    for (const SecondaryUsage& usage : mSecondaryUsages)
        occupied |= usage.activeBits;
    return occupied;
}

bool TransientHeap::findFreeRange(const TextureMemoryRequirements& requirements, uint64_t occupied,
                                  HeapPlacement& out) const
{
    using namespace transient_heap_detail;
    const uint32_t offset = mAllocation->getOffset();
    const uint32_t start = roundUp(offset, SLOT_ALIGNMENT);
    const uint32_t end = offset + mAllocation->getSize();
    if (occupied == ~uint64_t(0) || mSlotSize == 0)
        return false;
    uint32_t i = static_cast<uint32_t>(std::countr_zero(~occupied));
    bool found = false;
    uint32_t best = 0;
    uint32_t bestRunBytes = 0xFFFFFFFFu;
    uint32_t bestAligned = 0;
    while (i < mSlotCount && start + i * mSlotSize < end)
    {
        const uint64_t above = occupied >> i;
        uint32_t run = above == 0 ? mSlotCount - i : static_cast<uint32_t>(std::countr_zero(above));
        run = std::min(run, mSlotCount - i);
        const uint32_t slotStart = start + i * mSlotSize;
        const uint32_t available = std::min(end - slotStart, run * mSlotSize);
        const uint32_t aligned = roundUp(slotStart, requirements.alignment);
        if (uint64_t(aligned) + requirements.size <= uint64_t(slotStart) + available && available < bestRunBytes)
        {
            found = true;
            best = i;
            bestRunBytes = available;
            bestAligned = aligned;
        }
        i += run;
        if (i < mSlotCount)
        {
            const uint64_t clearAbove = ~occupied >> i;
            if (clearAbove == 0)
                break;
            i += static_cast<uint32_t>(std::countr_zero(clearAbove));
        }
    }
    if (!found)
        return false;
    const uint32_t slotStart = start + best * mSlotSize;
    out.firstSlot = best;
    out.slotCount = (bestAligned - slotStart + requirements.size + mSlotSize - 1) / mSlotSize;
    out.offset = slotStart - offset;
    out.runBytes = bestRunBytes;
    return true;
}

void TransientHeap::clearUsage(uint64_t bits, ICommandBuffer* commandBuffer, RenderTargetLifetime lifetime)
{
    if (lifetime == RenderTargetLifetime::Persistent)
    {
        mPrimaryBits &= ~bits;
        return;
    }
    if (commandBuffer->isSecondary() != 0)
    {
        findCommandBufferEntry(commandBuffer).activeBits &= ~bits;
        return;
    }
    if (lifetime == RenderTargetLifetime::TransientPrimary)
        mTransientPrimaryBits &= ~bits;
    else
        mPrimaryBits &= ~bits;
}

void TransientHeap::releaseHeldBits(uint64_t bits, ICommandBuffer* commandBuffer)
{
    findCommandBufferEntry(commandBuffer).heldBits &= ~bits;
}

void TransientHeap::resetForFrame()
{
    mPrimaryBits = 0;
    mTransientPrimaryBits = 0;
    mSecondaryUsages.clear();
    mSecondaryUsages.freeStorage();
}

SecondaryUsage& TransientHeap::findCommandBufferEntry(ICommandBuffer* commandBuffer)
{
    for (SecondaryUsage& usage : mSecondaryUsages)
        if (usage.commandBuffer == commandBuffer)
            return usage;
    mSecondaryUsages.pushBack({commandBuffer, 0, 0});
    return mSecondaryUsages[mSecondaryUsages.size() - 1];
}

const SecondaryUsage* TransientHeap::findSecondaryUsage(const ICommandBuffer* commandBuffer) const
{
    for (const SecondaryUsage& usage : mSecondaryUsages)
        if (usage.commandBuffer == commandBuffer)
            return &usage;
    return nullptr;
}

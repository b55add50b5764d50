#pragma once
// The device memory of one texture that the render target pool created on fresh memory, treated as
// a heap of at most 64 equal slots. Textures whose uses within a frame do not overlap are placed
// into free slot ranges of it, so that a frame's render targets share memory. The heap records
// which slots are in use by whom: requests of the primary command buffer by lifetime, and per
// secondary command buffer the slots it still holds and the slots whose release the device has not
// reported yet. Every operation runs inside the pool's lock, except the frame-start reset, which the
// pool performs while nothing is recorded.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/misc/SmallVector.h"

class ICommandBuffer;
class IResourceAllocation;
class ITextureObject;

// How long a pooled texture is held: within one frame (Transient on any command buffer,
// TransientPrimary on the primary one without regard to the secondary buffers), or until released
// (Persistent, never forced free at frame start).
enum class RenderTargetLifetime : uint32_t
{
    Transient = 0,
    TransientPrimary = 1,
    Persistent = 2,
};

// One secondary command buffer's use of a heap since the frame began.
struct SecondaryUsage
{
    ICommandBuffer* commandBuffer;
    // Slots it used whose release the device has not reported yet.
    uint64_t activeBits;
    // Slots of textures it has acquired and not released.
    uint64_t heldBits;
};

// What a texture needs of memory, as IResourceAllocation::canHold reports it.
struct TextureMemoryRequirements
{
    uint32_t size = 0;
    uint32_t alignment = 1;
};

// A free slot range chosen for a texture; offset counts from the heap allocation's start.
struct HeapPlacement
{
    uint32_t firstSlot = 0;
    uint32_t slotCount = 0;
    uint32_t offset = 0;
    uint32_t runBytes = 0;
};

class TransientHeap
{
public:
    static constexpr uint32_t MAX_SLOTS = 64;
    // Slots start on this alignment and their size is a multiple of it.
    static constexpr uint32_t SLOT_ALIGNMENT = 4096;

    // The heap of the base texture's allocation; the heap owns the texture from here on.
    explicit TransientHeap(ITextureObject* baseTexture);
    // Destroys every texture of the heap, the base texture last.
    ~TransientHeap();
    TransientHeap(const TransientHeap&) = delete;
    TransientHeap& operator=(const TransientHeap&) = delete;

    // The mask of count slots from first (count 64 gives all ones).
    static uint64_t slotRunMask(uint32_t first, uint32_t count);

    void markUsage(uint64_t bits, ICommandBuffer* commandBuffer, RenderTargetLifetime lifetime);
    // The slots a request of that command buffer and lifetime must not touch.
    uint64_t occupiedSlots(ICommandBuffer* commandBuffer, RenderTargetLifetime lifetime) const;
    // Best fit: the smallest free run (in bytes) in which the texture fits at its alignment. False
    // when no run fits.
    bool findFreeRange(const TextureMemoryRequirements& requirements, uint64_t occupied, HeapPlacement& out) const;
    // The inverse of markUsage, once the device has reported that the texture's use has ended.
    void clearUsage(uint64_t bits, ICommandBuffer* commandBuffer, RenderTargetLifetime lifetime);
    // A secondary command buffer released a texture: it no longer holds the slots, but they stay
    // active (avoided by others) until the device reports the release.
    void releaseHeldBits(uint64_t bits, ICommandBuffer* commandBuffer);
    // At frame start: no primary usage, no secondary buffers.
    void resetForFrame();

    // The command buffer's entry, appended with empty masks when it has none.
    SecondaryUsage& findCommandBufferEntry(ICommandBuffer* commandBuffer);
    // The command buffer's entry or null.
    const SecondaryUsage* findSecondaryUsage(const ICommandBuffer* commandBuffer) const;

    IResourceAllocation* getAllocation() const { return mAllocation; }
    ITextureObject* getBaseTexture() const { return mBaseTexture; }
    uint32_t getSlotCount() const { return mSlotCount; }
    uint32_t getSlotSize() const { return mSlotSize; }
    uint64_t getAllSlotsMask() const { return slotRunMask(0, mSlotCount); }
    uint64_t getPrimaryBits() const { return mPrimaryBits; }
    uint64_t getTransientPrimaryBits() const { return mTransientPrimaryBits; }
    const SmallVector<SecondaryUsage, 8>& getSecondaryUsages() const { return mSecondaryUsages; }

    // Every texture created in the heap, base texture first, in creation order.
    std::vector<ITextureObject*>& getTextures() { return mTextures; }
    // The pooled textures of the heap that are acquired now, by their allocation.
    std::unordered_map<IResourceAllocation*, ITextureObject*>& getInUse() { return mInUse; }

private:
    IResourceAllocation* mAllocation;
    uint32_t mSlotCount = 1;
    uint32_t mSlotSize = 0;
    uint64_t mTransientPrimaryBits = 0;
    uint64_t mPrimaryBits = 0;
    SmallVector<SecondaryUsage, 8> mSecondaryUsages;
    ITextureObject* mBaseTexture;
    std::vector<ITextureObject*> mTextures;
    std::unordered_map<IResourceAllocation*, ITextureObject*> mInUse;
};

#pragma once
// The transient textures of a frame (render targets, intermediate and history textures), handed out
// to the render passes. A pass describes the texture it needs, acquires it on a command buffer, uses
// it and releases it on the same command buffer. The pool keeps every texture it ever created, keyed
// by its description, and hands whole textures out again in later frames; within a frame textures
// share memory through the slots of transient heaps. It forces the release of what was not released
// by the next frame start, reports textures that secondary command buffers leak, hands out textures
// of a smaller size in a pooled texture's memory (size aliases), and throws everything away when it
// had to grow or the render configuration changed.
//
// The scene renderer owns one pool per render device and calls beginFrame once per frame, before any
// pass runs, with the device's main command buffer.
//
// Threads: acquisition, release on secondary command buffers, the release callback and the
// secondary leak check take the pool's lock; acquisitions and releases come from the render thread
// and from the workers that record secondary command buffers. beginFrame, clear and
// flushPersistentHeaps take no lock and run only while nothing is recorded. No operation holds the
// lock while it transitions a texture out of use, because the device calls onAllocationReleased from
// inside that transition on the primary command buffer.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/3d/renderer/TransientHeap.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/misc/CriticalSection.h"

class ICommandBuffer;
class IRenderDevice;
class IResourceAllocation;

// What makes two requests the same pooled texture: the description with its mip chain resolved.
// The debug name is part of it, so textures that differ only by name are pooled apart.
struct RenderTargetKey
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t arraySize = 0;
    // Index of the smallest mip level.
    uint32_t lastMipLevel = 0;
    uint32_t samples = 0;
    uint32_t type = 0;
    uint32_t format = 0;
    uint8_t sRGB = 0;
    // As requested, before the pool adds its own flags.
    uint32_t usageFlags = 0;
    float clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float clearDepth = 0.0f;
    std::string name;

    // Floats compare by value (0.0 equals -0.0), names byte for byte.
    bool operator==(const RenderTargetKey& other) const;
};

// FNV-1a-64 of each field, combined with the golden-ratio mix; 0.0 and -0.0 hash alike.
uint64_t hashRenderTargetKey(const RenderTargetKey& key);

struct RenderTargetKeyHash
{
    size_t operator()(const RenderTargetKey& key) const { return static_cast<size_t>(hashRenderTargetKey(key)); }
};

// The state of one pooled texture.
struct PooledTextureUsage
{
    TransientHeap* heap = nullptr;
    uint64_t slotMask = 0;
    // The command buffer that holds it; null once the device has reported the release.
    ICommandBuffer* commandBuffer = nullptr;
    RenderTargetLifetime lifetime = RenderTargetLifetime::Transient;
    // The pool's frame counter at the last acquisition.
    uint32_t frameNumber = 0;
};

class RenderTargetPool
{
public:
    explicit RenderTargetPool(IRenderDevice* device);
    // Destroys every texture of the pool, persistent ones still in use included.
    ~RenderTargetPool();
    RenderTargetPool(const RenderTargetPool&) = delete;
    RenderTargetPool& operator=(const RenderTargetPool&) = delete;

    // A texture of the description and the requested size (width, height) for the command buffer:
    // a pooled texture that is free for it, else a new one placed into a free heap range or on fresh
    // memory; of another size than the description's, a size alias in the pooled texture's memory.
    // A reused texture's earlier contents are undefined. Null when the device cannot create it.
    ITextureObject* acquire(ICommandBuffer* commandBuffer, const TextureObjectDesc& desc, uint32_t width,
                            uint32_t height, RenderTargetLifetime lifetime);
    // Ends the use of a texture acquired on the same command buffer and sets the caller's pointer to
    // null; a null texture does nothing.
    void release(ICommandBuffer* commandBuffer, ITextureObject*& texture);
    // The frame start: force-releases on the main command buffer what transient heaps still hold on
    // the primary command buffer, resets the heaps, and rebuilds the pool when it had to grow after a
    // frame that started with heaps or when the render configuration values changed.
    void beginFrame(ICommandBuffer* mainCommandBuffer, uint64_t configA, uint64_t configB, uint32_t configC);
    // Destroys all transient heaps and the persistent heaps that are not in use.
    void clear();
    // Reports every texture that a secondary command buffer still holds.
    void checkSecondaryCommandBufferLeaks();
    // The release callback registered on every allocation the pool creates.
    void onAllocationReleased(IResourceAllocation* allocation);

    static RenderTargetKey makeKey(const TextureObjectDesc& desc);

    // For the scene renderer: a frame in which it renders nothing counts as skipped and does not
    // begin a frame.
    void skipFrame()
    {
        ++mSkippedFrames;
        mFrameBegun = false;
    }

    uint32_t getFrameCounter() const { return mFrameCounter; }
    uint32_t getSkippedFrames() const { return mSkippedFrames; }
    uint32_t getFlushCount() const { return mFlushCount; }
    const std::vector<TransientHeap*>& getTransientHeaps() const { return mTransientHeaps; }
    const std::vector<TransientHeap*>& getPersistentHeaps() const { return mPersistentHeaps; }
    uint32_t getOutstandingSecondaryAcquisitions() const { return mOutstandingSecondary.load(); }
    // The usage record of a pooled texture (or of one of its size aliases); null for textures the
    // pool did not hand out. Valid until the pool next changes.
    const PooledTextureUsage* findUsage(ITextureObject* texture);

    // Process-wide diagnostics: the frame start reports every texture it has to force-release.
    static void setReportLeakedTextures(bool report) { sReportLeakedTextures.store(report); }
    static bool getReportLeakedTextures() { return sReportLeakedTextures.load(); }

private:
    using TextureList = std::vector<ITextureObject*>;
    using KeyMap = std::unordered_map<RenderTargetKey, TextureList, RenderTargetKeyHash>;

    struct SizeHash
    {
        size_t operator()(uint64_t size) const;
    };
    using SizeAliasMap = std::unordered_map<uint64_t, ITextureObject*, SizeHash>;

    static void allocationReleased(uint64_t context, IResourceAllocation* allocation);

    // The description the pool creates textures from: the caller's with the pool's flags.
    static TextureObjectDesc makeCreationDesc(const TextureObjectDesc& desc);
    ITextureObject* getSizeAlias(ITextureObject* texture, const TextureObjectDesc& desc, uint32_t width,
                                 uint32_t height);
    ITextureObject* findPooledTexture(IResourceAllocation* allocation);
    void destroyHeap(TransientHeap* heap, bool removePersistentKeys);
    void destroySizeAliases(ITextureObject* texture);
    void removePersistentTexture(ITextureObject* texture);
    void flushPersistentHeaps();
    void registerReleaseCallback(ITextureObject* texture);

    IRenderDevice* mDevice;
    uint32_t mFrameCounter = 1;
    uint32_t mSkippedFrames = 0;
    bool mFrameBegun = false;
    bool mPersistentFlushPending = false;
    uint64_t mConfigA = 0;
    uint64_t mConfigB = 0;
    uint32_t mConfigC = 0;
    bool mWasEmptyAtFrameStart = true;
    bool mAliasingEnabled = true;
    CriticalSection mLock;
    std::vector<TransientHeap*> mTransientHeaps;
    std::vector<TransientHeap*> mPersistentHeaps;
    std::unordered_map<IResourceAllocation*, PooledTextureUsage> mUsage;
    std::atomic<uint32_t> mOutstandingSecondary{0};
    KeyMap mTransientKeys;
    KeyMap mPersistentKeys;
    std::unordered_map<ITextureObject*, RenderTargetKey> mPersistentKeyOf;
    std::unordered_map<ITextureObject*, SizeAliasMap> mSizeAliases;
    std::unordered_map<IResourceAllocation*, ITextureObject*> mPooledByAllocation;
    uint32_t mTransientHeapsCreated = 0;
    uint32_t mPersistentHeapsCreated = 0;
    uint32_t mFlushCount = 0;

    static std::atomic<bool> sReportLeakedTextures;
};

// Holds one acquired texture and releases it when destroyed or overwritten, but only within the
// frame of its acquisition: a later frame start has released it already.
class PooledTextureHandle
{
public:
    PooledTextureHandle() = default;
    // Takes a texture just acquired from the pool on the command buffer.
    PooledTextureHandle(RenderTargetPool* pool, ICommandBuffer* commandBuffer, ITextureObject* texture);
    PooledTextureHandle(PooledTextureHandle&& other) noexcept;
    PooledTextureHandle& operator=(PooledTextureHandle&& other) noexcept;
    PooledTextureHandle(const PooledTextureHandle&) = delete;
    PooledTextureHandle& operator=(const PooledTextureHandle&) = delete;
    ~PooledTextureHandle() { reset(); }

    // Releases the texture (within its frame) and empties the handle.
    void reset();

    ITextureObject* get() const { return mTexture; }
    RenderTargetPool* getPool() const { return mPool; }
    ICommandBuffer* getCommandBuffer() const { return mCommandBuffer; }
    uint32_t getFrameNumber() const { return mFrameNumber; }

private:
    ITextureObject* mTexture = nullptr;
    RenderTargetPool* mPool = nullptr;
    ICommandBuffer* mCommandBuffer = nullptr;
    uint32_t mFrameNumber = 0xFFFFFFFFu;
};

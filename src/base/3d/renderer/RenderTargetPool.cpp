#include "base/3d/renderer/RenderTargetPool.h"

#include <algorithm>
#include <cstring>

#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/IResourceAllocation.h"
#include "base/misc/Log.h"

namespace render_target_pool_detail
{
constexpr uint64_t FNV_OFFSET_BASIS = 0xCBF29CE484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;
// The 32-bit golden-ratio constant, zero-extended.
constexpr uint64_t GOLDEN_RATIO = 0x9E3779B9ull;
// Set on every texture the pool creates.
constexpr uint32_t POOLED_TEXTURE_FLAG = 0x100000;
// Transition usages: begin of aliased use (contents undefined) and end of use (release callback).
constexpr uint32_t USAGE_BEGIN_ALIASED_USE = 6;
constexpr uint32_t USAGE_END_ALIASED_USE = 7;

uint64_t fnvBytes(const uint8_t* bytes, size_t count)
{
    uint64_t hash = FNV_OFFSET_BASIS;
    for (size_t i = 0; i < count; ++i)
    {
        hash ^= bytes[i];
        hash *= FNV_PRIME;
    }
    return hash;
}

uint64_t fnvWord(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return fnvBytes(bytes, 4);
}

uint64_t fnvFloat(float value)
{
    if (value == 0.0f)
        value = 0.0f;  // -0.0 hashes as +0.0, as it compares equal
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return fnvWord(bits);
}

uint64_t combine(uint64_t seed, uint64_t hash)
{
    return seed ^ (hash + (seed << 6) + (seed >> 2) + GOLDEN_RATIO);
}
}

std::atomic<bool> RenderTargetPool::sReportLeakedTextures{false};

bool RenderTargetKey::operator==(const RenderTargetKey& other) const
{
    return width == other.width && height == other.height && depth == other.depth && arraySize == other.arraySize &&
           lastMipLevel == other.lastMipLevel && samples == other.samples && type == other.type &&
           format == other.format && sRGB == other.sRGB && usageFlags == other.usageFlags &&
           clearColour[0] == other.clearColour[0] && clearColour[1] == other.clearColour[1] &&
           clearColour[2] == other.clearColour[2] && clearColour[3] == other.clearColour[3] &&
           clearDepth == other.clearDepth && name == other.name;
}

uint64_t hashRenderTargetKey(const RenderTargetKey& key)
{
    using namespace render_target_pool_detail;
    uint64_t seed = fnvWord(key.width) + GOLDEN_RATIO;
    for (uint32_t value : {key.height, key.depth, key.arraySize, key.lastMipLevel, key.samples, key.type, key.format})
        seed = combine(seed, fnvWord(value));
    seed = combine(seed, fnvBytes(&key.sRGB, 1));
    seed = combine(seed, fnvWord(key.usageFlags));
    for (float value : key.clearColour)
        seed = combine(seed, fnvFloat(value));
    seed = combine(seed, fnvFloat(key.clearDepth));
    uint64_t nameHash = 0;
    if (!key.name.empty())
    {
        nameHash = FNV_OFFSET_BASIS;
        for (char c : key.name)
        {
            if (c == '\0')
                break;
            nameHash ^= static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
            nameHash *= FNV_PRIME;
        }
    }
    return combine(seed, nameHash);
}

size_t RenderTargetPool::SizeHash::operator()(uint64_t size) const
{
    // The width's four bytes, then the height's, as the pair lies in memory.
    const uint32_t width = static_cast<uint32_t>(size >> 32);
    const uint32_t height = static_cast<uint32_t>(size);
    const uint8_t bytes[8] = {static_cast<uint8_t>(width),        static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(width >> 16),  static_cast<uint8_t>(width >> 24),
                              static_cast<uint8_t>(height),       static_cast<uint8_t>(height >> 8),
                              static_cast<uint8_t>(height >> 16), static_cast<uint8_t>(height >> 24)};
    return static_cast<size_t>(render_target_pool_detail::fnvBytes(bytes, 8));
}

RenderTargetPool::RenderTargetPool(IRenderDevice* device) : mDevice(device) {}

RenderTargetPool::~RenderTargetPool()
{
    clear();
    // Persistent textures still held by a caller die with the pool that owns them.
    for (TransientHeap* heap : mPersistentHeaps)
    {
        destroyHeap(heap, true);
        delete heap;
    }
    mPersistentHeaps.clear();
}

RenderTargetKey RenderTargetPool::makeKey(const TextureObjectDesc& desc)
{
    RenderTargetKey key;
    key.width = desc.width;
    key.height = desc.height;
    key.depth = desc.depth;
    key.arraySize = desc.arraySize;
    if (desc.numMipmaps != -1)
    {
        key.lastMipLevel = static_cast<uint32_t>(desc.numMipmaps);
    }
    else if (desc.type != TEXTURE_BUFFER)
    {
        uint32_t m = std::min(desc.width, desc.height);
        if (desc.depth > 1 && desc.depth < m)
            m = desc.depth;
        const uint32_t smallest = (desc.flags & TEXTURE_FLAG_RENDER_TARGET) ? 1 : 4;
        while (m > smallest)
        {
            m >>= 1;
            ++key.lastMipLevel;
        }
    }
    key.samples = desc.samples;
    key.type = desc.type;
    key.format = desc.format;
    key.sRGB = desc.sRGB ? 1 : 0;
    key.usageFlags = desc.flags;
    std::copy(desc.clearColour, desc.clearColour + 4, key.clearColour);
    key.clearDepth = desc.clearDepth;
    key.name = desc.name != nullptr ? desc.name : "";
    return key;
}

TextureObjectDesc RenderTargetPool::makeCreationDesc(const TextureObjectDesc& desc)
{
    TextureObjectDesc creation = desc;
    creation.flags = resolveUsageFlags(desc.flags | render_target_pool_detail::POOLED_TEXTURE_FLAG);
    return creation;
}

void RenderTargetPool::allocationReleased(uint64_t context, IResourceAllocation* allocation)
{
    reinterpret_cast<RenderTargetPool*>(context)->onAllocationReleased(allocation);
}

void RenderTargetPool::registerReleaseCallback(ITextureObject* texture)
{
    texture->getResourceAllocation()->setUserData(reinterpret_cast<uint64_t>(this),
                                                  reinterpret_cast<uint64_t>(&RenderTargetPool::allocationReleased));
}

ITextureObject* RenderTargetPool::acquire(ICommandBuffer* commandBuffer, const TextureObjectDesc& desc,
                                          uint32_t width, uint32_t height, RenderTargetLifetime lifetime)
{
    using namespace render_target_pool_detail;
    const bool persistent = lifetime == RenderTargetLifetime::Persistent;
    const bool secondary = commandBuffer->isSecondary() != 0;
    if (!persistent)
    {
        if (secondary)
            mOutstandingSecondary.fetch_add(1);
        else if (lifetime == RenderTargetLifetime::Transient && mOutstandingSecondary.load() != 0)
            checkSecondaryCommandBufferLeaks();
    }
    const RenderTargetKey key = makeKey(desc);
    ScopedLock lock(mLock);

    KeyMap& keys = persistent ? mPersistentKeys : mTransientKeys;
    auto listIt = keys.find(key);
    if (listIt != keys.end())
    {
        for (ITextureObject* texture : listIt->second)
        {
            auto usageIt = mUsage.find(texture->getResourceAllocation());
            if (usageIt == mUsage.end())
                continue;
            PooledTextureUsage& usage = usageIt->second;
            // A pooled texture goes out at most once per frame, even after its release.
            if (usage.frameNumber >= mFrameCounter)
                continue;
            if ((usage.slotMask & usage.heap->occupiedSlots(commandBuffer, lifetime)) != 0)
                continue;
            usage.commandBuffer = commandBuffer;
            usage.lifetime = lifetime;
            usage.frameNumber = mFrameCounter;
            usage.heap->markUsage(usage.slotMask, commandBuffer, lifetime);
            usage.heap->getInUse()[texture->getResourceAllocation()] = texture;
            ITextureObject* result = getSizeAlias(texture, desc, width, height);
            if (result != nullptr)
                commandBuffer->transitionResources(1, &result, 0, nullptr, USAGE_BEGIN_ALIASED_USE, 0);
            return result;
        }
    }

    TextureObjectDesc creation = makeCreationDesc(desc);
    TransientHeap* heap = nullptr;
    HeapPlacement placement;
    if (!persistent && mAliasingEnabled)
    {
        for (TransientHeap* candidate : mTransientHeaps)
        {
            TextureMemoryRequirements requirements;
            if (!candidate->getAllocation()->canHold(mDevice, creation, requirements.size, requirements.alignment))
                continue;
            HeapPlacement found;
            if (candidate->findFreeRange(requirements, candidate->occupiedSlots(commandBuffer, lifetime), found) &&
                (heap == nullptr || found.runBytes < placement.runBytes))
            {
                heap = candidate;
                placement = found;
            }
        }
    }

    ITextureObject* texture = nullptr;
    uint64_t mask = 0;
    if (heap != nullptr)
    {
        creation.aliasAllocation = heap->getAllocation();
        creation.aliasOffset = placement.offset;
        texture = mDevice->createTexture(commandBuffer, creation);
        if (texture == nullptr || texture->getResourceAllocation() == nullptr)
        {
            delete texture;
            if (secondary && !persistent)
                mOutstandingSecondary.fetch_sub(1);
            return nullptr;
        }
        mask = TransientHeap::slotRunMask(placement.firstSlot, placement.slotCount);
        heap->getTextures().push_back(texture);
    }
    else
    {
        texture = mDevice->createTexture(commandBuffer, creation);
        // Without memory of its own a texture can be neither a heap nor tracked by its allocation.
        if (texture == nullptr || texture->getResourceAllocation() == nullptr)
        {
            delete texture;
            if (secondary && !persistent)
                mOutstandingSecondary.fetch_sub(1);
            return nullptr;
        }
        heap = new TransientHeap(texture);
        if (persistent)
        {
            ++mPersistentHeapsCreated;
            mPersistentHeaps.push_back(heap);
        }
        else
        {
            ++mTransientHeapsCreated;
            mTransientHeaps.push_back(heap);
        }
        mask = heap->getAllSlotsMask();
    }
    IResourceAllocation* allocation = texture->getResourceAllocation();
    heap->getInUse()[allocation] = texture;
    heap->markUsage(mask, commandBuffer, lifetime);

    registerReleaseCallback(texture);
    // Known by its allocation from the start, so that its release is found even when only a size
    // alias of it was ever handed out.
    mPooledByAllocation[allocation] = texture;
    mUsage[allocation] = PooledTextureUsage{heap, mask, commandBuffer, lifetime, mFrameCounter};
    if (persistent)
    {
        mPersistentKeys[key].push_back(texture);
        mPersistentKeyOf[texture] = key;
    }
    else
    {
        mTransientKeys[key].push_back(texture);
    }
    // A new texture has no earlier contents to discard.
    return getSizeAlias(texture, desc, width, height);
}

ITextureObject* RenderTargetPool::getSizeAlias(ITextureObject* texture, const TextureObjectDesc& desc, uint32_t width,
                                               uint32_t height)
{
    if (width == desc.width && height == desc.height)
    {
        mPooledByAllocation.emplace(texture->getResourceAllocation(), texture);
        return texture;
    }
    SizeAliasMap& aliases = mSizeAliases[texture];
    const uint64_t size = (uint64_t(width) << 32) | height;
    auto found = aliases.find(size);
    if (found != aliases.end())
        return found->second;

    TextureObjectDesc aliasDesc = makeCreationDesc(desc);
    aliasDesc.width = width;
    aliasDesc.height = height;
    aliasDesc.aliasAllocation = texture->getResourceAllocation();
    aliasDesc.aliasOffset = desc.aliasOffset;
    ITextureObject* alias = mDevice->createTexture(mDevice->getMainCommandBuffer(), aliasDesc);
    if (alias == nullptr || alias->getResourceAllocation() == nullptr)
    {
        delete alias;
        return nullptr;
    }
    registerReleaseCallback(alias);
    aliases[size] = alias;
    mPooledByAllocation[alias->getResourceAllocation()] = texture;
    mPooledByAllocation[texture->getResourceAllocation()] = texture;
    return alias;
}

ITextureObject* RenderTargetPool::findPooledTexture(IResourceAllocation* allocation)
{
    auto found = mPooledByAllocation.find(allocation);
    return found != mPooledByAllocation.end() ? found->second : nullptr;
}

const PooledTextureUsage* RenderTargetPool::findUsage(ITextureObject* texture)
{
    if (texture == nullptr)
        return nullptr;
    ScopedLock lock(mLock);
    ITextureObject* pooled = findPooledTexture(texture->getResourceAllocation());
    if (pooled == nullptr)
        return nullptr;
    auto found = mUsage.find(pooled->getResourceAllocation());
    return found != mUsage.end() ? &found->second : nullptr;
}

void RenderTargetPool::release(ICommandBuffer* commandBuffer, ITextureObject*& texture)
{
    using namespace render_target_pool_detail;
    if (texture == nullptr)
        return;
    if (commandBuffer->isSecondary() != 0)
    {
        ScopedLock lock(mLock);
        ITextureObject* pooled = findPooledTexture(texture->getResourceAllocation());
        auto found = pooled != nullptr ? mUsage.find(pooled->getResourceAllocation()) : mUsage.end();
        if (found != mUsage.end() && found->second.lifetime != RenderTargetLifetime::Persistent)
        {
            found->second.heap->releaseHeldBits(found->second.slotMask, commandBuffer);
            mOutstandingSecondary.fetch_sub(1);
        }
    }
    else if (mOutstandingSecondary.load() != 0)
    {
        checkSecondaryCommandBufferLeaks();
    }
    ITextureObject* released = texture;
    commandBuffer->transitionResources(1, &released, 0, nullptr, USAGE_END_ALIASED_USE, 0);
    texture = nullptr;
}

void RenderTargetPool::onAllocationReleased(IResourceAllocation* allocation)
{
    ScopedLock lock(mLock);
    ITextureObject* pooled = findPooledTexture(allocation);
    if (pooled == nullptr)
        return;
    IResourceAllocation* pooledAllocation = pooled->getResourceAllocation();
    auto found = mUsage.find(pooledAllocation);
    if (found == mUsage.end())
        return;
    PooledTextureUsage& usage = found->second;
    // A second report of the same release has nothing left to clear.
    if (usage.commandBuffer != nullptr)
        usage.heap->clearUsage(usage.slotMask, usage.commandBuffer, usage.lifetime);
    usage.heap->getInUse().erase(pooledAllocation);
    usage.commandBuffer = nullptr;
}

void RenderTargetPool::beginFrame(ICommandBuffer* mainCommandBuffer, uint64_t configA, uint64_t configB,
                                  uint32_t configC)
{
    using namespace render_target_pool_detail;
    if (mFrameBegun)
        mSkippedFrames = 0;
    mFrameBegun = true;
    if (mPersistentFlushPending)
    {
        mPersistentFlushPending = false;
        flushPersistentHeaps();
    }
    ++mFrameCounter;

    const bool reportLeaks = getReportLeakedTextures();
    bool leakSeen = false;
    for (TransientHeap* heap : mTransientHeaps)
    {
        if (heap->getPrimaryBits() != 0)
        {
            // Taken out first: each transition reports its release back into the heap.
            std::unordered_map<IResourceAllocation*, ITextureObject*> inUse;
            inUse.swap(heap->getInUse());
            for (auto& entry : inUse)
            {
                ITextureObject* texture = entry.second;
                mainCommandBuffer->transitionResources(1, &texture, 0, nullptr, USAGE_END_ALIASED_USE, 0);
                if (reportLeaks)
                {
                    Log::getInstance().printError("Leaking texture: %s\n", texture->getDescription());
                    leakSeen = true;
                }
            }
        }
        heap->resetForFrame();
    }
    if (reportLeaks && leakSeen)
        Log::getInstance().print("------------- End dump leaking resource. -------------\n");

    if (!mWasEmptyAtFrameStart && mTransientHeapsCreated > 0)
    {
        clear();
        ++mFlushCount;
    }
    if (configA != mConfigA || configB != mConfigB || configC != mConfigC)
    {
        mConfigA = configA;
        mConfigB = configB;
        mConfigC = configC;
        clear();
        mPersistentFlushPending = true;
    }
    mWasEmptyAtFrameStart = mTransientHeaps.empty();
    mTransientHeapsCreated = 0;
    mPersistentHeapsCreated = 0;
}

void RenderTargetPool::clear()
{
    for (TransientHeap* heap : mTransientHeaps)
    {
        destroyHeap(heap, false);
        delete heap;
    }
    mTransientHeaps.clear();
    mTransientKeys.clear();
    mTransientHeapsCreated = 0;
    mWasEmptyAtFrameStart = true;
    flushPersistentHeaps();
}

void RenderTargetPool::flushPersistentHeaps()
{
    std::vector<TransientHeap*> kept;
    for (TransientHeap* heap : mPersistentHeaps)
    {
        if (heap->getPrimaryBits() == 0 && heap->getTransientPrimaryBits() == 0)
        {
            destroyHeap(heap, true);
            delete heap;
        }
        else
        {
            kept.push_back(heap);
        }
    }
    mPersistentHeaps.swap(kept);
    mPersistentHeapsCreated = 0;
}

void RenderTargetPool::destroyHeap(TransientHeap* heap, bool removePersistentKeys)
{
    std::vector<ITextureObject*>& textures = heap->getTextures();
    // The placed textures first, the base texture (the memory they live in) last.
    std::vector<ITextureObject*> order(textures.begin() + (textures.empty() ? 0 : 1), textures.end());
    if (!textures.empty())
        order.push_back(textures.front());
    for (ITextureObject* texture : order)
    {
        if (removePersistentKeys)
            removePersistentTexture(texture);
        destroySizeAliases(texture);
        mUsage.erase(texture->getResourceAllocation());
        delete texture;
    }
    textures.clear();
    heap->getInUse().clear();
}

void RenderTargetPool::destroySizeAliases(ITextureObject* texture)
{
    mPooledByAllocation.erase(texture->getResourceAllocation());
    auto found = mSizeAliases.find(texture);
    if (found == mSizeAliases.end())
        return;
    for (auto& entry : found->second)
    {
        mPooledByAllocation.erase(entry.second->getResourceAllocation());
        delete entry.second;
    }
    mSizeAliases.erase(found);
}

void RenderTargetPool::removePersistentTexture(ITextureObject* texture)
{
    auto keyIt = mPersistentKeyOf.find(texture);
    if (keyIt == mPersistentKeyOf.end())
        return;
    const RenderTargetKey key = keyIt->second;
    mPersistentKeyOf.erase(keyIt);
    auto listIt = mPersistentKeys.find(key);
    if (listIt == mPersistentKeys.end())
        return;
    TextureList& list = listIt->second;
    auto position = std::find(list.begin(), list.end(), texture);
    if (position != list.end())
    {
        *position = list.back();
        list.pop_back();
    }
    if (list.empty())
        mPersistentKeys.erase(listIt);
}

void RenderTargetPool::checkSecondaryCommandBufferLeaks()
{
    ScopedLock lock(mLock);
    for (TransientHeap* heap : mTransientHeaps)
    {
        for (auto& entry : heap->getInUse())
        {
            auto found = mUsage.find(entry.first);
            if (found == mUsage.end())
                continue;
            const PooledTextureUsage& usage = found->second;
            if (usage.commandBuffer == nullptr || usage.commandBuffer->isSecondary() == 0)
                continue;
            const SecondaryUsage* secondary = heap->findSecondaryUsage(usage.commandBuffer);
            if (secondary != nullptr && (secondary->heldBits & usage.slotMask) != 0)
                Log::getInstance().printError("Leaking resource on secondary command buffer: %s\n",
                                              entry.second->getDescription());
        }
    }
}

PooledTextureHandle::PooledTextureHandle(RenderTargetPool* pool, ICommandBuffer* commandBuffer,
                                         ITextureObject* texture)
    : mTexture(texture), mPool(pool), mCommandBuffer(commandBuffer),
      mFrameNumber(pool != nullptr ? pool->getFrameCounter() : 0xFFFFFFFFu)
{
}

PooledTextureHandle::PooledTextureHandle(PooledTextureHandle&& other) noexcept
    : mTexture(other.mTexture), mPool(other.mPool), mCommandBuffer(other.mCommandBuffer),
      mFrameNumber(other.mFrameNumber)
{
    other.mTexture = nullptr;
    other.mPool = nullptr;
    other.mCommandBuffer = nullptr;
    other.mFrameNumber = 0xFFFFFFFFu;
}

PooledTextureHandle& PooledTextureHandle::operator=(PooledTextureHandle&& other) noexcept
{
    if (this != &other)
    {
        reset();
        mTexture = other.mTexture;
        mPool = other.mPool;
        mCommandBuffer = other.mCommandBuffer;
        mFrameNumber = other.mFrameNumber;
        other.mTexture = nullptr;
        other.mPool = nullptr;
        other.mCommandBuffer = nullptr;
        other.mFrameNumber = 0xFFFFFFFFu;
    }
    return *this;
}

void PooledTextureHandle::reset()
{
    if (mPool != nullptr && mFrameNumber == mPool->getFrameCounter())
        mPool->release(mCommandBuffer, mTexture);
    mTexture = nullptr;
    mPool = nullptr;
    mCommandBuffer = nullptr;
    mFrameNumber = 0xFFFFFFFFu;
}

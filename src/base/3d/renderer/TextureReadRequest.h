#pragma once
// Texture data read asynchronously straight into locked texture memory: the request the texture
// streaming keeps per read, and its completion, which uploads (or for a canceled read discards) the
// locked regions.
#include <cstdint>

#include "base/3d/vulkan/ITextureObject.h"
#include "base/io/AsyncNativeFileManager.h"
#include "base/misc/SmallVector.h"

class ICommandBuffer;

// A read of texture data into locked texture memory; owned by the texture streaming.
struct DirectStorageReadRequest : DirectStorageReadHandle
{
    DirectStorageReadRequest() = default;
    DirectStorageReadRequest(const DirectStorageReadRequest&) = delete;
    DirectStorageReadRequest& operator=(const DirectStorageReadRequest&) = delete;
    // Heap storage of the lists is taken over; inline contents are copied.
    DirectStorageReadRequest(DirectStorageReadRequest&& other) noexcept;
    DirectStorageReadRequest& operator=(DirectStorageReadRequest&& other) noexcept;

    // Frees the heap storage of the three lists (back to their inline storage).
    void release();

    ITextureObject* texture = nullptr;
    bool canceled = false;
    // One lock record per locked sub-resource, unlocked (uploaded) when the read completes.
    SmallVector<TextureLock, 1> lockedRegions;
    // Filled and read by the texture streaming.
    SmallVector<uint64_t, 1> records;
    SmallVector<void*, 1> pointers;
};

// As AsyncNativeFileManager::pollRead; then uploads every locked region through the command buffer,
// or, for a canceled request, unlocks them discarded. Canceled requests are polled too, so that
// their regions are unlocked and their status slots come back.
bool pollTextureRead(AsyncNativeFileManager& manager, DirectStorageReadRequest& request, ICommandBuffer* commandBuffer);

#include "base/3d/renderer/TextureReadRequest.h"

DirectStorageReadRequest::DirectStorageReadRequest(DirectStorageReadRequest&& other) noexcept
    : DirectStorageReadHandle(other), texture(other.texture), canceled(other.canceled)
{
    lockedRegions.swap(other.lockedRegions);
    records.swap(other.records);
    pointers.swap(other.pointers);
}

DirectStorageReadRequest& DirectStorageReadRequest::operator=(DirectStorageReadRequest&& other) noexcept
{
    if (this == &other)
        return *this;
    static_cast<DirectStorageReadHandle&>(*this) = other;
    texture = other.texture;
    canceled = other.canceled;
    lockedRegions.clear();
    records.clear();
    pointers.clear();
    lockedRegions.swap(other.lockedRegions);
    records.swap(other.records);
    pointers.swap(other.pointers);
    return *this;
}

void DirectStorageReadRequest::release()
{
    lockedRegions.freeStorage();
    lockedRegions.clear();
    records.freeStorage();
    records.clear();
    pointers.freeStorage();
    pointers.clear();
}

bool pollTextureRead(AsyncNativeFileManager& manager, DirectStorageReadRequest& request, ICommandBuffer* commandBuffer)
{
    // A canceled request's counters moved when it was canceled (addCanceledRead).
    if (!manager.pollTextureReadCompletion(request, request.canceled))
        return false;
    if (request.texture == nullptr)
        return true;
    for (TextureLock& region : request.lockedRegions)
    {
        if (request.canceled)
        {
            region.discard = true;
            request.texture->unlock(nullptr, region);
        }
        else
        {
            request.texture->unlock(commandBuffer, region);
        }
    }
    request.lockedRegions.clear();
    return true;
}

#pragma once
// A GPU fence of the Vulkan device: signaled once the sync point it was armed with has completed
// the target value; a fence never armed is signaled.
#include <atomic>
#include <cstdint>

#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"

class VulkanGPUFence : public IGPUFence
{
public:
    VulkanGPUFence() = default;
    VulkanGPUFence(SyncPoint* syncPoint, uint64_t target) : mSyncPoint(syncPoint), mTarget(target) {}

    bool isSignaled() override
    {
        return mSyncPoint == nullptr || mSyncPoint->completed.load(std::memory_order_acquire) >= mTarget;
    }
    void arm(SyncPoint* syncPoint, uint64_t target)
    {
        mSyncPoint = syncPoint;
        mTarget = target;
    }

private:
    SyncPoint* mSyncPoint = nullptr;
    uint64_t mTarget = 0;
};

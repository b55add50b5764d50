#pragma once
// A GPU timing query of the Vulkan device: a timestamp (type 0) or a time range (type 1) whose
// stamps take slots in the device's per-frame query pools and receive their times in
// microseconds once the device has read the pools back.
#include <cstdint>

#include "base/3d/vulkan/IRenderDevice.h"

class VulkanRenderDevice;

class VulkanRenderQuery : public IRenderQuery
{
public:
    static constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;

    VulkanRenderQuery(VulkanRenderDevice* device, int32_t type) : mType(type), mDevice(device) {}
    // Frees the slots the query still holds in its pool.
    ~VulkanRenderQuery() override;

    int32_t mType;
    VulkanRenderDevice* mDevice;
    uint32_t mEndSlot = NO_SLOT;
    uint32_t mBeginSlot = NO_SLOT;
    uint32_t mPool = 0;
    uint64_t mEndTime = 0;
    uint64_t mBeginTime = 0;
    bool mEndReady = true;
    bool mBeginReady = true;
};

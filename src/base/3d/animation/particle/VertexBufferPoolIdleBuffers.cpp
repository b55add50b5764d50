// The idle vertex buffers of the instancing vertex buffer pool: instance buffers of usage kind 4 that
// particle systems gave back, kept by size class for the next system that needs one of that size.
// They live in the pool's singleton; their setup and trimming belong to the particle code.
#include <cstdint>

#include "base/3d/renderer/VertexBufferPool.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/misc/Log.h"

void VertexBufferPool::initIdleBuffers(uint32_t flags)
{
    mIdleFlags = flags;
    for (IdleBufferClass& idle : mIdleClasses)
        idle = IdleBufferClass{};
    mIdleTotalBytes = 0;
}

bool VertexBufferPool::trimIdleBuffers(uint32_t target)
{
    for (uint32_t k = IDLE_CLASS_COUNT; k-- > 0;)
    {
        IdleBufferClass& idle = mIdleClasses[k];
        while (idle.count > 0)
        {
            IVertexBuffer*& slot = idle.slots[idle.count - 1];
            --idle.count;
            if (slot == nullptr)
            {
                Log::getInstance().printWarning("Warning: Invalid unused buffer.\n");
                continue;
            }
            mIdleTotalBytes -= slot->getSize();
            delete slot;
            slot = nullptr;
            if (static_cast<int32_t>(mIdleTotalBytes) <= static_cast<int32_t>(target))
                return true;
        }
    }
    return false;
}

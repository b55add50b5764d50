#pragma once
// Small helpers shared by the Vulkan resource classes.
#include <cstdint>

#include "base/3d/vulkan/VulkanMemoryAllocator.h"

class VulkanRenderDevice;

// A buffer with dedicated memory of the given type, bound at the allocation's bind offset and mapped
// when asked. False (nothing left behind) when the memory cannot be had; Vulkan failures of the
// buffer itself are fatal.
bool createBufferWithMemory(VulkanRenderDevice* renderDevice, uint32_t size, VkBufferUsageFlags usage,
                            uint32_t memoryTypeIndex, bool map, bool quiet, VkBuffer& outBuffer,
                            VulkanMemoryAllocator::Allocation*& outAllocation);

struct BufferAllocation;

// Makes the GPU's writes to size bytes from offset of a host-visible buffer allocation visible to
// the CPU: the range is widened to the device's nonCoherentAtomSize and cut at the memory's end.
void invalidateBufferAllocation(VulkanRenderDevice* renderDevice, const BufferAllocation* allocation, uint64_t offset,
                                uint64_t size);

#pragma once
// A piece of GPU memory behind a resource. Texture objects expose theirs so that the renderer can
// place other textures into the same memory (aliasing).
#include <cstdint>

class IRenderDevice;
struct TextureObjectDesc;

class IResourceAllocation
{
public:
    virtual ~IResourceAllocation() = default;
    virtual uint32_t getSize() const = 0;
    // The start of the consumed range (not the aligned offset a resource is bound at); for an image
    // placed into another allocation's memory, the offset it is bound at, so that its range runs from
    // there to the host's end.
    virtual uint32_t getOffset() const = 0;
    virtual bool isPlatformShared() const = 0;
    // Whether a texture of that description fits into this allocation; outSize and outAlignment
    // receive what the texture requires.
    virtual bool canHold(IRenderDevice* device, const TextureObjectDesc& desc, uint32_t& outSize,
                         uint32_t& outAlignment) = 0;
    // The callback is called by a later transition as callback(context, allocation).
    virtual void setUserData(uint64_t context, uint64_t callback) = 0;
};

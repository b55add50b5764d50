#pragma once
// The render device's bindless texture table: up to five arrays of sampled images, one per texture
// kind, that shaders index by slot through "g_bindlessTex2D", "g_bindlessTex2D_Uint",
// "g_bindlessTex3D", "g_bindlessTexCube" and "g_bindlessTex2DArray". Slot 0 of every kind always
// holds the kind's default texture and is never handed out.
#include <cstdint>

class ICommandBuffer;
class IRenderDevice;
class ITextureObject;

enum BindlessTextureKind : uint32_t
{
    BINDLESS_TEXTURE_2D = 0,
    BINDLESS_TEXTURE_2D_UINT = 1,
    BINDLESS_TEXTURE_3D = 2,
    BINDLESS_TEXTURE_CUBE = 3,
    BINDLESS_TEXTURE_2D_ARRAY = 4,
    NUM_BINDLESS_TEXTURE_KINDS = 5,
};

struct ArrayOfTexturesDesc
{
    uint32_t counts[NUM_BINDLESS_TEXTURE_KINDS] = {};  // array length per kind; 0 = kind not present
    ITextureObject* defaultTextures[NUM_BINDLESS_TEXTURE_KINDS] = {};  // shown in free slots and slot 0
};

class IArrayOfTextures
{
public:
    static constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;

    virtual ~IArrayOfTextures() = default;
    // The next free slot of the kind; NO_SLOT after an error when the kind has none left.
    virtual uint32_t allocateSlot(uint32_t kind) = 0;
    // The slot shows the default texture again and is handed out next.
    virtual void freeSlot(ICommandBuffer* commandBuffer, uint32_t kind, uint32_t slot) = 0;
    virtual void setTexture(ICommandBuffer* commandBuffer, uint32_t kind, uint32_t slot, ITextureObject* texture) = 0;
    // Once per frame before binding: moves to the next per-frame set and writes what it has not seen.
    virtual void flushUpdates() = 0;
    // Releases the texture through the device, then brings every per-frame set up to date.
    virtual void releaseTextureAndFlush(IRenderDevice* device, ICommandBuffer* commandBuffer,
                                        ITextureObject* texture) = 0;
};

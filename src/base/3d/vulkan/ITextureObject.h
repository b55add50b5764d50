#pragma once
// A texture of the render device: 2D, 3D, cube and 2D-array images with mips, multisampling,
// render-target, storage and shading-rate uses, and texel-buffer textures.
#include <cstdint>

#include "base/2d/PixelFormat.h"

class ICommandBuffer;
class IResourceAllocation;
struct VkBuffer_T;
struct BufferAllocation;

enum TextureObjectType : uint32_t
{
    TEXTURE_2D = 0,
    TEXTURE_3D = 1,
    TEXTURE_CUBE = 2,
    TEXTURE_2D_ARRAY = 3,
    TEXTURE_BUFFER = 4,
};

enum TextureFlags : uint32_t
{
    // Resting state at creation even without data; for texel buffers the low four bits are the
    // buffer's CPU-access bits.
    TEXTURE_FLAG_INITIAL_STATE = 0x1,
    TEXTURE_FLAG_RENDER_TARGET = 0x10,
    TEXTURE_FLAG_NOT_SAMPLED = 0x20,
    TEXTURE_FLAG_STORAGE = 0x2000,
    TEXTURE_FLAG_MIP_VIEWS = 0x4000,
    TEXTURE_FLAG_SHADING_RATE = 0x10000,
    TEXTURE_FLAG_SLICE_VIEWS = 0x80000,
    TEXTURE_FLAG_TRANSIENT = 0x200000,
};

// Pixel data layout: slices one after another; within a slice level 0, followed by the smaller
// levels when dataHasMips.
struct TextureObjectDesc
{
    const void* initialData = nullptr;
    bool dataHasMips = false;
    int32_t numMipmaps = 0;  // levels below the top one; -1 asks for the full chain
    uint32_t reserved0 = 0;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;  // 0 and 0xFFFFFFFF are taken as 1
    uint32_t arraySize = 1;
    uint32_t reserved1 = 0;
    uint32_t type = TEXTURE_2D;
    uint32_t format = PF_UNKNOWN;
    bool sRGB = false;
    uint32_t flags = 0;
    uint32_t samples = 1;
    float clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float clearDepth = 0.0f;
    const char* name = nullptr;
    // Places the image inside this allocation's memory, aliasOffset bytes from its start (getOffset).
    IResourceAllocation* aliasAllocation = nullptr;
    uint32_t aliasOffset = 0;
};

// The renderer's name of the texture-creation record: flags is its usage word, samples its sample
// count and name its debug name.
using RenderTextureDesc = TextureObjectDesc;

// Lock modes: 2 reads, every other mode writes.
struct TextureLock
{
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    bool isRead = false;
    uint16_t slice = 0;
    uint16_t mip = 0;
    VkBuffer_T* stagingBuffer = nullptr;
    uint32_t stagingOffset = 0;
    BufferAllocation* stagingAllocation = nullptr;
    // Set by the caller before unlock: drops the data without a copy.
    bool discard = false;
};

class ITextureObject
{
public:
    virtual ~ITextureObject() = default;
    virtual uint32_t getType() = 0;
    // The requested format (what the caller asked for, before any substitution).
    virtual uint32_t getFormat() = 0;
    virtual uint32_t getWidth() = 0;
    virtual uint32_t getHeight() = 0;
    virtual uint32_t getDepth() = 0;
    virtual uint32_t getArraySize() = 0;
    virtual uint32_t getNumFaces() = 0;
    // Levels below the top one.
    virtual uint32_t getNumMipmaps() = 0;
    virtual uint32_t getNumSamples() = 0;
    virtual bool isSRGB() = 0;
    virtual uint32_t getFlags() = 0;
    virtual const char* getDescription() = 0;
    virtual IResourceAllocation* getResourceAllocation() = 0;
    virtual IResourceAllocation* getAliasableAllocation() = 0;
    virtual void* lock(ICommandBuffer* commandBuffer, uint32_t slice, uint32_t mip, uint32_t x0, uint32_t y0,
                       uint32_t x1, uint32_t y1, uint32_t z0, uint32_t z1, uint32_t mode, TextureLock& outLock) = 0;
    virtual void unlock(ICommandBuffer* commandBuffer, TextureLock& lock) = 0;
    virtual bool platformQuery() = 0;
    // Copies one level into pixels, tightly packed, in pixelFormat (the requested format for 0).
    virtual bool readBack(ICommandBuffer* commandBuffer, void* pixels, uint32_t slice, uint32_t mip,
                          uint32_t pixelFormat) = 0;
    virtual uint32_t getMipSize(uint32_t mip, uint32_t pixelFormat) = 0;
};

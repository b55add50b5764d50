#pragma once
// A terrain's heights on the GPU: one 16-bit channel per grid vertex, size x size, uploaded whole
// at creation and by rectangles as heights change. Held in a texture resource of the given name,
// registered without a name, for the terrain shaders.
#include <cstdint>

class IRenderDevice;
class Texture;

class TerrainHeightmapTexture
{
public:
    TerrainHeightmapTexture() = default;
    ~TerrainHeightmapTexture();
    TerrainHeightmapTexture(const TerrainHeightmapTexture&) = delete;
    TerrainHeightmapTexture& operator=(const TerrainHeightmapTexture&) = delete;

    // Replaces a texture made before. False (and no texture) without heights or when the device
    // cannot create it.
    bool create(IRenderDevice* renderDevice, const char* name, const uint16_t* heights, uint32_t size);
    // Copies the rectangle of heights (clipped to the texture) into the texture.
    void updateRegion(const uint16_t* heights, uint32_t size, uint32_t x, uint32_t y, uint32_t width,
                      uint32_t height);
    void release();
    Texture* getTexture() const { return mTexture; }
    uint32_t getSize() const { return mSize; }

private:
    IRenderDevice* mRenderDevice = nullptr;
    Texture* mTexture = nullptr;
    uint32_t mSize = 0;
};

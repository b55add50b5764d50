#pragma once
// Read-only tiled bitmaps whose tiles are computed when a tile cache first asks for them, so that
// filters can compare a noise pattern like a stored bitmap. Tiles written into a source are never
// stored: they last only as long as the cache keeps them.
#include <cstdint>

#include "base/2d/TiledBitmap.h"

class ProceduralDensityPixelSource : public TiledBitmap
{
public:
    ~ProceduralDensityPixelSource() override;

    bool hasTileData(uint32_t tileIndex) override;
    BitmapTile* loadTile(uint32_t key, bool forWrite) override;
    void storeTile(BitmapTile* tile, BitmapTileCache* committingCache) override;
    const char* getClassName() override { return "ProceduralDensityPixelSource"; }

    virtual uint32_t getValue(uint32_t x, uint32_t y) = 0;
};

class PerlinNoisePixelSource : public ProceduralDensityPixelSource
{
public:
    PerlinNoisePixelSource(float scale, uint32_t octaves, float persistence, uint32_t seed)
        : mScale(scale), mOctaves(octaves), mPersistence(persistence), mSeed(seed)
    {
    }
    ~PerlinNoisePixelSource() override;

    uint32_t getValue(uint32_t x, uint32_t y) override;
    // The pixel value of a noise value: floor((n + 1) x 5000) clamped to [0, 10000].
    static uint32_t valueOfNoise(float noise);

private:
    float mScale;
    uint32_t mOctaves;
    float mPersistence;
    uint32_t mSeed;
};

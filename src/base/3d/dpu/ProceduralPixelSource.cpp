#include "base/3d/dpu/ProceduralPixelSource.h"

#include <cmath>

#include "base/2d/BitmapTile.h"
#include "base/misc/HeightGridMath.h"

ProceduralDensityPixelSource::~ProceduralDensityPixelSource()
{
    notifyDeletedListeners();
}

bool ProceduralDensityPixelSource::hasTileData(uint32_t)
{
    return true;
}

BitmapTile* ProceduralDensityPixelSource::loadTile(uint32_t key, bool)
{
    BitmapTile* tile = createTile(key, true);
    const TiledBitmapInfo& info = getInfo();
    const uint32_t x0 = uint32_t(tile->tileX) * info.tileWidth;
    const uint32_t y0 = uint32_t(tile->tileY) * info.tileHeight;
    for (uint32_t r = 0; r < info.tileHeight; ++r)
    {
        for (uint32_t c = 0; c < info.tileWidth; ++c)
        {
            uint32_t value = getValue(x0 + c, y0 + r);
            uint32_t index = (r << info.log2TileWidth) + c;
            if (info.bits <= 8)
                static_cast<uint8_t*>(tile->data)[index] = uint8_t(value);
            else if (info.bits <= 16)
                static_cast<uint16_t*>(tile->data)[index] = uint16_t(value);
            else
                static_cast<uint32_t*>(tile->data)[index] = value;
        }
    }
    return tile;
}

void ProceduralDensityPixelSource::storeTile(BitmapTile*, BitmapTileCache*)
{
    // Computed tiles have no storage to go back to.
}

PerlinNoisePixelSource::~PerlinNoisePixelSource() = default;

uint32_t PerlinNoisePixelSource::valueOfNoise(float noise)
{
    float v = std::floor((noise + 1.0f) * 5000.0f);
    if (!(v > 0.0f))
        return 0;
    if (v > 10000.0f)
        return 10000;
    return uint32_t(v);
}

uint32_t PerlinNoisePixelSource::getValue(uint32_t x, uint32_t y)
{
    float noise = MathUtil::fractalValueNoise2D(float(x) * mScale, float(y) * mScale, mPersistence, mOctaves,
                                                int32_t(mSeed));
    return valueOfNoise(noise);
}

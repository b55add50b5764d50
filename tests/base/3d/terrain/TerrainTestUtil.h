#pragma once
// Height and weight images for the terrain tests.
#include <cstdint>
#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/terrain/TerrainDesc.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"

namespace terrain_test
{
// A temporary folder whose files the file manager serves while the object lives.
class Folder
{
public:
    Folder() : mLoader(new NativeFileLoader(0, mDir.path().string().c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~Folder()
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::filesystem::path& path() const { return mDir.path(); }
    std::string file(const std::string& name) const { return mDir.file(name); }

private:
    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
};

// A width x width PNG of the given channels and sample width; samples in row order.
inline bool writeImage(const std::string& path, uint32_t width, uint32_t channels, bool wide,
                       std::vector<uint8_t> bytes)
{
    ImageDesc image;
    image.width = width;
    image.height = width;
    image.numChannels = channels;
    image.dataType = wide ? IDT_UNSIGNED_SHORT : IDT_UNSIGNED_BYTE;
    image.format = channels == 1 ? IF_R : (channels == 3 ? IF_RGB : IF_RGBA);
    image.dataSize = static_cast<uint32_t>(bytes.size());
    image.data = bytes.data();
    return ImageUtil::saveImage(path.c_str(), image);
}

inline bool writeWeightMap(const std::string& path, uint32_t width, const std::vector<uint8_t>& weights)
{
    return writeImage(path, width, 1, false, weights);
}

// A size x size 16-bit grey height map of one raw value.
inline bool writeFlatHeightMap(const std::string& path, uint32_t size, uint16_t raw)
{
    std::vector<uint8_t> bytes(size_t(size) * size * 2);
    for (size_t i = 0; i < size_t(size) * size; ++i)
    {
        bytes[i * 2] = uint8_t(raw);
        bytes[i * 2 + 1] = uint8_t(raw >> 8);
    }
    return writeImage(path, size, 1, true, bytes);
}
// A terrain over the folder's height map: one world unit per pixel, raw heights in world units
// (heightScale 65535), one occluder level, one layer "ground".
inline TerrainDesc describeTerrain(const Folder& folder, const std::string& heightMap, uint32_t patchSize)
{
    TerrainDesc desc;
    desc.heightMapFile = folder.file(heightMap);
    desc.unitsPerPixel = 1.0f;
    desc.heightScale = 65535.0f;
    desc.patchSize = patchSize;
    desc.occPatchSize = 65;
    desc.occNumLODs = 1;
    desc.cacheFilenamesPrefix = "terrain";
    desc.sceneFolder = folder.path().string() + "/";
    desc.sceneFileName = "scene.i3d.";
    TerrainLayerDesc layer;
    layer.name = "ground";
    layer.textureFiles = {"d.png", "n.png", "h.png", "x.png"};
    desc.layers.push_back(layer);
    return desc;
}
} // namespace terrain_test

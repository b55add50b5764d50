#pragma once
// Small placement fixtures: mask images in a temporary folder, and a scene root with one terrain that
// the placement code finds as the engine's scene.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/proceduralplacement/ProceduralPlacementCacheManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/terrain/TerrainDesc.h"
#include "base/3d/terrain/TerrainLayerParameterTable.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EngineServices.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace placement_test
{
// A temporary folder whose files the file manager serves and writes while the object lives.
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

// A w x h image of the given channels (8 bits, or 16 bits when wide), samples in row order.
inline bool writeImage(const std::string& path, uint32_t w, uint32_t h, uint32_t channels, bool wide,
                       std::vector<uint8_t> bytes)
{
    ImageDesc image;
    image.width = w;
    image.height = h;
    image.numChannels = channels;
    image.dataType = wide ? IDT_UNSIGNED_SHORT : IDT_UNSIGNED_BYTE;
    image.format = channels == 1 ? IF_R : (channels == 3 ? IF_RGB : IF_RGBA);
    image.dataSize = static_cast<uint32_t>(bytes.size());
    image.data = bytes.data();
    return ImageUtil::saveImage(path.c_str(), image);
}

// A mask of a grey image of the given cells.
inline std::unique_ptr<ProceduralPlacementMask> makeMask(const Folder& dir, const std::string& name,
                                                         uint32_t w, uint32_t h, const std::vector<uint8_t>& cells)
{
    const std::string path = dir.file(name + ".png");
    if (!writeImage(path, w, h, 1, false, cells))
        return nullptr;
    auto mask = std::make_unique<ProceduralPlacementMask>(name.c_str(), path.c_str(), "ctx");
    if (!mask->loadFromFile())
        return nullptr;
    return mask;
}

// A w x h mask of one value.
inline std::unique_ptr<ProceduralPlacementMask> makeFilledMask(const Folder& dir, const std::string& name,
                                                               uint32_t w, uint32_t h, uint8_t value)
{
    return makeMask(dir, name, w, h, std::vector<uint8_t>(size_t(w) * h, value));
}

inline std::vector<float> cells(ProceduralPlacementMask& mask)
{
    const float* data = mask.getData();
    return std::vector<float>(data, data + size_t(mask.getWidth()) * mask.getHeight());
}

// Resets both placement singletons before and after a test.
struct CleanManagers
{
    CleanManagers() { reset(); }
    ~CleanManagers() { reset(); }
    static void reset()
    {
        ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
        manager.clear();
        manager.mArea.clear();
        manager.mBaseFolder.clear();
        manager.mInitialized = false;
        manager.mUnprocessedHeightMapPath.clear();
        ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
        cache.clear();
        cache.setDirty(true);
    }
};

// A scene root with one terrain of heightSize x heightSize flat heights (raw value raw, height scale
// 65535 so raw = world) and a lodSize x lodSize type map of layer 0, made the engine's scene.
class Scene
{
public:
    explicit Scene(uint32_t heightSize = 33, uint32_t lodSize = 16, uint16_t raw = 0,
                   const std::vector<std::string>& layers = {"dirt"})
    {
        std::vector<uint8_t> bytes(size_t(heightSize) * heightSize * 2);
        for (size_t i = 0; i < size_t(heightSize) * heightSize; ++i)
        {
            bytes[i * 2] = uint8_t(raw);
            bytes[i * 2 + 1] = uint8_t(raw >> 8);
        }
        heightMap = dir.file("height.png");
        writeImage(heightMap, heightSize, heightSize, 1, true, bytes);
        TerrainDesc desc;
        desc.heightMapFile = heightMap;
        desc.unitsPerPixel = 1.0f;
        desc.heightScale = 65535.0f;
        for (const std::string& name : layers)
        {
            TerrainLayerDesc layer;
            layer.name = name;
            TerrainLayerParameterTable::fillDefaults(layer.parameters.data());
            desc.layers.push_back(layer);
        }
        root = new TransformGroup("root");
        terrain = new TerrainTransformGroup("terrain", desc, 1);
        root->insertChild(terrain, Node::APPEND);
        terrain->getTerrain().getLodTexture().setSize(lodSize);
        EngineServices::getInstance().renderRoot = root;
        CleanManagers::reset();
    }
    ~Scene()
    {
        CleanManagers::reset();
        EngineServices::getInstance().renderRoot = nullptr;
        delete root;
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    BaseTerrain& data() { return terrain->getTerrain(); }

    testutil::CaptureLogSink log;
    Folder dir;
    std::string heightMap;
    TransformGroup* root = nullptr;
    TerrainTransformGroup* terrain = nullptr;
};
} // namespace placement_test

#pragma once
// The terrain side of the scene writer: the files a terrain names (gathered into the Files section),
// its side files (height map, layer weight maps, info layers), written next to the saved scene
// through the save's transaction, and the TerrainTransformGroup element with its occluder levels and
// layers.
#include <cstdint>

#include "base/3d/i3d/I3DSave.h"
#include "base/misc/ThreadPool.h"

class BaseTerrain;
class File;
class TerrainTransformGroup;

namespace I3DSave
{
// Writes one layer's weight map into its side file on a "saveBaseLayers" pool thread.
class TerrainSaveBaseLayerTask : public ThreadPool::Task
{
public:
    TerrainSaveBaseLayerTask(const BaseTerrain* terrain, uint32_t layerIndex, File* file);
    void run(int32_t workerIndex) override;
    bool succeeded() const { return mSucceeded; }
    uint32_t getLayerIndex() const { return mLayerIndex; }

private:
    const BaseTerrain* mTerrain;
    uint32_t mLayerIndex;
    File* mFile;
    bool mSucceeded = false;
};

// Registers the terrain's height map, weight maps and info-layer files (saved with the scene), its
// layer textures and its material.
void gatherTerrain(TerrainTransformGroup* terrain, SaveTables& tables);

// After the common node attributes: writes the side files (when the tables carry a transaction),
// the terrain's attributes and visibility condition, closes the start tag and writes the
// OccluderLods and Layers elements. The caller writes the end tag. A side file that cannot be
// written fails the save through the transaction; one whose path would leave the target's folder
// is refused with a warning and not written.
void writeTerrainElement(TerrainTransformGroup* terrain, uint32_t depth, const SaveTables& tables,
                         FileOutputStream& out);

// The layer elements inside Layers, each at depth.
void writeTerrainLayers(const BaseTerrain& terrain, uint32_t depth, const SaveTables& tables, FileOutputStream& out);
} // namespace I3DSave

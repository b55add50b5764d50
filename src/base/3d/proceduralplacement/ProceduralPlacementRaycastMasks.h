#pragma once
// Masks of what stands on the terrain: physics rays cast straight down (a collision group hit, another
// not), rays against the meshes of chosen scene objects (one of them the first thing hit), and the
// ground-plane footprint of objects' triangles. Their grid is centred on the world origin like the
// terrain, with cells of a given size in metres. They are recomputed whole while their rebuild flag
// is set (after objects moved or a height manipulator changed).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/3d/physics/PhysicsReports.h"
#include "base/3d/proceduralplacement/ProceduralPlacementMaskKinds.h"

class BaseTerrain;
class ScenegraphNode;

namespace PlacementSamplePattern
{
// The standard multisample locations for 1, 2, 4, 8 or 16 samples, centred on 0 (x, z pairs).
std::vector<float> get(uint32_t samples);
}

// Shared by the three kinds: the grid over the main terrain and its height lookup.
class ProceduralPlacementWorldGridMask : public ProceduralPlacementRebuildableMask
{
public:
    float getCellSize() const { return mCellSize; }

protected:
    // Sizes the grid from the main terrain (world size / cell size, rounded); without a terrain the
    // mask keeps the default size and stays 0.
    void setUpGrid(float cellSize);
    // The terrain height at a world point; 0 without a terrain.
    float terrainHeightAt(float x, float z) const;
    // The cell of a world point, clamped into the grid.
    void worldToCell(float x, float z, uint32_t& col, uint32_t& row) const;

    float mCellSize = 1.0f;
    const BaseTerrain* mTerrain = nullptr;
    std::vector<float> mSamples;
};

class ProceduralPlacementRaycastPhysicsMask : public ProceduralPlacementWorldGridMask
{
public:
    ProceduralPlacementRaycastPhysicsMask(uint32_t collisionMaskA, uint32_t collisionMaskB, float cellSize,
                                          uint32_t sampleCount);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    static std::string computeId(uint32_t collisionMaskA, uint32_t collisionMaskB, float cellSize,
                                 uint32_t sampleCount);

    // Records the translation height of the first shape hit and stops.
    class ProceduralPlacementRaycastReport : public IRaycastReport
    {
    public:
        bool onRaycastHit(ScenegraphNode* hitObject, const Vector3& position, float distance, const Vector3& normal,
                          int32_t subShapeIndex, ScenegraphNode* shapeObject, bool isLast) override;
        bool hit = false;
        float height = -1000.0f;
    };

protected:
    void rebuild() override;

private:
    uint32_t mCollisionMaskA = 0;
    uint32_t mCollisionMaskB = 0;
    uint32_t mSampleCount = 0;
};

class ProceduralPlacementRaycastObjectsMask : public ProceduralPlacementWorldGridMask
{
public:
    ProceduralPlacementRaycastObjectsMask(const std::vector<ScenegraphNode*>& nodesA,
                                          const std::vector<ScenegraphNode*>& nodesB, float cellSize,
                                          int32_t sampleCount);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    static std::string computeId(const std::vector<ScenegraphNode*>& nodesA, const std::vector<ScenegraphNode*>& nodesB,
                                 float cellSize, int32_t sampleCount);

protected:
    void rebuild() override;

private:
    // Whether candidate is the nearest of candidate and set B along the downward ray from origin.
    bool isNearestHit(ScenegraphNode* candidate, const Vector3& origin) const;

    std::set<ScenegraphNode*> mNodesA;
    std::set<ScenegraphNode*> mNodesB;
};

class ProceduralPlacementProjectObjectsMask : public ProceduralPlacementWorldGridMask
{
public:
    ProceduralPlacementProjectObjectsMask(const std::vector<ScenegraphNode*>& nodes, float cellSize);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    // The cache key, which is also the mask's id.
    static std::string computeId(const std::vector<ScenegraphNode*>& nodes, float cellSize);

protected:
    void rebuild() override;

private:
    std::set<ScenegraphNode*> mNodes;
};

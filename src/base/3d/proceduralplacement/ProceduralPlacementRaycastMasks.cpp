#include "base/3d/proceduralplacement/ProceduralPlacementRaycastMasks.h"

#include <algorithm>
#include <cmath>

#include "base/3d/physics/Bt2PhysicsContextManager.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/misc/GeometryQueries.h"
#include "base/misc/HeightGridMath.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/ShaHash.h"

namespace procedural_placement_raycast_masks_detail
{
// Sample locations in [0, 1) of the standard multisample patterns.
const float PATTERN_1[] = {0.5f, 0.5f};
const float PATTERN_2[] = {0.75f, 0.75f, 0.25f, 0.25f};
const float PATTERN_4[] = {0.375f, 0.125f, 0.875f, 0.375f, 0.125f, 0.625f, 0.625f, 0.875f};
const float PATTERN_8[] = {0.5625f, 0.3125f, 0.4375f, 0.6875f, 0.8125f, 0.5625f, 0.3125f, 0.1875f,
                           0.1875f, 0.8125f, 0.0625f, 0.4375f, 0.6875f, 0.9375f, 0.9375f, 0.0625f};
const float PATTERN_16[] = {0.5625f, 0.5625f, 0.4375f, 0.3125f, 0.3125f, 0.625f,  0.75f,   0.4375f,
                            0.1875f, 0.375f,  0.625f,  0.8125f, 0.8125f, 0.6875f, 0.6875f, 0.1875f,
                            0.375f,  0.875f,  0.5f,    0.0625f, 0.25f,   0.125f,  0.125f,  0.75f,
                            0.0f,    0.5f,    0.9375f, 0.25f,   0.875f,  0.9375f, 0.0625f, 0.0f};

std::string describeNodes(const std::set<ScenegraphNode*>& nodes)
{
    std::string text;
    for (ScenegraphNode* node : nodes)
        text += MaskId::format("%d", int32_t(node->getId()));
    return text;
}

std::string hashText(const std::string& text)
{
    ShaHash hash;
    MaskId::addText(hash, text);
    return MaskId::finish(hash);
}

const IndexedTriangleSet* triangleSetOf(ScenegraphNode* node)
{
    if (node == nullptr || !node->isOfType(EntityType::QsShape))
        return nullptr;
    Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
    const IndexedTriangleSet* set = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
    if (set == nullptr || !set->mPositions || set->getIndexData() == nullptr)
        return nullptr;
    return set;
}

Vector3 positionOf(const IndexedTriangleSet& set, uint32_t index)
{
    const float* p = set.mPositions.get() + size_t(index) * 3;
    return Vector3(p[0], p[1], p[2]);
}
} // namespace procedural_placement_raycast_masks_detail

std::vector<float> PlacementSamplePattern::get(uint32_t samples)
{
    using namespace procedural_placement_raycast_masks_detail;
    const float* begin = PATTERN_1;
    size_t count = std::size(PATTERN_1);
    if (samples == 2)
        begin = PATTERN_2, count = std::size(PATTERN_2);
    else if (samples == 4)
        begin = PATTERN_4, count = std::size(PATTERN_4);
    else if (samples == 8)
        begin = PATTERN_8, count = std::size(PATTERN_8);
    else if (samples == 16)
        begin = PATTERN_16, count = std::size(PATTERN_16);
    std::vector<float> offsets(begin, begin + count);
    for (float& value : offsets)
        value -= 0.5f;
    return offsets;
}

// --- Common grid ---

void ProceduralPlacementWorldGridMask::setUpGrid(float cellSize)
{
    mCellSize = cellSize;
    TerrainTransformGroup* terrain = ProceduralPlacementManager::getInstance().getSceneTerrain();
    mTerrain = terrain != nullptr ? &terrain->getTerrain() : nullptr;
    uint32_t size = DEFAULT_SIZE;
    if (mTerrain != nullptr && cellSize > 0.0f)
    {
        const double cells = double(mTerrain->getWorldSize()) / double(cellSize) + 0.5;
        // A tiny cell size would ask for a grid larger than memory; such a mask stays at the default.
        if (cells >= 1.0 && cells <= 16384.0)
            size = uint32_t(cells);
    }
    allocateGrid(size, size);
}

float ProceduralPlacementWorldGridMask::terrainHeightAt(float x, float z) const
{
    if (mTerrain == nullptr || mTerrain->getHeights() == nullptr)
        return 0.0f;
    float gx = 0.0f;
    float gz = 0.0f;
    mTerrain->getMapping(BaseTerrain::MAPPING_HEIGHT_GRID).map(x, z, gx, gz);
    const float last = float(mTerrain->getSize() - 1);
    gx = std::clamp(gx, 0.0f, last);
    gz = std::clamp(gz, 0.0f, last);
    return MathUtil::sampleHeightU16(mTerrain->getHeights(), mTerrain->getSize(), mTerrain->getHeightMultiplier(), gx,
                                     gz);
}

void ProceduralPlacementWorldGridMask::worldToCell(float x, float z, uint32_t& col, uint32_t& row) const
{
    const float c = x / mCellSize + float(mWidth) * 0.5f;
    const float r = z / mCellSize + float(mHeight) * 0.5f;
    col = uint32_t(std::clamp(c, 0.0f, float(mWidth - 1)));
    row = uint32_t(std::clamp(r, 0.0f, float(mHeight - 1)));
}

// --- Physics rays ---

bool ProceduralPlacementRaycastPhysicsMask::ProceduralPlacementRaycastReport::onRaycastHit(
    ScenegraphNode* hitObject, const Vector3&, float, const Vector3&, int32_t, ScenegraphNode* shapeObject, bool)
{
    ScenegraphNode* node = shapeObject != nullptr ? shapeObject : hitObject;
    if (node == nullptr || hit)
        return false;
    ScenegraphNode::updateTransformComponents(node);
    height = node->getLocalMatrix().getTranslation().y;
    hit = true;
    return false;
}

ProceduralPlacementRaycastPhysicsMask::ProceduralPlacementRaycastPhysicsMask(uint32_t collisionMaskA,
                                                                             uint32_t collisionMaskB, float cellSize,
                                                                             uint32_t sampleCount)
    : mCollisionMaskA(collisionMaskA), mCollisionMaskB(collisionMaskB), mSampleCount(sampleCount)
{
    mId = computeId(collisionMaskA, collisionMaskB, cellSize, sampleCount);
    uint32_t pattern = 1;
    if (sampleCount >= 9)
        pattern = 16;
    else if (sampleCount >= 5)
        pattern = 8;
    else if (sampleCount >= 3)
        pattern = 4;
    else if (sampleCount == 2)
        pattern = 2;
    mSamples = PlacementSamplePattern::get(pattern);
    setUpGrid(cellSize);
    rebuild();
}

std::string ProceduralPlacementRaycastPhysicsMask::computeId(uint32_t collisionMaskA, uint32_t collisionMaskB,
                                                             float cellSize, uint32_t sampleCount)
{
    return MaskId::ofBlock(MaskId::format("%u%u%f%u", collisionMaskA, collisionMaskB, double(cellSize), sampleCount));
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementRaycastPhysicsMask::clone() const
{
    return std::make_unique<ProceduralPlacementMask>(*this);
}

void ProceduralPlacementRaycastPhysicsMask::rebuild()
{
    std::fill(mGrid.begin(), mGrid.end(), 0.0f);
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
    if (mTerrain == nullptr || context == nullptr || mSamples.size() < 2)
        return;
    // Only the last sample location decides a cell.
    const float sx = mSamples[mSamples.size() - 2];
    const float sz = mSamples[mSamples.size() - 1];
    const Vector3 down(0.0f, -1.0f, 0.0f);
    ProceduralPlacementRaycastReport report;
    for (uint32_t i = 0; i < mHeight; ++i)
    {
        for (uint32_t j = 0; j < mWidth; ++j)
        {
            const float x = (float(j) - float(mWidth) * 0.5f) * mCellSize;
            const float z = (float(i) - float(mHeight) * 0.5f) * mCellSize;
            const Vector3 origin(x + sx, 10000.0f, z + sz);
            const float ground = terrainHeightAt(x, z);
            report.hit = false;
            context->raycast(origin, down, &report, 20000.0f, false, mCollisionMaskA, true,
                             Bt2ScenegraphPhysicsContext::ASYNC_SYNCHRONOUS);
            const bool flagA = report.hit && ground <= report.height;
            report.hit = false;
            report.height = -1000.0f;
            context->raycast(origin, down, &report, 20000.0f, false, mCollisionMaskB, true,
                             Bt2ScenegraphPhysicsContext::ASYNC_SYNCHRONOUS);
            const bool flagB = report.hit && ground <= report.height;
            mGrid[size_t(i) * mWidth + j] = flagA && !flagB ? 255.0f : 0.0f;
        }
    }
}

// --- Rays against object meshes ---

ProceduralPlacementRaycastObjectsMask::ProceduralPlacementRaycastObjectsMask(
    const std::vector<ScenegraphNode*>& nodesA, const std::vector<ScenegraphNode*>& nodesB, float cellSize,
    int32_t sampleCount)
    : mNodesA(nodesA.begin(), nodesA.end()), mNodesB(nodesB.begin(), nodesB.end())
{
    mId = computeId(nodesA, nodesB, cellSize, sampleCount);
    const bool standard = sampleCount == 2 || sampleCount == 4 || sampleCount == 8 || sampleCount == 16;
    mSamples = PlacementSamplePattern::get(standard ? uint32_t(sampleCount) : 1);
    setUpGrid(cellSize);
    rebuild();
}

std::string ProceduralPlacementRaycastObjectsMask::computeId(const std::vector<ScenegraphNode*>& nodesA,
                                                             const std::vector<ScenegraphNode*>& nodesB, float cellSize,
                                                             int32_t sampleCount)
{
    using namespace procedural_placement_raycast_masks_detail;
    const std::set<ScenegraphNode*> a(nodesA.begin(), nodesA.end());
    const std::set<ScenegraphNode*> b(nodesB.begin(), nodesB.end());
    return hashText(describeNodes(a) + describeNodes(b) +
                    MaskId::format("%f%u", double(cellSize), uint32_t(sampleCount)));
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementRaycastObjectsMask::clone() const
{
    return std::make_unique<ProceduralPlacementMask>(*this);
}

bool ProceduralPlacementRaycastObjectsMask::isNearestHit(ScenegraphNode* candidate, const Vector3& origin) const
{
    using namespace procedural_placement_raycast_masks_detail;
    const Vector3 down(0.0f, -1.0f, 0.0f);
    ScenegraphNode* nearest = nullptr;
    float nearestDistance = 0.0f;
    auto consider = [&](ScenegraphNode* node) {
        float distance = 0.0f;
        bool hit = false;
        if (const IndexedTriangleSet* set = triangleSetOf(node))
        {
            ScenegraphNode::updateWorldTransform(node);
            Matrix4x4 inverse;
            if (!MathUtil::invertAffineMatrix4x4(inverse, ScenegraphNode::getWorldMatrix(node)))
                return;
            const Vector3 localOrigin = inverse.transformPoint(origin);
            Vector3 localDirection = inverse.transformDirection(down);
            const float length = std::sqrt(localDirection.x * localDirection.x + localDirection.y * localDirection.y +
                                           localDirection.z * localDirection.z);
            if (length * length > 1e-6f)
                localDirection = Vector3(localDirection.x / length, localDirection.y / length,
                                         localDirection.z / length);
            float best = 0.0f;
            for (uint32_t i = 0; i + 2 < set->mNumIndices; i += 3)
            {
                float t = 0.0f;
                if (MathUtil::intersectRayTriangle(localOrigin, localDirection, positionOf(*set, set->getIndex(i)),
                                                   positionOf(*set, set->getIndex(i + 1)),
                                                   positionOf(*set, set->getIndex(i + 2)), t) &&
                    (!hit || t < best))
                {
                    best = t;
                    hit = true;
                }
            }
            distance = length > 0.0f ? best / length : best;
        }
        else if (node->isOfType(EntityType::TerrainTransformGroup))
        {
            hit = true;
            distance = 1000.0f - terrainHeightAt(origin.x, origin.z);
        }
        if (hit && (nearest == nullptr || distance < nearestDistance))
        {
            nearest = node;
            nearestDistance = distance;
        }
    };
    consider(candidate);
    for (ScenegraphNode* node : mNodesB)
        consider(node);
    return nearest == candidate;
}

void ProceduralPlacementRaycastObjectsMask::rebuild()
{
    std::fill(mGrid.begin(), mGrid.end(), 0.0f);
    if (mSamples.size() < 2 || !(mCellSize > 0.0f))
        return;
    const float sx = mSamples[mSamples.size() - 2];
    const float sz = mSamples[mSamples.size() - 1];
    for (ScenegraphNode* candidate : mNodesA)
    {
        if (mNodesB.count(candidate) != 0 || !candidate->isOfType(EntityType::QsShape))
            continue;
        QsShape* shape = static_cast<QsShape*>(candidate);
        shape->updateWorldBoundingVolume();
        const BoundingSphere& sphere = shape->getWorldBoundingSphere();
        const float cx = sphere.mCentre.x;
        const float cz = sphere.mCentre.z;
        const float r = sphere.mRadius;
        for (float z = cz - r; z < cz + r; z += mCellSize)
        {
            for (float x = cx - r; x < cx + r; x += mCellSize)
            {
                uint32_t col = 0;
                uint32_t row = 0;
                worldToCell(x, z, col, row);
                const bool nearest = isNearestHit(candidate, Vector3(x + sx, 1000.0f, z + sz));
                mGrid[size_t(row) * mWidth + col] = nearest ? 255.0f : 0.0f;
            }
        }
    }
}

// --- Projected footprints ---

ProceduralPlacementProjectObjectsMask::ProceduralPlacementProjectObjectsMask(const std::vector<ScenegraphNode*>& nodes,
                                                                             float cellSize)
    : mNodes(nodes.begin(), nodes.end())
{
    mId = computeId(nodes, cellSize);
    setUpGrid(cellSize);
    rebuild();
}

std::string ProceduralPlacementProjectObjectsMask::computeId(const std::vector<ScenegraphNode*>& nodes,
                                                             float cellSize)
{
    using namespace procedural_placement_raycast_masks_detail;
    const std::set<ScenegraphNode*> set(nodes.begin(), nodes.end());
    return hashText(describeNodes(set) + MaskId::format("%f", double(cellSize)));
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementProjectObjectsMask::clone() const
{
    return std::make_unique<ProceduralPlacementMask>(*this);
}

void ProceduralPlacementProjectObjectsMask::rebuild()
{
    using namespace procedural_placement_raycast_masks_detail;
    std::fill(mGrid.begin(), mGrid.end(), 0.0f);
    if (!(mCellSize > 0.0f))
        return;
    const float half = float(mWidth) * 0.5f;
    const float last = float(mWidth - 1);
    for (ScenegraphNode* node : mNodes)
    {
        const IndexedTriangleSet* set = triangleSetOf(node);
        if (set == nullptr)
            continue;
        ScenegraphNode::updateWorldTransform(node);
        const Matrix4x4& world = ScenegraphNode::getWorldMatrix(node);
        for (uint32_t i = 0; i + 2 < set->mNumIndices; i += 3)
        {
            float u[3];
            float v[3];
            for (uint32_t k = 0; k < 3; ++k)
            {
                const Vector3 p = world.transformPoint(positionOf(*set, set->getIndex(i + k)));
                u[k] = half + p.x / mCellSize;
                v[k] = half + p.z / mCellSize;
            }
            // Points beyond the grid only clamp onto its border cells, so the walk stops a cell past
            // each edge; a huge triangle costs no more than the grid.
            const float u0 = std::max(std::min({u[0], u[1], u[2]}), -1.0f);
            const float u1 = std::min(std::max({u[0], u[1], u[2]}), float(mWidth) + 1.0f);
            const float v0 = std::max(std::min({v[0], v[1], v[2]}), -1.0f);
            const float v1 = std::min(std::max({v[0], v[1], v[2]}), float(mWidth) + 1.0f);
            for (float pv = v0; pv <= v1; pv += 0.1f)
            {
                for (float pu = u0; pu <= u1; pu += 0.1f)
                {
                    const float e0 = (pu - u[1]) * (v[0] - v[1]) - (pv - v[1]) * (u[0] - u[1]);
                    const float e1 = (pu - u[2]) * (v[1] - v[2]) - (pv - v[2]) * (u[1] - u[2]);
                    const float e2 = (pu - u[0]) * (v[2] - v[0]) - (pv - v[0]) * (u[2] - u[0]);
                    const bool inside = (e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f) ||
                                        (e0 <= 0.0f && e1 <= 0.0f && e2 <= 0.0f);
                    if (!inside)
                        continue;
                    const uint32_t col = uint32_t(std::clamp(pu, 0.0f, last));
                    const uint32_t row = uint32_t(std::clamp(pv, 0.0f, last));
                    mGrid[size_t(row) * mWidth + col] = 255.0f;
                }
            }
        }
    }
}

#include "base/3d/terrain/GeoMipMappingTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/CullingBody.h"
#include "base/misc/Entity.h"
#include "base/misc/GeometryQueries.h"
#include "base/misc/Log.h"

namespace geo_mip_mapping_terrain_detail
{
constexpr float BIG = 1e35f;
// Device buffers written once at creation.
constexpr uint32_t STATIC_USAGE = 1;
// The vertex element of two signed 16-bit integers.
constexpr uint32_t VERTEX_ELEMENT_SHORT2 = 5;

uint32_t log2Floor(uint32_t value)
{
    uint32_t result = 0;
    while (value > 1)
    {
        value >>= 1;
        ++result;
    }
    return result;
}

bool isPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

Vector3 normalised(const Vector3& v)
{
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (lengthSquared > 1e-6f)
    {
        const float inverse = 1.0f / std::sqrt(lengthSquared);
        return Vector3(v.x * inverse, v.y * inverse, v.z * inverse);
    }
    return v;
}

TerrainLodNode* pick(TerrainLodNode* neighbour, uint32_t child)
{
    if (neighbour && neighbour->hasChildren)
        return neighbour->children[child];
    return neighbour;
}
} // namespace geo_mip_mapping_terrain_detail

// --- Patch ---

GeoMipMappingTerrainPatch::GeoMipMappingTerrainPatch(GeoMipMappingTerrain* terrain)
    : Geometry("untitledTerrainPatch", true), mTerrain(terrain)
{
}

uint32_t GeoMipMappingTerrainPatch::buildIndexList(uint32_t level, uint32_t verticesPerSide, std::vector<uint16_t>& out)
{
    const uint32_t n = verticesPerSide;
    uint32_t j = level;
    while (j > 0 && (1u << j) > n)
        --j;
    const uint32_t step = 1u << j;
    const uint32_t quads = n > 0 ? (n - 1) >> j : 0;
    out.assign(size_t(quads) * quads * 6, 0);
    size_t k = 0;
    auto vertex = [n, step](uint32_t column, uint32_t row) { return uint16_t(row * step * n + column * step); };
    for (uint32_t blockRow = 0; blockRow < quads; blockRow += 3)
    {
        for (uint32_t blockColumn = 0; blockColumn < quads; blockColumn += 3)
        {
            for (uint32_t b = blockRow; b < std::min(blockRow + 3, quads); ++b)
            {
                for (uint32_t a = blockColumn; a < std::min(blockColumn + 3, quads); ++a)
                {
                    out[k++] = vertex(a, b);
                    out[k++] = vertex(a, b + 1);
                    out[k++] = vertex(a + 1, b);
                    out[k++] = vertex(a, b + 1);
                    out[k++] = vertex(a + 1, b + 1);
                    out[k++] = vertex(a + 1, b);
                }
            }
        }
    }
    return uint32_t(k);
}

void GeoMipMappingTerrainPatch::setup(uint32_t newX0, uint32_t newZ0, uint32_t newX1, uint32_t newZ1,
                                      uint32_t newLevel, const Vector3& newBoxMin, const Vector3& newBoxMax)
{
    x0 = newX0;
    z0 = newZ0;
    x1 = newX1;
    z1 = newZ1;
    level = newLevel;
    scale = (x1 - x0) >> (mTerrain ? mTerrain->getPatchLevel() : 0);
    boxMin = newBoxMin;
    boxMax = newBoxMax;
    sphereCentre = Vector3((boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, (boxMin.z + boxMax.z) * 0.5f);
    const Vector3 d(boxMax.x - boxMin.x, boxMax.y - boxMin.y, boxMax.z - boxMin.z);
    sphereRadius = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (mShape)
        mShape->onBoundingVolumeDirty();
}

TerrainPatchShape::TerrainPatchShape(const char* name, GeoMipMappingTerrainPatch* patch)
    : QsShape(name, patch), mPatch(patch)
{
    addTypeBits(EntityType::TerrainPatchShape);
}

// --- Quadtree ---

TerrainLodQuadtree::TerrainLodQuadtree(GeoMipMappingTerrain* terrain, TerrainLodNode* root, uint32_t patchLevel)
    : mTerrain(terrain), mRoot(root), mPatchLevel(patchLevel)
{
    const float worldSize = terrain->getWorldSize();
    mWorldSizeLog2 = worldSize > 0.0f ? std::log2(worldSize) : 0.0f;
}

TerrainLodQuadtree::~TerrainLodQuadtree()
{
    if (mRoot)
        mTerrain->destroyLodNode(mRoot);
}

void TerrainLodQuadtree::update(TerrainLodNode* node, const Vector3& camera, float lodFactor, bool forceFinest,
                                bool drawPatches)
{
    const float cx = std::clamp(camera.x, node->minX, node->maxX) - camera.x;
    const float cy = std::clamp(camera.y, node->minY, node->maxY) - camera.y;
    const float cz = std::clamp(camera.z, node->minZ, node->maxZ) - camera.z;
    const float dist = std::sqrt(cx * cx + cy * cy + cz * cz);
    uint32_t desired = 0;
    if (!forceFinest && dist > 0.0f && lodFactor > 0.0f)
    {
        const float l = float(mRoot->level) + std::log2(dist * 0.0625f / lodFactor) - mWorldSizeLog2;
        desired = l > 0.0f ? uint32_t(std::floor(std::min(l, 1e9f))) : 0;
    }
    node->desiredLod = desired;
    node->lodDelta = 0;
    if (node->desiredLod > node->lod)
    {
        node->lodDelta = int32_t(node->desiredLod - node->lod);
        if (node->lodDelta > 1)
        {
            node->lodDelta = 1;
            node->desiredLod = node->lod + 1;
        }
    }
    if (node->desiredLod < node->lod)
    {
        if (!node->hasChildren)
        {
            const uint32_t h = 1u << (node->level - 1);
            const float w = (node->maxX - node->minX) * 0.5f;
            for (uint32_t j = 0; j < 2; ++j)
            {
                for (uint32_t i = 0; i < 2; ++i)
                {
                    auto* child = new TerrainLodNode();
                    child->x0 = node->x0 + i * h;
                    child->z0 = node->z0 + j * h;
                    child->x1 = child->x0 + h;
                    child->z1 = child->z0 + h;
                    child->minX = node->minX + float(i) * w;
                    child->maxX = child->minX + w;
                    child->minZ = node->minZ + float(j) * w;
                    child->maxZ = child->minZ + w;
                    mTerrain->getRangeBounds(child->x0, child->z0, child->x1, child->z1, child->minY, child->maxY);
                    child->level = node->level - 1;
                    child->lod = node->lod - 1;
                    child->desiredLod = child->lod;
                    node->children[j * 2 + i] = child;
                }
            }
            node->hasChildren = true;
        }
        if (node->patch)
        {
            mTerrain->releasePatch(node->patch);
            node->patch = nullptr;
        }
    }
    else
    {
        if (node->hasChildren)
        {
            for (TerrainLodNode*& child : node->children)
            {
                mTerrain->destroyLodNode(child);
                child = nullptr;
            }
            node->hasChildren = false;
        }
        if (drawPatches)
        {
            if (!node->patch)
            {
                node->patch = mTerrain->acquirePatch();
                node->patch->setup(node->x0, node->z0, node->x1, node->z1, node->level,
                                   Vector3(node->minX, node->minY, node->minZ),
                                   Vector3(node->maxX, node->maxY, node->maxZ));
            }
            node->patch->lodDelta = node->lodDelta;
        }
        else if (node->patch)
        {
            mTerrain->releasePatch(node->patch);
            node->patch = nullptr;
        }
    }
    if (node->hasChildren)
    {
        for (TerrainLodNode* child : node->children)
            update(child, camera, lodFactor, forceFinest, drawPatches);
    }
}

void TerrainLodQuadtree::computeNeighbourCodes()
{
    TerrainLodNode* root = mRoot;
    if (!root)
        return;
    if (!root->hasChildren)
    {
        root->neighbourCode = 0;
        if (root->patch)
            root->patch->neighbourCode = 0;
        return;
    }
    TerrainLodNode** c = root->children;
    computeNeighbourCodes(c[0], nullptr, c[1], nullptr, c[2]);
    computeNeighbourCodes(c[1], c[0], nullptr, nullptr, c[3]);
    computeNeighbourCodes(c[2], nullptr, c[3], c[0], nullptr);
    computeNeighbourCodes(c[3], c[2], nullptr, c[1], nullptr);
}

void TerrainLodQuadtree::computeNeighbourCodes(TerrainLodNode* node, TerrainLodNode* left, TerrainLodNode* right,
                                               TerrainLodNode* top, TerrainLodNode* bottom)
{
    using geo_mip_mapping_terrain_detail::pick;
    if (node->hasChildren)
    {
        TerrainLodNode** c = node->children;
        computeNeighbourCodes(c[0], pick(left, 1), c[1], pick(top, 2), c[2]);
        computeNeighbourCodes(c[1], c[0], pick(right, 0), pick(top, 3), c[3]);
        computeNeighbourCodes(c[2], pick(left, 3), c[3], c[0], pick(bottom, 0));
        computeNeighbourCodes(c[3], c[2], pick(right, 2), c[1], pick(bottom, 1));
        return;
    }
    auto side = [node](const TerrainLodNode* n) -> uint32_t {
        if (!n || n->desiredLod <= node->desiredLod)
            return 0;
        return (n->desiredLod + uint32_t(node->lodDelta) - node->desiredLod) & 0xFFu;
    };
    node->neighbourCode = side(left) | side(right) << 8 | side(top) << 16 | side(bottom) << 24;
    if (node->patch)
        node->patch->neighbourCode = node->neighbourCode;
}

void TerrainLodQuadtree::updateBounds(TerrainLodNode* node, uint32_t x, uint32_t z, uint32_t width, uint32_t height)
{
    if (!node)
        return;
    if (node->x0 >= x + width || x >= node->x1 || node->z0 >= z + height || z >= node->z1)
        return;
    mTerrain->getRangeBounds(node->x0, node->z0, node->x1, node->z1, node->minY, node->maxY);
    if (node->patch)
        node->patch->setup(node->x0, node->z0, node->x1, node->z1, node->level,
                           Vector3(node->minX, node->minY, node->minZ), Vector3(node->maxX, node->maxY, node->maxZ));
    if (node->hasChildren)
    {
        for (TerrainLodNode* child : node->children)
            updateBounds(child, x, z, width, height);
    }
}

bool TerrainLodQuadtree::raycast(TerrainLodNode* node, const Vector3& origin, const Vector3& direction, float& bestT,
                                 Vector3& normal, bool useUnprocessedHeights)
{
    float tNear = 0.0f;
    float tFar = 3.4028235e38f;
    const float boxMin[3] = {node->minX, node->minY, node->minZ};
    const float boxMax[3] = {node->maxX, node->maxY, node->maxZ};
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (d[axis] == 0.0f)
            continue;
        const float t1 = (boxMin[axis] - o[axis]) / d[axis];
        const float t2 = (boxMax[axis] - o[axis]) / d[axis];
        const float lo = std::min(t1, t2);
        const float hi = std::max(t1, t2);
        if (hi < tNear || lo > tFar)
            return false;
        tNear = std::max(tNear, lo);
        tFar = std::min(tFar, hi);
        if (tNear > tFar)
            return false;
    }
    if (tNear > bestT)
        return false;
    if (!node->hasChildren)
        return mTerrain->raycastCells(origin, direction, bestT, normal, tNear, std::min(bestT, tFar),
                                      useUnprocessedHeights);
    bool hit = false;
    for (TerrainLodNode* child : node->children)
        hit = raycast(child, origin, direction, bestT, normal, useUnprocessedHeights) || hit;
    return hit;
}

bool TerrainLodQuadtree::intersectsCullingBody(const TerrainLodNode* node, const CullingBody& body) const
{
    const Vector3 centre((node->minX + node->maxX) * 0.5f, (node->minY + node->maxY) * 0.5f,
                         (node->minZ + node->maxZ) * 0.5f);
    const Vector3 half((node->maxX - node->minX) * 0.5f, (node->maxY - node->minY) * 0.5f,
                       (node->maxZ - node->minZ) * 0.5f);
    if (!body.intersectsBox(centre, half))
        return false;
    if (!node->hasChildren)
        return true;
    for (const TerrainLodNode* child : node->children)
    {
        if (intersectsCullingBody(child, body))
            return true;
    }
    return false;
}

// --- Terrain ---

GeoMipMappingTerrain::GeoMipMappingTerrain() = default;

GeoMipMappingTerrain::~GeoMipMappingTerrain()
{
    if (TerrainPatchOccluderManager::exists() &&
        TerrainPatchOccluderManager::getInstance().getAttachedTerrain() == this)
        TerrainPatchOccluderManager::getInstance().detachTerrain();
    releasePatchBuffers();
    mQuadtree.reset();
    for (GeoMipMappingTerrainPatch* patch : mFreePatches)
    {
        TerrainPatchShape* shape = patch->getShape();
        patch->setShape(nullptr);
        delete shape;
        patch->release();
    }
    mFreePatches.clear();
}

bool GeoMipMappingTerrain::stream(IRenderDevice* renderDevice, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() == STATE_IDLE || getStreamingState() == STATE_IN_PROGRESS)
    {
        setStreamingState(STATE_FAILED);
        if (createGeometry(renderDevice))
            setStreamingState(STATE_LOADED);
    }
    return getStreamingState() == STATE_LOADED;
}

void GeoMipMappingTerrain::setOccluderParameters(int32_t numLods, float maxLodDistance, uint32_t patchSize,
                                                 const TerrainOccluderSettings& settings)
{
    mOccNumLods = std::clamp(numLods, 0, 3);
    mOccMaxLodDistance = maxLodDistance;
    mOccPatchSize = patchSize;
    mOccluderSettings = settings;
}

void GeoMipMappingTerrain::releasePatchBuffers()
{
    mVertexDeclaration.reset();
    mVertexBuffer.reset();
    for (std::unique_ptr<IIndexBuffer>& buffer : mIndexBuffers)
        buffer.reset();
}

bool GeoMipMappingTerrain::createPatchBuffers(IRenderDevice* renderDevice)
{
    using namespace geo_mip_mapping_terrain_detail;
    releasePatchBuffers();
    ICommandBuffer* commandBuffer = renderDevice->getMainCommandBuffer();
    // One stream of one element: a vertex's column and row in its patch. The devices' element
    // table has no unsigned 16-bit pair; the signed one holds the coordinates (at most 129) alike.
    VertexDeclarationDesc declaration;
    declaration.streamCount = 1;
    declaration.attributeFormat[0] = VERTEX_ELEMENT_SHORT2;
    declaration.attributeStream[0] = 0;
    mVertexDeclaration.reset(renderDevice->createVertexDeclaration(declaration));

    const uint32_t n = (1u << mPatchLevel) + 1;
    std::vector<uint16_t> vertices(size_t(n) * n * 2);
    for (uint32_t row = 0; row < n; ++row)
    {
        for (uint32_t column = 0; column < n; ++column)
        {
            vertices[(size_t(row) * n + column) * 2] = uint16_t(column);
            vertices[(size_t(row) * n + column) * 2 + 1] = uint16_t(row);
        }
    }
    VertexBufferDesc vertexDesc;
    vertexDesc.initialData = vertices.data();
    vertexDesc.size = uint32_t(vertices.size() * sizeof(uint16_t));
    vertexDesc.flags = resolveUsageFlags(STATIC_USAGE);
    mVertexBuffer.reset(renderDevice->createVertexBuffer(commandBuffer, vertexDesc));
    if (!mVertexDeclaration || !mVertexBuffer)
    {
        Log::getInstance().printError("Error: Failed to create the terrain patch vertex buffer.\n");
        releasePatchBuffers();
        return false;
    }
    for (uint32_t j = 0; j < NUM_INDEX_LEVELS; ++j)
    {
        IndexBufferDesc indexDesc;
        indexDesc.initialData = mIndexLists[j].data();
        indexDesc.size = uint32_t(mIndexLists[j].size() * sizeof(uint16_t));
        indexDesc.flags = resolveUsageFlags(STATIC_USAGE);
        indexDesc.indexFormat = 0;
        mIndexBuffers[j].reset(renderDevice->createIndexBuffer(commandBuffer, indexDesc));
        if (!mIndexBuffers[j])
        {
            Log::getInstance().printError("Error: Failed to create the terrain patch index buffers.\n");
            releasePatchBuffers();
            return false;
        }
    }
    return true;
}

bool GeoMipMappingTerrain::createGeometry(IRenderDevice* renderDevice)
{
    using namespace geo_mip_mapping_terrain_detail;
    if (!hasHeights())
        return false;
    if (renderDevice && !createGpuResources(renderDevice))
        return false;
    setupTileLayout(getCellCount());
    const uint32_t n = (1u << mPatchLevel) + 1;
    for (uint32_t j = 0; j < NUM_INDEX_LEVELS; ++j)
        GeoMipMappingTerrainPatch::buildIndexList(j, n, mIndexLists[j]);
    if (renderDevice && !createPatchBuffers(renderDevice))
        return false;

    mQuadtree.reset();
    auto* root = new TerrainLodNode();
    const uint32_t rootSize = 1u << mMaxLevel;
    root->x1 = rootSize;
    root->z1 = rootSize;
    root->minX = getWorldSize() * -0.5f;
    root->minZ = root->minX;
    root->maxX = root->minX + getWorldSize();
    root->maxZ = root->maxX;
    getRangeBounds(0, 0, rootSize, rootSize, root->minY, root->maxY);
    root->level = mMaxLevel;
    root->lod = mMaxLevel - mPatchLevel;
    root->desiredLod = root->lod;
    mQuadtree = std::make_unique<TerrainLodQuadtree>(this, root, mPatchLevel);
    Log::getInstance().print("New Terrain (geometry quadtree) max resolution %u; max tile size %u\n", rootSize,
                             1u << mPatchLevel);
    return true;
}

void GeoMipMappingTerrain::setupTileLayout(uint32_t resolution)
{
    using namespace geo_mip_mapping_terrain_detail;
    const uint32_t cells = getCellCount();
    const uint32_t k = cells != 0 ? resolution / cells : 0;
    mResolutionShift = isPowerOfTwo(k) ? log2Floor(k) : 0;
    mPatchLevel = std::min(mPatchLevel, log2Floor(std::max(cells, 1u)));
    mTileShift = mPatchLevel >= mResolutionShift ? mPatchLevel - mResolutionShift : 0;
    mTilesPerSide = std::max<uint32_t>((cells * std::max(k, 1u)) >> mPatchLevel, 1);
    mMaxLevel = mPatchLevel + log2Floor(mTilesPerSide);
    mTileBounds.assign(size_t(mTilesPerSide) * mTilesPerSide * 2, 0.0f);
    for (uint32_t row = 0; row < mTilesPerSide; ++row)
    {
        for (uint32_t column = 0; column < mTilesPerSide; ++column)
            computeTileBounds(column, row);
    }

    mOccPatchesPerSide = mOccPatchSize > 1 ? cells / (mOccPatchSize - 1) : 0;
    mOccPatchShift = (mOccPatchSize > 1 && isPowerOfTwo(mOccPatchSize - 1)) ? log2Floor(mOccPatchSize - 1) : 0;
    mOccCellShift = mOccPatchShift + mResolutionShift;

    TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
    manager.attachTerrain(this);
    if (!mOccluderCacheFilename.empty())
    {
        const char* name = mOccluderCacheFilename.c_str();
        std::unique_ptr<File> file(FileManager::getInstance().openFile(name, 0, false));
        if (!file)
        {
            Log::getInstance().printWarning("Warning: Missing terrain occluder cache '%s'.\n", name);
        }
        else
        {
            uint8_t bytes[4];
            if (file->read(bytes, 4) != 4)
            {
                Log::getInstance().printError("Error: Failed to read terrain occluder cache '%s'.\n", name);
            }
            else
            {
                const uint32_t version = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                         uint32_t(bytes[3]) << 24;
                if (version != 2 && version != 3)
                {
                    Log::getInstance().printWarning("Warning: Unsupported terrain occluder cache version v%u '%s'.\n",
                                                    version, name);
                }
                else if (manager.readCacheData(file.get(), version))
                {
                    file->close();
                    manager.markLoadedFromCache();
                    return;
                }
                else
                {
                    Log::getInstance().printError("Error: Failed to read terrain occluder cache '%s'.\n", name);
                }
            }
            file->close();
        }
    }
    manager.requestFullRebuild();
}

void GeoMipMappingTerrain::computeTileBounds(uint32_t column, uint32_t row)
{
    using namespace geo_mip_mapping_terrain_detail;
    float minimum = BIG;
    float maximum = -BIG;
    const uint32_t cells = getCellCount();
    const uint32_t c0 = std::min(column << mTileShift, cells);
    const uint32_t c1 = std::min((column + 1) << mTileShift, cells);
    const uint32_t r0 = std::min(row << mTileShift, cells);
    const uint32_t r1 = std::min((row + 1) << mTileShift, cells);
    // The bounds hold the heights that rays and height reads see.
    const uint16_t* heights = getSampledHeightData();
    if (heights)
    {
        const uint32_t size = getSize();
        uint32_t lo = 65535;
        uint32_t hi = 0;
        for (uint32_t r = r0; r <= r1; ++r)
        {
            for (uint32_t c = c0; c <= c1; ++c)
            {
                const uint32_t value = heights[size_t(r) * size + c];
                lo = std::min(lo, value);
                hi = std::max(hi, value);
            }
        }
        minimum = float(lo) * getHeightMultiplier();
        maximum = float(hi) * getHeightMultiplier();
    }
    float* bounds = &mTileBounds[(size_t(row) * mTilesPerSide + column) * 2];
    bounds[0] = minimum;
    bounds[1] = maximum;
}

void GeoMipMappingTerrain::getRangeBounds(uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1, float& outMin,
                                          float& outMax) const
{
    using namespace geo_mip_mapping_terrain_detail;
    outMin = BIG;
    outMax = -BIG;
    const uint32_t c1 = std::min(x1 >> mPatchLevel, mTilesPerSide);
    const uint32_t r1 = std::min(z1 >> mPatchLevel, mTilesPerSide);
    for (uint32_t r = z0 >> mPatchLevel; r < r1; ++r)
    {
        for (uint32_t c = x0 >> mPatchLevel; c < c1; ++c)
        {
            const float* bounds = getTileBounds(c, r);
            outMin = std::min(outMin, bounds[0]);
            outMax = std::max(outMax, bounds[1]);
        }
    }
}

void GeoMipMappingTerrain::heightsChanged(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    BaseTerrain::heightsChanged(x, y, width, height);
    if (mTilesPerSide == 0 || mTileBounds.empty())
        return;
    const uint32_t lastTile = mTilesPerSide - 1;
    const uint32_t c0 = std::min((x > 0 ? x - 1 : 0) >> mTileShift, lastTile);
    const uint32_t c1 = std::min((x + width) >> mTileShift, lastTile);
    const uint32_t r0 = std::min((y > 0 ? y - 1 : 0) >> mTileShift, lastTile);
    const uint32_t r1 = std::min((y + height) >> mTileShift, lastTile);
    for (uint32_t r = r0; r <= r1; ++r)
    {
        for (uint32_t c = c0; c <= c1; ++c)
            computeTileBounds(c, r);
    }

    // Only the attached terrain's occluder grid is keyed by this terrain's cells.
    if (mOccPatchesPerSide > 0 && TerrainPatchOccluderManager::exists())
    {
        TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
        if (manager.getAttachedTerrain() == this)
        {
            const uint32_t last = mOccPatchesPerSide - 1;
            const uint32_t oc0 = std::min((x > 0 ? x - 1 : 0) >> mOccPatchShift, last);
            const uint32_t oc1 = std::min((x + width) >> mOccPatchShift, last);
            const uint32_t or0 = std::min((y > 0 ? y - 1 : 0) >> mOccPatchShift, last);
            const uint32_t or1 = std::min((y + height) >> mOccPatchShift, last);
            for (uint32_t r = or0; r <= or1; ++r)
            {
                for (uint32_t c = oc0; c <= oc1; ++c)
                {
                    manager.markCacheModified();
                    for (uint32_t lod = 0; lod <= uint32_t(manager.getNumLods()); ++lod)
                        manager.queuePatchKey(c, r, lod);
                }
            }
        }
    }

    if (mQuadtree)
        mQuadtree->updateBounds(mQuadtree->getRoot(), x << mResolutionShift, y << mResolutionShift,
                                width << mResolutionShift, height << mResolutionShift);
}

GeoMipMappingTerrainPatch* GeoMipMappingTerrain::acquirePatch()
{
    GeoMipMappingTerrainPatch* patch = nullptr;
    if (mFreePatches.empty())
    {
        char name[128];
        std::snprintf(name, sizeof(name), "terrainPatchShape%u", mPatchCounter++);
        patch = new GeoMipMappingTerrainPatch(this);
        patch->addRef();
        auto* shape = new TerrainPatchShape(name, patch);
        patch->setShape(shape);
        uint32_t flags = shape->getShapeFlags() | 0x20u | 0x200u;
        if (mCastShadowMap && HardwareScalability::getInstance().getSettings().m_shadowQuality >= 2.0f)
            flags |= 0x100u;
        shape->setShapeFlags(flags);
        shape->setObjectMask(mObjectMask);
        if (mMaterial)
            shape->addMaterial(mMaterial);
    }
    else
    {
        patch = mFreePatches.back();
        mFreePatches.pop_back();
    }
    if (mOwner && patch->getShape())
        mOwner->insertChild(patch->getShape(), 0xFFFFFFFFu);
    return patch;
}

void GeoMipMappingTerrain::releasePatch(GeoMipMappingTerrainPatch* patch)
{
    if (!patch)
        return;
    TerrainPatchShape* shape = patch->getShape();
    if (shape)
    {
        if (Node* parent = shape->getParent())
        {
            const int32_t index = parent->getChildIndex(shape);
            if (index >= 0)
                parent->removeChildAt(uint32_t(index), false);
        }
        mFreePatches.push_back(patch);
        return;
    }
    patch->release();
}

void GeoMipMappingTerrain::destroyLodNode(TerrainLodNode* node)
{
    if (!node)
        return;
    for (TerrainLodNode*& child : node->children)
    {
        destroyLodNode(child);
        child = nullptr;
    }
    if (node->patch)
        releasePatch(node->patch);
    delete node;
}

bool GeoMipMappingTerrain::raycastCells(const Vector3& origin, const Vector3& direction, float& bestT,
                                        Vector3& normal, float tNear, float tFar, bool useUnprocessedHeights) const
{
    using geo_mip_mapping_terrain_detail::normalised;
    const uint16_t* heights = getHeights();
    if (useUnprocessedHeights && hasUnprocessedHeights())
        heights = getUnprocessedHeightData();
    if (!heights)
        return false;
    const Vector3 a(origin.x + direction.x * tNear, origin.y + direction.y * tNear, origin.z + direction.z * tNear);
    const Vector3 b(origin.x + direction.x * tFar, origin.y + direction.y * tFar, origin.z + direction.z * tFar);
    const WorldToGridMapping& grid = getMapping(MAPPING_HEIGHT_GRID);
    uint32_t cx0 = 0;
    uint32_t cz0 = 0;
    uint32_t cx1 = 0;
    uint32_t cz1 = 0;
    grid.worldRectToCells(std::min(a.x, b.x), std::min(a.z, b.z), std::max(a.x, b.x), std::max(a.z, b.z), cx0, cz0,
                          cx1, cz1);
    const uint32_t size = getSize();
    const float m = getHeightMultiplier();
    const float g = getUnitsPerPixel();
    auto h = [heights, size, m](uint32_t column, uint32_t row) { return float(heights[size_t(row) * size + column]) * m; };
    const float startBest = bestT;
    for (uint32_t r = cz0; r < cz1; ++r)
    {
        for (uint32_t i = cx0; i < cx1; ++i)
        {
            const float X = float(i) * grid.inverseScaleX - grid.offsetX;
            const float Z = float(r) * grid.inverseScaleZ - grid.offsetZ;
            const float h00 = h(i, r);
            const float h10 = h(i + 1, r);
            const float h01 = h(i, r + 1);
            const float h11 = h(i + 1, r + 1);
            const Vector3 p00(X, h00, Z);
            const Vector3 p01(X, h01, Z + g);
            const Vector3 p10(X + g, h10, Z);
            const Vector3 p11(X + g, h11, Z + g);
            float t = 0.0f;
            if (MathUtil::intersectRayTriangle(origin, direction, p00, p01, p10, t) && t < bestT)
            {
                bestT = t;
                normal = normalised(Vector3(-(h10 - h00) * g, g * g, -(h01 - h00) * g));
            }
            if (MathUtil::intersectRayTriangle(origin, direction, p10, p01, p11, t) && t < bestT)
            {
                bestT = t;
                normal = normalised(Vector3((h01 - h11) * g, g * g, -(h11 - h10) * g));
            }
        }
    }
    return bestT < startBest;
}

bool GeoMipMappingTerrain::raycast(const Vector3& origin, const Vector3& direction, float maxT, float& outT,
                                   Vector3& outNormal)
{
    if (!mQuadtree)
        return false;
    float bestT = maxT;
    Vector3 normal(0.0f, 1.0f, 0.0f);
    const bool unprocessed = ProceduralPlacementManager::getInstance().isSamplingUnprocessedHeights();
    if (!mQuadtree->raycast(mQuadtree->getRoot(), origin, direction, bestT, normal, unprocessed))
        return false;
    outT = bestT;
    outNormal = normal;
    return true;
}

void GeoMipMappingTerrain::updateLod(const Vector3& cameraPosition, float lodFactor, bool forceFinest,
                                     bool drawPatches)
{
    if (!mQuadtree)
        return;
    mQuadtree->update(mQuadtree->getRoot(), cameraPosition, lodFactor, forceFinest, drawPatches);
    mQuadtree->computeNeighbourCodes();
}

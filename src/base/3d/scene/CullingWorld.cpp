#include "base/3d/scene/CullingWorld.h"

#include <algorithm>
#include <cmath>

#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/SceneChangeQueues.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/Log.h"

namespace culling_world_detail
{
constexpr float MAX_FLOAT = 3.4028235e38f;

// (4^levels - 1) / 3: cells of a complete quadtree with that many levels.
uint32_t subtreeSize(uint32_t levels)
{
    return ((1u << (2 * levels)) - 1) / 3;
}

uint32_t preorderIndex(uint32_t levels, uint32_t level, uint32_t x, uint32_t y)
{
    uint32_t index = level;
    for (uint32_t j = 1; j <= level; ++j)
    {
        uint32_t q = ((x >> (level - j)) & 1) + 2 * ((y >> (level - j)) & 1);
        index += q * subtreeSize(levels - j);
    }
    return index;
}

uint32_t toGrid(float value, float minimum, float scale, uint32_t n)
{
    float v = (value - minimum) * scale;
    if (!(v > 0.0f))
        return 0;
    if (v >= static_cast<float>(n))
        return n - 1;
    return std::min(static_cast<uint32_t>(v), n - 1);
}

void smallestCell(uint32_t levels, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t& level, uint32_t& x,
                  uint32_t& y)
{
    uint32_t a = std::max(x0 ^ x1, y0 ^ y1);
    if (a == 0)
    {
        level = levels - 1;
        x = x0;
        y = y0;
        return;
    }
    uint32_t s = 32 - static_cast<uint32_t>(__builtin_clz(a));
    level = levels - 1 - s;
    x = x0 >> s;
    y = y0 >> s;
}

// Level, x and y of every cell in pre-order, for rebuilding.
template <typename F>
void forEachCell(uint32_t levels, F&& visit)
{
    for (uint32_t l = 0; l < levels; ++l)
        for (uint32_t y = 0; y < (1u << l); ++y)
            for (uint32_t x = 0; x < (1u << l); ++x)
                visit(l, x, y);
}
}

uint32_t CullingWorld::sanitizeGridSize(uint32_t gridSize)
{
    uint32_t n = 1;
    while (n < gridSize && n < 0x80000000u)
        n <<= 1;
    if (n > MAX_GRID_SIZE)
    {
        Log::getInstance().printWarning("Warning: Invalid culling grid size %u. Maximum allowed size is %u.\n ", n,
                                        MAX_GRID_SIZE);
        n = MAX_GRID_SIZE;
    }
    return n;
}

CullingWorld& CullingWorld::getShapeWorld()
{
    static CullingWorld world;
    return world;
}

CullingWorld& CullingWorld::getLightWorld()
{
    static CullingWorld world;
    return world;
}

CullingWorld& CullingWorld::getAudioWorld()
{
    static CullingWorld world;
    return world;
}

void CullingWorld::processChangeQueues()
{
    SceneChangeQueues::getInstance().flush();
}

uint32_t CullingWorld::getCellIndex(uint32_t level, uint32_t x, uint32_t y) const
{
    return culling_world_detail::preorderIndex(mLevels, level, x, y);
}

void CullingWorld::setPropertiesWithClipDistances(float minX, float minY, float minZ, float maxX, float maxY,
                                                  float maxZ, uint32_t gridSize, float clip0, float clip1)
{
    uint32_t n = sanitizeGridSize(gridSize);
    mClipDistances[0] = clip0;
    mClipDistances[1] = clip1;
    if (!(clip1 > clip0))
    {
        Log::getInstance().printWarning(
            "Warning: Culling clip distance thresholds must be passed in ascending order, reverting to default values.");
        mClipDistances[0] = 150.0f;
        mClipDistances[1] = 400.0f;
    }
    if (mCells && n == mGridSize && minX == mMinX && minY == mMinY && minZ == mMinZ && maxX == mMaxX &&
        maxY == mMaxY && maxZ == mMaxZ)
        return;

    std::unique_ptr<Cell[]> oldCells = std::move(mCells);
    uint32_t oldCount = mCellCount;
    mMinX = minX;
    mMinY = minY;
    mMinZ = minZ;
    mMaxX = maxX;
    mMaxY = maxY;
    mMaxZ = maxZ;
    mGridSize = n;
    mLevels = static_cast<uint32_t>(__builtin_ctz(n)) + 1;
    mCellCount = culling_world_detail::subtreeSize(mLevels);
    mScaleX = static_cast<float>(n) / (maxX - minX);
    mScaleZ = static_cast<float>(n) / (maxZ - minZ);
    mCells.reset(new Cell[mCellCount]);
    culling_world_detail::forEachCell(mLevels, [&](uint32_t l, uint32_t x, uint32_t y) {
        uint32_t index = getCellIndex(l, x, y);
        Cell& cell = mCells[index];
        float w = (maxX - minX) / static_cast<float>(1u << l);
        float d = (maxZ - minZ) / static_cast<float>(1u << l);
        cell.centreX = minX + (static_cast<float>(x) + 0.5f) * w;
        cell.centreZ = minZ + (static_cast<float>(y) + 0.5f) * d;
        cell.halfX = w * 0.5f;
        cell.halfZ = d * 0.5f;
        cell.radius = std::sqrt(cell.halfX * cell.halfX + cell.halfZ * cell.halfZ);
        cell.skip = index + culling_world_detail::subtreeSize(mLevels - l);
    });
    for (uint32_t c = 0; c < oldCount; ++c)
        for (uint32_t list = 0; list < NUM_LISTS; ++list)
            for (const Item& item : oldCells[c].lists[list])
                place(item);
}

uint32_t CullingWorld::chooseList(float margin, float maxDistance) const
{
    float reach = margin + maxDistance;
    if (reach <= mClipDistances[0])
        return 0;
    if (reach <= mClipDistances[1])
        return 1;
    return 2;
}

void CullingWorld::findCell(float minX, float minZ, float maxX, float maxZ, uint32_t& level, uint32_t& x,
                            uint32_t& y) const
{
    using culling_world_detail::toGrid;
    culling_world_detail::smallestCell(mLevels, toGrid(minX, mMinX, mScaleX, mGridSize),
                                       toGrid(minZ, mMinZ, mScaleZ, mGridSize), toGrid(maxX, mMinX, mScaleX, mGridSize),
                                       toGrid(maxZ, mMinZ, mScaleZ, mGridSize), level, x, y);
}

void CullingWorld::cellOf(const Item& item, uint32_t& level, uint32_t& x, uint32_t& y) const
{
    if (item.radius >= UNBOUNDED_RADIUS)
    {
        level = x = y = 0;
        return;
    }
    findCell(item.centre[0] - item.radius, item.centre[2] - item.radius, item.centre[0] + item.radius,
             item.centre[2] + item.radius, level, x, y);
}

void CullingWorld::writeHandle(uint32_t* handle, uint32_t level, uint32_t x, uint32_t y, uint32_t list,
                               uint32_t position) const
{
    *handle = level | (x << 3) | (y << 10) | (list << 17) | (std::min(position, SEARCH_MARKER) << 19);
}

void CullingWorld::place(const Item& item)
{
    uint32_t level, x, y;
    cellOf(item, level, x, y);
    uint32_t list = chooseList(item.margin, item.maxDistance);
    std::vector<Item>& items = mCells[getCellIndex(level, x, y)].lists[list];
    if (items.size() == items.capacity())
        items.reserve(items.capacity() + (items.capacity() < 64 ? 8 : 32));
    items.push_back(item);
    writeHandle(item.ownerHandle, level, x, y, list, static_cast<uint32_t>(items.size() - 1));
}

void CullingWorld::insert(uint32_t* handle, const BoundingSphere* sphere, const Vector3& reference, float margin,
                          float maxDistance, float minDistance, bool lod)
{
    if (!mCells || handle == nullptr)
        return;
    Item item;
    item.ownerHandle = handle;
    if (sphere != nullptr)
    {
        item.centre[0] = sphere->mCentre.x;
        item.centre[1] = sphere->mCentre.y;
        item.centre[2] = sphere->mCentre.z;
        item.radius = sphere->mRadius;
    }
    else
    {
        item.radius = UNBOUNDED_RADIUS;
    }
    item.maxDistance = maxDistance;
    item.minDistance = minDistance;
    item.reference[0] = reference.x;
    item.reference[1] = reference.y;
    item.reference[2] = reference.z;
    item.margin = lod ? -std::fabs(margin) : std::fabs(margin);
    place(item);
}

bool CullingWorld::locate(const uint32_t* handle, uint32_t& cell, uint32_t& list, uint32_t& position) const
{
    if (!mCells)
        return false;
    uint32_t h = *handle;
    uint32_t level = h & 7;
    uint32_t x = (h >> 3) & 0x7F;
    uint32_t y = (h >> 10) & 0x7F;
    list = (h >> 17) & 3;
    position = h >> 19;
    if (level >= mLevels || list >= NUM_LISTS || x >= (1u << level) || y >= (1u << level))
        return false;
    cell = getCellIndex(level, x, y);
    const std::vector<Item>& items = mCells[cell].lists[list];
    if (position < SEARCH_MARKER)
        return position < items.size() && items[position].ownerHandle == handle;
    for (size_t i = SEARCH_MARKER; i < items.size(); ++i)
    {
        if (items[i].ownerHandle == handle)
        {
            position = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

const CullingWorld::Item* CullingWorld::findItem(const uint32_t* handle) const
{
    uint32_t cell, list, position;
    if (!locate(handle, cell, list, position))
        return nullptr;
    return &mCells[cell].lists[list][position];
}

void CullingWorld::remove(uint32_t* handle)
{
    uint32_t cell, list, position;
    if (handle == nullptr || !locate(handle, cell, list, position))
        return;
    std::vector<Item>& items = mCells[cell].lists[list];
    if (position + 1 != items.size())
    {
        items[position] = items.back();
        uint32_t* moved = items[position].ownerHandle;
        *moved = (*moved & 0x7FFFFu) | (std::min(position, SEARCH_MARKER) << 19);
    }
    items.pop_back();
}

void CullingWorld::update(uint32_t* handle, const BoundingSphere* sphere, const Vector3& reference, float margin,
                          float maxDistance, float minDistance, bool lod)
{
    uint32_t cell, list, position;
    if (handle == nullptr || !locate(handle, cell, list, position))
        return;
    Item item = mCells[cell].lists[list][position];
    if (sphere != nullptr)
    {
        item.centre[0] = sphere->mCentre.x;
        item.centre[1] = sphere->mCentre.y;
        item.centre[2] = sphere->mCentre.z;
        item.radius = sphere->mRadius;
    }
    else
    {
        item.centre[0] = item.centre[1] = item.centre[2] = 0.0f;
        item.radius = UNBOUNDED_RADIUS;
    }
    item.maxDistance = maxDistance;
    item.minDistance = minDistance;
    item.reference[0] = reference.x;
    item.reference[1] = reference.y;
    item.reference[2] = reference.z;
    item.margin = lod ? -std::fabs(margin) : std::fabs(margin);
    uint32_t level, x, y;
    cellOf(item, level, x, y);
    uint32_t newCell = getCellIndex(level, x, y);
    uint32_t newList = chooseList(item.margin, item.maxDistance);
    if (newCell == cell && newList == list)
    {
        mCells[cell].lists[list][position] = item;
        return;
    }
    remove(handle);
    place(item);
}

uint32_t CullingWorld::collectAtPoint(const Vector3& point, float scale, PointResult* out, float defaultValue) const
{
    uint32_t matches = 0;
    uint32_t stored = 0;
    uint32_t index = 0;
    while (index < mCellCount)
    {
        const Cell& cell = mCells[index];
        float dx = point.x - cell.centreX;
        float dz = point.z - cell.centreZ;
        if (std::fabs(dx) > cell.halfX || std::fabs(dz) > cell.halfZ)
        {
            index = cell.skip;
            continue;
        }
        float d2 = dx * dx + dz * dz;
        uint32_t first = 2;
        for (uint32_t k = 0; k < 2; ++k)
        {
            float reach = scale * mClipDistances[k] + cell.radius;
            if (d2 < reach * reach)
            {
                first = k;
                break;
            }
        }
        for (uint32_t list = first; list < NUM_LISTS; ++list)
        {
            for (const Item& item : cell.lists[list])
            {
                float ix = point.x - item.centre[0], iy = point.y - item.centre[1], iz = point.z - item.centre[2];
                if (item.radius < UNBOUNDED_RADIUS && ix * ix + iy * iy + iz * iz > item.radius * item.radius)
                    continue;
                float rx = point.x - item.reference[0], ry = point.y - item.reference[1], rz = point.z - item.reference[2];
                float r2 = rx * rx + ry * ry + rz * rz;
                bool lod = std::signbit(item.margin);
                if (lod)
                {
                    float m = std::fabs(item.margin);
                    float far = scale * item.maxDistance + m;
                    if (!(r2 < far * far))
                        continue;
                    float near = scale * item.minDistance - m;
                    if (near >= 0.0f && !(r2 > near * near))
                        continue;
                }
                if (stored < MAX_POINT_RESULTS && out != nullptr)
                    out[stored++] = PointResult{item.ownerHandle, lod ? r2 : defaultValue};
                ++matches;
            }
        }
        ++index;
    }
    return matches;
}

uint32_t CullingWorld::getItemCount() const
{
    uint32_t count = 0;
    for (uint32_t c = 0; c < mCellCount; ++c)
        for (uint32_t list = 0; list < NUM_LISTS; ++list)
            count += static_cast<uint32_t>(mCells[c].lists[list].size());
    return count;
}

DecalCullingWorld& DecalCullingWorld::getInstance()
{
    static DecalCullingWorld world;
    return world;
}

uint32_t DecalCullingWorld::getCellIndex(uint32_t level, uint32_t x, uint32_t y) const
{
    return culling_world_detail::preorderIndex(mLevels, level, x, y);
}

void DecalCullingWorld::setProperties(float minX, float minZ, float maxX, float maxZ, uint32_t gridSize)
{
    uint32_t n = CullingWorld::sanitizeGridSize(gridSize == 0 ? std::max(mGridSize, 1u) : gridSize);
    if (mCells && n == mGridSize && minX == mMinX && minZ == mMinZ && maxX == mMaxX && maxZ == mMaxZ)
        return;
    std::unique_ptr<Cell[]> oldCells = std::move(mCells);
    uint32_t oldCount = mCellCount;
    mMinX = minX;
    mMinZ = minZ;
    mMaxX = maxX;
    mMaxZ = maxZ;
    mGridSize = n;
    mLevels = static_cast<uint32_t>(__builtin_ctz(n)) + 1;
    mCellCount = culling_world_detail::subtreeSize(mLevels);
    mScaleX = static_cast<float>(n) / (maxX - minX);
    mScaleZ = static_cast<float>(n) / (maxZ - minZ);
    mCells.reset(new Cell[mCellCount]);
    culling_world_detail::forEachCell(mLevels, [&](uint32_t l, uint32_t x, uint32_t y) {
        uint32_t index = getCellIndex(l, x, y);
        Cell& cell = mCells[index];
        float w = (maxX - minX) / static_cast<float>(1u << l);
        float d = (maxZ - minZ) / static_cast<float>(1u << l);
        cell.minX = minX + static_cast<float>(x) * w;
        cell.maxX = minX + static_cast<float>(x + 1) * w;
        cell.minZ = minZ + static_cast<float>(y) * d;
        cell.maxZ = minZ + static_cast<float>(y + 1) * d;
        cell.skip = index + culling_world_detail::subtreeSize(mLevels - l);
    });
    for (uint32_t c = 0; c < oldCount; ++c)
        for (const Item& item : oldCells[c].items)
            place(item);
}

void DecalCullingWorld::findCell(const Item& item, uint32_t& level, uint32_t& x, uint32_t& y) const
{
    using culling_world_detail::toGrid;
    if (item.minX <= -culling_world_detail::MAX_FLOAT)
    {
        level = x = y = 0;
        return;
    }
    culling_world_detail::smallestCell(mLevels, toGrid(item.minX, mMinX, mScaleX, mGridSize),
                                       toGrid(item.minZ, mMinZ, mScaleZ, mGridSize),
                                       toGrid(item.maxX, mMinX, mScaleX, mGridSize),
                                       toGrid(item.maxZ, mMinZ, mScaleZ, mGridSize), level, x, y);
}

void DecalCullingWorld::place(const Item& item)
{
    uint32_t level, x, y;
    findCell(item, level, x, y);
    Cell& cell = mCells[getCellIndex(level, x, y)];
    if (cell.items.size() == cell.items.capacity())
        cell.items.reserve(cell.items.capacity() + (cell.items.capacity() < 64 ? 8 : 32));
    cell.items.push_back(item);
    cell.changed = 1;
    uint32_t position = std::min(static_cast<uint32_t>(cell.items.size() - 1), SEARCH_MARKER);
    *item.ownerHandle = level | (x << 3) | (y << 10) | (position << 17);
}

void DecalCullingWorld::insert(uint32_t* handle, float minX, float minZ, float maxX, float maxZ)
{
    if (!mCells || handle == nullptr)
        return;
    place(Item{handle, minX, minZ, maxX, maxZ});
}

bool DecalCullingWorld::locate(const uint32_t* handle, uint32_t& cell, uint32_t& position) const
{
    if (!mCells)
        return false;
    uint32_t h = *handle;
    uint32_t level = h & 7, x = (h >> 3) & 0x7F, y = (h >> 10) & 0x7F;
    position = h >> 17;
    if (level >= mLevels || x >= (1u << level) || y >= (1u << level))
        return false;
    cell = getCellIndex(level, x, y);
    const std::vector<Item>& items = mCells[cell].items;
    if (position < SEARCH_MARKER)
        return position < items.size() && items[position].ownerHandle == handle;
    for (size_t i = SEARCH_MARKER; i < items.size(); ++i)
    {
        if (items[i].ownerHandle == handle)
        {
            position = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

void DecalCullingWorld::remove(uint32_t* handle)
{
    uint32_t cell, position;
    if (handle == nullptr || !locate(handle, cell, position))
        return;
    std::vector<Item>& items = mCells[cell].items;
    if (position + 1 != items.size())
    {
        items[position] = items.back();
        uint32_t* moved = items[position].ownerHandle;
        *moved = (*moved & 0x1FFFFu) | (std::min(position, SEARCH_MARKER) << 17);
    }
    items.pop_back();
    mCells[cell].changed = 1;
}

void DecalCullingWorld::update(uint32_t* handle, float minX, float minZ, float maxX, float maxZ)
{
    uint32_t cell, position;
    if (handle == nullptr || !locate(handle, cell, position))
        return;
    Item item{handle, minX, minZ, maxX, maxZ};
    uint32_t level, x, y;
    findCell(item, level, x, y);
    if (getCellIndex(level, x, y) == cell)
    {
        mCells[cell].items[position] = item;
        mCells[cell].changed = 1;
        return;
    }
    remove(handle);
    place(item);
}

uint32_t DecalCullingWorld::getItemCount() const
{
    uint32_t count = 0;
    for (uint32_t c = 0; c < mCellCount; ++c)
        count += static_cast<uint32_t>(mCells[c].items.size());
    return count;
}

void CullingWorld::placeNodeEntry(uint32_t* handle, bool& inWorld, const BoundingSphere* sphere,
                                  const BoundingSphere& worldSphere, LODTransformGroup* lodGroup,
                                  uint32_t lodIndex, float clipDistance, float minClipDistance)
{
    Vector3 centre;
    float radius;
    float maxDistance = clipDistance;
    float minDistance;
    if (lodGroup != nullptr)
    {
        centre = ScenegraphNode::getWorldMatrix(lodGroup).getTranslation();
        radius = 0.0f;
        uint32_t next = lodIndex + 1;
        if (next < LODTransformGroup::NUM_LEVELS && next < lodGroup->getNumChildren())
        {
            float distance = lodGroup->getLODDistance(next);
            if (distance != 0.0f && distance < maxDistance)
                maxDistance = distance;
        }
        minDistance = lodIndex == 0 ? -3.4028235e38f : lodIndex > 3 ? 0.0f : lodGroup->getLODDistance(lodIndex);
    }
    else
    {
        centre = worldSphere.mCentre;
        radius = worldSphere.mRadius;
        minDistance = minClipDistance;
    }
    if (inWorld)
    {
        update(handle, sphere, centre, radius, maxDistance, minDistance, false);
    }
    else
    {
        inWorld = true;
        insert(handle, sphere, centre, radius, maxDistance, minDistance, false);
    }
}

#include "base/3d/physics/TerrainCollisionData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/2d/BitmapTileCache.h"
#include "base/3d/terrain/TerrainDisplacementSource.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Thread.h"
#include "base/misc/ThreadLocalUtil.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/PlatformThread.h"

namespace terrain_collision_detail
{
std::atomic<uint64_t> gNextSerial{1};

// The live collision data, so that a thread's exit can free the caches made for it.
std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}
std::set<TerrainCollisionData*>& registry()
{
    static std::set<TerrainCollisionData*> live;
    return live;
}

struct ThreadCacheSlot
{
    uint64_t serial;
    TerrainPhysicsCellCache* cache;
};
thread_local std::vector<ThreadCacheSlot> tThreadCaches;
thread_local bool tExitHookRegistered = false;

// Displacement bytes of one cell stay on the stack up to 33 x 33 vertices.
constexpr uint32_t STACK_DISPLACEMENT_BYTES = 1089;
constexpr uint32_t STACK_WHEEL_ELEMENTS = 256;
} // namespace terrain_collision_detail

struct TerrainCollisionData::ThreadExitHook
{
    uint64_t threadId;
    ~ThreadExitHook() { TerrainCollisionData::onThreadExit(threadId); }
};

// --- TerrainCollisionLevel ---

void TerrainCollisionLevel::setShifts(uint32_t newShiftX, uint32_t newShiftZ)
{
    shiftX = newShiftX;
    shiftZ = newShiftZ;
    quadsX = 1u << shiftX;
    quadsZ = 1u << shiftZ;
    quadMaskX = quadsX - 1;
    quadMaskZ = quadsZ - 1;
    quadCount = quadsX * quadsZ;
    vertsX = quadsX + 1;
    vertsZ = quadsZ + 1;
    vertexCount = vertsX * vertsZ;
    invQuadsX = 1.0f / static_cast<float>(quadsX);
    invQuadsZ = 1.0f / static_cast<float>(quadsZ);
}

void TerrainCollisionLevel::updateSizes(float cellSizeX, float cellSizeZ)
{
    quadSizeX = invQuadsX * cellSizeX;
    quadSizeZ = invQuadsZ * cellSizeZ;
    invQuadSizeX = 1.0f / quadSizeX;
    invQuadSizeZ = 1.0f / quadSizeZ;
    invQuadSizeSqX = 1.0f / (quadSizeX * quadSizeX);
    invQuadSizeSqZ = 1.0f / (quadSizeZ * quadSizeZ);
}

// --- TerrainPhysicsCell ---

uint32_t TerrainPhysicsCell::computeMemorySize(const TerrainCollisionLevel* levels, uint32_t level,
                                               uint32_t interpolatedLevel)
{
    const uint32_t n1 = levels[1].vertexCount;
    const uint32_t n2 = levels[2].vertexCount;
    const uint32_t floats = 4 + n1 * ((level >= 1 ? 1u : 0u) + (interpolatedLevel >= 1 ? 1u : 0u)) +
                            n2 * ((level >= 2 ? 1u : 0u) + (interpolatedLevel >= 2 ? 1u : 0u));
    return floats * 4;
}

void TerrainPhysicsCell::layout(uint8_t newLevel, uint8_t newInterpolatedLevel)
{
    level = newLevel;
    interpolatedLevel = newInterpolatedLevel;
    memorySize = computeMemorySize(levels, level, interpolatedLevel);
    buffer.resize(memorySize / 4);
    float* next = buffer.data() + 4;
    const uint32_t n1 = levels[1].vertexCount;
    const uint32_t n2 = levels[2].vertexCount;
    level1Base = level1Heights = level2Base = level2Heights = nullptr;
    if (interpolatedLevel >= 1)
    {
        level1Base = next;
        next += n1;
    }
    if (level >= 1)
    {
        level1Heights = next;
        next += n1;
    }
    if (interpolatedLevel >= 2)
    {
        level2Base = next;
        next += n2;
    }
    if (level >= 2)
        level2Heights = next;
}

const float* TerrainPhysicsCell::getHeights(uint32_t heightLevel) const
{
    if (heightLevel == 0)
        return buffer.data();
    return heightLevel == 1 ? level1Heights : level2Heights;
}

uint32_t TerrainPhysicsCell::getEffectiveLevel(uint32_t requested) const
{
    uint32_t effective = std::min<uint32_t>(requested, level);
    if (effective == 1 && hasLevel1Detail == 0)
        effective = 0;
    return effective;
}

uint32_t TerrainPhysicsCell::getQuadTriangles(uint32_t quadLevel, uint32_t quad, float* out) const
{
    float x0, x1, z0, z1, h00, h10, h01, h11;
    if (quadLevel == 0)
    {
        x0 = minX;
        x1 = maxX;
        z0 = minZ;
        z1 = maxZ;
        const float* corners = buffer.data();
        h00 = corners[0];
        h10 = corners[1];
        h01 = corners[2];
        h11 = corners[3];
    }
    else
    {
        const TerrainCollisionLevel& lv = levels[quadLevel];
        const uint32_t qx = quad & lv.quadMaskX;
        const uint32_t qz = quad >> lv.shiftX;
        x0 = static_cast<float>(qx) * lv.quadSizeX + minX;
        z0 = static_cast<float>(qz) * lv.quadSizeZ + minZ;
        x1 = x0 + lv.quadSizeX;
        z1 = z0 + lv.quadSizeZ;
        const float* grid = getHeights(quadLevel);
        const uint32_t index = qz * lv.vertsX + qx;
        h00 = grid[index];
        h10 = grid[index + 1];
        h01 = grid[index + lv.vertsX];
        h11 = grid[index + lv.vertsX + 1];
    }
    const float vertices[24] = {x0, h00, z0, 0, x0, h01, z1, 0, x1, h10, z0, 0,
                                x1, h10, z0, 0, x0, h01, z1, 0, x1, h11, z1, 0};
    std::copy(vertices, vertices + 24, out);
    return ((quadLevel << 27) | quad) << 1;
}

bool TerrainPhysicsCell::getQuadRange(uint32_t quadLevel, const float* boxMin, const float* boxMax,
                                      uint32_t& firstQuadX, uint32_t& firstQuadZ, uint32_t& quadCountX,
                                      uint32_t& quadCountZ) const
{
    if (boxMin[0] <= minX && boxMax[0] >= maxX && boxMin[2] <= minZ && boxMax[2] >= maxZ)
        return false;
    const TerrainCollisionLevel& lv = levels[quadLevel];
    auto range = [](float low, float high, float cellMin, float cellMax, float invCellSize, uint32_t quads,
                    uint32_t& first, uint32_t& count) {
        const float q = static_cast<float>(quads);
        uint32_t begin = 0;
        if (low > cellMin)
            begin = std::min<uint32_t>(static_cast<uint32_t>(std::floor((low - cellMin) * invCellSize * q)), quads);
        uint32_t end = quads;
        if (high < cellMax)
        {
            const float value = std::ceil((high - cellMin) * invCellSize * q);
            end = value <= 0.0f ? 0u : std::min<uint32_t>(static_cast<uint32_t>(value), quads);
        }
        first = begin;
        count = end > begin ? end - begin : 0;
    };
    const float invCellSizeX = 1.0f / (maxX - minX);
    const float invCellSizeZ = 1.0f / (maxZ - minZ);
    range(boxMin[0], boxMax[0], minX, maxX, invCellSizeX, lv.quadsX, firstQuadX, quadCountX);
    range(boxMin[2], boxMax[2], minZ, maxZ, invCellSizeZ, lv.quadsZ, firstQuadZ, quadCountZ);
    return true;
}

// --- TerrainPhysicsCellCache ---

TerrainPhysicsCellCache::TerrainPhysicsCellCache(TerrainCollisionData* owner, std::string name)
    : mOwner(owner), mName(std::move(name)), mCellsByKey(8)
{
    mCellsByKey.max_load_factor(1.0f);
    for (uint32_t i = 0; i < CAPACITY; ++i)
        mFreeSlots[i] = CAPACITY - 1 - i;
}

TerrainPhysicsCellCache::~TerrainPhysicsCellCache()
{
    if (mWatchedMap != nullptr)
        mWatchedMap->removeDirtyListener(this);
    for (TerrainPhysicsCell*& cell : mSlots)
    {
        delete cell;
        cell = nullptr;
    }
}

uint32_t TerrainPhysicsCellCache::nextRandom()
{
    const uint64_t old = mRngState;
    mRngState = old * 6364136223846793005ull + 0xDEAD1337BEEF6800ull;
    const uint32_t x = static_cast<uint32_t>(((old >> 45) ^ (old >> 27)) & 0xFFFFFFFFull);
    const uint32_t rot = static_cast<uint32_t>(old >> 59);
    return (x >> rot) | (x << ((32 - rot) & 31));
}

void TerrainPhysicsCellCache::freeCell(TerrainPhysicsCell* cell)
{
    mStats.cellsPerLevel[cell->level] -= 1;
    if (cell->invalid)
        mStats.invalidCells -= 1;
    mStats.memoryBytes -= cell->memorySize;
    mCellsByKey.erase(cell->key);
    mSlots[cell->slot] = nullptr;
    delete cell;
}

uint32_t TerrainPhysicsCellCache::takeSlot()
{
    if (mFreeCount > 0)
        return mFreeSlots[--mFreeCount];
    // Random replacement, but bounded: callers hold only a few cells, so a free one is found in a
    // few draws; when every cell is in use the request gets none instead of spinning.
    for (uint32_t draw = 0; draw < MAX_EVICTION_DRAWS; ++draw)
    {
        const uint32_t slot = nextRandom() & (CAPACITY - 1);
        TerrainPhysicsCell* victim = mSlots[slot];
        if (victim != nullptr && victim->useCount == 0)
        {
            freeCell(victim);
            return slot;
        }
    }
    for (uint32_t slot = 0; slot < CAPACITY; ++slot)
    {
        TerrainPhysicsCell* victim = mSlots[slot];
        if (victim != nullptr && victim->useCount == 0)
        {
            freeCell(victim);
            return slot;
        }
    }
    return UINT32_MAX;
}

TerrainPhysicsCell* TerrainPhysicsCellCache::acquireCell(uint32_t x, uint32_t z, uint32_t level)
{
    std::lock_guard<CriticalSection> guard(mLock);
    mStats.requests += 1;
    TerrainCollisionData& data = *mOwner;
    if (x >= data.width - 1 || z >= data.height - 1 || level > 2)
        return nullptr;
    mStats.validRequests += 1;
    mStats.requestsPerLevel[level] += 1;
    const uint32_t key = x | (z << 16);

    TerrainPhysicsCell* cell = nullptr;
    auto found = mCellsByKey.find(key);
    if (found != mCellsByKey.end())
        cell = found->second;
    if (cell != nullptr && cell->useCount == 0 && cell->invalid)
    {
        cell->invalid = 0;
        mStats.invalidCells -= 1;
        if (cell->dirty[0])
        {
            const uint32_t slot = cell->slot;
            freeCell(cell);
            mFreeSlots[mFreeCount++] = slot;
            cell = nullptr;
        }
        else if (cell->dirty[1])
        {
            const uint8_t oldLevel = cell->level;
            cell->dirty[1] = cell->dirty[2] = 0;
            mStats.cellsPerLevel[oldLevel] -= 1;
            mStats.memoryBytes -= cell->memorySize;
            cell->layout(0, 1);
            mStats.memoryBytes += cell->memorySize;
            mStats.cellsPerLevel[0] += 1;
            mStats.downgrades[oldLevel == 2 ? 1 : 0] += 1;
        }
        else if (cell->dirty[2])
        {
            cell->dirty[2] = 0;
            mStats.cellsPerLevel[cell->level] -= 1;
            mStats.memoryBytes -= cell->memorySize;
            cell->layout(1, 2);
            mStats.memoryBytes += cell->memorySize;
            mStats.cellsPerLevel[1] += 1;
            mStats.downgrades[2] += 1;
        }
    }

    if (cell != nullptr)
    {
        mStats.hits += 1;
        cell->useCount += 1;
        if (cell->level < level)
        {
            const uint32_t oldLevel = cell->level;
            const uint32_t upgrade = oldLevel == 0 ? (level == 1 ? 0 : 1) : 2;
            mStats.upgrades[upgrade] += 1;
            mStats.cellsPerLevel[oldLevel] -= 1;
            mStats.cellsPerLevel[level] += 1;
            mStats.memoryBytes -= cell->memorySize;
            const uint64_t start = queryPerformanceCounter();
            data.buildCell(cell, x, z, oldLevel, cell->interpolatedLevel, level);
            mStats.upgradeTicks[upgrade] += queryPerformanceCounter() - start;
            mStats.memoryBytes += cell->memorySize;
        }
        return cell;
    }

    const uint32_t slot = takeSlot();
    if (slot == UINT32_MAX)
        return nullptr;
    mStats.loadsPerLevel[level] += 1;
    mStats.cellsPerLevel[level] += 1;
    const uint64_t start = queryPerformanceCounter();
    cell = new TerrainPhysicsCell();
    cell->levels = data.levels;
    cell->minX = static_cast<float>(x) * data.cellSizeX + data.minX;
    cell->maxX = cell->minX + data.levels[0].quadSizeX;
    cell->minZ = static_cast<float>(z) * data.cellSizeZ + data.minZ;
    cell->maxZ = cell->minZ + data.levels[0].quadSizeZ;
    cell->key = key;
    cell->dirtyKey = key;
    cell->layout(static_cast<uint8_t>(level), static_cast<uint8_t>(level));
    const float unit = data.heightScale * data.scaleY;
    const uint16_t* row0 = data.heights + static_cast<size_t>(z) * data.width + x;
    const uint16_t* row1 = row0 + data.width;
    cell->buffer[0] = static_cast<float>(row0[0]) * unit;
    cell->buffer[1] = static_cast<float>(row0[1]) * unit;
    cell->buffer[2] = static_cast<float>(row1[0]) * unit;
    cell->buffer[3] = static_cast<float>(row1[1]) * unit;
    if (level > 0)
        data.buildCell(cell, x, z, 0, 0, level);
    mStats.loadTicksPerLevel[level] += queryPerformanceCounter() - start;
    mStats.memoryBytes += cell->memorySize;
    cell->useCount = 1;
    cell->slot = slot;
    mSlots[slot] = cell;
    mCellsByKey[key] = cell;
    return cell;
}

void TerrainPhysicsCellCache::markDirty(uint32_t level, uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1)
{
    if (level > 2)
        return;
    std::lock_guard<CriticalSection> guard(mLock);
    const TerrainCollisionLevel& lv = mOwner->levels[level];
    const uint64_t columnBegin = x0 >> lv.shiftX;
    const uint64_t columnEnd = (static_cast<uint64_t>(x1) + lv.quadMaskX) >> lv.shiftX;
    const uint64_t rowBegin = z0 >> lv.shiftZ;
    const uint64_t rowEnd = (static_cast<uint64_t>(z1) + lv.quadMaskZ) >> lv.shiftZ;
    for (TerrainPhysicsCell* cell : mSlots)
    {
        if (cell == nullptr || cell->level < level)
            continue;
        const uint32_t column = cell->dirtyKey & 0xFFFF;
        const uint32_t row = cell->dirtyKey >> 16;
        if (column < columnBegin || column >= columnEnd || row < rowBegin || row >= rowEnd)
            continue;
        if (!cell->invalid)
            mStats.invalidCells += 1;
        cell->invalid = 1;
        cell->dirty[level] = 1;
    }
}

void TerrainPhysicsCellCache::onBitmapDirty(TiledBitmap*, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                            uint64_t, uint8_t)
{
    markDirty(2, x0, y0, x1, y1);
}

void TerrainPhysicsCellCache::onBitmapDeleted(TiledBitmap* bitmap)
{
    mOwner->forgetDisplacementMap(bitmap);
}

void TerrainPhysicsCellCache::attachToDisplacementMap()
{
    if (mWatchedMap != nullptr)
        mWatchedMap->removeDirtyListener(this);
    const TerrainDisplacementSource* source = mOwner->displacementSource;
    mWatchedMap = source != nullptr ? source->displacementMap : nullptr;
    if (mWatchedMap != nullptr)
        mWatchedMap->addDirtyListener(this, false, 0xFFFFFFFFu);
}

void TerrainPhysicsCellCache::resetStatistics(bool full)
{
    std::lock_guard<CriticalSection> guard(mLock);
    Statistics kept = mStats;
    mStats = Statistics();
    if (full)
    {
        for (TerrainPhysicsCell*& cell : mSlots)
        {
            delete cell;
            cell = nullptr;
        }
        mCellsByKey.clear();
        mFreeCount = CAPACITY;
        for (uint32_t i = 0; i < CAPACITY; ++i)
            mFreeSlots[i] = CAPACITY - 1 - i;
        return;
    }
    std::copy(kept.cellsPerLevel, kept.cellsPerLevel + 3, mStats.cellsPerLevel);
    mStats.invalidCells = kept.invalidCells;
    mStats.memoryBytes = kept.memoryBytes;
}

const TerrainPhysicsCell* TerrainPhysicsCellCache::peekCell(uint32_t x, uint32_t z) const
{
    std::lock_guard<CriticalSection> guard(mLock);
    auto found = mCellsByKey.find(x | (z << 16));
    return found != mCellsByKey.end() ? found->second : nullptr;
}

uint32_t TerrainPhysicsCellCache::sumCellMemory() const
{
    std::lock_guard<CriticalSection> guard(mLock);
    uint32_t sum = 0;
    for (const TerrainPhysicsCell* cell : mSlots)
    {
        if (cell != nullptr)
            sum += TerrainPhysicsCell::computeMemorySize(cell->levels, cell->level, cell->interpolatedLevel);
    }
    return sum;
}

std::string TerrainPhysicsCellCache::formatStatistics(const char* name, uint32_t frames) const
{
    Statistics s;
    {
        std::lock_guard<CriticalSection> guard(mLock);
        s = mStats;
    }
    std::string text;
    char line[256];
    auto append = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof(line), format, args...);
        text += line;
    };
    // With no valid request the shares are 0, with no frame the per-frame figures.
    auto percent = [&](uint32_t n) { return s.validRequests != 0 ? n * 100.0 / s.validRequests : 0.0; };
    auto perFrame = [&](uint32_t n) { return frames != 0 ? n / frames : 0u; };
    auto micros = [&](uint32_t n, uint64_t ticks) { return n != 0 ? ticksToMilliseconds(ticks) * 1000.0 / n : 0.0; };

    text += name != nullptr ? name : "";
    text += "\n\n";
    append("Cells %u (%u %u %u) Invalid %u\n", s.cellsPerLevel[0] + s.cellsPerLevel[1] + s.cellsPerLevel[2],
           s.cellsPerLevel[0], s.cellsPerLevel[1], s.cellsPerLevel[2], s.invalidCells);
    append("Memory Usage: %u KB\n", (s.memoryBytes + 1023) >> 10);
    append("Requests %u Valid %u Invalid %u\n", s.requests, s.validRequests, s.requests - s.validRequests);
    const char* requestNames[3] = {"Requests[0]", "Requests[1]", "Requests[2]"};
    for (int l = 0; l < 3; ++l)
    {
        const uint32_t n = s.requestsPerLevel[l];
        append(" - %s %u (%.2lf%%, %u/frame)\n", requestNames[l], n, percent(n), perFrame(n));
    }
    append("%s %u (%.2lf%%, %u/frame)\n", "Hits", s.hits, percent(s.hits), perFrame(s.hits));
    const uint32_t loads = s.loadsPerLevel[0] + s.loadsPerLevel[1] + s.loadsPerLevel[2];
    append("%s %u (%.2lf%%, %u/frame)\n", "Loads", loads, percent(loads), perFrame(loads));
    const char* loadNames[3] = {"Loads[0]", "Loads[1]", "Loads[2]"};
    for (int l = 0; l < 3; ++l)
    {
        const uint32_t n = s.loadsPerLevel[l];
        append(" - %s %u (%.2lf%%) (%lf us @ %u/frame)\n", loadNames[l], n, percent(n),
               micros(n, s.loadTicksPerLevel[l]), perFrame(n));
    }
    const uint32_t upgrades = s.upgrades[0] + s.upgrades[1] + s.upgrades[2];
    append("%s %u (%.2lf%%, %u/frame)\n", "Upgrades", upgrades, percent(upgrades), perFrame(upgrades));
    const char* upgradeNames[3] = {"Upgrades[0->1]", "Upgrades[0->2]", "Upgrades[1->2]"};
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t n = s.upgrades[i];
        append(" - %s %u (%.2lf%%) (%lf us @ %u/frame)\n", upgradeNames[i], n, percent(n),
               micros(n, s.upgradeTicks[i]), perFrame(n));
    }
    const uint32_t downgrades = s.downgrades[0] + s.downgrades[1] + s.downgrades[2];
    append("%s %u (%.2lf%%, %u/frame)\n", "Downgrades", downgrades, percent(downgrades), perFrame(downgrades));
    const char* downgradeNames[3] = {"Downgrades[1->0]", "Downgrades[2->0]", "Downgrades[2->1]"};
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t n = s.downgrades[i];
        append(" - %s %u (%.2lf%%, %u/frame)\n", downgradeNames[i], n, percent(n), perFrame(n));
    }
    return text;
}

// --- TerrainCollisionData ---

TerrainCollisionData::TerrainCollisionData(uint32_t width, uint32_t height, const uint16_t* heights, float heightScale)
    : width(width), height(height), heights(heights), heightScale(heightScale),
      mSerial(terrain_collision_detail::gNextSerial.fetch_add(1))
{
    gridSizeX = static_cast<float>(width - 1);
    gridSizeZ = static_cast<float>(height - 1);
    maxRawHeight = heightScale * 65535.0f;
    invMaxRawHeight = maxRawHeight != 0.0f ? 1.0f / maxRawHeight : 0.0f;
    invGridSizeX = 1.0f / gridSizeX;
    invGridSizeZ = 1.0f / gridSizeZ;
    setLocalScaling(1.0f, 1.0f, 1.0f);
    mMainThreadCache = std::make_unique<TerrainPhysicsCellCache>(this, MAIN_CACHE_NAME);
    mOtherThreadCache = std::make_unique<TerrainPhysicsCellCache>(this, SECOND_CACHE_NAME);
    mMainThreadCache->resetStatistics(false);
    mOtherThreadCache->resetStatistics(false);
    std::lock_guard<std::mutex> guard(terrain_collision_detail::registryLock());
    terrain_collision_detail::registry().insert(this);
}

TerrainCollisionData::~TerrainCollisionData()
{
    {
        std::lock_guard<std::mutex> guard(terrain_collision_detail::registryLock());
        terrain_collision_detail::registry().erase(this);
    }
    // Freed outside the lock: leaving a bitmap's listener list takes the bitmap's lock, which a
    // bitmap being deleted holds while it reaches for ours.
    std::map<uint64_t, std::unique_ptr<TerrainPhysicsCellCache>> workers;
    {
        std::lock_guard<std::mutex> guard(mWorkerLock);
        workers.swap(mWorkerCaches);
    }
    workers.clear();
    mOtherThreadCache.reset();
    mMainThreadCache.reset();
}

template <typename F>
void TerrainCollisionData::forEachCache(F&& function)
{
    function(*mMainThreadCache);
    function(*mOtherThreadCache);
    std::lock_guard<std::mutex> guard(mWorkerLock);
    for (auto& entry : mWorkerCaches)
        function(*entry.second);
}

void TerrainCollisionData::setLocalScaling(float sx, float sy, float sz)
{
    scaleX = sx;
    scaleY = sy;
    scaleZ = sz;
    minX = -0.5f * gridSizeX * sx;
    maxX = 0.5f * gridSizeX * sx;
    minZ = -0.5f * gridSizeZ * sz;
    maxZ = 0.5f * gridSizeZ * sz;
    minY = 0.0f;
    maxY = maxRawHeight * sy;
    extentX = maxX - minX;
    extentY = maxY - minY;
    extentZ = maxZ - minZ;
    invExtentX = extentX != 0.0f ? 1.0f / extentX : 0.0f;
    invExtentY = extentY != 0.0f ? 1.0f / extentY : 0.0f;
    invExtentZ = extentZ != 0.0f ? 1.0f / extentZ : 0.0f;
    invCellSizeX = gridSizeX * invExtentX;
    invScaleY = maxRawHeight * invExtentY;
    invCellSizeZ = gridSizeZ * invExtentZ;
    cellSizeX = extentX / gridSizeX;
    heightUnitY = maxRawHeight != 0.0f ? extentY / maxRawHeight : 0.0f;
    cellSizeZ = extentZ / gridSizeZ;
    for (TerrainCollisionLevel& level : levels)
        level.updateSizes(cellSizeX, cellSizeZ);
    // Cached heights and bounds belong to the old scaling.
    if (mMainThreadCache)
        invalidateAllCells();
}

void TerrainCollisionData::invalidateAllCells()
{
    forEachCache([this](TerrainPhysicsCellCache& cache) { cache.markDirty(0, 0, 0, width, height); });
}

void TerrainCollisionData::updateDisplacementLevel()
{
    uint32_t shiftX = 0;
    uint32_t shiftZ = 0;
    if (displacementSource != nullptr && displacementSource->soilLevelMap != nullptr)
    {
        const TiledBitmapInfo& info = displacementSource->soilLevelMap->getInfo();
        shiftX = MathUtil::getLog2(info.width / (width - 1));
        shiftZ = MathUtil::getLog2(info.height / (height - 1));
    }
    if (shiftX != levels[2].shiftX || shiftZ != levels[2].shiftZ)
    {
        levels[2].setShifts(shiftX, shiftZ);
        levels[2].updateSizes(cellSizeX, cellSizeZ);
        invalidateAllCells();
    }
    else
    {
        markDirtyAll(2, 0, 0, width << levels[2].shiftX, height << levels[2].shiftZ);
    }
}

void TerrainCollisionData::setDisplacementSource(const TerrainDisplacementSource* source)
{
    displacementSource = source;
    updateDisplacementLevel();
    forEachCache([](TerrainPhysicsCellCache& cache) { cache.attachToDisplacementMap(); });
}

void TerrainCollisionData::forgetDisplacementMap(TiledBitmap* bitmap)
{
    if (displacementSource == nullptr || displacementSource->displacementMap != bitmap)
        return;
    displacementSource = nullptr;
    // The map is walking its listener lists: the caches only forget it.
    forEachCache([](TerrainPhysicsCellCache& cache) {
        std::lock_guard<CriticalSection> guard(cache.mLock);
        cache.mWatchedMap = nullptr;
    });
}

void TerrainCollisionData::setLevel1Grid(const uint8_t* newOffsets, uint32_t newGridWidth, uint32_t newGridHeight,
                                         float newOffsetScale)
{
    offsets = newOffsets;
    gridWidth = newOffsets != nullptr ? newGridWidth : 0;
    gridHeight = newOffsets != nullptr ? newGridHeight : 0;
    offsetScale = newOffsetScale;
    uint32_t shiftX = 0;
    uint32_t shiftZ = 0;
    if (newOffsets != nullptr && newGridWidth > 0 && newGridHeight > 0)
    {
        shiftX = MathUtil::getLog2((newGridWidth - 1) / (width - 1));
        shiftZ = MathUtil::getLog2((newGridHeight - 1) / (height - 1));
    }
    if (shiftX != levels[1].shiftX || shiftZ != levels[1].shiftZ)
    {
        levels[1].setShifts(shiftX, shiftZ);
        for (TerrainCollisionLevel& level : levels)
            level.updateSizes(cellSizeX, cellSizeZ);
        invalidateAllCells();
    }
    else
    {
        for (TerrainCollisionLevel& level : levels)
            level.updateSizes(cellSizeX, cellSizeZ);
        markDirtyAll(1, 0, 0, width << levels[1].shiftX, height << levels[1].shiftZ);
    }
}

void TerrainCollisionData::markDirtyAll(uint32_t level, uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1)
{
    forEachCache([&](TerrainPhysicsCellCache& cache) { cache.markDirty(level, x0, z0, x1, z1); });
}

size_t TerrainCollisionData::getWorkerCacheCount() const
{
    std::lock_guard<std::mutex> guard(mWorkerLock);
    return mWorkerCaches.size();
}

TerrainPhysicsCellCache* TerrainCollisionData::getCellCache()
{
    using namespace terrain_collision_detail;
    const uint64_t threadId = platformCurrentThreadId();
    if (threadId == mainThreadId.load(std::memory_order_relaxed))
        return mMainThreadCache.get();
    if (threadId == mSecondThreadId.load(std::memory_order_relaxed))
        return mOtherThreadCache.get();
    for (const ThreadCacheSlot& slot : tThreadCaches)
    {
        if (slot.serial == mSerial)
            return slot.cache;
    }
    // Any other thread that queries the terrain gets a cache of its own: a shared one would be
    // re-laid out under another reader's feet.
    TerrainPhysicsCellCache* cache = nullptr;
    {
        char name[64];
        std::snprintf(name, sizeof(name), "Terrain Cache of thread %llu", static_cast<unsigned long long>(threadId));
        auto owned = std::make_unique<TerrainPhysicsCellCache>(this, name);
        cache = owned.get();
        std::lock_guard<std::mutex> guard(mWorkerLock);
        mWorkerCaches[threadId] = std::move(owned);
    }
    cache->attachToDisplacementMap();
    tThreadCaches.push_back(ThreadCacheSlot{mSerial, cache});
    if (!tExitHookRegistered && ThreadLocalUtil::hasThreadCell())
    {
        tExitHookRegistered = true;
        ThreadLocalUtil::addDeleter(new ThreadExitHook{threadId});
    }
    return cache;
}

void TerrainCollisionData::onThreadExit(uint64_t threadId)
{
    using namespace terrain_collision_detail;
    tThreadCaches.clear();
    std::vector<std::unique_ptr<TerrainPhysicsCellCache>> caches;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        for (TerrainCollisionData* data : registry())
        {
            std::lock_guard<std::mutex> workerGuard(data->mWorkerLock);
            auto found = data->mWorkerCaches.find(threadId);
            if (found == data->mWorkerCaches.end())
                continue;
            caches.push_back(std::move(found->second));
            data->mWorkerCaches.erase(found);
        }
    }
    // The caches leave their bitmap's listener list here, outside the locks.
}

void TerrainCollisionData::buildCell(TerrainPhysicsCell* cell, uint32_t x, uint32_t z, uint32_t currentLevel,
                                     uint32_t currentInterpolatedLevel, uint32_t targetLevel)
{
    using namespace terrain_collision_detail;
    if (currentLevel < targetLevel)
        cell->layout(static_cast<uint8_t>(targetLevel), static_cast<uint8_t>(targetLevel));
    const float* c = cell->buffer.data();
    const TerrainCollisionLevel& l1 = levels[1];
    if (currentInterpolatedLevel == 0)
    {
        float* base = cell->level1Base;
        if (l1.vertexCount == 4)
        {
            std::copy(c, c + 4, base);
        }
        else
        {
            for (uint32_t i = 0; i < l1.vertsZ; ++i)
            {
                const float v = static_cast<float>(i) * l1.invQuadsZ;
                const float left = (1.0f - v) * c[0] + v * c[2];
                const float right = (1.0f - v) * c[1] + v * c[3];
                for (uint32_t j = 0; j < l1.vertsX; ++j)
                {
                    const float u = static_cast<float>(j) * l1.invQuadsX;
                    base[i * l1.vertsX + j] = (1.0f - u) * left + u * right;
                }
            }
        }
    }
    if (currentLevel == 0)
    {
        cell->hasLevel1Detail = 0;
        float* out = cell->level1Heights;
        std::copy(cell->level1Base, cell->level1Base + l1.vertexCount, out);
        if (offsets != nullptr)
        {
            const float unit = offsetScale * scaleY;
            const uint64_t gridSize = static_cast<uint64_t>(gridWidth) * gridHeight;
            for (uint32_t i = 0; i < l1.vertsZ; ++i)
            {
                const uint64_t row = (static_cast<uint64_t>(z) << l1.shiftZ) + i;
                for (uint32_t j = 0; j < l1.vertsX; ++j)
                {
                    const uint64_t column = (static_cast<uint64_t>(x) << l1.shiftX) + j;
                    // A grid smaller than the terrain adds nothing where it has no bytes.
                    if (column >= gridWidth || row * gridWidth + column >= gridSize)
                        continue;
                    const uint8_t offset = offsets[row * gridWidth + column];
                    if (offset != 0)
                    {
                        out[i * l1.vertsX + j] += static_cast<float>(offset) * unit;
                        cell->hasLevel1Detail = 1;
                    }
                }
            }
        }
    }
    if (targetLevel < 2)
        return;
    const TerrainCollisionLevel& l2 = levels[2];
    if (currentInterpolatedLevel < 2)
    {
        const float* h1 = cell->level1Heights;
        float* base = cell->level2Base;
        const float ratioX = static_cast<float>(l1.quadsX) / static_cast<float>(l2.quadsX);
        const float ratioZ = static_cast<float>(l1.quadsZ) / static_cast<float>(l2.quadsZ);
        for (uint32_t i = 0; i < l2.vertsZ; ++i)
        {
            const float pz = static_cast<float>(i) * ratioZ;
            const uint32_t qz = std::min<uint32_t>(static_cast<uint32_t>(pz), l1.quadsZ - 1);
            const float fz = pz - static_cast<float>(qz);
            for (uint32_t j = 0; j < l2.vertsX; ++j)
            {
                const float px = static_cast<float>(j) * ratioX;
                const uint32_t qx = std::min<uint32_t>(static_cast<uint32_t>(px), l1.quadsX - 1);
                const float fx = px - static_cast<float>(qx);
                const uint32_t index = qz * l1.vertsX + qx;
                float value;
                if (fx == 0.0f && fz == 0.0f)
                    value = h1[index];
                else
                {
                    const float bottom = (1.0f - fx) * h1[index] + fx * h1[index + 1];
                    const float top = (1.0f - fx) * h1[index + l1.vertsX] + fx * h1[index + l1.vertsX + 1];
                    value = (1.0f - fz) * bottom + fz * top;
                }
                base[i * l2.vertsX + j] = value;
            }
        }
    }
    float* out = cell->level2Heights;
    const TerrainDisplacementSource* source = displacementSource;
    if (source == nullptr || source->displacementMap == nullptr)
    {
        std::copy(cell->level2Base, cell->level2Base + l2.vertexCount, out);
        return;
    }
    uint8_t stackBytes[STACK_DISPLACEMENT_BYTES];
    std::vector<uint8_t> heapBytes;
    uint8_t* bytes = stackBytes;
    if (l2.vertexCount > STACK_DISPLACEMENT_BYTES)
    {
        heapBytes.resize(l2.vertexCount);
        bytes = heapBytes.data();
    }
    BitmapTileCache::getCurrentThreadCache()->readRect8(source->displacementMap, 0, 8, x << l2.shiftX,
                                                        z << l2.shiftZ, l2.vertsX, l2.vertsZ, bytes, l2.vertsX);
    const float unit = heightScale * source->displacementScale;
    for (uint32_t i = 0; i < l2.vertexCount; ++i)
    {
        const int b = bytes[i];
        out[i] = b == 128 ? cell->level2Base[i] : cell->level2Base[i] + unit * static_cast<float>(b - 128);
    }
}

bool TerrainCollisionData::getNeighbourVertex(uint32_t cellKey, uint32_t triangleId, uint32_t edge, float edgeDot,
                                              const TerrainPhysicsCell* cell, TerrainPhysicsCellCache* cache,
                                              float* outVertex)
{
    static const int VERTEX_OFFSET[6][2] = {{-1, 1}, {1, 1}, {1, -1}, {0, 0}, {0, 2}, {2, 0}};
    static const int CELL_OFFSET[6][2] = {{-1, 0}, {0, 0}, {0, -1}, {0, 0}, {0, 1}, {1, 0}};
    const uint32_t level = triangleId >> 28;
    if (level > 2 || edge > 2)
        return false;
    const uint32_t quad = (triangleId >> 1) & 0x7FFFFFFu;
    const uint32_t k = edge + 3 * (triangleId & 1u);
    const TerrainCollisionLevel& lv = levels[level];
    const int qx = static_cast<int>(quad & lv.quadMaskX);
    const int qz = static_cast<int>(quad >> lv.shiftX);
    const int cx = static_cast<int>(cellKey & 0xFFFF);
    const int cz = static_cast<int>(cellKey >> 16);
    const int c = qx + VERTEX_OFFSET[k][0];
    const int r = qz + VERTEX_OFFSET[k][1];
    auto write = [&](float y, float column, float row, const TerrainCollisionLevel& grid, int ncx, int ncz) {
        outVertex[0] = (column * grid.invQuadsX + static_cast<float>(ncx)) * cellSizeX + minX;
        outVertex[1] = y;
        outVertex[2] = (row * grid.invQuadsZ + static_cast<float>(ncz)) * cellSizeZ + minZ;
        outVertex[3] = 0.0f;
    };
    if (c >= 0 && c < static_cast<int>(lv.vertsX) && r >= 0 && r < static_cast<int>(lv.vertsZ))
    {
        const float* grid = cell->getHeights(level);
        write(grid[r * lv.vertsX + c], static_cast<float>(c), static_cast<float>(r), lv, cx, cz);
        return true;
    }
    const int nx = cx + CELL_OFFSET[k][0];
    const int nz = cz + CELL_OFFSET[k][1];
    if (nx < 0 || nz < 0 || static_cast<uint32_t>(nx) >= width - 1 || static_cast<uint32_t>(nz) >= height - 1)
        return false;
    const int lc = (cx << lv.shiftX) + c - (nx << lv.shiftX);
    const int lr = (cz << lv.shiftZ) + r - (nz << lv.shiftZ);
    TerrainPhysicsCell* neighbour = cache->acquireCell(static_cast<uint32_t>(nx), static_cast<uint32_t>(nz), level);
    if (neighbour == nullptr)
        return false;
    const uint32_t effective = neighbour->getEffectiveLevel(level);
    bool result = false;
    if (effective == level)
    {
        if (lc >= 0 && lc < static_cast<int>(lv.vertsX) && lr >= 0 && lr < static_cast<int>(lv.vertsZ))
        {
            write(neighbour->getHeights(level)[lr * lv.vertsX + lc], static_cast<float>(lc), static_cast<float>(lr),
                  lv, nx, nz);
            result = true;
        }
    }
    else if (k != 1 && k != 3)
    {
        const TerrainCollisionLevel& coarse = levels[effective];
        const int quadsX = static_cast<int>(coarse.quadsX);
        const int quadsZ = static_cast<int>(coarse.quadsZ);
        const float t = (k == 0 || k == 5) ? edgeDot * lv.invQuadSizeSqZ : edgeDot * lv.invQuadSizeSqX;
        auto along = [](float position, float invQuads, int quads) {
            const float value = position * invQuads * static_cast<float>(quads);
            const int index = value <= 0.0f ? 0 : static_cast<int>(value);
            return std::min(index, quads - 1);
        };
        int column = 0;
        int row = 0;
        switch (k)
        {
        case 0:
            row = along(t + static_cast<float>(qz), lv.invQuadsZ, quadsZ) + 1;
            column = quadsX - 1;
            break;
        case 2:
            column = along(1.0f - t + static_cast<float>(qx), lv.invQuadsX, quadsX) + 1;
            row = quadsZ - 1;
            break;
        case 4:
            column = along(t + static_cast<float>(qx), lv.invQuadsX, quadsX);
            row = 1;
            break;
        default:
            row = along(1.0f - t + static_cast<float>(qz), lv.invQuadsZ, quadsZ);
            column = 1;
            break;
        }
        write(neighbour->getHeights(effective)[row * coarse.vertsX + column], static_cast<float>(column),
              static_cast<float>(row), coarse, nx, nz);
        result = true;
    }
    TerrainPhysicsCellCache::releaseCell(neighbour);
    return result;
}

float TerrainCollisionData::applyWheelDisplacement(uint32_t x0, uint32_t z0, uint32_t w, uint32_t h,
                                                   const uint8_t* mask, uint8_t maskStride, float weightSum,
                                                   float strength)
{
    using namespace terrain_collision_detail;
    const TerrainDisplacementSource* source = displacementSource;
    if (strength >= 0.0f || source == nullptr || source->soilLevelMap == nullptr ||
        source->displacementMap == nullptr || weightSum == 0.0f || mask == nullptr)
        return 0.0f;
    TiledBitmap* soil = source->soilLevelMap;
    const TiledBitmapInfo& info = soil->getInfo();
    const float g = strength * -0.001953125f;
    if (x0 >= info.width || z0 >= info.height)
        return 0.0f;
    const uint32_t width2 = x0 + w > info.width ? w - 1 : w;
    const uint32_t height2 = z0 + h > info.height ? h - 1 : h;
    if (width2 == 0 || height2 == 0)
        return 0.0f;
    const uint32_t count = width2 * height2;
    uint8_t levelStack[STACK_WHEEL_ELEMENTS];
    uint16_t factorStack[STACK_WHEEL_ELEMENTS];
    std::vector<uint8_t> levelHeap;
    std::vector<uint16_t> factorHeap;
    uint8_t* soilLevels = levelStack;
    uint16_t* factors = factorStack;
    if (count > STACK_WHEEL_ELEMENTS)
    {
        levelHeap.resize(count);
        factorHeap.resize(count);
        soilLevels = levelHeap.data();
        factors = factorHeap.data();
    }
    BitmapTileCache* tiles = BitmapTileCache::getCurrentThreadCache();
    const uint32_t levelBits = std::min<uint32_t>(info.bits > 1 ? info.bits - 1u : 1u, 8u);
    tiles->readRect8(soil, 0, levelBits, x0, z0, width2, height2, soilLevels, width2);
    tiles->readRect16(source->displacementMap, 16, 12, x0, z0, width2, height2, factors, width2, nullptr);
    const uint32_t undisturbed = info.defaultValue & ((1u << levelBits) - 1u);
    const float wet = wetness.load(std::memory_order_relaxed);
    bool changed = false;
    for (uint32_t row = 0; row < height2; ++row)
    {
        for (uint32_t column = 0; column < width2; ++column)
        {
            const uint8_t m = mask[row * maskStride + column];
            const uint16_t factor = factors[row * width2 + column];
            const uint32_t dry = factor & 0xF;
            if (m == 0 || dry == 15)
                continue;
            const float a = static_cast<float>(dry) / 15.0f;
            const float b = static_cast<float>((factor >> 4) & 0xF) / 15.0f;
            const float cRate = static_cast<float>((factor >> 8) & 0xF) / 15.0f;
            const float weight = static_cast<float>(m) * g;
            const float v = a + (b - a) * wet;
            const float ratio = a == 0.0f ? 1.0f : std::min(v / a, 1.0f);
            const float k = cRate + (1.0f - cRate) * (0.5f - 0.5f * ratio);
            const float target = std::clamp(1.0f - 2.0f * (1.0f - v) * weight, 0.0f, 1.0f);
            const uint8_t targetLevel = static_cast<uint8_t>(std::lround(target * static_cast<float>(undisturbed)));
            const uint8_t step = static_cast<uint8_t>(std::min(std::lround(std::max((1.0f - k) * weight * 1.5f, 1.0f)), 255l));
            uint8_t& current = soilLevels[row * width2 + column];
            if (current >= step + targetLevel)
            {
                current = static_cast<uint8_t>(current - step);
                changed = true;
            }
            else if (current > targetLevel)
            {
                current = targetLevel;
                changed = true;
            }
        }
    }
    if (!changed)
        return 0.0f;
    tiles->writeRect8(soil, 0, levelBits, x0, z0, width2, height2, soilLevels, width2);
    soil->markDirty(x0, z0, x0 + width2, z0 + height2, 63, 0, false, 0);
    return 1.0f;
}

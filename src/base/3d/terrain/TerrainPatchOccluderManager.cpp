#include "base/3d/terrain/TerrainPatchOccluderManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/TaskScheduler.h"
#include "base/platform/Sleep.h"

namespace terrain_patch_occluder_manager_detail
{
std::mutex gInstanceMutex;
std::atomic<TerrainPatchOccluderManager*> gInstance{nullptr};

bool writeAll(File* file, const void* data, uint64_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        const uint32_t part = uint32_t(std::min<uint64_t>(size, 1u << 30));
        if (file->write(bytes, part) != part)
            return false;
        bytes += part;
        size -= part;
    }
    return true;
}

bool writeUInt32(File* file, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return writeAll(file, bytes, 4);
}

bool readAll(File* file, void* data, uint64_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(data);
    while (size > 0)
    {
        const uint32_t part = uint32_t(std::min<uint64_t>(size, 1u << 30));
        if (file->read(bytes, part) != part)
            return false;
        bytes += part;
        size -= part;
    }
    return true;
}

bool readUInt32(File* file, uint32_t& value)
{
    uint8_t bytes[4];
    if (!readAll(file, bytes, 4))
        return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

// Bytes left after the read position; unknown sizes allow everything.
uint64_t bytesLeft(File* file)
{
    const int64_t size = file->getSize();
    const int64_t position = file->tell();
    if (size < 0 || position < 0)
        return UINT64_MAX;
    return size > position ? uint64_t(size - position) : 0;
}

float toFloat(const uint8_t* bytes)
{
    const uint32_t bits = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The mesh as the cache stores it; an absent mesh is written as zero vertices and indices.
bool writeMesh(File* file, const IndexedTriangleSet* mesh)
{
    if (!mesh)
        return writeUInt32(file, 0) && writeUInt32(file, 0);
    const uint32_t v = mesh->mNumVertices;
    if (!writeUInt32(file, v))
        return false;
    std::vector<uint8_t> bytes(size_t(v) * 12);
    for (uint32_t i = 0; i < v * 3; ++i)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &mesh->mPositions[i], 4);
        bytes[i * 4] = uint8_t(bits);
        bytes[i * 4 + 1] = uint8_t(bits >> 8);
        bytes[i * 4 + 2] = uint8_t(bits >> 16);
        bytes[i * 4 + 3] = uint8_t(bits >> 24);
    }
    if (!writeAll(file, bytes.data(), bytes.size()) || !writeUInt32(file, mesh->mNumIndices))
        return false;
    std::vector<uint8_t> indices(size_t(mesh->mNumIndices) * 2);
    for (uint32_t i = 0; i < mesh->mNumIndices; ++i)
    {
        const uint32_t index = mesh->getIndex(i);
        indices[i * 2] = uint8_t(index);
        indices[i * 2 + 1] = uint8_t(index >> 8);
    }
    return writeAll(file, indices.data(), indices.size());
}

// Null mesh with true for an empty record; false for a damaged one.
bool readMesh(File* file, std::unique_ptr<IndexedTriangleSet>& out)
{
    out.reset();
    uint32_t v = 0;
    if (!readUInt32(file, v) || uint64_t(v) * 12 + 4 > bytesLeft(file))
        return false;
    std::vector<uint8_t> positions(size_t(v) * 12);
    uint32_t count = 0;
    if (!readAll(file, positions.data(), positions.size()) || !readUInt32(file, count) ||
        uint64_t(count) * 2 > bytesLeft(file) || count % 3 != 0)
        return false;
    std::vector<uint8_t> indices(size_t(count) * 2);
    if (!readAll(file, indices.data(), indices.size()))
        return false;
    if (v == 0 && count == 0)
        return true;
    auto mesh = std::make_unique<IndexedTriangleSet>();
    mesh->allocateVertices(v, 0);
    for (uint32_t i = 0; i < v * 3; ++i)
        mesh->mPositions[i] = toFloat(&positions[size_t(i) * 4]);
    mesh->allocateIndices(count);
    if (mesh->mNumIndices != count)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t index = uint32_t(indices[size_t(i) * 2]) | uint32_t(indices[size_t(i) * 2 + 1]) << 8;
        if (index >= v)
            return false;
        mesh->setIndex(index, i);
    }
    mesh->allocateSubsets(1);
    mesh->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, v, 0, count, 0.0f, 0.0f, 0.0f, 0.0f));
    out = std::move(mesh);
    return true;
}

// A grid of (columns x rows) vertices as a triangle set; two triangles per quad.
std::unique_ptr<IndexedTriangleSet> makeMesh(const std::vector<float>& positions, const std::vector<uint32_t>& indices)
{
    auto mesh = std::make_unique<IndexedTriangleSet>();
    const uint32_t v = uint32_t(positions.size() / 3);
    mesh->allocateVertices(v, 0);
    std::copy(positions.begin(), positions.end(), mesh->mPositions.get());
    mesh->allocateIndices(uint32_t(indices.size()));
    if (mesh->mNumIndices != indices.size())
        return nullptr;
    for (uint32_t i = 0; i < indices.size(); ++i)
        mesh->setIndex(indices[i], i);
    mesh->allocateSubsets(1);
    mesh->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, v, 0, mesh->mNumIndices, 0.0f, 0.0f, 0.0f,
                                                                    0.0f));
    return mesh;
}
} // namespace terrain_patch_occluder_manager_detail

std::unique_ptr<TerrainOccluderDebugVertices> buildOccluderDebugVertices(const IndexedTriangleSet& mesh, bool isEdge,
                                                                         uint32_t lod)
{
    auto out = std::make_unique<TerrainOccluderDebugVertices>();
    const float* positions = mesh.mPositions.get();
    for (uint32_t s = 0; s < mesh.getNumSubsets(); ++s)
    {
        const IndexedTriangleSet::Subset* subset = mesh.getSubset(s);
        if (!subset)
            continue;
        for (uint32_t t = 0; t * 3 + 2 < subset->numIndices; ++t)
        {
            Vector3 p[3];
            for (uint32_t k = 0; k < 3; ++k)
            {
                const uint32_t index = mesh.getIndex(subset->firstIndex + t * 3 + k);
                if (index >= mesh.mNumVertices)
                    return out;
                p[k] = Vector3(positions[index * 3], positions[index * 3 + 1], positions[index * 3 + 2]);
            }
            const Vector3 a(p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z);
            const Vector3 b(p[2].x - p[1].x, p[2].y - p[1].y, p[2].z - p[1].z);
            Vector3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
            const float lengthSquared = n.x * n.x + n.y * n.y + n.z * n.z;
            if (lengthSquared > 1e-6f)
            {
                const float inverse = 1.0f / std::sqrt(lengthSquared);
                n = Vector3(n.x * inverse, n.y * inverse, n.z * inverse);
            }
            const float g = float((t * 30) % 21) * 0.025f + 0.5f;
            float colour[3] = {g, g, g};
            if (isEdge)
                colour[0] = colour[1] = 0.0f;
            else if (lod == 0)
                colour[1] = colour[2] = 0.0f;
            else if (lod == 1)
                colour[2] = 0.0f;
            else if (lod == 2)
                colour[1] = 0.0f;
            for (const Vector3& corner : p)
            {
                out->vertices.insert(out->vertices.end(), {corner.x - 0.01f * n.x, corner.y - 0.01f * n.y,
                                                           corner.z - 0.01f * n.z, colour[0], colour[1], colour[2],
                                                           1.0f});
                ++out->vertexCount;
            }
        }
    }
    return out;
}

// --- Builder ---

TerrainOccluderBuilder::TerrainOccluderBuilder(const BaseTerrain* terrain, float unitsPerPixel, uint32_t cellsPerSide,
                                               uint32_t cellWidth, uint32_t layers, int32_t occLevel)
    : mTerrain(terrain), mUnitsPerPixel(unitsPerPixel), mCellsPerSide(cellsPerSide), mCellWidth(cellWidth),
      mLayers(layers), mOccLevel(occLevel)
{
}

float TerrainOccluderBuilder::heightAt(const uint16_t* heights, uint32_t size, uint32_t column, uint32_t row) const
{
    column = std::min(column, size - 1);
    row = std::min(row, size - 1);
    return float(heights[size_t(row) * size + column]) * mTerrain->getHeightMultiplier();
}

uint32_t TerrainOccluderBuilder::stepFor(uint32_t sampleLevel) const
{
    uint32_t step = sampleLevel < 31 ? 1u << sampleLevel : mCellWidth;
    return std::max(1u, std::min(step, mCellWidth));
}

std::unique_ptr<IndexedTriangleSet> TerrainOccluderBuilder::buildPatchOccluder(uint32_t x, uint32_t y, uint32_t,
                                                                               uint32_t sampleLevel) const
{
    const uint16_t* heights = mTerrain ? mTerrain->getHeights() : nullptr;
    const uint32_t size = mTerrain ? mTerrain->getSize() : 0;
    if (!heights || mCellWidth == 0 || x >= mCellsPerSide || y >= mCellsPerSide)
        return nullptr;
    const uint32_t step = stepFor(sampleLevel);
    const uint32_t samples = mCellWidth / step + 1;
    std::vector<float> positions;
    positions.reserve(size_t(samples) * samples * 3);
    for (uint32_t j = 0; j < samples; ++j)
    {
        for (uint32_t i = 0; i < samples; ++i)
        {
            const uint32_t column = x * mCellWidth + std::min(i * step, mCellWidth);
            const uint32_t row = y * mCellWidth + std::min(j * step, mCellWidth);
            positions.push_back(float(column) * mUnitsPerPixel);
            positions.push_back(float(row) * mUnitsPerPixel);
            positions.push_back(heightAt(heights, size, column, row));
        }
    }
    std::vector<uint32_t> indices;
    indices.reserve(size_t(samples - 1) * (samples - 1) * 6);
    for (uint32_t j = 0; j + 1 < samples; ++j)
    {
        for (uint32_t i = 0; i + 1 < samples; ++i)
        {
            const uint32_t v00 = j * samples + i;
            const uint32_t v10 = v00 + 1;
            const uint32_t v01 = v00 + samples;
            const uint32_t v11 = v01 + 1;
            indices.insert(indices.end(), {v00, v10, v01, v01, v10, v11});
        }
    }
    return terrain_patch_occluder_manager_detail::makeMesh(positions, indices);
}

std::unique_ptr<IndexedTriangleSet> TerrainOccluderBuilder::buildEdge(uint32_t x, uint32_t y, bool alongX, uint32_t lod,
                                                                      uint32_t neighbourLod) const
{
    const uint16_t* heights = mTerrain ? mTerrain->getHeights() : nullptr;
    const uint32_t size = mTerrain ? mTerrain->getSize() : 0;
    if (!heights || mCellWidth == 0 || x >= mCellsPerSide || y >= mCellsPerSide)
        return nullptr;
    // The shared border: x = (x + 1) * w for an edge along +x, z = (y + 1) * w along +z.
    const uint32_t stepA = stepFor(lod + uint32_t(std::max(mOccLevel, 0)));
    const uint32_t stepB = stepFor(neighbourLod + uint32_t(std::max(mOccLevel, 0)));
    const uint32_t fixed = (alongX ? x + 1 : y + 1) * mCellWidth;
    const uint32_t start = (alongX ? y : x) * mCellWidth;
    // Each side's border height, linear between its samples.
    auto sideHeight = [&](uint32_t step, uint32_t offset) {
        const uint32_t s0 = (offset / step) * step;
        const uint32_t s1 = std::min(s0 + step, mCellWidth);
        auto at = [&](uint32_t o) {
            return alongX ? heightAt(heights, size, fixed, start + o) : heightAt(heights, size, start + o, fixed);
        };
        if (s1 == s0)
            return at(s0);
        const float t = float(offset - s0) / float(s1 - s0);
        return at(s0) * (1.0f - t) + at(s1) * t;
    };
    const uint32_t step = std::min(stepA, stepB);
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    uint32_t count = 0;
    for (uint32_t offset = 0;; offset = std::min(offset + step, mCellWidth))
    {
        const float a = float(alongX ? fixed : start + offset) * mUnitsPerPixel;
        const float b = float(alongX ? start + offset : fixed) * mUnitsPerPixel;
        positions.insert(positions.end(), {a, b, sideHeight(stepA, offset), a, b, sideHeight(stepB, offset)});
        if (count > 0)
        {
            const uint32_t p = (count - 1) * 2;
            const uint32_t c = count * 2;
            indices.insert(indices.end(), {p, p + 1, c, c, p + 1, c + 1});
        }
        ++count;
        if (offset == mCellWidth)
            break;
    }
    return terrain_patch_occluder_manager_detail::makeMesh(positions, indices);
}

std::unique_ptr<IndexedTriangleSet> TerrainOccluderBuilder::buildEdgeOccluderX(uint32_t x, uint32_t y, uint32_t lod,
                                                                               uint32_t neighbourLod) const
{
    return buildEdge(x, y, true, lod, neighbourLod);
}

std::unique_ptr<IndexedTriangleSet> TerrainOccluderBuilder::buildEdgeOccluderZ(uint32_t x, uint32_t y, uint32_t lod,
                                                                               uint32_t neighbourLod) const
{
    return buildEdge(x, y, false, lod, neighbourLod);
}

bool TerrainOccluderBuilder::readCache(File* file, bool hasLodCount)
{
    using namespace terrain_patch_occluder_manager_detail;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layers = 0;
    if (!readUInt32(file, width) || !readUInt32(file, height) || !readUInt32(file, layers))
        return false;
    if (width != mCellsPerSide || height != mCellsPerSide || layers != (hasLodCount ? mLayers : 1u))
        return false;
    const uint64_t records = uint64_t(width) * height * layers;
    for (uint64_t i = 0; i < records; ++i)
    {
        uint32_t points = 0;
        if (!readUInt32(file, points) || uint64_t(points) * 12 + 8 > bytesLeft(file))
            return false;
        std::vector<uint8_t> skip(size_t(points) * 12 + 8);
        if (!readAll(file, skip.data(), skip.size()))
            return false;
    }
    return true;
}

bool TerrainOccluderBuilder::writeCache(File* file) const
{
    using namespace terrain_patch_occluder_manager_detail;
    if (!writeUInt32(file, mCellsPerSide) || !writeUInt32(file, mCellsPerSide) || !writeUInt32(file, mLayers))
        return false;
    const uint64_t records = uint64_t(mCellsPerSide) * mCellsPerSide * mLayers;
    const uint8_t empty[12] = {};
    for (uint64_t i = 0; i < records; ++i)
    {
        if (!writeAll(file, empty, 12))
            return false;
    }
    return true;
}

// --- Task ---

class TerrainPatchOccluderManager::Task : public TaskScheduler::ITaskSet
{
public:
    Task(TerrainPatchOccluderManager* manager, const TerrainOccluderKey& key) : ITaskSet(1), mManager(manager), mKey(key)
    {
    }
    void execute(uint32_t, uint32_t, uint32_t) override { mManager->buildOccluder(mKey, mResult); }

    TerrainPatchOccluderManager* mManager;
    TerrainOccluderKey mKey;
    TerrainOccluderEntry mResult;
};

// --- Manager ---

TerrainPatchOccluderManager::TerrainPatchOccluderManager()
{
    mCompletionEvent.signal();
}

TerrainPatchOccluderManager::~TerrainPatchOccluderManager()
{
    detachTerrain();
}

TerrainPatchOccluderManager& TerrainPatchOccluderManager::getInstance()
{
    using namespace terrain_patch_occluder_manager_detail;
    TerrainPatchOccluderManager* instance = gInstance.load(std::memory_order_acquire);
    if (instance)
        return *instance;
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    instance = gInstance.load(std::memory_order_acquire);
    if (!instance)
    {
        instance = new TerrainPatchOccluderManager();
        gInstance.store(instance, std::memory_order_release);
    }
    return *instance;
}

bool TerrainPatchOccluderManager::exists()
{
    return terrain_patch_occluder_manager_detail::gInstance.load(std::memory_order_acquire) != nullptr;
}

void TerrainPatchOccluderManager::destroy()
{
    using namespace terrain_patch_occluder_manager_detail;
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    delete gInstance.exchange(nullptr);
}

void TerrainPatchOccluderManager::attachTerrain(GeoMipMappingTerrain* terrain)
{
    if (mTerrain)
        detachTerrain();
    if (!terrain)
        return;
    mTerrain = terrain;
    ++mAttachCount;
    {
        std::lock_guard<std::recursive_mutex> lock(mSettingsMutex);
        mSettings = terrain->getOccluderSettings();
    }
    mSize = terrain->getSize();
    mUnitsPerPixel = terrain->getUnitsPerPixel();
    mOccPatchSize = terrain->getOccPatchSize();
    mCellsPerSide = terrain->getOccPatchesPerSide();
    mNumLods = std::clamp(terrain->getOccNumLods(), 0, 3);
    mOccMaxLodDistance = terrain->getOccMaxLodDistance();
    mBuilder = std::make_unique<TerrainOccluderBuilder>(terrain, mUnitsPerPixel, mCellsPerSide,
                                                        mOccPatchSize > 1 ? mOccPatchSize - 1 : 0,
                                                        uint32_t(mNumLods) + 1, mSettings.occLevel);
    mCells.clear();
    mCells.resize(size_t(mCellsPerSide) * mCellsPerSide);
}

void TerrainPatchOccluderManager::detachTerrain()
{
    for (Task* task : mRunningTasks)
    {
        TaskScheduler::getInstance().waitForTaskSet(task);
        delete task;
    }
    mRunningTasks.clear();
    mBuilder.reset();
    mSize = 0;
    mUnitsPerPixel = 0.0f;
    mCellsPerSide = 0;
    mTerrain = nullptr;
    clearGrid();
    mCells.clear();
    mPendingPatchKeys.clear();
    mPendingEdgeKeys.clear();
    mPatchBuildsInFlight = 0;
    mEdgeBuildsInFlight = 0;
    mRebuildAll = false;
    mPatchesDone = false;
    mEdgesQueued = false;
    mFinished = true;
    mCompletionEvent.signal();
    mCacheModified = false;
}

void TerrainPatchOccluderManager::clearGrid()
{
    for (TerrainOccluderCell& cell : mCells)
    {
        for (auto& kind : cell.entries)
        {
            for (TerrainOccluderEntry& entry : kind)
            {
                entry.mesh.reset();
                entry.debugVertices.reset();
                entry.boundingSphere.reset();
            }
        }
    }
    std::fill(std::begin(mPatchTriangleCounts), std::end(mPatchTriangleCounts), 0u);
}

void TerrainPatchOccluderManager::markLoadedFromCache()
{
    mFinished = true;
    mCacheModified = false;
    mCompletionEvent.signal();
}

void TerrainPatchOccluderManager::requestFullRebuild()
{
    mCompletionEvent.reset();
    mFinished = false;
    mPatchesDone = false;
    mEdgesQueued = false;
    mRebuildAll = true;
    mCacheModified = true;
}

void TerrainPatchOccluderManager::queuePatchKey(uint32_t x, uint32_t y, uint32_t lod)
{
    if (!mTerrain || x >= mCellsPerSide || y >= mCellsPerSide || lod > uint32_t(mNumLods))
        return;
    TerrainOccluderKey key{mTerrain, TerrainOccluderKey::PATCH, x, y, lod};
    if (std::find(mPendingPatchKeys.begin(), mPendingPatchKeys.end(), key) == mPendingPatchKeys.end())
        mPendingPatchKeys.push_back(key);
}

void TerrainPatchOccluderManager::taskQueued()
{
    mPendingTasks.fetch_add(1, std::memory_order_acq_rel);
}

void TerrainPatchOccluderManager::taskFinished(std::function<void()> finishedWork)
{
    if (finishedWork)
    {
        std::lock_guard<std::mutex> lock(mFinishedMutex);
        mFinishedWork.push_back(std::move(finishedWork));
    }
    if (mPendingTasks.fetch_sub(1, std::memory_order_acq_rel) == 1)
        mCompletionEvent.signal();
}

uint32_t TerrainPatchOccluderManager::getPendingTaskCount() const
{
    return mPendingTasks.load(std::memory_order_acquire);
}

void TerrainPatchOccluderManager::runFinishedWork()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(mFinishedMutex);
        work.swap(mFinishedWork);
    }
    for (auto& item : work)
        item();
}

void TerrainPatchOccluderManager::startTask(const TerrainOccluderKey& key)
{
    if (key.kind == TerrainOccluderKey::PATCH)
        ++mPatchBuildsInFlight;
    else
        ++mEdgeBuildsInFlight;
    entryOf(key).pending = 1;
    auto* task = new Task(this, key);
    mRunningTasks.insert(task);
    TaskScheduler::getInstance().addTaskSet(task);
}

void TerrainPatchOccluderManager::buildOccluder(const TerrainOccluderKey& key, TerrainOccluderEntry& result)
{
    if (!mBuilder)
        return;
    std::unique_ptr<IndexedTriangleSet> mesh;
    switch (key.kind)
    {
    case TerrainOccluderKey::EDGE_Z_SAME:
        mesh = mBuilder->buildEdgeOccluderZ(key.x, key.y, key.lod, key.lod);
        break;
    case TerrainOccluderKey::EDGE_Z_COARSER:
        mesh = mBuilder->buildEdgeOccluderZ(key.x, key.y, key.lod, key.lod + 1);
        break;
    case TerrainOccluderKey::EDGE_Z_FINER:
        mesh = mBuilder->buildEdgeOccluderZ(key.x, key.y, key.lod, key.lod - 1);
        break;
    case TerrainOccluderKey::EDGE_X_SAME:
        mesh = mBuilder->buildEdgeOccluderX(key.x, key.y, key.lod, key.lod);
        break;
    case TerrainOccluderKey::EDGE_X_COARSER:
        mesh = mBuilder->buildEdgeOccluderX(key.x, key.y, key.lod, key.lod + 1);
        break;
    case TerrainOccluderKey::EDGE_X_FINER:
        mesh = mBuilder->buildEdgeOccluderX(key.x, key.y, key.lod, key.lod - 1);
        break;
    default:
    {
        TerrainOccluderSettings settings;
        {
            std::lock_guard<std::recursive_mutex> lock(mSettingsMutex);
            settings = mSettings;
        }
        mesh = mBuilder->buildPatchOccluder(key.x, key.y, key.lod, key.lod + uint32_t(std::max(settings.occLevel, 0)));
        break;
    }
    }
    if (!mesh)
        return;
    prepareOccluderMesh(*mesh, mSize, mUnitsPerPixel);
    if (key.kind == TerrainOccluderKey::PATCH && key.lod == 0)
        result.boundingSphere = BoundingSphere::createFromPoints(mesh->mPositions.get(), mesh->mNumVertices);
    result.mesh = std::move(mesh);
}

void TerrainPatchOccluderManager::prepareOccluderMesh(IndexedTriangleSet& mesh, uint32_t size, float unitsPerPixel)
{
    const float o = float(size > 0 ? size - 1 : 0) * 0.5f * unitsPerPixel;
    float* p = mesh.mPositions.get();
    for (uint32_t i = 0; i < mesh.mNumVertices; ++i, p += 3)
    {
        const float a = p[0];
        const float b = p[1];
        const float h = p[2];
        p[0] = a - o;
        p[1] = h;
        p[2] = b - o;
    }
    for (uint32_t i = 0; i + 2 < mesh.mNumIndices; i += 3)
    {
        const uint32_t first = mesh.getIndex(i);
        mesh.setIndex(mesh.getIndex(i + 2), i);
        mesh.setIndex(first, i + 2);
    }
    mesh.mIsOptimized = false;
    if (mesh.uses32BitIndices())
        mesh.optimizeIndexOrder32();
    else
        mesh.optimizeIndexOrder16();
}

void TerrainPatchOccluderManager::update()
{
    updateStep();
}

bool TerrainPatchOccluderManager::updateStep()
{
    bool applied = false;
    runFinishedWork();
    if (mRebuildAll)
    {
        mRebuildAll = false;
        mPatchesDone = true;
        for (uint32_t y = 0; y < mCellsPerSide; ++y)
            for (uint32_t x = 0; x < mCellsPerSide; ++x)
                for (uint32_t lod = 0; lod <= uint32_t(mNumLods); ++lod)
                    startTask({mTerrain, TerrainOccluderKey::PATCH, x, y, lod});
        if (mCellsPerSide == 0 && !mFinished)
        {
            mFinished = true;
            mCompletionEvent.signal();
        }
    }
    if (mPendingPatchKeys.empty() && mPendingEdgeKeys.empty() && mPatchBuildsInFlight == 0 &&
        mEdgeBuildsInFlight == 0)
        return false;

    for (auto it = mRunningTasks.begin(); it != mRunningTasks.end(); ++it)
    {
        Task* task = *it;
        if (!task->isCompleted())
            continue;
        mRunningTasks.erase(it);
        applied = true;
        const TerrainOccluderKey key = task->mKey;
        TerrainOccluderEntry result = std::move(task->mResult);
        delete task;
        if (key.terrain != mTerrain)
            break;
        if (key.kind != TerrainOccluderKey::PATCH)
        {
            entryOf(key) = std::move(result);
            --mEdgeBuildsInFlight;
        }
        else
        {
            applyPatchResult(key, std::move(result));
        }
        break;
    }

    if (mEdgeBuildsInFlight == 0)
    {
        std::vector<TerrainOccluderKey> kept;
        for (const TerrainOccluderKey& key : mPendingPatchKeys)
        {
            if (entryOf(key).pending)
                kept.push_back(key);
            else
                startTask(key);
        }
        mPendingPatchKeys.swap(kept);
    }
    if (mPendingPatchKeys.empty() && mPatchBuildsInFlight == 0)
    {
        if (!mFinished && mPatchesDone && !mEdgesQueued)
            queueAllEdges();
        std::vector<TerrainOccluderKey> kept;
        for (const TerrainOccluderKey& key : mPendingEdgeKeys)
        {
            if (entryOf(key).pending)
                kept.push_back(key);
            else
                startTask(key);
        }
        mPendingEdgeKeys.swap(kept);
    }
    if (!mFinished && mEdgesQueued && mPendingEdgeKeys.empty() && mEdgeBuildsInFlight == 0)
    {
        mFinished = true;
        mCompletionEvent.signal();
    }
    return applied;
}

void TerrainPatchOccluderManager::queueEdgeKey(int32_t kind, uint32_t x, uint32_t y, uint32_t lod)
{
    TerrainOccluderKey key{mTerrain, kind, x, y, lod};
    if (std::find(mPendingEdgeKeys.begin(), mPendingEdgeKeys.end(), key) == mPendingEdgeKeys.end())
        mPendingEdgeKeys.push_back(key);
}

void TerrainPatchOccluderManager::queueEdgesOfSide(bool alongX, uint32_t x, uint32_t y, uint32_t lod)
{
    const int32_t same = alongX ? TerrainOccluderKey::EDGE_X_SAME : TerrainOccluderKey::EDGE_Z_SAME;
    queueEdgeKey(same, x, y, lod);
    if (lod > 0)
        queueEdgeKey(same + 2, x, y, lod);
    if (lod < uint32_t(mNumLods))
        queueEdgeKey(same + 1, x, y, lod);
}

void TerrainPatchOccluderManager::queueAllEdges()
{
    const uint32_t n = mCellsPerSide;
    for (uint32_t y = 0; y < n; ++y)
    {
        for (uint32_t x = 0; x < n; ++x)
        {
            for (uint32_t lod = 0; lod <= uint32_t(mNumLods); ++lod)
            {
                if (y + 1 < n)
                    queueEdgesOfSide(false, x, y, lod);
                if (x + 1 < n)
                    queueEdgesOfSide(true, x, y, lod);
            }
        }
    }
    mEdgesQueued = true;
}

void TerrainPatchOccluderManager::applyPatchResult(const TerrainOccluderKey& key, TerrainOccluderEntry&& result)
{
    TerrainOccluderEntry& entry = entryOf(key);
    if (entry.mesh)
        mPatchTriangleCounts[key.lod] -= entry.mesh->mNumIndices / 3;
    entry.mesh = std::move(result.mesh);
    entry.debugVertices.reset();
    entry.boundingSphere = std::move(result.boundingSphere);
    if (entry.mesh)
        mPatchTriangleCounts[key.lod] += entry.mesh->mNumIndices / 3;

    for (uint32_t by = key.y > 0 ? key.y - 1 : 0; by <= key.y; ++by)
        for (uint32_t bx = key.x > 0 ? key.x - 1 : 0; bx <= key.x; ++bx)
            pinCorners(bx, by);

    if (mFinished)
    {
        const uint32_t n = mCellsPerSide;
        auto hasEdge = [this](int32_t kind, uint32_t x, uint32_t y, uint32_t lod) {
            return bool(mCells[size_t(y) * mCellsPerSide + x].entries[kind][lod].mesh);
        };
        if (key.y + 1 < n && hasEdge(TerrainOccluderKey::EDGE_Z_SAME, key.x, key.y, key.lod))
            queueEdgesOfSide(false, key.x, key.y, key.lod);
        if (key.x + 1 < n && hasEdge(TerrainOccluderKey::EDGE_X_SAME, key.x, key.y, key.lod))
            queueEdgesOfSide(true, key.x, key.y, key.lod);
        if (key.y > 0 && hasEdge(TerrainOccluderKey::EDGE_Z_SAME, key.x, key.y - 1, key.lod))
            queueEdgesOfSide(false, key.x, key.y - 1, key.lod);
        if (key.x > 0 && hasEdge(TerrainOccluderKey::EDGE_X_SAME, key.x - 1, key.y, key.lod))
            queueEdgesOfSide(true, key.x - 1, key.y, key.lod);
    }
    entry.pending = 0;
    --mPatchBuildsInFlight;
}

void TerrainPatchOccluderManager::pinCorners(uint32_t blockX, uint32_t blockY)
{
    if (blockX + 1 >= mCellsPerSide || blockY + 1 >= mCellsPerSide)
        return;
    const uint32_t lods = uint32_t(mNumLods) + 1;
    // Cells in order top-left, top-right, bottom-left, bottom-right; each towards the shared corner.
    const uint32_t cx[4] = {blockX, blockX + 1, blockX, blockX + 1};
    const uint32_t cy[4] = {blockY, blockY, blockY + 1, blockY + 1};
    const float sx[4] = {1.0f, -1.0f, 1.0f, -1.0f};
    const float sz[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t lod = 0; lod < lods; ++lod)
            if (!mCells[size_t(cy[c]) * mCellsPerSide + cx[c]].entries[0][lod].mesh)
                return;
    std::vector<uint32_t> corner(size_t(4) * lods);
    float lowest = 3.4e38f;
    for (uint32_t lod = 0; lod < lods; ++lod)
    {
        for (uint32_t c = 0; c < 4; ++c)
        {
            const IndexedTriangleSet& mesh = *mCells[size_t(cy[c]) * mCellsPerSide + cx[c]].entries[0][lod].mesh;
            uint32_t best = 0;
            for (uint32_t v = 1; v < mesh.mNumVertices; ++v)
            {
                const float* p = &mesh.mPositions[size_t(v) * 3];
                const float* q = &mesh.mPositions[size_t(best) * 3];
                if (p[0] * sx[c] >= q[0] * sx[c] && p[2] * sz[c] >= q[2] * sz[c])
                    best = v;
            }
            corner[size_t(lod) * 4 + c] = best;
            if (lod + 1 == lods)
                lowest = std::min(lowest, mesh.mPositions[size_t(best) * 3 + 1]);
        }
    }
    for (uint32_t lod = 0; lod < lods; ++lod)
    {
        for (uint32_t c = 0; c < 4; ++c)
        {
            TerrainOccluderEntry& entry = mCells[size_t(cy[c]) * mCellsPerSide + cx[c]].entries[0][lod];
            entry.mesh->mPositions[size_t(corner[size_t(lod) * 4 + c]) * 3 + 1] = lowest;
            entry.debugVertices.reset();
        }
    }
}

void TerrainPatchOccluderManager::waitForAll()
{
    while (true)
    {
        const bool applied = updateStep();
        if (mPendingTasks.load(std::memory_order_acquire) == 0 && !mRebuildAll && mPendingPatchKeys.empty() &&
            mPendingEdgeKeys.empty() && mPatchBuildsInFlight == 0 && mEdgeBuildsInFlight == 0)
            break;
        // A wait applies one result per step; it sleeps only while no build has finished, so a
        // full build does not take a millisecond per occluder.
        if (!applied)
            sleepMicroseconds(1000);
    }
    runFinishedWork();
}

bool TerrainPatchOccluderManager::saveCache(const char* path)
{
    using namespace terrain_patch_occluder_manager_detail;
    waitForAll();
    if (!mTerrain || !mBuilder || !path || !*path)
        return false;
    const uint32_t n = mCellsPerSide;
    const uint32_t L = uint32_t(mNumLods);
    for (const TerrainOccluderCell& cell : mCells)
    {
        for (const auto& kind : cell.entries)
        {
            for (const TerrainOccluderEntry& entry : kind)
            {
                if (entry.mesh && entry.mesh->mNumVertices > IndexedTriangleSet::MAX_16BIT_VERTICES)
                {
                    Log::getInstance().printError(
                        "Error: Terrain occluder mesh has %u vertices; the occluder cache '%s' holds at most %u.\n",
                        entry.mesh->mNumVertices, path, IndexedTriangleSet::MAX_16BIT_VERTICES);
                    return false;
                }
            }
        }
    }
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 1, false));
    if (!file)
        return false;
    bool ok = writeUInt32(file.get(), 3) && writeUInt32(file.get(), n) && writeUInt32(file.get(), L);
    for (uint32_t y = 0; y < n && ok; ++y)
    {
        for (uint32_t x = 0; x < n && ok; ++x)
        {
            const TerrainOccluderCell& cell = mCells[size_t(y) * n + x];
            for (uint32_t lod = 0; lod <= L && ok; ++lod)
            {
                ok = writeMesh(file.get(), cell.entries[0][lod].mesh.get());
                if (ok && y + 1 < n)
                {
                    ok = writeMesh(file.get(), cell.entries[1][lod].mesh.get());
                    if (ok && lod > 0)
                        ok = writeMesh(file.get(), cell.entries[3][lod].mesh.get());
                    if (ok && lod < L)
                        ok = writeMesh(file.get(), cell.entries[2][lod].mesh.get());
                }
                if (ok && x + 1 < n)
                {
                    ok = writeMesh(file.get(), cell.entries[4][lod].mesh.get());
                    if (ok && lod > 0)
                        ok = writeMesh(file.get(), cell.entries[6][lod].mesh.get());
                    if (ok && lod < L)
                        ok = writeMesh(file.get(), cell.entries[5][lod].mesh.get());
                }
            }
        }
    }
    ok = ok && mBuilder->writeCache(file.get());
    if (!ok || !file->close())
    {
        file->discard();
        Log::getInstance().printError("Error: Failed to write terrain occluder cache '%s'.\n", path);
        return false;
    }
    mCacheModified = false;
    return true;
}

bool TerrainPatchOccluderManager::readCacheData(File* file, uint32_t version)
{
    using namespace terrain_patch_occluder_manager_detail;
    if (!file || !mTerrain || !mBuilder)
        return false;
    uint32_t n = 0;
    if (!readUInt32(file, n) || n != mCellsPerSide)
        return false;
    uint32_t L = 0;
    if (version >= 3)
    {
        if (!readUInt32(file, L) || L != uint32_t(mNumLods))
            return false;
    }
    else if (mNumLods != 0)
    {
        return false;
    }
    auto readInto = [&](uint32_t x, uint32_t y, int32_t kind, uint32_t lod) {
        std::unique_ptr<IndexedTriangleSet> mesh;
        if (!readMesh(file, mesh))
            return false;
        mCells[size_t(y) * n + x].entries[kind][lod].mesh = std::move(mesh);
        return true;
    };
    std::fill(std::begin(mPatchTriangleCounts), std::end(mPatchTriangleCounts), 0u);
    for (uint32_t y = 0; y < n; ++y)
    {
        for (uint32_t x = 0; x < n; ++x)
        {
            TerrainOccluderCell& cell = mCells[size_t(y) * n + x];
            for (uint32_t lod = 0; lod <= L; ++lod)
            {
                if (!readInto(x, y, 0, lod))
                    return false;
                if (const IndexedTriangleSet* mesh = cell.entries[0][lod].mesh.get())
                    mPatchTriangleCounts[lod] += mesh->mNumIndices / 3;
                if (y + 1 < n)
                {
                    if (!readInto(x, y, 1, lod) || (lod > 0 && !readInto(x, y, 3, lod)) ||
                        (lod < L && !readInto(x, y, 2, lod)))
                        return false;
                }
                if (x + 1 < n)
                {
                    if (!readInto(x, y, 4, lod) || (lod > 0 && !readInto(x, y, 6, lod)) ||
                        (lod < L && !readInto(x, y, 5, lod)))
                        return false;
                }
            }
            if (const IndexedTriangleSet* mesh = cell.entries[0][0].mesh.get())
                cell.entries[0][0].boundingSphere =
                    BoundingSphere::createFromPoints(mesh->mPositions.get(), mesh->mNumVertices);
        }
    }
    return mBuilder->readCache(file, version > 2);
}

uint32_t TerrainPatchOccluderManager::selectLod(uint32_t cellX, uint32_t cellY, const Matrix4x4& worldMatrix,
                                                const Vector3& cameraPosition, float lodDistanceCoeff) const
{
    const TerrainOccluderCell* cell = getCell(cellX, cellY);
    if (!cell || !cell->entries[0][0].boundingSphere || mNumLods == 0)
        return 0;
    const BoundingSphere& sphere = *cell->entries[0][0].boundingSphere;
    const Vector3 centre = worldMatrix.transformPoint(sphere.mCentre);
    const Vector3 delta(centre.x - cameraPosition.x, centre.y - cameraPosition.y, centre.z - cameraPosition.z);
    const float distance =
        std::max(std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z) - 0.9f * sphere.mRadius, 0.0f);
    const float L = float(mNumLods);
    const float D = std::max(mOccMaxLodDistance * (1.0f + 0.2f * (lodDistanceCoeff - 1.0f)),
                             2.0f * float(mOccPatchSize) * L);
    return uint32_t(std::min(distance / D, 1.0f) * L);
}

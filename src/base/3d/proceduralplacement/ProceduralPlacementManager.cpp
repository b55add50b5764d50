#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"

#include <cmath>
#include <unordered_set>

#include "base/3d/proceduralplacement/ProceduralPlacementCacheManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementMaskKinds.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/TextTranslator.h"
#include "base/platform/PerformanceCounter.h"
#include "base/misc/TimeTicks.h"

namespace procedural_placement_manager_detail
{
// Keeps the first element of every key; later namesakes are deleted.
template <typename List, typename KeyOf>
void removeLaterNamesakes(List& list, KeyOf keyOf)
{
    std::unordered_set<std::string> seen;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (seen.insert(keyOf(*list[i])).second)
        {
            if (kept != i)
                list[kept] = std::move(list[i]);
            ++kept;
        }
    }
    list.resize(kept);
}

template <typename List>
auto findByName(List& list, const char* name) -> decltype(list.front().get())
{
    for (auto& entry : list)
    {
        if (entry->name == name)
            return entry.get();
    }
    return nullptr;
}
} // namespace procedural_placement_manager_detail

ProceduralPlacementManager& ProceduralPlacementManager::getInstance()
{
    static ProceduralPlacementManager instance;
    return instance;
}

ProceduralPlacementManager::ProceduralPlacementManager() = default;

ProceduralPlacementManager::~ProceduralPlacementManager()
{
    clear();
}

void ProceduralPlacementManager::clear()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mTextureTypes.clear();
    mFoliageTypes.clear();
    mReferenceTypes.clear();
    mMasks.clear();
    mIndexMasks.clear();
    mDebugMasks.clear();
    mBlockMask.reset();
    mRules.clear();
    mClearMask.reset();
    mMainTerrain = nullptr;
}

void ProceduralPlacementManager::removeDuplicates()
{
    using namespace procedural_placement_manager_detail;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    removeLaterNamesakes(mMasks, [](const ProceduralPlacementMask& mask) { return mask.getId(); });
    removeLaterNamesakes(mIndexMasks, [](const ProceduralPlacementIndexMask& mask) { return mask.getId(); });
    removeLaterNamesakes(mRules, [](const ProceduralPlacementRule& rule) { return rule.getName(); });
    removeLaterNamesakes(mTextureTypes, [](const PlacementTextureType& type) { return type.name; });
    removeLaterNamesakes(mFoliageTypes, [](const PlacementFoliageType& type) { return type.name; });
    removeLaterNamesakes(mReferenceTypes, [](const PlacementReferenceType& type) { return type.name; });
}

// --- Terrain and grid ---

TerrainTransformGroup* ProceduralPlacementManager::getTerrain(Node* start)
{
    if (mMainTerrain != nullptr)
        return mMainTerrain;
    while (start != nullptr)
    {
        for (uint32_t i = 0; i < start->getNumChildren(); ++i)
        {
            Node* child = start->getChildAt(i);
            if (child != nullptr && child->isOfType(EntityType::TerrainTransformGroup))
            {
                mMainTerrain = static_cast<TerrainTransformGroup*>(child);
                return mMainTerrain;
            }
        }
        start = start->getChildAt(0);
    }
    return nullptr;
}

TerrainTransformGroup* ProceduralPlacementManager::getSceneTerrain()
{
    return getTerrain(EngineServices::getInstance().renderRoot);
}

void ProceduralPlacementManager::getPlacementGridSize(uint32_t& width, uint32_t& height)
{
    TerrainTransformGroup* terrain = getSceneTerrain();
    if (terrain == nullptr)
        return;
    width = terrain->getTerrain().getLodTextureSize();
    height = width;
}

void ProceduralPlacementManager::cellToWorld(int32_t x, int32_t z, float& worldX, float& worldZ) const
{
    const ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    worldX = float(x) - float(cache.getGridWidth()) * 0.5f;
    worldZ = float(z) - float(cache.getGridHeight()) * 0.5f;
}

std::string ProceduralPlacementManager::resolvePath(const std::string& path) const
{
    if (!path.empty() && path[0] == '$')
    {
        FileManager::gameInstallationPathUsed.store(true, std::memory_order_relaxed);
        return FileManager::getInstance().getGameRootPath() + path.substr(1);
    }
    if ((path.size() >= 2 && path[1] == ':') || path.rfind("\\\\", 0) == 0 || (!path.empty() && path[0] == '/'))
        return path;
    std::string resolved;
    resolveRelativePath(mBaseFolder.c_str(), path, resolved);
    return resolved;
}

// --- Object types ---

int32_t ProceduralPlacementManager::getObjectTypeCategory(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (findTextureType(name) != nullptr)
        return 0;
    if (findFoliageType(name) != nullptr)
        return 1;
    if (findReferenceType(name) != nullptr)
        return 2;
    return 0;
}

PlacementTextureType* ProceduralPlacementManager::findTextureType(const char* name)
{
    return procedural_placement_manager_detail::findByName(mTextureTypes, name);
}

PlacementFoliageType* ProceduralPlacementManager::findFoliageType(const char* name)
{
    return procedural_placement_manager_detail::findByName(mFoliageTypes, name);
}

PlacementReferenceType* ProceduralPlacementManager::findReferenceType(const char* name)
{
    return procedural_placement_manager_detail::findByName(mReferenceTypes, name);
}

PlacementTextureType* ProceduralPlacementManager::addTextureType(const char* name, const char* distanceType)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto type = std::make_unique<PlacementTextureType>();
    type->name = name;
    type->distanceType = distanceType;
    mTextureTypes.push_back(std::move(type));
    return mTextureTypes.back().get();
}

PlacementFoliageType* ProceduralPlacementManager::addFoliageType(const char* name, const char* foliageLayerName,
                                                                 int32_t value, const char* distanceType)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto type = std::make_unique<PlacementFoliageType>();
    type->name = name;
    type->foliageLayerName = foliageLayerName;
    type->value = value;
    type->distanceType = distanceType;
    mFoliageTypes.push_back(std::move(type));
    return mFoliageTypes.back().get();
}

PlacementReferenceType* ProceduralPlacementManager::addReferenceType(const char* name, const char* referenceFile,
                                                                     const char* distanceType)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto type = std::make_unique<PlacementReferenceType>();
    type->name = name;
    type->referenceFile = referenceFile;
    type->distanceType = distanceType;
    mReferenceTypes.push_back(std::move(type));
    return mReferenceTypes.back().get();
}

bool ProceduralPlacementManager::isTypeNameFree(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return findTextureType(name) == nullptr && findFoliageType(name) == nullptr && findReferenceType(name) == nullptr;
}

void ProceduralPlacementManager::resolveDistanceType(ProceduralPlacementRule::ProceduralPlacementObjectDesc& desc)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    using Rule = ProceduralPlacementRule;
    switch (desc.getType())
    {
    case 0:
        if (const PlacementTextureType* type = findTextureType(desc.objectName.c_str()))
            desc.distanceType = type->distanceType;
        break;
    case 1:
    {
        const auto& foliage = static_cast<const Rule::ProceduralPlacementFoliageObjectDesc&>(desc);
        for (const auto& type : mFoliageTypes)
        {
            if (type->foliageLayerName == foliage.foliageLayerName && uint32_t(type->value) == foliage.value)
            {
                desc.distanceType = type->distanceType;
                break;
            }
        }
        break;
    }
    case 2:
    {
        const auto& reference = static_cast<const Rule::ProceduralPlacementReferenceObjectDesc&>(desc);
        for (const auto& type : mReferenceTypes)
        {
            if (type->referenceFile == reference.referenceFile)
            {
                desc.distanceType = type->distanceType;
                break;
            }
        }
        break;
    }
    default: break;
    }
}

// --- Masks ---

void ProceduralPlacementManager::createBlockMask(const char* filePath, const char* contextText)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mBlockMask.reset();
    if (filePath == nullptr || *filePath == '\0')
        return;
    mBlockMask = std::make_unique<ProceduralPlacementMask>(BLOCK_MASK_NAME, filePath, contextText);
    mBlockMask->loadFromFile();
}

ProceduralPlacementIndexMask* ProceduralPlacementManager::createIndexMask(const char* name, const char* filePath,
                                                                          const char* contextText)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto mask = std::make_unique<ProceduralPlacementIndexMask>(name, filePath, contextText);
    mask->setIndexMask(true);
    mask->getIndexNames().push_back(TextTranslator::getInstance().translate("dont draw"));
    mask->loadFromFile();
    mIndexMasks.push_back(std::move(mask));
    return mIndexMasks.back().get();
}

ProceduralPlacementMask* ProceduralPlacementManager::addMask(std::unique_ptr<ProceduralPlacementMask> mask)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mMasks.push_back(std::move(mask));
    return mMasks.back().get();
}

ProceduralPlacementMask* ProceduralPlacementManager::findMask(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    for (const auto& mask : mMasks)
    {
        if (mask->getName() == name)
            return mask.get();
    }
    return nullptr;
}

ProceduralPlacementIndexMask* ProceduralPlacementManager::findIndexMask(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    for (const auto& mask : mIndexMasks)
    {
        if (mask->getName() == name)
            return mask.get();
    }
    return nullptr;
}

// --- Rules ---

ProceduralPlacementRule* ProceduralPlacementManager::addRule(const char* name, bool isMainRule,
                                                             uint32_t objectMinDistance, uint32_t slopeStart,
                                                             uint32_t slopeEnd)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mRules.push_back(std::make_unique<ProceduralPlacementRule>(name, isMainRule, int32_t(objectMinDistance),
                                                               int32_t(slopeStart), int32_t(slopeEnd)));
    return mRules.back().get();
}

ProceduralPlacementRule* ProceduralPlacementManager::duplicateRule(int32_t index)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (index < 0 || size_t(index) >= mRules.size())
        return nullptr;
    auto copy = std::make_unique<ProceduralPlacementRule>(*mRules[size_t(index)]);
    std::string name;
    for (uint32_t n = 0; n < 100; ++n)
    {
        name = copy->getName() + " (" + std::to_string(n) + ")";
        bool taken = false;
        for (const auto& rule : mRules)
            taken = taken || rule->getName() == name;
        if (!taken)
            break;
    }
    copy->setName(name);
    mRules.push_back(std::move(copy));
    return mRules.back().get();
}

ProceduralPlacementRule* ProceduralPlacementManager::findRule(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    for (size_t i = mRules.size(); i-- > 0;)
    {
        if (mRules[i]->getName() == name)
            return mRules[i].get();
    }
    return nullptr;
}

// --- Block mask, unprocessed heights and saving ---

bool ProceduralPlacementManager::isBlockMaskActive()
{
    if (EngineServices::getInstance().renderRoot == nullptr)
        return false;
    TerrainTransformGroup* terrain = getSceneTerrain();
    return terrain != nullptr && terrain->getTerrain().hasUnprocessedHeights() && mBlockMask != nullptr &&
           mInitialized;
}

bool ProceduralPlacementManager::setUnprocessedHeightMapPath(const char* path)
{
    mUnprocessedHeightMapPath = path ? path : "";
    TerrainTransformGroup* terrain = getSceneTerrain();
    if (terrain == nullptr)
        return false;
    BaseTerrain& data = terrain->getTerrain();
    bool copied = true;
    if (!(isBlockMaskActive() && mUnprocessedHeightMapPath.empty()) && !mUnprocessedHeightMapPath.empty() &&
        getPathType(mUnprocessedHeightMapPath.c_str()) != 1)
    {
        // Written as one transaction, so an interrupted copy never leaves a truncated height map.
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        copied = readFile(data.getHeightMapFilename().c_str(), bytes, size, 0) &&
                 writeFile(mUnprocessedHeightMapPath.c_str(), bytes, size);
        delete[] bytes;
        if (!copied)
            Log::getInstance().printError("Error: Could not create the unprocessed height map '%s' from '%s'.\n",
                                          mUnprocessedHeightMapPath.c_str(), data.getHeightMapFilename().c_str());
    }
    const bool loaded = data.loadUnprocessedHeightMap();
    return copied && loaded;
}

bool ProceduralPlacementManager::saveMasks()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    bool saved = true;
    for (const auto& mask : mMasks)
        saved = mask->save("") && saved;
    for (const auto& mask : mIndexMasks)
        saved = mask->save("") && saved;
    if (mBlockMask)
        saved = mBlockMask->save("") && saved;
    if (isBlockMaskActive() && mInitialized)
    {
        const BaseTerrain& data = getSceneTerrain()->getTerrain();
        MemoryBufferedFile encoded(1024);
        if (!BaseTerrain::writeHeightMapImage(&encoded, mUnprocessedHeightMapPath.c_str(),
                                              data.getUnprocessedHeightData(), data.getSize()) ||
            !writeFile(mUnprocessedHeightMapPath.c_str(), encoded.getData(), uint32_t(encoded.getSize())))
        {
            Log::getInstance().printError("Error: Could not write the unprocessed height map '%s'.\n",
                                          mUnprocessedHeightMapPath.c_str());
            saved = false;
        }
    }
    return saved;
}

bool ProceduralPlacementManager::saveMask(const char* path, ProceduralPlacementMask& mask)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mask.save(path))
        return false;
    std::string target;
    canonicalizePath(path ? path : "", target);
    for (const auto& listed : mMasks)
    {
        std::string file;
        canonicalizePath(listed->getFilePath(), file);
        if (file == target)
        {
            listed->loadFromFile();
            listed->getDirtyRect() = mArea;
        }
    }
    return true;
}

// --- Timing lines ---

std::string ProceduralPlacementManager::formatElapsed(double seconds)
{
    const double whole = std::floor(seconds);
    uint32_t micro = uint32_t(std::floor((seconds - whole) * 1000000.0 + 0.5));
    const uint32_t s = uint32_t(whole);
    const uint32_t secs = s % 60;
    const uint32_t minutes = (s / 60) % 60;
    const uint32_t hours = s / 3600;
    char text[64];
    if (hours < 24)
        snprintf(text, sizeof(text), "%2.2u:%2.2u:%2.2u.%6.6u", hours, minutes, secs, micro);
    else
        snprintf(text, sizeof(text), "%u days, %2.2u:%2.2u:%2.2u", hours / 24, hours % 24, minutes, secs);
    return text;
}

void ProceduralPlacementManager::logTiming(const char* message)
{
    const uint64_t now = queryPerformanceCounter();
    const double elapsed = ticksToMilliseconds(now - mRunStart) * 0.001;
    Log::getInstance().print("%s: %s\n", formatElapsed(elapsed).c_str(), message ? message : "");
}

// --- Node collection ---

void SceneNodeIdCollector::collect(ScenegraphNode* start)
{
    if (start == nullptr)
        start = EngineServices::getInstance().renderRoot;
    if (start == nullptr)
        return;
    for (uint32_t id : ids)
    {
        if (start->getId() == id)
        {
            nodes.insert(start);
            if (includeDescendants)
                addDescendants(start);
            break;
        }
    }
    for (uint32_t i = 0; i < start->getNumChildren(); ++i)
    {
        Node* child = start->getChildAt(i);
        if (child != nullptr && child->isOfType(EntityType::ScenegraphNode))
            collect(static_cast<ScenegraphNode*>(child));
    }
}

void SceneNodeIdCollector::addDescendants(ScenegraphNode* node)
{
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
    {
        Node* child = node->getChildAt(i);
        if (child != nullptr && child->isOfType(EntityType::ScenegraphNode))
        {
            nodes.insert(static_cast<ScenegraphNode*>(child));
            addDescendants(static_cast<ScenegraphNode*>(child));
        }
    }
}

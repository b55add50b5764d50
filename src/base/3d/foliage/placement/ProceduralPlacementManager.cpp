#include "base/3d/foliage/placement/ProceduralPlacementManager.h"

#include <unordered_set>

namespace procedural_placement_manager_detail
{
template <typename List, typename NameOf>
void removeLaterNamesakes(List& list, NameOf nameOf)
{
    std::unordered_set<std::string> seen;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (seen.insert(nameOf(list[i])).second)
        {
            if (kept != i)
                list[kept] = std::move(list[i]);
            ++kept;
        }
    }
    list.resize(kept);
}
} // namespace procedural_placement_manager_detail

ProceduralPlacementManager& ProceduralPlacementManager::getInstance()
{
    static ProceduralPlacementManager instance;
    return instance;
}

ProceduralPlacementRule* ProceduralPlacementManager::addRule(const char* name, bool isMainRule,
                                                             float objectMinDistance, float slopeStart,
                                                             float slopeEnd)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mRules.emplace_back(new ProceduralPlacementRule(name, isMainRule, objectMinDistance, slopeStart, slopeEnd));
    return mRules.back().get();
}

void ProceduralPlacementManager::addMask(ProceduralPlacementMask* mask)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mMasks.emplace_back(mask);
}

void ProceduralPlacementManager::addTextureObject(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mTextureObjects.push_back({name, ""});
}

void ProceduralPlacementManager::addFoliageObject(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mFoliageObjects.push_back({name, ""});
}

void ProceduralPlacementManager::addReferenceObject(const char* name, const char* fileName)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mReferenceObjects.push_back({name, fileName});
}

void ProceduralPlacementManager::removeDuplicateEntries()
{
    using namespace procedural_placement_manager_detail;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    removeLaterNamesakes(mRules, [](const std::unique_ptr<ProceduralPlacementRule>& rule) { return rule->getName(); });
    removeLaterNamesakes(mMasks, [](const std::unique_ptr<ProceduralPlacementMask>& mask) { return mask->getName(); });
    auto typeName = [](const ProceduralPlacementObjectType& type) { return type.name; };
    removeLaterNamesakes(mTextureObjects, typeName);
    removeLaterNamesakes(mFoliageObjects, typeName);
    removeLaterNamesakes(mReferenceObjects, typeName);
}

int ProceduralPlacementManager::getObjectTypeCategory(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    for (const ProceduralPlacementObjectType& type : mFoliageObjects)
    {
        if (type.name == name)
            return 1;
    }
    for (const ProceduralPlacementObjectType& type : mReferenceObjects)
    {
        if (type.name == name)
            return 2;
    }
    return 0;
}

void ProceduralPlacementManager::clear()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mRules.clear();
    mMasks.clear();
    mTextureObjects.clear();
    mFoliageObjects.clear();
    mReferenceObjects.clear();
}

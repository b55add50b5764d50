#include "base/3d/proceduralplacement/PlacementTypeDistances.h"

#include <algorithm>

bool PlacementTypeDistances::isBuiltIn(const std::string& name)
{
    return name == DEFAULT_TEXTURE || name == DEFAULT_FOLIAGE || name == DEFAULT_REFERENCE;
}

void PlacementTypeDistances::addType(const std::string& name)
{
    if (mTypes.count(name) != 0)
        return;
    auto type = std::make_unique<PlacementDistanceType>();
    type->name = name;
    mTypes.emplace(name, std::move(type));
}

void PlacementTypeDistances::removeType(const std::string& name)
{
    if (isBuiltIn(name))
        return;
    mTypes.erase(name);
    for (auto& entry : mTypes)
        entry.second->distances.erase(name);
}

void PlacementTypeDistances::setDistance(const std::string& a, const std::string& b, int32_t value)
{
    addType(a);
    addType(b);
    addDistanceIfMissing(*mTypes[a], b, value);
    addDistanceIfMissing(*mTypes[b], a, value);
}

void PlacementTypeDistances::addDistanceIfMissing(PlacementDistanceType& type, const std::string& name, int32_t value)
{
    if (!type.distances.emplace(name, value).second)
        return;
    type.maxDistance = std::max(type.maxDistance, float(value));
}

void PlacementTypeDistances::setOrAddDistance(PlacementDistanceType& type, const std::string& name, int32_t value)
{
    type.distances[name] = value;
}

void PlacementTypeDistances::copyType(PlacementDistanceType& target, const PlacementDistanceType& source)
{
    target.name = source.name;
    target.distances = source.distances;
    target.maxDistance = 0.0f;
    for (const auto& entry : target.distances)
        target.maxDistance = std::max(target.maxDistance, float(entry.second));
}

int32_t PlacementTypeDistances::getDistance(const PlacementDistanceType& type, const std::string& name)
{
    const auto found = type.distances.find(name);
    return found != type.distances.end() ? found->second : 0;
}

PlacementDistanceType* PlacementTypeDistances::findType(const std::string& name)
{
    const auto found = mTypes.find(name);
    return found != mTypes.end() ? found->second.get() : nullptr;
}

PlacementDistanceType* PlacementTypeDistances::getTypeAt(uint32_t index)
{
    if (index >= mTypes.size())
        return nullptr;
    auto it = mTypes.begin();
    std::advance(it, index);
    return it->second.get();
}

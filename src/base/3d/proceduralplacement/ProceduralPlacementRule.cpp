#include "base/3d/proceduralplacement/ProceduralPlacementRule.h"

#include <algorithm>

#include "base/3d/densitymap/DensityMapModifier.h"
#include "base/3d/proceduralplacement/PlacementTypeDistances.h"
#include "base/3d/proceduralplacement/ProceduralPlacementCacheManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/misc/Matrix4x4.h"

using Rule = ProceduralPlacementRule;

Rule::ProceduralPlacementObjectDesc::ProceduralPlacementObjectDesc(int32_t id_, const char* childRule_,
                                                                   const char* objectName_, int32_t childMinCount_,
                                                                   int32_t childMaxCount_, int32_t childMinRadius_,
                                                                   int32_t childMaxRadius_, int32_t probability_,
                                                                   const char* distanceType_)
    : probability(probability_), distanceType(distanceType_), id(id_), childRule(childRule_ ? childRule_ : ""),
      objectName(objectName_ ? objectName_ : ""), childMinCount(childMinCount_), childMaxCount(childMaxCount_),
      childMinRadius(childMinRadius_), childMaxRadius(childMaxRadius_)
{
}

Rule::ProceduralPlacementObjectDesc::~ProceduralPlacementObjectDesc() = default;

Rule::ProceduralPlacementTextureObjectDesc::ProceduralPlacementTextureObjectDesc(
    int32_t id, const char* childRule, const char* objectName, int32_t childMinCount, int32_t childMaxCount,
    int32_t childMinRadius, int32_t childMaxRadius, int32_t probability)
    : ProceduralPlacementObjectDesc(id, childRule, objectName, childMinCount, childMaxCount, childMinRadius,
                                    childMaxRadius, probability, PlacementTypeDistances::DEFAULT_TEXTURE)
{
}

Rule::ProceduralPlacementFoliageObjectDesc::ProceduralPlacementFoliageObjectDesc(
    int32_t id, const char* childRule, const char* objectName, int32_t childMinCount, int32_t childMaxCount,
    int32_t childMinRadius, int32_t childMaxRadius, const char* foliageLayerName_, uint32_t value_,
    int32_t probability)
    : ProceduralPlacementObjectDesc(id, childRule, objectName, childMinCount, childMaxCount, childMinRadius,
                                    childMaxRadius, probability, PlacementTypeDistances::DEFAULT_FOLIAGE),
      foliageLayerName(foliageLayerName_ ? foliageLayerName_ : ""), value(value_)
{
}

Rule::ProceduralPlacementFoliageObjectDesc::~ProceduralPlacementFoliageObjectDesc() = default;

Rule::ProceduralPlacementReferenceObjectDesc::ProceduralPlacementReferenceObjectDesc(
    int32_t id, const char* childRule, const char* objectName, int32_t childMinCount, int32_t childMaxCount,
    int32_t childMinRadius, int32_t childMaxRadius, const char* referenceFile_, float scaleMin_, float scaleMax_,
    int32_t probability)
    : ProceduralPlacementObjectDesc(id, childRule, objectName, childMinCount, childMaxCount, childMinRadius,
                                    childMaxRadius, probability, PlacementTypeDistances::DEFAULT_REFERENCE),
      referenceFile(referenceFile_ ? referenceFile_ : "")
{
    scaleMin = scaleMin_;
    scaleMax = scaleMax_;
}

namespace procedural_placement_rule_detail
{
// A copy of a description by kind, all fields but the share; a foliage copy gets no modifier.
std::unique_ptr<Rule::ProceduralPlacementObjectDesc> copyDesc(const Rule::ProceduralPlacementObjectDesc& source)
{
    std::unique_ptr<Rule::ProceduralPlacementObjectDesc> copy;
    const char* child = source.childRule.c_str();
    const char* object = source.objectName.c_str();
    if (source.getType() == 1)
    {
        const auto& foliage = static_cast<const Rule::ProceduralPlacementFoliageObjectDesc&>(source);
        auto desc = std::make_unique<Rule::ProceduralPlacementFoliageObjectDesc>(
            source.id, child, object, source.childMinCount, source.childMaxCount, source.childMinRadius,
            source.childMaxRadius, foliage.foliageLayerName.c_str(), foliage.value, source.probability);
        desc->densityMapSize = foliage.densityMapSize;
        copy = std::move(desc);
    }
    else if (source.getType() == 2)
    {
        const auto& reference = static_cast<const Rule::ProceduralPlacementReferenceObjectDesc&>(source);
        auto desc = std::make_unique<Rule::ProceduralPlacementReferenceObjectDesc>(
            source.id, child, object, source.childMinCount, source.childMaxCount, source.childMinRadius,
            source.childMaxRadius, reference.referenceFile.c_str(), source.scaleMin, source.scaleMax,
            source.probability);
        desc->loadedReference = reference.loadedReference;
        copy = std::move(desc);
    }
    else
    {
        copy = std::make_unique<Rule::ProceduralPlacementTextureObjectDesc>(
            source.id, child, object, source.childMinCount, source.childMaxCount, source.childMinRadius,
            source.childMaxRadius, source.probability);
    }
    copy->distanceType = source.distanceType;
    copy->scaleMin = source.scaleMin;
    copy->scaleMax = source.scaleMax;
    return copy;
}
} // namespace procedural_placement_rule_detail

Rule::ProceduralPlacementRule(const char* name, bool isMainRule, int32_t objectMinDistance, int32_t slopeStart,
                              int32_t slopeEnd)
    : mMainRuleFlag(isMainRule)
{
    mDesc.name = name ? name : "";
    mDesc.isMainRule = isMainRule;
    mDesc.objectMinDistance = objectMinDistance;
    mDesc.slopeStart = slopeStart;
    mDesc.slopeEnd = slopeEnd;
}

Rule::ProceduralPlacementRule(const ProceduralPlacementRule& other)
    : mScriptPath(other.mScriptPath), mMainRuleFlag(other.mMainRuleFlag)
{
    mDesc.name = other.mDesc.name;
    mDesc.isMainRule = other.mDesc.isMainRule;
    mDesc.objectMinDistance = other.mDesc.objectMinDistance;
    mDesc.slopeStart = other.mDesc.slopeStart;
    mDesc.slopeEnd = other.mDesc.slopeEnd;
    mDesc.scripts = other.mDesc.scripts;
    for (const auto& object : other.mDesc.objects)
        mDesc.objects.push_back(procedural_placement_rule_detail::copyDesc(*object));
}

Rule::~ProceduralPlacementRule() = default;

template <typename Desc>
Desc* Rule::appendObject(std::unique_ptr<Desc> desc)
{
    ProceduralPlacementManager::getInstance().resolveDistanceType(*desc);
    if (desc->id == -1)
    {
        int32_t largest = 0;
        for (const auto& object : mDesc.objects)
            largest = std::max(largest, object->id);
        desc->id = largest + 1;
    }
    Desc* raw = desc.get();
    mDesc.objects.push_back(std::move(desc));
    return raw;
}

Rule::ProceduralPlacementTextureObjectDesc* Rule::addTextureObject(int32_t id, const char* childRule,
                                                                   const char* objectName, int32_t childMinCount,
                                                                   int32_t childMaxCount, int32_t childMinRadius,
                                                                   int32_t childMaxRadius, int32_t probability)
{
    return appendObject(std::make_unique<ProceduralPlacementTextureObjectDesc>(
        id, childRule, objectName, childMinCount, childMaxCount, childMinRadius, childMaxRadius, probability));
}

Rule::ProceduralPlacementFoliageObjectDesc* Rule::addFoliageObject(int32_t id, const char* childRule,
                                                                   const char* objectName, int32_t childMinCount,
                                                                   int32_t childMaxCount, int32_t childMinRadius,
                                                                   int32_t childMaxRadius,
                                                                   const char* foliageLayerName, uint32_t value,
                                                                   int32_t probability)
{
    return appendObject(std::make_unique<ProceduralPlacementFoliageObjectDesc>(
        id, childRule, objectName, childMinCount, childMaxCount, childMinRadius, childMaxRadius, foliageLayerName,
        value, probability));
}

Rule::ProceduralPlacementReferenceObjectDesc* Rule::addReferenceObject(
    int32_t id, const char* childRule, const char* objectName, int32_t childMinCount, int32_t childMaxCount,
    int32_t childMinRadius, int32_t childMaxRadius, const char* referenceFile, float scaleMin, float scaleMax,
    int32_t probability)
{
    return appendObject(std::make_unique<ProceduralPlacementReferenceObjectDesc>(
        id, childRule, objectName, childMinCount, childMaxCount, childMinRadius, childMaxRadius, referenceFile,
        scaleMin, scaleMax, probability));
}

void Rule::removeObjectsOfType(const char* objectName)
{
    auto& objects = mDesc.objects;
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [objectName](const std::unique_ptr<ProceduralPlacementObjectDesc>& object) {
                                     return object->objectName == objectName;
                                 }),
                  objects.end());
}

bool Rule::setObjectType(int32_t index, const char* objectName)
{
    if (index < 0 || size_t(index) >= mDesc.objects.size())
        return false;
    const ProceduralPlacementObjectDesc& old = *mDesc.objects[size_t(index)];
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    std::unique_ptr<ProceduralPlacementObjectDesc> replacement;
    if (const PlacementFoliageType* foliage = manager.findFoliageType(objectName))
        replacement = std::make_unique<ProceduralPlacementFoliageObjectDesc>(
            old.id, old.childRule.c_str(), objectName, old.childMinCount, old.childMaxCount, old.childMinRadius,
            old.childMaxRadius, foliage->foliageLayerName.c_str(), uint32_t(foliage->value), old.probability);
    else if (const PlacementReferenceType* reference = manager.findReferenceType(objectName))
        replacement = std::make_unique<ProceduralPlacementReferenceObjectDesc>(
            old.id, old.childRule.c_str(), objectName, old.childMinCount, old.childMaxCount, old.childMinRadius,
            old.childMaxRadius, reference->referenceFile.c_str(), 1.0f, 1.0f, old.probability);
    else
        replacement = std::make_unique<ProceduralPlacementTextureObjectDesc>(
            old.id, old.childRule.c_str(), objectName, old.childMinCount, old.childMaxCount, old.childMinRadius,
            old.childMaxRadius, old.probability);
    mDesc.objects[size_t(index)] = std::move(replacement);
    return true;
}

void Rule::addPlacedObject(ProceduralPlacementObjectDesc* desc, int32_t x, int32_t z)
{
    mPlacedObjects[desc->id].push_back(PlacedObject{0, x, z, desc});
}

uint32_t Rule::getNumObjects(int32_t id) const
{
    size_t count = 0;
    if (const auto placed = mPlacedObjects.find(id); placed != mPlacedObjects.end())
        count += placed->second.size();
    if (const auto parent = mParentObjects.find(id); parent != mParentObjects.end())
        count += parent->second.size();
    return uint32_t(count);
}

const Rule::PlacedObject* Rule::getObject(int32_t id, int32_t index) const
{
    if (index < 0 || uint32_t(index) >= getNumObjects(id))
        return nullptr;
    size_t i = size_t(index);
    if (const auto placed = mPlacedObjects.find(id); placed != mPlacedObjects.end())
    {
        if (i < placed->second.size())
            return &placed->second[i];
        i -= placed->second.size();
    }
    return &mParentObjects.at(id)[i];
}

void Rule::collectParentObjects(uint32_t count, const uint32_t* nodeIds, bool includeDescendants)
{
    SceneNodeIdCollector collector;
    collector.includeDescendants = includeDescendants;
    collector.ids.assign(nodeIds, nodeIds + count);
    collector.collect(nullptr);
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    const ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    const int32_t halfWidth = int32_t(cache.getGridWidth() / 2);
    const int32_t halfHeight = int32_t(cache.getGridHeight() / 2);
    for (ScenegraphNode* node : collector.nodes)
    {
        ScenegraphNode::updateTransformComponents(node);
        const Vector3 translation = node->getLocalMatrix().getTranslation();
        std::string nodeFile;
        if ((node->getTypeMask() & EntityType::RawTransformGroup) != 0)
        {
            if (const auto* file = static_cast<RawTransformGroup*>(node)->getReferenceFile())
                nodeFile = file->fileName;
        }
        for (const auto& object : mDesc.objects)
        {
            const PlacementReferenceType* type = manager.findReferenceType(object->objectName.c_str());
            if (type != nullptr && type->referenceFile != nodeFile)
                continue;
            const int32_t x = int32_t(float(halfWidth) + translation.x);
            const int32_t z = int32_t(float(halfHeight) + translation.z);
            mParentObjects[object->id].push_back(PlacedObject{0, x, z, object.get()});
        }
    }
}

// Shape nodes of the Scene section: the geometry by shape id, materials by material id, the shape
// flags, ad placements and skin bindings. Skins are bound at the end of the Scene section, when
// every bone node has been read.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "base/3d/scene/BillboardShape.h"
#include "base/misc/Entity.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/geometry/MeshSplitGeometry.h"
#include "base/3d/geometry/MeshSplitManager.h"
#include "base/3d/geometry/MeshSplitShape.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"

namespace i3d_load_shapes_detail
{
// "bool" attributes: false only for "false" in any letter case.
bool readShapeBool(const char** attributes, const char* name, bool defaultValue)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return defaultValue;
    return strcasecmp(value, "false") != 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Mesh data that the renderer alone holds cannot take the occluder mark.
bool meshDataInMemory(const Geometry* geometry)
{
    const IndexedTriangleSet* set = geometry->getTriangleSet();
    return set != nullptr && !set->mCpuDataReleased;
}

void addSplineMaterials(QsShape* shape, int32_t loadMode)
{
    for (int slot = 0; slot < 2; ++slot)
    {
        QsMaterial* material = MaterialManager::getInstance().getDefaultSplineMaterial(loadMode);
        shape->addMaterial(material);
        if (material)
            material->release();
    }
    // A curve is never a rigid body.
    if (PhysicsObject* physics = shape->getPhysicsObject())
        physics->setFlags(physics->getFlags() & ~PhysicsObject::FLAG_RIGID_BODY);
}
} // namespace i3d_load_shapes_detail

MeshSplitUvRecord* I3DLoad::findSplitUvRecord(const char** attributes)
{
    // 0.6765267 stands for the float nearest to it.
    std::array<float, 5> values = {0.83447265625f, 0.6765267f, 1.0f, 1.0f, 1.0f};
    getXmlFloatListAttribute(attributes, "splitUvs", values.data(), 5, ' ');
    auto it = mSplitUvRecords.find(values);
    if (it != mSplitUvRecords.end())
        return it->second;
    auto* record = new MeshSplitUvRecord();
    record->u = values[0];
    record->v = values[1];
    record->width = values[2] - values[0];
    record->height = values[3] - values[1];
    record->scale = values[4];
    record->addRef();
    mSplitUvRecords.emplace(values, record);
    return record;
}

bool I3DLoad::readIdListAttribute(const char** attributes, const char* name, std::vector<uint32_t>& out)
{
    out.clear();
    const char* text = findXmlAttribute(attributes, name);
    if (!text)
        return false;
    const char* p = text;
    while (*p)
    {
        uint32_t value = 0;
        p = parseUInt(p, value);
        out.push_back(value);
        while (*p && !i3d_load_shapes_detail::isDigit(*p))
            ++p;
    }
    return true;
}

void I3DLoad::registerMaterial(int32_t materialId, QsMaterial* material)
{
    if (!material)
        return;
    if (mMaterials.emplace(materialId, material).second)
        material->addRef();
}

void I3DLoad::startShape(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_shapes_detail;
    uint32_t shapeId = 0xFFFFFFFFu;
    getXmlUIntAttribute(attributes, "shapeId", shapeId);
    const char* name = findXmlAttribute(attributes, "name");
    if (!name)
        name = "Unknown";
    Geometry* geometry = loader->findShapeGeometry(shapeId);
    if (!geometry)
    {
        // The element keeps its transform, physics, node id and children.
        TransformGroup* group = new TransformGroup(name);
        readNodeAttributes(attributes, loader, group, true, true, false);
        loader->attachNode(group);
        Log::getInstance().printWarning("Warning: Shape %s with id %u not found. Replace with empty transform group.\n",
                                        name, shapeId);
        return;
    }

    uint32_t splitType = 0;
    getXmlUIntAttribute(attributes, "splitType", splitType);
    if ((geometry->getGeometryFlags() & Geometry::FLAG_SPLIT_TYPE) != 0)
    {
        if (splitType == 0)
        {
            Log::getInstance().printWarning(
                "Warning: Shape %s with id %u is of split shape type, but no splitType is defined.\n", name, shapeId);
            splitType = 1;
        }
    }
    else if (splitType != 0)
    {
        // Each source geometry is converted at most once per load, also when it cannot be.
        auto found = loader->mSplitConversions.find(geometry);
        Geometry* converted = nullptr;
        if (found != loader->mSplitConversions.end())
        {
            converted = found->second;
        }
        else if (geometry->getTriangleSet() != nullptr)
        {
            converted = MeshSplitGeometry::createFromGeometry(geometry->getName(), geometry->getTriangleSet(),
                                                              loader->mLoadStreamingMode);
            if (converted)
                converted->addRef();
            loader->mSplitConversions.emplace(geometry, converted);
        }
        if (converted)
            geometry = converted;
    }

    QsShape* shape = nullptr;
    if ((geometry->getGeometryFlags() & Geometry::FLAG_SPLIT_TYPE) != 0)
        shape = new MeshSplitShape(name, geometry, splitType, loader->findSplitUvRecord(attributes));
    else
        shape = new QsShape(name, geometry);
    readNodeAttributes(attributes, loader, shape, true, true, false);

    if (geometry->isOfType(EntityType::SplineGeometry))
    {
        addSplineMaterials(shape, loader->mLoadStreamingMode);
    }
    else if (geometry->isOfType(EntityType::Precipitation))
    {
        // The drop material comes with the precipitation element of the Shapes section.
        if (QsMaterial* material = loader->findPrecipitationMaterial(static_cast<int32_t>(shapeId)))
        {
            material->validateTextures(loader->mLoadStreamingMode);
            shape->addMaterial(material);
        }
        shape->mFlags |= 0x4;
    }
    else
    {
        std::vector<uint32_t> materialIds;
        readIdListAttribute(attributes, "materialIds", materialIds);
        for (uint32_t materialId : materialIds)
        {
            QsMaterial* material = loader->findMaterial(static_cast<int32_t>(materialId));
            if (!material)
            {
                Log::getInstance().printWarning("Warning: Material with id %u not found in shape '%s'.\n", materialId,
                                                name);
                continue;
            }
            material->validateTextures(loader->mLoadStreamingMode);
            shape->addMaterial(material);
        }
    }

    uint32_t flags = shape->getShapeFlags();
    if (readShapeBool(attributes, "castsShadows", false))
        flags |= QsShape::SHAPE_CASTS_SHADOWS;
    if (readShapeBool(attributes, "receiveShadows", false))
        flags |= QsShape::SHAPE_RECEIVES_SHADOWS;
    if (readShapeBool(attributes, "nonRenderable", false))
        flags |= QsShape::SHAPE_NON_RENDERABLE;
    if (readShapeBool(attributes, "distanceBlending", true))
        flags |= QsShape::SHAPE_DISTANCE_BLENDING;
    if (readShapeBool(attributes, "occluder", false))
    {
        if (!meshDataInMemory(geometry))
            Log::getInstance().printError("Error: geometry '%s' needs to be marked as an occluder by the editor; please "
                                          "load/save the I3D to flush the occluder shape flag to the geometry.\n",
                                          geometry->getName() ? geometry->getName() : "");
        flags |= QsShape::SHAPE_OCCLUDER;
    }
    if (readShapeBool(attributes, "terrainDecal", false))
        flags |= QsShape::SHAPE_TERRAIN_DECAL | QsShape::SHAPE_TERRAIN_DECAL_PENDING;
    if (!readShapeBool(attributes, "renderedInViewports", true))
        flags &= ~QsShape::SHAPE_RENDERED_IN_VIEWPORTS;
    if (readShapeBool(attributes, "doubleSided", false))
        flags |= QsShape::SHAPE_DOUBLE_SIDED;
    if (readShapeBool(attributes, "materialHolder", false))
        flags |= QsShape::SHAPE_MATERIAL_HOLDER;
    uint32_t navMeshMask = 0;
    if (getXmlUIntAttribute(attributes, "buildNavMeshMask", navMeshMask))
        flags |= (navMeshMask & 0xFFu) << 14;
    else if (readShapeBool(attributes, "buildNavMesh", false))
        flags |= QsShape::SHAPE_NAV_MESH_MASK;

    uint32_t placementId = 0;
    getXmlUIntAttribute(attributes, "adPlacementId", placementId);
    if (placementId != 0)
    {
        if (!loader->mAdSceneKeyValid)
        {
            BillboardShape::computeSceneKey(loader->mFileName.c_str(), BillboardShape::getSceneFolders(),
                                            loader->mAdSceneKey);
            loader->mAdSceneKeyValid = true;
        }
        BillboardShape::AdsRegistry& registry = BillboardShape::getAdsRegistry();
        auto report = std::make_unique<BillboardShape::AdPlacementRecord>();
        report->entityId = shape->getId();
        std::memcpy(report->sceneKey, loader->mAdSceneKey, sizeof(report->sceneKey));
        report->placementId = placementId;
        registry.add(std::move(report));
        flags |= QsShape::SHAPE_AD_PLACEMENT;
    }
    shape->setShapeFlags(flags);

    uint32_t decalLayer = 0;
    if (getXmlUIntAttribute(attributes, "decalLayer", decalLayer))
        shape->setShapeFlags((shape->getShapeFlags() & ~QsShape::SHAPE_DECAL_LAYER) | ((decalLayer & 0x3u) << 22));

    std::vector<uint32_t> boneIds;
    if (readIdListAttribute(attributes, "skinBindNodeIds", boneIds))
        loader->mPendingSkinBindings.push_back({shape, std::move(boneIds)});

    loader->attachNode(shape);
}

void I3DLoad::bindPendingSkins()
{
    for (PendingSkinBinding& binding : mPendingSkinBindings)
    {
        std::vector<ScenegraphNode*> bones;
        bones.reserve(binding.nodeIds.size());
        for (uint32_t nodeId : binding.nodeIds)
        {
            ScenegraphNode* bone = findNode(nodeId);
            if (!bone)
            {
                Log::getInstance().printWarning("Warning: Failed to find skin bind node id %u for shape '%s'\n", nodeId,
                                                binding.shape->getName() ? binding.shape->getName() : "");
                bones.clear();
                break;
            }
            bones.push_back(bone);
        }
        binding.shape->setSkinBindNodes(bones.data(), static_cast<uint32_t>(bones.size()), mLoadStreamingMode);
    }
    mPendingSkinBindings.clear();
}

void I3DLoad::finishSplitShape(MeshSplitShape* shape)
{
    bool removed = false;
    MeshSplitManager::getInstance().addSplitShape(shape, mLoadStreamingMode, mSplitContext, &removed);
    if (removed)
        mRemovedSplitShapes.push_back(shape);
}

void I3DLoad::deleteRemovedSplitShapes()
{
    if (mRemovedSplitShapes.empty())
        return;
    std::unordered_set<const Node*> deleted;
    auto collect = [&deleted](const Node* top, auto&& self) -> void {
        deleted.insert(top);
        for (uint32_t i = 0; i < top->getNumChildren(); ++i)
            if (const Node* child = top->getChildAt(i))
                self(child, self);
    };
    std::vector<Node*> victims;
    for (ScenegraphNode* shape : mRemovedSplitShapes)
    {
        if (deleted.count(shape) != 0)
            continue;
        // A cut tree under a level-of-detail group takes its whole group with it.
        Node* victim = shape;
        Node* parent = shape->getParent();
        if (parent != nullptr && parent != mRootNode && parent->isOfType(EntityType::LODTransformGroup))
            victim = parent;
        collect(victim, collect);
        victims.push_back(victim);
    }
    mRemovedSplitShapes.clear();
    // Node ids must not lead to the deleted nodes.
    mNodes.erase(std::remove_if(mNodes.begin(), mNodes.end(),
                                [&deleted](const std::pair<uint32_t, ScenegraphNode*>& entry) {
                                    return deleted.count(entry.second) != 0;
                                }),
                 mNodes.end());
    for (auto it = mPendingSkinBindings.begin(); it != mPendingSkinBindings.end();)
        it = deleted.count(it->shape) != 0 ? mPendingSkinBindings.erase(it) : it + 1;
    for (Node* victim : victims)
        delete victim;
}

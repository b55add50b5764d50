#include "app/editor/commands/DeleteCommand.h"

#include <algorithm>

#include "app/editor/commands/SceneEditUtil.h"
#include "app/editor/core/QsEditor.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/QsShape.h"
#include "base/misc/EntityManager.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/TextTranslator.h"
#include "base/misc/TriangleSetBuilder.h"

namespace delete_command_detail
{
// The set of a shape whose skin has one bone per vertex, else null.
const IndexedTriangleSet* singleWeightSet(QsShape* shape)
{
    const uint32_t flags = QsShape::SHAPE_SKINNED | QsShape::SHAPE_SINGLE_WEIGHT;
    if ((shape->getShapeFlags() & flags) != flags || shape->getSkinData() == nullptr)
        return nullptr;
    const Geometry* geometry = shape->getGeometry();
    const IndexedTriangleSet* set = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
    if (set == nullptr || !set->isSingleBone() || !set->mBlendIndices || set->getIndexData() == nullptr)
        return nullptr;
    return set;
}
} // namespace delete_command_detail

DeleteCommand::DeleteCommand(QsEditor* editor, ScenegraphNode* node, uint32_t executeMask)
    : IEditorCommand(TextTranslator::getInstance().translate("Delete"), executeMask, UNDO_REDO_MASK), node(node),
      editor(editor)
{
    if (node == nullptr || !node->isOfType(EntityType::RawTransformGroup) || node->isOfType(EntityType::QsShape) ||
        !QsShape::isSkinBoneTracking())
        return;
    std::vector<QsShape*> shapes;
    auto range = QsShape::getSkinBoneMap().equal_range(node);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (std::find(shapes.begin(), shapes.end(), it->second) == shapes.end())
            shapes.push_back(it->second);
    }
    for (QsShape* shape : shapes)
    {
        const IndexedTriangleSet* set = delete_command_detail::singleWeightSet(shape);
        if (set == nullptr)
            continue;
        const QsShape::SkinData* skin = shape->getSkinData();
        SkinRecord record;
        record.shape = shape;
        record.boneCount = skin->boneCount;
        record.bones = skin->bones;
        record.bindMatrices = skin->bindMatrices;
        record.triangleSet = set->clone();
        savedSkins.push_back(std::move(record));
    }
}

DeleteCommand::~DeleteCommand()
{
    if (ownsNode && node != nullptr)
        SceneEditUtil::destroyDetached(node);
}

bool DeleteCommand::isScatteringSun() const
{
    if (!node->isOfType(EntityType::LightSource))
        return false;
    const LightSource* light = static_cast<const LightSource*>(node);
    return light->getLightType() == LightSource::TYPE_DIRECTIONAL &&
           (light->getLightFlags() & LightSource::LIGHT_SCATTERING) != 0;
}

bool DeleteCommand::execute()
{
    // A node outside any parent is no part of the scene this command could give back; whoever holds
    // it keeps it.
    if (node == nullptr || node->getParent() == nullptr)
        return true;
    if (editor != nullptr)
        editor->clearSelection();
    SceneEditUtil::removeFromPhysics(node);
    SceneEditUtil::setNotesListed(node, false);

    parent = node->getParent();
    childIndex = SceneEditUtil::findChildPosition(parent, node);
    if (static_cast<uint32_t>(childIndex) < parent->getNumChildren())
        parent->removeChildAt(static_cast<uint32_t>(childIndex), false);

    if (appliedSkins.size() != savedSkins.size())
    {
        for (const SkinRecord& saved : savedSkins)
        {
            SkinRecord reduced;
            if (!computeReducedSkin(saved, node, reduced))
            {
                // Every shape keeps its bones and triangles then; the node stays valid while the
                // command holds it, and its shapes are unbound before it is destroyed.
                appliedSkins.clear();
                savedSkins.clear();
                break;
            }
            appliedSkins.push_back(std::move(reduced));
        }
    }
    for (const SkinRecord& applied : appliedSkins)
        writeSkin(applied);

    if (isScatteringSun() && editor != nullptr)
    {
        editor->setEnvironmentLit(false);
        editor->applyViewportBackgroundColor();
    }
    EntityManager::getInstance().removeEntity(node);
    undone = false;
    ownsNode = true;
    return true;
}

void DeleteCommand::undo()
{
    if (parent == nullptr || node == nullptr || !ownsNode)
        return;
    if (editor != nullptr)
        editor->clearSelection();
    parent->insertChild(node, static_cast<uint32_t>(childIndex));
    SceneEditUtil::addToPhysics(node);
    SceneEditUtil::setNotesListed(node, true);
    for (const SkinRecord& saved : savedSkins)
        writeSkin(saved);
    if (isScatteringSun() && editor != nullptr)
        editor->setEnvironmentLit(true);
    EntityManager::getInstance().restoreEntity(node);
    undone = true;
    ownsNode = false;
}

bool DeleteCommand::computeReducedSkin(const SkinRecord& saved, const ScenegraphNode* deleted, SkinRecord& out)
{
    const IndexedTriangleSet* set = saved.triangleSet.get();
    auto found = std::find(saved.bones.begin(), saved.bones.end(), deleted);
    if (set == nullptr || saved.bones.empty() || found == saved.bones.end() || !set->isSingleBone() ||
        !set->mBlendIndices || set->getIndexData() == nullptr)
        return false;
    const uint32_t bone = static_cast<uint32_t>(found - saved.bones.begin());
    // A vertex names its bone in one byte.
    if (bone >= 255)
        return false;

    TriangleSetBuilder builder(set->mAttributeFlags);
    builder.addTriangleSet(*set);
    uint32_t removed = 0;
    for (TriangleSetBuilder::Triangle& triangle : builder.mTriangles)
    {
        const uint32_t first = triangle.indices[0];
        if (first < builder.mVertices.size() && builder.mVertices[first].blendIndices[0] == bone)
        {
            triangle.keep = false;
            ++removed;
        }
    }
    // A bone that drives nothing is not worth a new mesh; one that drives everything would leave an
    // empty one.
    if (removed == 0 || removed == builder.mTriangles.size())
        return false;
    builder.mergeVertices();
    std::unique_ptr<IndexedTriangleSet> reduced = builder.createIndexedTriangleSet();
    if (!reduced || !reduced->mBlendIndices)
        return false;
    reduced->mNoBindPose = set->mNoBindPose;
    for (uint32_t v = 0; v < reduced->mNumVertices; ++v)
    {
        uint8_t& index = reduced->mBlendIndices[v];
        if (index > bone)
            --index;
    }

    out.shape = saved.shape;
    out.boneCount = saved.boneCount - 1;
    out.bones = saved.bones;
    out.bones.erase(out.bones.begin() + bone);
    out.bindMatrices = saved.bindMatrices;
    if (bone < out.bindMatrices.size())
        out.bindMatrices.erase(out.bindMatrices.begin() + bone);
    out.triangleSet = std::move(reduced);
    return true;
}

void DeleteCommand::writeSkin(const SkinRecord& record)
{
    QsShape* shape = record.shape;
    Geometry* geometry = shape != nullptr ? shape->getGeometry() : nullptr;
    if (geometry == nullptr || !record.triangleSet)
        return;
    // The renderer lets go of the old buffers before the triangles change under them.
    Streamable* upload = dynamic_cast<Streamable*>(geometry);
    if (upload != nullptr)
        upload->resetStreamingState();
    geometry->setTriangleSet(record.triangleSet->clone());
    shape->setSkinBones(record.bones.data(), record.boneCount, true);
    if (QsShape::SkinData* skin = shape->getSkinData())
    {
        const size_t count = std::min(skin->bindMatrices.size(), record.bindMatrices.size());
        std::copy(record.bindMatrices.begin(), record.bindMatrices.begin() + static_cast<std::ptrdiff_t>(count),
                  skin->bindMatrices.begin());
    }
    if (upload != nullptr)
    {
        geometry->addRef();
        StreamingManager::getInstance().addStreamable(upload, Streamable::MODE_SYNCHRONOUS);
        geometry->release();
    }
}

uint64_t DeleteCommand::getTriangleSetSize(const IndexedTriangleSet* set)
{
    if (set == nullptr)
        return 0;
    uint64_t size = 80;
    if (set->getIndexData() != nullptr)
        size += static_cast<uint64_t>(set->mNumIndices) * (set->uses32BitIndices() ? 4u : 2u);
    size += 40ull * set->getNumSubsets();
    size += set->getMemorySize();
    return size;
}

uint64_t DeleteCommand::getMemorySize() const
{
    uint64_t size = 131072 + 104;
    for (const std::vector<SkinRecord>* list : {&savedSkins, &appliedSkins})
    {
        for (const SkinRecord& record : *list)
            size += 112 + getTriangleSetSize(record.triangleSet.get());
    }
    return size;
}

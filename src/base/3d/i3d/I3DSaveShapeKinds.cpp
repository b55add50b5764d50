#include "base/3d/i3d/I3DSaveShapeKinds.h"

#include "base/3d/animation/particle/ParticleSystem.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/lighting/Precipitation.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/i3d/I3DExternalShapes.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveSplines.h"
#include "base/misc/Crc64.h"
#include "base/misc/IndexedTriangleSet.h"

namespace i3d_save_shape_kinds_detail
{
void gatherEmittersBelow(ScenegraphNode* node, I3DSave::SaveTables& tables)
{
    if (!node)
        return;
    if (node->isOfType(EntityType::QsShape))
    {
        Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
        if (geometry && geometry->isOfType(EntityType::ParticleSystem))
        {
            ParticleSystemDesc desc;
            static_cast<ParticleSystem*>(geometry)->getDesc(desc);
            const IndexedTriangleSet* set = desc.emitterShape.get();
            bool known = false;
            for (const I3DSave::EmitterEntry& entry : tables.emitters)
                known = known || entry.set.get() == set;
            if (set && !known && set->getIndexData())
            {
                ensureCrc64Table();
                uint64_t crc = 0xFFFFFFFFFFFFFFFFull;
                set->computeHash(&crc);
                const std::pair<uint64_t, uint32_t> key(crc, set->mNumIndices / 3);
                I3DSave::EmitterEntry entry;
                entry.set = desc.emitterShape;
                entry.name = desc.name + "_emitter";
                auto shared = tables.shapeContent.find(key);
                if (shared != tables.shapeContent.end())
                {
                    entry.shapeId = shared->second;
                }
                else
                {
                    entry.shapeId = tables.shapeCounter++;
                    tables.shapeContent.emplace(key, entry.shapeId);
                }
                tables.emitters.push_back(std::move(entry));
            }
        }
    }
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
    {
        Node* child = node->getChildAt(i);
        if (child && child->isOfType(EntityType::ScenegraphNode))
            gatherEmittersBelow(static_cast<ScenegraphNode*>(child), tables);
    }
}

// One entry per collision variant the shapes of shapeId need: the triangle-mesh hierarchy for static
// bodies, the convex hull for moving ones and triggers.
std::vector<I3DSaveUtil::CookingEntry> cookingEntriesFor(const I3DSave::SaveTables& tables, uint32_t shapeId)
{
    std::vector<I3DSaveUtil::CookingEntry> entries;
    auto it = tables.physicsCookingRequests.find(shapeId);
    if (it == tables.physicsCookingRequests.end())
        return entries;
    if ((it->second & PhysicsObject::FLAG_STATIC) != 0)
        entries.push_back({false});
    if ((it->second & (PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_KINEMATIC | PhysicsObject::FLAG_TRIGGER)) != 0)
        entries.push_back({true});
    return entries;
}
} // namespace i3d_save_shape_kinds_detail

namespace I3DSave
{
void gatherParticleEmitters(ScenegraphNode* node, SaveTables& tables)
{
    i3d_save_shape_kinds_detail::gatherEmittersBelow(node, tables);
}
} // namespace I3DSave

namespace I3DSaveUtil
{
void gatherPrecipitationMaterials(I3DSave::SaveTables& tables)
{
    // Indexed: gathering may grow the list it walks.
    for (size_t i = 0; i < tables.shapeList.size(); ++i)
    {
        Geometry* geometry = tables.shapeList[i].first;
        if (geometry && geometry->isOfType(EntityType::Precipitation))
        {
            if (QsMaterial* material = static_cast<Precipitation*>(geometry)->getDropMaterial())
                I3DSave::gatherMaterial(material, tables);
        }
    }
}

bool saveShapeOfKind(Geometry& geometry, uint32_t shapeId, const I3DSave::SaveTables& tables, bool binary,
                     std::vector<I3DSave::ExternalShapeRecord>& records, FileOutputStream& shapesText,
                     bool& failed)
{
    if (geometry.isOfType(EntityType::ParticleSystem))
        return false;
    if (geometry.isOfType(EntityType::Precipitation))
    {
        const QsMaterial* material = static_cast<Precipitation&>(geometry).getDropMaterial();
        return writeShapeElement(geometry, geometry.getName(), shapeId, material ? material->getId() : 0, shapesText);
    }
    if (!binary)
        return writeShapeElement(geometry, geometry.getName(), shapeId, 0, shapesText);
    I3DSave::ExternalShapeRecord record;
    // The collision data the scene's bodies need is cooked now, so loading spares the physics layer.
    PhysicsCooking cooking;
    record.kind = createShapeRecord(geometry, geometry.getName(), shapeId,
                                    i3d_save_shape_kinds_detail::cookingEntriesFor(tables, shapeId), &cooking,
                                    record.data);
    if (record.kind == 0)
    {
        // Kinds without records (split shapes) are left to their writers; a mesh or attachment set
        // that has lost its data (or holds more attachments than a record counts) cannot be saved by
        // anyone.
        const IndexedTriangleSet* set = geometry.getTriangleSet();
        const bool attachmentSet = (geometry.getGeometryFlags() & Geometry::FLAG_SPLIT_ATTACHMENT) != 0;
        if ((set && !canWriteTriangleSet(*set)) || attachmentSet)
            failed = true;
        return false;
    }
    records.push_back(std::move(record));
    return true;
}

uint32_t saveEmitterShapes(const I3DSave::SaveTables& tables, bool binary, std::unordered_set<uint32_t>& written,
                           std::vector<I3DSave::ExternalShapeRecord>& records)
{
    uint32_t saved = 0;
    if (!binary)
        return 0;
    for (const I3DSave::EmitterEntry& entry : tables.emitters)
    {
        if (!entry.set || written.count(entry.shapeId) != 0)
            continue;
        I3DSave::ExternalShapeRecord record;
        record.kind = createTriangleSetRecord(entry.name.c_str(), entry.shapeId, Vector3(), 0.0f, *entry.set, {},
                                              nullptr, 0, nullptr, record.data);
        if (record.kind == 0)
            continue;
        written.insert(entry.shapeId);
        records.push_back(std::move(record));
        ++saved;
    }
    return saved;
}

void writeDynamicsSection(const I3DSave::SaveTables& tables, std::unordered_set<uint32_t>& written,
                          FileOutputStream& out)
{
    bool opened = false;
    for (const auto& [geometry, shapeId] : tables.shapeList)
    {
        if (!geometry || !geometry->isOfType(EntityType::ParticleSystem) || !written.insert(shapeId).second)
            continue;
        if (!opened)
        {
            out.writeString("\n  <Dynamics>\n");
            opened = true;
        }
        ParticleSystemDesc desc;
        static_cast<ParticleSystem*>(geometry)->getDesc(desc);
        uint32_t particleShapeId = 0;
        for (const I3DSave::EmitterEntry& entry : tables.emitters)
        {
            if (desc.emitterShape && entry.set == desc.emitterShape)
                particleShapeId = entry.shapeId;
        }
        writeParticleSystemElement(desc, desc.name.c_str(), shapeId, particleShapeId, out);
    }
    if (opened)
        out.writeString("  </Dynamics>\n\n");
}
} // namespace I3DSaveUtil

#include "base/3d/i3d/I3DSaveShapes.h"

#include <string>

#include "base/3d/scene/BillboardShape.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/geometry/MeshSplitShape.h"
#include "base/3d/i3d/I3DSaveStream.h"

namespace I3DSave
{
void writeShapeAttributes(const QsShape& shape, const std::unordered_set<const ScenegraphNode*>& savedNodes,
                          FileOutputStream& out)
{
    const uint32_t flags = shape.getShapeFlags();
    writeBoolAttribute(out, "castsShadows", (flags & QsShape::SHAPE_CASTS_SHADOWS) != 0);
    writeBoolAttribute(out, "receiveShadows", (flags & QsShape::SHAPE_RECEIVES_SHADOWS) != 0);
    if ((flags & QsShape::SHAPE_NON_RENDERABLE) != 0)
        writeBoolAttribute(out, "nonRenderable", true);
    if ((flags & QsShape::SHAPE_DISTANCE_BLENDING) == 0)
        writeBoolAttribute(out, "distanceBlending", false);
    if ((flags & QsShape::SHAPE_OCCLUDER) != 0)
        writeBoolAttribute(out, "occluder", true);
    if ((flags & QsShape::SHAPE_TERRAIN_DECAL) != 0)
        writeBoolAttribute(out, "terrainDecal", true);
    if ((flags & QsShape::SHAPE_RENDERED_IN_VIEWPORTS) == 0)
        writeBoolAttribute(out, "renderedInViewports", false);
    if ((flags & QsShape::SHAPE_DOUBLE_SIDED) != 0)
        writeBoolAttribute(out, "doubleSided", true);
    if ((flags & QsShape::SHAPE_MATERIAL_HOLDER) != 0)
        writeBoolAttribute(out, "materialHolder", true);
    if ((flags & QsShape::SHAPE_NAV_MESH_MASK) != 0)
        writeHexAttribute(out, "buildNavMeshMask", (flags & QsShape::SHAPE_NAV_MESH_MASK) >> 14);
    if ((flags & QsShape::SHAPE_AD_PLACEMENT) != 0)
    {
        const uint32_t placementId = BillboardShape::getAdsRegistry().findPlacementId(shape.getId());
        if (placementId != 0)
            writeUIntAttribute(out, "adPlacementId", placementId);
    }
    if ((flags & QsShape::SHAPE_DECAL_LAYER) != 0)
        writeUIntAttribute(out, "decalLayer", (flags & QsShape::SHAPE_DECAL_LAYER) >> 22);

    if (shape.isOfType(EntityType::MeshSplitShape))
    {
        const auto& splitShape = static_cast<const MeshSplitShape&>(shape);
        writeUIntAttribute(out, "splitType", splitShape.getSplitType());
        if (const MeshSplitUvRecord* uvs = splitShape.getSplitUvs())
        {
            const float values[5] = {uvs->u, uvs->v, uvs->u + uvs->width, uvs->v + uvs->height, uvs->scale};
            writeFloatListAttribute(out, "splitUvs", values, 5);
        }
    }

    // A skin is written only with its whole skeleton: a partial list would bind the wrong bones.
    if (const QsShape::SkinData* skin = shape.getSkinData(); skin != nullptr && skin->boneCount != 0)
    {
        std::vector<uint32_t> boneIds;
        boneIds.reserve(skin->boneCount);
        for (uint32_t i = 0; i < skin->boneCount; ++i)
        {
            const ScenegraphNode* bone = skin->bones[i];
            if (bone == nullptr || savedNodes.count(bone) == 0)
            {
                boneIds.clear();
                break;
            }
            boneIds.push_back(bone->getId());
        }
        if (!boneIds.empty())
            writeUIntListAttribute(out, "skinBindNodeIds", " ", boneIds.data(), static_cast<uint32_t>(boneIds.size()));
    }

    const Geometry* geometry = shape.getGeometry();
    if (geometry == nullptr || !geometry->isOfType(EntityType::SplineGeometry | EntityType::Precipitation))
    {
        std::vector<uint32_t> materialIds;
        for (uint32_t slot = 0; slot < shape.getNumMaterials(); ++slot)
        {
            const QsMaterial* material = shape.getMaterial(slot);
            materialIds.push_back(material != nullptr ? material->getId() : 0);
        }
        writeUIntListAttribute(out, "materialIds", ",", materialIds.data(), static_cast<uint32_t>(materialIds.size()));
    }
}
} // namespace I3DSave

#include "base/3d/i3d/I3DSaveTriangleSets.h"

#include <memory>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/geometry/MeshSplitAttachmentGeometry.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveStream.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"

namespace i3d_save_triangle_sets_detail
{
// Element depths below the Shapes section: the set, its sections, their entries.
constexpr uint32_t SET_DEPTH = 1;
constexpr uint32_t SECTION_DEPTH = 2;
constexpr uint32_t ENTRY_DEPTH = 3;

void writeSubsets(const IndexedTriangleSet& set, uint32_t slotNameCount, const char* const* slotNames,
                  FileOutputStream& out)
{
    const uint32_t count = set.getNumSubsets();
    I3DSave::writeIndent(out, SECTION_DEPTH);
    out.writeString("<Subsets");
    I3DSave::writeUIntAttribute(out, "count", count);
    out.writeString(">\n");
    static const char* const kDensityNames[TriangleSet::NUM_UV_SETS] = {"uvDensity0", "uvDensity1", "uvDensity2",
                                                                         "uvDensity3"};
    for (uint32_t i = 0; i < count; ++i)
    {
        const IndexedTriangleSet::Subset* subset = set.getSubset(i);
        const IndexedTriangleSet::Subset empty;
        if (!subset)
            subset = &empty;
        I3DSave::writeIndent(out, ENTRY_DEPTH);
        out.writeString("<Subset");
        I3DSave::writeUIntAttribute(out, "firstVertex", subset->firstVertex);
        I3DSave::writeUIntAttribute(out, "numVertices", subset->numVertices);
        I3DSave::writeUIntAttribute(out, "firstIndex", subset->firstIndex);
        I3DSave::writeUIntAttribute(out, "numIndices", subset->numIndices);
        for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
        {
            if (set.mUvs[k])
                I3DSave::writeFloatAttribute(out, kDensityNames[k], subset->uvDensity[k]);
        }
        if (i < slotNameCount && slotNames && slotNames[i] && *slotNames[i])
            I3DSave::writeTextAttribute(out, "materialSlotName", slotNames[i]);
        out.writeString("/>\n");
    }
    I3DSave::writeIndent(out, SECTION_DEPTH);
    out.writeString("</Subsets>\n");
}

void writeTriangles(const IndexedTriangleSet& set, FileOutputStream& out)
{
    const uint32_t count = set.getIndexData() != nullptr ? set.mNumIndices / 3 : 0;
    I3DSave::writeIndent(out, SECTION_DEPTH);
    out.writeString("<Triangles");
    I3DSave::writeUIntAttribute(out, "count", count);
    out.writeString(">\n");
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t indices[3] = {set.getIndex(i * 3), set.getIndex(i * 3 + 1), set.getIndex(i * 3 + 2)};
        I3DSave::writeIndent(out, ENTRY_DEPTH);
        out.writeString("<t");
        I3DSave::writeUIntListAttribute(out, "vi", " ", indices, 3);
        out.writeString("/>\n");
    }
    I3DSave::writeIndent(out, SECTION_DEPTH);
    out.writeString("</Triangles>\n");
}

// A copy of the subsets the faces name, one subset per face in face order, with their vertices
// appended and their indices rebased.
std::unique_ptr<IndexedTriangleSet> buildReducedSet(const IndexedTriangleSet& source,
                                                    const std::vector<MeshSplitAttachmentFace>& faces)
{
    uint64_t vertexCount = 0;
    uint64_t indexCount = 0;
    for (const MeshSplitAttachmentFace& face : faces)
    {
        const IndexedTriangleSet::Subset* subset =
            face.attachmentIndex < source.getNumSubsets() ? source.getSubset(face.attachmentIndex) : nullptr;
        if (subset)
        {
            vertexCount += subset->numVertices;
            indexCount += subset->numIndices;
        }
    }
    auto reduced = std::make_unique<IndexedTriangleSet>();
    reduced->allocateVertices(static_cast<uint32_t>(vertexCount), source.mAttributeFlags);
    reduced->allocateIndices(static_cast<uint32_t>(indexCount));
    reduced->allocateSubsets(static_cast<uint32_t>(faces.size()));
    reduced->mIsOptimized = source.mIsOptimized;
    uint32_t nextVertex = 0;
    uint32_t nextIndex = 0;
    for (uint32_t i = 0; i < faces.size(); ++i)
    {
        const uint16_t index = faces[i].attachmentIndex;
        const IndexedTriangleSet::Subset* subset = index < source.getNumSubsets() ? source.getSubset(index) : nullptr;
        auto copy = std::make_unique<IndexedTriangleSet::Subset>();
        if (subset)
        {
            reduced->copyVertices(nextVertex, source, subset->firstVertex, subset->numVertices);
            for (uint32_t j = 0; j < subset->numIndices && source.getIndexData() != nullptr; ++j)
            {
                const uint32_t value = source.getIndex(subset->firstIndex + j);
                const uint32_t rebased = value >= subset->firstVertex ? value - subset->firstVertex : 0;
                reduced->setIndex(nextVertex + rebased, nextIndex + j);
            }
            *copy = *subset;
            copy->firstVertex = nextVertex;
            copy->firstIndex = nextIndex;
            nextVertex += subset->numVertices;
            nextIndex += subset->numIndices;
        }
        else
        {
            copy->firstVertex = nextVertex;
            copy->firstIndex = nextIndex;
        }
        reduced->setSubset(i, std::move(copy));
    }
    return reduced;
}
} // namespace i3d_save_triangle_sets_detail

namespace I3DSaveUtil
{
void writeTriangleSetVertices(const IndexedTriangleSet& set, FileOutputStream& out)
{
    using namespace i3d_save_triangle_sets_detail;
    const uint32_t flags = set.mAttributeFlags;
    const uint32_t count = set.mPositions ? set.mNumVertices : 0;
    I3DSave::writeIndent(out, SECTION_DEPTH);
    out.writeString("<Vertices");
    I3DSave::writeUIntAttribute(out, "count", count);
    if (set.mNormals)
        I3DSave::writeBoolAttribute(out, "normal", true);
    static const char* const kUvFlags[TriangleSet::NUM_UV_SETS] = {"uv0", "uv1", "uv2", "uv3"};
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
    {
        if (set.mUvs[k])
            I3DSave::writeBoolAttribute(out, kUvFlags[k], true);
    }
    if (set.mColors)
        I3DSave::writeBoolAttribute(out, "color", true);
    if (set.hasSkinning())
        I3DSave::writeBoolAttribute(out, set.isSingleBone() ? "singleblendweights" : "blendweights", true);
    if ((flags & TriangleSet::ATTR_TANGENT) != 0)
        I3DSave::writeBoolAttribute(out, "tangent", true);
    if (set.mGeneric)
        I3DSave::writeBoolAttribute(out, "generic", true);
    out.writeString(">\n");

    static const char* const kUvNames[TriangleSet::NUM_UV_SETS] = {"t0", "t1", "t2", "t3"};
    const bool skinned = set.hasSkinning() && set.mBlendIndices;
    const bool singleBone = set.isSingleBone();
    for (uint32_t i = 0; i < count; ++i)
    {
        I3DSave::writeIndent(out, ENTRY_DEPTH);
        out.writeString("<v");
        I3DSave::writeFloatListAttribute(out, "p", &set.mPositions[static_cast<size_t>(i) * 3], 3);
        if (set.mNormals)
            I3DSave::writeFloatListAttribute(out, "n", &set.mNormals[static_cast<size_t>(i) * 3], 3);
        for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
        {
            if (set.mUvs[k])
                I3DSave::writeFloatListAttribute(out, kUvNames[k], &set.mUvs[k][static_cast<size_t>(i) * 2], 2);
        }
        if (set.mColors)
            I3DSave::writeFloatListAttribute(out, "c", &set.mColors[static_cast<size_t>(i) * 4], 4);
        if (skinned)
        {
            if (!singleBone && set.mBlendWeights)
                I3DSave::writeFloatListAttribute(out, "bw", &set.mBlendWeights[static_cast<size_t>(i) * 4], 4);
            const uint32_t stride = set.getBlendIndexStride();
            uint32_t bones[4] = {0, 0, 0, 0};
            for (uint32_t j = 0; j < stride; ++j)
                bones[j] = set.mBlendIndices[static_cast<size_t>(i) * stride + j];
            I3DSave::writeUIntListAttribute(out, "bi", " ", bones, stride);
        }
        if (set.mGeneric)
            I3DSave::writeFloatAttribute(out, "g", set.mGeneric[i]);
        out.writeString("/>\n");
    }
    I3DSave::writeIndent(out, SECTION_DEPTH);
    out.writeString("</Vertices>\n");
}

void writeTriangleSetContent(const IndexedTriangleSet& set, const char* name, uint32_t shapeId, const Vector3& centre,
                             float radius, bool isAttachment, uint32_t slotNameCount, const char* const* slotNames,
                             FileOutputStream& out)
{
    using namespace i3d_save_triangle_sets_detail;
    I3DSave::writeIndent(out, SET_DEPTH);
    out.writeString("<IndexedTriangleSet");
    I3DSave::writeNameAttribute(out, name != nullptr ? name : "");
    I3DSave::writeUIntAttribute(out, "shapeId", shapeId);
    I3DSave::writeUIntAttribute(out, "meshUsage", set.mMeshUsage);
    if (radius != 0.0f)
    {
        const float values[3] = {centre.x, centre.y, centre.z};
        I3DSave::writeFloatListAttribute(out, "bvCenter", values, 3);
        I3DSave::writeFloatAttribute(out, "bvRadius", radius);
    }
    if (set.mVertexCompressionRange != 0.0f)
        I3DSave::writeFloatAttribute(out, "vertexCompressionRange", set.mVertexCompressionRange);
    if (set.mIsOptimized)
        I3DSave::writeBoolAttribute(out, "isOptimized", true);
    if (set.mNoBindPose)
        I3DSave::writeBoolAttribute(out, "noBindPose", true);
    if (isAttachment)
        I3DSave::writeBoolAttribute(out, "isAttachment", true);
    out.writeString(">\n");
    writeTriangleSetVertices(set, out);
    writeTriangles(set, out);
    writeSubsets(set, slotNameCount, slotNames, out);
}

void writeTriangleSetElement(const IndexedTriangleSet& set, const char* name, uint32_t shapeId, const Vector3& centre,
                             float radius, uint32_t slotNameCount, const char* const* slotNames, FileOutputStream& out)
{
    writeTriangleSetContent(set, name, shapeId, centre, radius, false, slotNameCount, slotNames, out);
    I3DSave::writeIndent(out, i3d_save_triangle_sets_detail::SET_DEPTH);
    out.writeString("</IndexedTriangleSet>\n");
}

void writeAttachmentTriangleSetElement(const IndexedTriangleSet& set, const char* name, uint32_t shapeId,
                                       const std::vector<MeshSplitAttachmentFace>& faces,
                                       const std::vector<MeshSplitAttachment>& attachments, FileOutputStream& out)
{
    using namespace i3d_save_triangle_sets_detail;
    writeTriangleSetContent(set, name, shapeId, Vector3(), 0.0f, true, 0, nullptr, out);
    I3DSave::writeIndent(out, SECTION_DEPTH);
    out.writeString("<Attachments");
    I3DSave::writeUIntAttribute(out, "count", static_cast<uint32_t>(faces.size()));
    out.writeString(">\n");
    for (const MeshSplitAttachmentFace& face : faces)
    {
        I3DSave::writeIndent(out, ENTRY_DEPTH);
        out.writeString("<Attachment");
        I3DSave::writeUIntAttribute(out, "faceIndex", face.faceIndex);
        if (face.attachmentIndex < attachments.size())
        {
            const MeshSplitAttachment& attachment = attachments[face.attachmentIndex];
            const float centre[3] = {attachment.bvCenter.x, attachment.bvCenter.y, attachment.bvCenter.z};
            I3DSave::writeFloatListAttribute(out, "bvCenter", centre, 3);
            I3DSave::writeFloatAttribute(out, "bvRadius", attachment.bvRadius);

            const Matrix4x4& m = attachment.transform;
            const float translation[3] = {m.m[3][0], m.m[3][1], m.m[3][2]};
            if (translation[0] != 0.0f || translation[1] != 0.0f || translation[2] != 0.0f)
                I3DSave::writeFloatListAttribute(out, "translation", translation, 3);
            Vector3 scale;
            Matrix4x4::getScale(m, scale);
            Vector3 angles;
            Matrix4x4::getEulerAngles(m, angles, &scale);
            const float toDegrees = 180.0f * 0.31830987f;
            // Adding 0 turns a negative zero into "0" in the file.
            const float rotation[3] = {angles.x * toDegrees + 0.0f, angles.y * toDegrees + 0.0f,
                                       angles.z * toDegrees + 0.0f};
            if (rotation[0] != 0.0f || rotation[1] != 0.0f || rotation[2] != 0.0f)
                I3DSave::writeFloatListAttribute(out, "rotation", rotation, 3);
            const float scales[3] = {scale.x, scale.y, scale.z};
            if (scales[0] != 1.0f || scales[1] != 1.0f || scales[2] != 1.0f)
                I3DSave::writeFloatListAttribute(out, "scale", scales, 3);
        }
        out.writeString("/>\n");
    }
    I3DSave::writeIndent(out, SECTION_DEPTH);
    out.writeString("</Attachments>\n");
    I3DSave::writeIndent(out, SET_DEPTH);
    out.writeString("</IndexedTriangleSet>\n");
}

const IndexedTriangleSet* getAttachmentSetToSave(const MeshSplitAttachmentGeometry& geometry,
                                                 std::unique_ptr<IndexedTriangleSet>& reducedSet,
                                                 std::vector<MeshSplitAttachmentFace>& faces,
                                                 std::vector<MeshSplitAttachment>& attachments)
{
    const MeshSplitAttachmentSharedData* shared = geometry.getSharedData();
    faces.clear();
    attachments.clear();
    if (!shared || !shared->getTriangleSet())
        return nullptr;
    const std::vector<MeshSplitAttachmentFace>& geometryFaces = geometry.getFaces();
    attachments.reserve(shared->getNumAttachments());
    if (geometryFaces.size() >= shared->getNumAttachments())
    {
        faces = geometryFaces;
        for (uint32_t i = 0; i < shared->getNumAttachments(); ++i)
            attachments.push_back(shared->getAttachment(i));
        return shared->getTriangleSet();
    }
    reducedSet = i3d_save_triangle_sets_detail::buildReducedSet(*shared->getTriangleSet(), geometryFaces);
    faces.resize(geometryFaces.size());
    for (size_t i = 0; i < geometryFaces.size(); ++i)
    {
        faces[i].faceIndex = geometryFaces[i].faceIndex;
        faces[i].attachmentIndex = static_cast<uint16_t>(i);
        attachments.push_back(shared->getAttachment(geometryFaces[i].attachmentIndex));
    }
    return reducedSet.get();
}

void writeAttachmentGeometryElement(const MeshSplitAttachmentGeometry& geometry, const char* name, uint32_t shapeId,
                                    FileOutputStream& out)
{
    std::unique_ptr<IndexedTriangleSet> reducedSet;
    std::vector<MeshSplitAttachmentFace> faces;
    std::vector<MeshSplitAttachment> attachments;
    if (const IndexedTriangleSet* set = getAttachmentSetToSave(geometry, reducedSet, faces, attachments))
        writeAttachmentTriangleSetElement(*set, name, shapeId, faces, attachments, out);
}

bool writeInlineTriangleSetShape(Geometry* geometry, uint32_t shapeId, FileOutputStream& out)
{
    if (!geometry)
        return false;
    if ((geometry->getGeometryFlags() & Geometry::FLAG_SPLIT_ATTACHMENT) != 0)
    {
        writeAttachmentGeometryElement(*static_cast<MeshSplitAttachmentGeometry*>(geometry), geometry->getName(),
                                       shapeId, out);
        return true;
    }
    // Curve surfaces and cuttable meshes have elements of their own.
    if (geometry->isOfType(EntityType::SplineSurfaceGeometry) ||
        (geometry->getGeometryFlags() & Geometry::FLAG_SPLIT_TYPE) != 0)
        return false;
    auto* mesh = dynamic_cast<IndexedTriangleSetGeometry*>(geometry);
    if (!mesh || !mesh->getTriangleSet())
        return false;
    const IndexedTriangleSet& set = *mesh->getTriangleSet();
    if (set.mCpuDataReleased)
        Log::getInstance().printError("Error: Mesh '%s' has no vertex data left to save.\n",
                                      geometry->getName() ? geometry->getName() : "");
    Vector3 centre;
    float radius = 0.0f;
    if (const BoundingVolume* bounds = geometry->getBoundingVolume();
        bounds && bounds->getKind() == BoundingVolume::KIND_SPHERE)
    {
        const auto* sphere = static_cast<const BoundingSphere*>(bounds);
        centre = sphere->mCentre;
        radius = sphere->mRadius;
    }
    std::vector<const char*> slotNames(set.getNumSubsets(), nullptr);
    for (uint32_t i = 0; i < slotNames.size(); ++i)
        slotNames[i] = mesh->getMaterialSlotName(i);
    writeTriangleSetElement(set, geometry->getName(), shapeId, centre, radius, static_cast<uint32_t>(slotNames.size()),
                            slotNames.empty() ? nullptr : slotNames.data(), out);
    return true;
}

void writeInlineEmitterShapes(const std::vector<I3DSave::EmitterEntry>& emitters,
                              std::unordered_set<uint32_t>& writtenShapeIds, FileOutputStream& out)
{
    for (const I3DSave::EmitterEntry& entry : emitters)
    {
        if (!entry.set || writtenShapeIds.count(entry.shapeId) != 0)
            continue;
        writeTriangleSetElement(*entry.set, entry.name.c_str(), entry.shapeId, Vector3(), 0.0f, 0, nullptr, out);
        writtenShapeIds.insert(entry.shapeId);
    }
}
} // namespace I3DSaveUtil

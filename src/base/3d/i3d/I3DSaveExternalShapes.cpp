#include <cstring>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/SplineSurfaceGeometry.h"
#include "base/3d/geometry/MeshSplitAttachmentGeometry.h"
#include "base/3d/i3d/I3DExternalShapes.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveTriangleSets.h"
#include "base/io/File.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/Spline.h"
#include "base/misc/SplineSurface.h"
#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/Bt2PhysicsUtil.h"
#include "base/3d/physics/CookedCollisionData.h"

namespace i3d_save_external_shapes_detail
{
void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putF32(std::vector<uint8_t>& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    putU32(out, bits);
}

void putF32s(std::vector<uint8_t>& out, const float* values, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        putF32(out, values[i]);
}

void padTo4(std::vector<uint8_t>& out, size_t start)
{
    while (((out.size() - start) & 3u) != 0)
        out.push_back(0);
}

void putName(std::vector<uint8_t>& out, const char* name)
{
    const uint32_t length = name ? static_cast<uint32_t>(std::strlen(name)) : 0;
    putU32(out, length);
    out.insert(out.end(), name, name + length);
    padTo4(out, out.size() - length);
}

uint32_t nameSize(const char* name)
{
    const uint32_t length = name ? static_cast<uint32_t>(std::strlen(name)) : 0;
    return 4 + ((length + 3) & ~3u);
}

uint32_t countUvSets(uint32_t format)
{
    uint32_t count = 0;
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
        count += (format & (TriangleSet::ATTR_UV0 << k)) != 0 ? 1 : 0;
    return count;
}

const char* slotNameAt(uint32_t i, uint32_t slotNameCount, const char* const* slotNames)
{
    return i < slotNameCount && slotNames && slotNames[i] ? slotNames[i] : "";
}

// Slot names are written with a u16 length: longer ones are cut.
uint32_t slotNameLength(const char* name)
{
    const size_t length = std::strlen(name);
    return length > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(length);
}

void padBlob(std::vector<uint8_t>& data)
{
    while ((data.size() & 3u) != 0)
        data.push_back(0);
}
} // namespace i3d_save_external_shapes_detail

namespace I3DSaveUtil
{
bool canWriteTriangleSet(const IndexedTriangleSet& set)
{
    const uint32_t format = set.mAttributeFlags;
    if (set.mCpuDataReleased || (set.mNumVertices != 0 && !set.mPositions) ||
        (set.mNumIndices != 0 && set.getIndexData() == nullptr))
        return false;
    if (set.mNumVertices == 0)
        return true;
    if (((format & TriangleSet::ATTR_NORMAL) != 0 && !set.mNormals) ||
        ((format & TriangleSet::ATTR_TANGENT) != 0 && !set.mTangents) ||
        ((format & TriangleSet::ATTR_COLOR) != 0 && !set.mColors) ||
        ((format & TriangleSet::ATTR_GENERIC) != 0 && !set.mGeneric))
        return false;
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
    {
        if ((format & (TriangleSet::ATTR_UV0 << k)) != 0 && !set.mUvs[k])
            return false;
    }
    if (set.hasSkinning() && (!set.mBlendIndices || (!set.isSingleBone() && !set.mBlendWeights)))
        return false;
    return true;
}

uint32_t getTriangleSetBodySize(const IndexedTriangleSet& set, uint32_t slotNameCount, const char* const* slotNames)
{
    using namespace i3d_save_external_shapes_detail;
    const uint64_t v = set.mNumVertices;
    const uint32_t format = set.mAttributeFlags & 0xFFFFu;
    uint64_t size = 20;
    size += static_cast<uint64_t>(set.getNumSubsets()) * (16 + 4 * countUvSets(format));
    uint64_t names = 0;
    for (uint32_t i = 0; i < set.getNumSubsets(); ++i)
    {
        const uint32_t length = slotNameLength(slotNameAt(i, slotNameCount, slotNames));
        names += 2 + length + (length & 1u);
    }
    size += (names + 3) & ~static_cast<uint64_t>(3);
    if (set.uses32BitIndices())
        size += static_cast<uint64_t>(set.mNumIndices) * 4;
    else
        size += static_cast<uint64_t>(set.mNumIndices) * 2 + ((set.mNumIndices & 1u) != 0 ? 2 : 0);
    size += v * 12;
    if ((format & TriangleSet::ATTR_NORMAL) != 0)
        size += v * 12;
    if ((format & TriangleSet::ATTR_TANGENT) != 0)
        size += v * 16;
    size += v * 8 * countUvSets(format);
    if ((format & TriangleSet::ATTR_COLOR) != 0)
        size += v * 16;
    if (set.hasSkinning())
    {
        if (!set.isSingleBone())
            size += v * 16;
        size += v * set.getBlendIndexStride();
    }
    if ((format & TriangleSet::ATTR_GENERIC) != 0)
        size += v * 4;
    return static_cast<uint32_t>(size);
}

void writeTriangleSetBody(const IndexedTriangleSet& set, uint32_t slotNameCount, const char* const* slotNames,
                          std::vector<uint8_t>& out)
{
    using namespace i3d_save_external_shapes_detail;
    const uint64_t v = set.mNumVertices;
    const uint32_t format = set.mAttributeFlags & 0xFFFFu;
    putU32(out, set.mNumIndices);
    putU32(out, set.getNumSubsets());
    putU32(out, set.mNumVertices);
    putU32(out, format | ((set.mMeshUsage & 0x7FFFu) << 16) | (set.mNoBindPose ? 0x80000000u : 0u));
    putF32(out, set.mVertexCompressionRange);
    for (uint32_t i = 0; i < set.getNumSubsets(); ++i)
    {
        const IndexedTriangleSet::Subset* subset = set.getSubset(i);
        putU32(out, subset->firstVertex);
        putU32(out, subset->numVertices);
        putU32(out, subset->firstIndex);
        putU32(out, subset->numIndices);
        for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
        {
            if ((format & (TriangleSet::ATTR_UV0 << k)) != 0)
                putF32(out, subset->uvDensity[k]);
        }
    }
    const size_t namesStart = out.size();
    for (uint32_t i = 0; i < set.getNumSubsets(); ++i)
    {
        const char* slotName = slotNameAt(i, slotNameCount, slotNames);
        const uint32_t length = slotNameLength(slotName);
        putU16(out, static_cast<uint16_t>(length));
        out.insert(out.end(), slotName, slotName + length);
        if ((length & 1u) != 0)
            out.push_back(0);
    }
    padTo4(out, namesStart);
    if (set.uses32BitIndices())
    {
        for (uint32_t i = 0; i < set.mNumIndices; ++i)
            putU32(out, set.getIndices32()[i]);
    }
    else
    {
        for (uint32_t i = 0; i < set.mNumIndices; ++i)
            putU16(out, set.getIndices16()[i]);
        if ((set.mNumIndices & 1u) != 0)
            putU16(out, 0);
    }
    putF32s(out, set.mPositions.get(), v * 3);
    if ((format & TriangleSet::ATTR_NORMAL) != 0)
        putF32s(out, set.mNormals.get(), v * 3);
    if ((format & TriangleSet::ATTR_TANGENT) != 0)
        putF32s(out, set.mTangents.get(), v * 4);
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
    {
        if ((format & (TriangleSet::ATTR_UV0 << k)) != 0)
            putF32s(out, set.mUvs[k].get(), v * 2);
    }
    if ((format & TriangleSet::ATTR_COLOR) != 0)
        putF32s(out, set.mColors.get(), v * 4);
    if (set.hasSkinning())
    {
        if (!set.isSingleBone())
            putF32s(out, set.mBlendWeights.get(), v * 4);
        const uint8_t* bones = set.mBlendIndices.get();
        out.insert(out.end(), bones, bones + v * set.getBlendIndexStride());
    }
    if ((format & TriangleSet::ATTR_GENERIC) != 0)
        putF32s(out, set.mGeneric.get(), v);
}

uint32_t createTriangleSetRecord(const char* name, uint32_t shapeId, const Vector3& bvCenter, float bvRadius,
                                 const IndexedTriangleSet& set, const std::vector<CookingEntry>& cookingEntries,
                                 PhysicsCookingInterface* cooking, uint32_t slotNameCount, const char* const* slotNames,
                                 std::vector<uint8_t>& out)
{
    using namespace i3d_save_external_shapes_detail;
    out.clear();
    if (!canWriteTriangleSet(set))
    {
        Log::getInstance().printError("Error: Mesh '%s' has no CPU data left to save.\n", name ? name : "");
        return 0;
    }
    // Hierarchy first, then convex; an entry that cooks nothing writes no blob.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blobs;
    if (cooking)
    {
        const Vector3 scale(1.0f, 1.0f, 1.0f);
        for (int pass = 0; pass < 2; ++pass)
        {
            for (const CookingEntry& entry : cookingEntries)
            {
                if (entry.convex != (pass == 1))
                    continue;
                std::vector<uint8_t> data;
                const bool cooked = entry.convex ? cooking->cookConvexHull(set, scale, data)
                                                 : cooking->cookTriangleMesh(set, scale, data);
                if (!cooked)
                    continue;
                padBlob(data);
                blobs.emplace_back(entry.convex ? CookedCollisionData::BLOB_KIND_CONVEX
                                                : CookedCollisionData::BLOB_KIND_HIERARCHY,
                                   std::move(data));
            }
        }
    }
    uint64_t size = nameSize(name) + 20 + getTriangleSetBodySize(set, slotNameCount, slotNames) + 4;
    for (const auto& blob : blobs)
        size += 8 + blob.second.size();
    out.reserve(size);
    putName(out, name);
    putU32(out, shapeId);
    putF32(out, bvCenter.x);
    putF32(out, bvCenter.y);
    putF32(out, bvCenter.z);
    putF32(out, bvRadius);
    writeTriangleSetBody(set, slotNameCount, slotNames, out);
    putU32(out, static_cast<uint32_t>(blobs.size()));
    for (const auto& blob : blobs)
    {
        putU32(out, blob.first);
        putU32(out, static_cast<uint32_t>(blob.second.size()));
        out.insert(out.end(), blob.second.begin(), blob.second.end());
    }
    return SHAPE_RECORD_TRIANGLE_SET;
}

uint32_t createSplineRecord(const char* name, uint32_t shapeId, const Spline& spline, std::vector<uint8_t>& out)
{
    using namespace i3d_save_external_shapes_detail;
    out.clear();
    const uint32_t count = spline.getNumControlPoints();
    putName(out, name);
    putU32(out, shapeId);
    putU32(out, spline.isClosed() ? 1 : 0);
    putU32(out, count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Vector3 p;
        spline.getControlPoint(i, p);
        putF32(out, p.x);
        putF32(out, p.y);
        putF32(out, p.z);
    }
    putU32(out, spline.getNumAttributes());
    for (uint32_t a = 0; a < spline.getNumAttributes(); ++a)
    {
        putName(out, spline.getAttributeName(a));
        for (uint32_t i = 0; i < count; ++i)
            putF32(out, spline.getAttributeValueAtPoint(a, i));
    }
    return dynamic_cast<const LinearSpline*>(&spline) != nullptr ? SHAPE_RECORD_LINEAR_SPLINE
                                                                 : SHAPE_RECORD_CUBIC_SPLINE;
}

uint32_t createSplineSurfaceRecord(const char* name, uint32_t shapeId, const SplineSurface& surface,
                                   std::vector<uint8_t>& out)
{
    using namespace i3d_save_external_shapes_detail;
    out.clear();
    const uint32_t numU = surface.getNumColumns();
    const uint32_t numV = surface.getNumRows();
    putName(out, name);
    putU32(out, shapeId);
    putU32(out, numU);
    putU32(out, numV);
    for (uint32_t v = 0; v < numV; ++v)
    {
        for (uint32_t u = 0; u < numU; ++u)
        {
            Vector3 p;
            surface.getControlPoint(u, v, p);
            putF32(out, p.x);
            putF32(out, p.y);
            putF32(out, p.z);
        }
    }
    return SHAPE_RECORD_SPLINE_SURFACE;
}

uint32_t createNavigationMeshRecord(const char* name, uint32_t shapeId, const NavigationMesh& mesh,
                                    std::vector<uint8_t>& out)
{
    using namespace i3d_save_external_shapes_detail;
    out.clear();
    putName(out, name);
    putU32(out, shapeId);
    putF32(out, mesh.getCellSize());
    putF32(out, mesh.getCellHeight());
    const Vector3& minimum = mesh.getGridMinBound();
    const Vector3& maximum = mesh.getGridMaxBound();
    const float bounds[6] = {minimum.x, minimum.y, minimum.z, maximum.x, maximum.y, maximum.z};
    putF32s(out, bounds, 6);
    putU32(out, mesh.getNumVertices());
    putU32(out, mesh.getNumNodes());
    putU32(out, mesh.getNumIndices());
    putF32s(out, mesh.getVertices(), static_cast<uint64_t>(mesh.getNumVertices()) * 3);
    for (uint32_t i = 0; i < mesh.getNumNodes(); ++i)
    {
        const uint32_t count = mesh.getNode(i).count;
        putU32(out, count);
        for (uint32_t k = 0; k < count; ++k)
            putU16(out, mesh.getNodeVertexIndices(i)[k]);
        for (uint32_t k = 0; k < count; ++k)
            putU16(out, mesh.getNodeNeighbourIndices(i)[k]);
    }
    return SHAPE_RECORD_NAVIGATION_MESH;
}

uint32_t createSplitShapeAttachmentRecord(const char* name, uint32_t shapeId,
                                          const std::vector<MeshSplitAttachmentFace>& faces,
                                          const IndexedTriangleSet& set,
                                          const std::vector<MeshSplitAttachment>& attachments,
                                          std::vector<uint8_t>& out)
{
    using namespace i3d_save_external_shapes_detail;
    out.clear();
    if (!canWriteTriangleSet(set))
    {
        Log::getInstance().printError("Error: Mesh '%s' has no CPU data left to save.\n", name ? name : "");
        return 0;
    }
    if (faces.size() > MAX_RECORD_ATTACHMENTS)
    {
        Log::getInstance().printError("Error: Attachment set '%s' has %u attachments; at most %u can be saved.\n",
                                      name ? name : "", static_cast<uint32_t>(faces.size()), MAX_RECORD_ATTACHMENTS);
        return 0;
    }
    const uint32_t count = static_cast<uint32_t>(faces.size());
    // The face indices with their count fill whole words.
    const uint64_t faceBytes = 2 + 2 * static_cast<uint64_t>(count) + ((count & 1u) == 0 ? 2 : 0);
    out.reserve(nameSize(name) + 4 + getTriangleSetBodySize(set, 0, nullptr) + faceBytes + 52 * uint64_t(count));
    putName(out, name);
    putU32(out, shapeId);
    writeTriangleSetBody(set, 0, nullptr, out);
    putU16(out, static_cast<uint16_t>(count));
    for (const MeshSplitAttachmentFace& face : faces)
        putU16(out, face.faceIndex);
    if ((count & 1u) == 0)
        putU16(out, 0);
    // Pair i takes the placement of the attachment it names; one naming none is left in place.
    for (const MeshSplitAttachmentFace& face : faces)
    {
        MeshSplitAttachment attachment;
        attachment.transform.setIdentity();
        if (face.attachmentIndex < attachments.size())
            attachment = attachments[face.attachmentIndex];
        const Matrix4x4& m = attachment.transform;
        Vector3 scale;
        Matrix4x4::getScale(m, scale);
        Vector3 rotation;
        Matrix4x4::getEulerAngles(m, rotation, &scale);
        const float values[13] = {rotation.x,
                                  rotation.y,
                                  rotation.z,
                                  scale.x,
                                  scale.y,
                                  scale.z,
                                  m.m[3][0],
                                  m.m[3][1],
                                  m.m[3][2],
                                  attachment.bvCenter.x,
                                  attachment.bvCenter.y,
                                  attachment.bvCenter.z,
                                  attachment.bvRadius};
        putF32s(out, values, 13);
    }
    return SHAPE_RECORD_SPLIT_SHAPE_ATTACHMENTS;
}

uint32_t createShapeRecord(Geometry& geometry, const char* name, uint32_t shapeId,
                           const std::vector<CookingEntry>& cookingEntries, PhysicsCookingInterface* cooking,
                           std::vector<uint8_t>& out)
{
    out.clear();
    // Surfaces first: their geometry is a triangle-set geometry too, but they are saved as a surface.
    if (auto* surface = dynamic_cast<SplineSurfaceGeometry*>(&geometry))
        return surface->getSurface() ? createSplineSurfaceRecord(name, shapeId, *surface->getSurface(), out) : 0;
    if (auto* spline = dynamic_cast<SplineGeometry*>(&geometry))
        return spline->getSpline() ? createSplineRecord(name, shapeId, *spline->getSpline(), out) : 0;
    if (auto* attachmentGeometry = dynamic_cast<MeshSplitAttachmentGeometry*>(&geometry))
    {
        std::unique_ptr<IndexedTriangleSet> reducedSet;
        std::vector<MeshSplitAttachmentFace> faces;
        std::vector<MeshSplitAttachment> attachments;
        const IndexedTriangleSet* set = getAttachmentSetToSave(*attachmentGeometry, reducedSet, faces, attachments);
        return set ? createSplitShapeAttachmentRecord(name, shapeId, faces, *set, attachments, out) : 0;
    }
    auto* mesh = dynamic_cast<IndexedTriangleSetGeometry*>(&geometry);
    if (!mesh || !mesh->getTriangleSet())
        return 0;
    const IndexedTriangleSet& set = *mesh->getTriangleSet();
    std::vector<const char*> slotNames(set.getNumSubsets());
    bool anyName = false;
    for (uint32_t i = 0; i < set.getNumSubsets(); ++i)
    {
        slotNames[i] = mesh->getMaterialSlotName(i);
        anyName = anyName || slotNames[i] != nullptr;
    }
    Vector3 centre;
    float radius = 0.0f;
    if (const BoundingVolume* volume = mesh->getBoundingVolume())
    {
        if (volume->getKind() == BoundingVolume::KIND_SPHERE)
        {
            const auto* sphere = static_cast<const BoundingSphere*>(volume);
            centre = sphere->mCentre;
            radius = sphere->mRadius;
        }
    }
    return createTriangleSetRecord(name, shapeId, centre, radius, set, cookingEntries, cooking,
                                   anyName ? static_cast<uint32_t>(slotNames.size()) : 0,
                                   anyName ? slotNames.data() : nullptr, out);
}

std::string getExternalShapesFilePath(const std::string& targetPath)
{
    return targetPath + ".shapes";
}

std::string getExternalShapesFileName(const std::string& targetPath)
{
    const std::string path = getExternalShapesFilePath(targetPath);
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void buildExternalShapesFile(const std::vector<I3DSave::ExternalShapeRecord>& records, std::vector<uint8_t>& out)
{
    using namespace i3d_save_external_shapes_detail;
    putU32(out, SHAPES_FILE_VERSION);
    putU32(out, static_cast<uint32_t>(records.size()));
    for (const I3DSave::ExternalShapeRecord& record : records)
    {
        putU32(out, record.kind);
        putU32(out, static_cast<uint32_t>(record.data.size()));
        out.insert(out.end(), record.data.begin(), record.data.end());
    }
}

bool writeExternalShapesFile(File* file, const std::vector<I3DSave::ExternalShapeRecord>& records)
{
    using namespace i3d_save_external_shapes_detail;
    if (!file)
        return false;
    std::vector<uint8_t> header;
    putU32(header, SHAPES_FILE_VERSION);
    putU32(header, static_cast<uint32_t>(records.size()));
    bool ok = file->write(header.data(), 8) == 8;
    for (const I3DSave::ExternalShapeRecord& record : records)
    {
        std::vector<uint8_t> recordHeader;
        putU32(recordHeader, record.kind);
        putU32(recordHeader, static_cast<uint32_t>(record.data.size()));
        ok = ok && file->write(recordHeader.data(), 8) == 8;
        const uint32_t size = static_cast<uint32_t>(record.data.size());
        ok = ok && (size == 0 || file->write(record.data.data(), size) == size);
    }
    return ok;
}

bool PhysicsCooking::cookTriangleMesh(const IndexedTriangleSet& set, const Vector3& scale, std::vector<uint8_t>& out)
{
    out.clear();
    if (!set.mPositions || !set.getIndexData() || set.mNumIndices < 3 ||
        set.mNumVertices > Bt2PhysicsUtil::MAX_TRIANGLE_MESH_VERTICES)
        return false;
    const float* positions = set.mPositions.get();
    std::vector<float> scaled;
    if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f)
    {
        scaled.assign(positions, positions + static_cast<size_t>(set.mNumVertices) * 3);
        for (size_t i = 0; i < scaled.size(); i += 3)
        {
            scaled[i] *= scale.x;
            scaled[i + 1] *= scale.y;
            scaled[i + 2] *= scale.z;
        }
        positions = scaled.data();
    }
    // At most 65536 vertices: the set's indices are 16 bits wide.
    auto* mesh = new Bt2PhysicsMeshInterface(set.mNumVertices, positions, set.mNumIndices, set.getIndices16(), true);
    if (mesh->getTriangleCount() == 0)
    {
        delete mesh;
        return false;
    }
    btBvhTriangleMeshShape* shape = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, nullptr, nullptr);
    const bool cooked = Bt2PhysicsSerialization::serializeTriangleMesh(shape, mesh, out);
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(shape);
    if (!cooked)
        return false;
    i3d_save_external_shapes_detail::padBlob(out);
    return true;
}

bool PhysicsCooking::cookConvexHull(const IndexedTriangleSet& set, const Vector3& scale, std::vector<uint8_t>& out)
{
    out.clear();
    if (set.mNumVertices < 3 || !set.mPositions)
        return false;
    std::vector<Vector3> points(set.mNumVertices);
    const float* positions = set.mPositions.get();
    for (uint32_t i = 0; i < set.mNumVertices; ++i)
        points[i] = Vector3(positions[i * 3] * scale.x, positions[i * 3 + 1] * scale.y, positions[i * 3 + 2] * scale.z);
    if (!Bt2PhysicsSerialization::serializeConvexMesh(set.mNumVertices, points.data(), out))
        return false;
    i3d_save_external_shapes_detail::padBlob(out);
    return true;
}
} // namespace I3DSaveUtil

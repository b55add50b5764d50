// Reading the external shapes file: the binary side file that holds the shapes of a scene saved with
// side files. Every record is read whole into memory and then parsed through a reader that never
// goes past the record, so a damaged or hostile file can only lose its own records.
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/SplineSurfaceGeometry.h"
#include "base/3d/geometry/MeshSplitAttachmentGeometry.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/CubicSpline.h"
#include "base/misc/GeometryQueries.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/SplineSurface.h"
#include "base/misc/StreamingManager.h"
#include "base/3d/physics/CookedCollisionData.h"

namespace i3d_external_shapes_detail
{
constexpr uint32_t KIND_TRIANGLE_SET = 1;
constexpr uint32_t KIND_CUBIC_SPLINE = 2;
constexpr uint32_t KIND_NAVIGATION_MESH = 3;
constexpr uint32_t KIND_SPLIT_SHAPE = 4;
constexpr uint32_t KIND_SPLIT_SHAPE_ATTACHMENTS = 5;
constexpr uint32_t KIND_LINEAR_SPLINE = 6;
constexpr uint32_t KIND_SPLINE_SURFACE = 7;

constexpr uint32_t CONSOLE_RECORD_LIMIT = 14680064;

// Serialises every shapes-file read, and with it the use of the shared record buffer.
std::mutex& shapesFileMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Grows up to the shared buffer size and is then reused by every later file.
std::vector<uint8_t>& sharedRecordBuffer()
{
    static std::vector<uint8_t> buffer;
    return buffer;
}

// Infinity and NaN in a record would spread through bounds and end in integer conversions when the
// shape is packed for drawing or cooked; such a record counts as damaged.
bool allFinite(const float* values, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

bool allVertexDataFinite(const IndexedTriangleSet& set, bool withTangents)
{
    const uint64_t n = set.mNumVertices;
    const auto arrayFinite = [](const auto& array, uint64_t count) { return !array || allFinite(array.get(), count); };
    bool finite = arrayFinite(set.mPositions, n * 3) && arrayFinite(set.mNormals, n * 3) &&
                  (!withTangents || arrayFinite(set.mTangents, n * 4)) && arrayFinite(set.mColors, n * 4) &&
                  arrayFinite(set.mBlendWeights, n * 4) && arrayFinite(set.mGeneric, n);
    for (const auto& uvs : set.mUvs)
        finite = finite && arrayFinite(uvs, n * 2);
    return finite;
}

uint32_t readLittleEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool readFileExactly(File* file, void* buffer, uint32_t size)
{
    if (size == 0)
        return true;
    return file->read(buffer, size) == size;
}
} // namespace i3d_external_shapes_detail

// --- Record reader ---

bool I3DLoad::ShapesRecordReader::readBytes(void* out, uint64_t size)
{
    if (mFailed || size > mSize - mPosition)
    {
        mFailed = true;
        return false;
    }
    if (size != 0)
        std::memcpy(out, mData + mPosition, size);
    mPosition += size;
    return true;
}

bool I3DLoad::ShapesRecordReader::skip(uint64_t size)
{
    if (mFailed || size > mSize - mPosition)
    {
        mFailed = true;
        return false;
    }
    mPosition += size;
    return true;
}

bool I3DLoad::ShapesRecordReader::readU32(uint32_t& out)
{
    uint8_t bytes[4];
    if (!readBytes(bytes, 4))
        return false;
    out = i3d_external_shapes_detail::readLittleEndian32(bytes);
    return true;
}

bool I3DLoad::ShapesRecordReader::readU16(uint16_t& out)
{
    uint8_t bytes[2];
    if (!readBytes(bytes, 2))
        return false;
    out = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool I3DLoad::ShapesRecordReader::readF32(float& out)
{
    uint32_t bits = 0;
    if (!readU32(bits))
        return false;
    std::memcpy(&out, &bits, 4);
    return true;
}

bool I3DLoad::ShapesRecordReader::readF32s(float* out, uint64_t count)
{
    if (mFailed || count > (mSize - mPosition) / 4)
    {
        mFailed = true;
        return false;
    }
    if constexpr (std::endian::native == std::endian::little)
    {
        // Whole blocks: the file's byte order is the machine's.
        if (count != 0)
            std::memcpy(out, mData + mPosition, count * 4);
        mPosition += count * 4;
    }
    else
    {
        for (uint64_t i = 0; i < count; ++i)
            readF32(out[i]);
    }
    return true;
}

bool I3DLoad::ShapesRecordReader::readName(std::string& out)
{
    uint32_t length = 0;
    if (!readU32(length))
        return false;
    if (length > mSize - mPosition)
    {
        mFailed = true;
        return false;
    }
    out.assign(reinterpret_cast<const char*>(mData + mPosition), length);
    // A name is text: anything after an embedded terminator is not part of it.
    out.resize(std::strlen(out.c_str()));
    mPosition += length;
    return skip((4 - (length & 3u)) & 3u);
}

bool I3DLoad::ShapesRecordReader::alignFrom(uint64_t start)
{
    const uint64_t used = mPosition - start;
    return skip((4 - (used & 3u)) & 3u);
}

// --- Record bodies ---

bool I3DLoad::readTriangleSetBody(ShapesRecordReader& reader, IndexedTriangleSet& set, const std::string& name,
                                  std::vector<std::string>* slotNames, uint32_t version)
{
    uint32_t indexCount = 0;
    uint32_t subsetCount = 0;
    uint32_t vertexCount = 0;
    uint32_t flags = 0;
    if (!reader.readU32(indexCount) || !reader.readU32(subsetCount) || !reader.readU32(vertexCount) ||
        !reader.readU32(flags))
        return false;
    // Every count must be backed by the bytes it needs before anything is allocated.
    const uint64_t remaining = reader.getRemaining();
    const uint64_t indexBytes = static_cast<uint64_t>(indexCount) * (vertexCount > 65536 ? 4 : 2);
    if (static_cast<uint64_t>(vertexCount) * 12 > remaining || indexBytes > remaining ||
        static_cast<uint64_t>(subsetCount) * 16 > remaining)
        return false;

    const uint32_t format = flags & 0xFFFFu;
    set.mMeshUsage = (flags >> 16) & 0x7FFFu;
    set.mNoBindPose = (flags >> 31) != 0;
    if (version >= 8 && (!reader.readF32(set.mVertexCompressionRange) || !std::isfinite(set.mVertexCompressionRange)))
        return false;

    set.allocateVertices(vertexCount, format);
    set.allocateSubsets(subsetCount);
    for (uint32_t i = 0; i < subsetCount; ++i)
    {
        auto subset = std::make_unique<IndexedTriangleSet::Subset>();
        if (!reader.readU32(subset->firstVertex) || !reader.readU32(subset->numVertices) ||
            !reader.readU32(subset->firstIndex) || !reader.readU32(subset->numIndices))
            return false;
        if (static_cast<uint64_t>(subset->firstIndex) + subset->numIndices > indexCount ||
            static_cast<uint64_t>(subset->firstVertex) + subset->numVertices > vertexCount)
            return false;
        if (version >= 6)
        {
            for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
            {
                if ((format & (TriangleSet::ATTR_UV0 << k)) != 0 &&
                    (!reader.readF32(subset->uvDensity[k]) || !std::isfinite(subset->uvDensity[k])))
                    return false;
            }
        }
        set.setSubset(i, std::move(subset));
    }

    if (version >= 9)
    {
        const uint64_t blockStart = reader.getPosition();
        for (uint32_t i = 0; i < subsetCount; ++i)
        {
            uint16_t length = 0;
            if (!reader.readU16(length))
                return false;
            std::string slotName(length, '\0');
            if (!reader.readBytes(slotName.data(), length) || !reader.skip(length & 1u))
                return false;
            slotName.resize(std::strlen(slotName.c_str()));
            if (slotNames)
                slotNames->push_back(std::move(slotName));
        }
        if (!reader.alignFrom(blockStart))
            return false;
    }

    set.allocateIndices(indexCount);
    if (set.uses32BitIndices())
    {
        uint32_t* indices = set.getIndices32();
        for (uint32_t i = 0; i < indexCount; ++i)
        {
            if (!reader.readU32(indices[i]))
                return false;
        }
    }
    else
    {
        uint16_t* indices = set.getIndices16();
        for (uint32_t i = 0; i < indexCount; ++i)
        {
            if (!reader.readU16(indices[i]))
                return false;
        }
        if ((indexCount & 1u) != 0 && !reader.skip(2))
            return false;
    }
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        if (set.getIndex(i) >= vertexCount)
        {
            Log::getInstance().printError("Error: Mesh '%s' has an index %u out of its %u vertices.\n", name.c_str(),
                                          set.getIndex(i), vertexCount);
            return false;
        }
    }

    const uint64_t v = vertexCount;
    if (!reader.readF32s(set.mPositions.get(), v * 3))
        return false;
    if ((format & TriangleSet::ATTR_NORMAL) != 0 && !reader.readF32s(set.mNormals.get(), v * 3))
        return false;
    const bool tangentsStored = (format & TriangleSet::ATTR_TANGENT) != 0 && version >= 5;
    if (tangentsStored && !reader.readF32s(set.mTangents.get(), v * 4))
        return false;
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
    {
        if ((format & (TriangleSet::ATTR_UV0 << k)) != 0 && !reader.readF32s(set.mUvs[k].get(), v * 2))
            return false;
    }
    if ((format & TriangleSet::ATTR_COLOR) != 0 && !reader.readF32s(set.mColors.get(), v * 4))
        return false;
    if (set.hasSkinning())
    {
        if (!set.isSingleBone() && !reader.readF32s(set.mBlendWeights.get(), v * 4))
            return false;
        if (!reader.readBytes(set.mBlendIndices.get(), v * set.getBlendIndexStride()))
            return false;
    }
    if ((format & TriangleSet::ATTR_GENERIC) != 0 && !reader.readF32s(set.mGeneric.get(), v))
        return false;
    // Tangents that are not stored are computed below from the checked arrays.
    if (!i3d_external_shapes_detail::allVertexDataFinite(set, tangentsStored))
        return false;

    set.mIsOptimized = true;

    if ((format & TriangleSet::ATTR_TANGENT) != 0 && !tangentsStored)
    {
        const float* uvs = nullptr;
        for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS && !uvs; ++k)
            uvs = set.mUvs[k].get();
        if (set.mNormals && uvs)
        {
            if (set.uses32BitIndices())
                MathUtil::computeTangents32(vertexCount, set.mPositions.get(), set.mNormals.get(), uvs, indexCount / 3,
                                            set.getIndices32(), set.mTangents.get());
            else
                MathUtil::computeTangents16(vertexCount, set.mPositions.get(), set.mNormals.get(), uvs, indexCount / 3,
                                            set.getIndices16(), set.mTangents.get());
        }
        else
        {
            for (uint32_t i = 0; i < vertexCount; ++i)
            {
                float* t = set.mTangents.get() + 4 * static_cast<size_t>(i);
                t[0] = 1.0f;
                t[1] = 0.0f;
                t[2] = 0.0f;
                t[3] = 1.0f;
            }
        }
    }
    if (version < 6)
    {
        for (uint32_t i = 0; i < subsetCount; ++i)
        {
            IndexedTriangleSet::Subset* subset = set.getSubset(i);
            for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
                subset->uvDensity[k] = set.computeUvDensity(k, subset->firstIndex, subset->numIndices);
        }
    }
    return true;
}

bool I3DLoad::readCookedCollisionBlobs(ShapesRecordReader& reader, std::unique_ptr<CookedCollisionData>& out)
{
    uint32_t blobCount = 0;
    if (!reader.readU32(blobCount))
        return false;
    for (uint32_t i = 0; i < blobCount; ++i)
    {
        uint32_t kind = 0;
        if (!reader.readU32(kind))
            return false;
        if ((kind & CookedCollisionData::BLOB_HAS_SCALE) != 0 && !reader.skip(12))
            return false;
        uint32_t size = 0;
        if (!reader.readU32(size) || size > reader.getRemaining())
            return false;
        if (!out)
            out = std::make_unique<CookedCollisionData>();
        std::vector<uint8_t>& slot =
            (kind & CookedCollisionData::BLOB_CONVEX) != 0 ? out->convexData : out->hierarchyData;
        if (slot.empty() && size != 0)
        {
            slot.resize(size);
            reader.readBytes(slot.data(), size);
        }
        else if (!reader.skip(size))
        {
            return false;
        }
    }
    if (out && out->isEmpty())
        out.reset();
    return true;
}

bool I3DLoad::addExternalShapeGeometry(Geometry* geometry, Streamable* streamable, uint32_t shapeId)
{
    // Held through the upload: the geometry goes when no id map takes it.
    geometry->addRef();
    StreamingManager::getInstance().addStreamable(streamable, mLoadStreamingMode);
    const bool registered = shapeId != 0 && registerShapeGeometry(shapeId, geometry);
    geometry->release();
    return registered;
}

bool I3DLoad::readTriangleSetRecord(ShapesRecordReader& reader, uint32_t version, std::string& name,
                                    uint32_t& shapeId)
{
    float sphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!reader.readName(name) || !reader.readU32(shapeId) || !reader.readF32s(sphere, 4) ||
        !i3d_external_shapes_detail::allFinite(sphere, 4))
        return false;
    auto set = std::make_unique<IndexedTriangleSet>();
    std::vector<std::string> slotNames;
    std::unique_ptr<CookedCollisionData> cooked;
    if (!readTriangleSetBody(reader, *set, name, &slotNames, version) || !readCookedCollisionBlobs(reader, cooked))
        return false;

    std::vector<const char*> slotNamePointers;
    for (const std::string& slotName : slotNames)
        slotNamePointers.push_back(slotName.empty() ? nullptr : slotName.c_str());
    auto* geometry = new IndexedTriangleSetGeometry(name.c_str(), std::move(set),
                                                    Vector3(sphere[0], sphere[1], sphere[2]), sphere[3],
                                                    static_cast<uint32_t>(slotNamePointers.size()),
                                                    slotNamePointers.empty() ? nullptr : slotNamePointers.data());
    // The id map's reference keeps the geometry alive for the cooked-data list.
    if (addExternalShapeGeometry(geometry, geometry, shapeId) && cooked)
        mCookedCollisionData.emplace_back(geometry, cooked.release());
    return true;
}

bool I3DLoad::readSplineRecord(ShapesRecordReader& reader, bool cubic, uint32_t version, std::string& name,
                               uint32_t& shapeId)
{
    uint32_t closed = 0;
    uint32_t count = 0;
    if (!reader.readName(name) || !reader.readU32(shapeId) || !reader.readU32(closed) || !reader.readU32(count))
        return false;
    if (static_cast<uint64_t>(count) * 12 > reader.getRemaining())
        return false;
    std::vector<float> points(static_cast<size_t>(count) * 3);
    if (!reader.readF32s(points.data(), points.size()) ||
        !i3d_external_shapes_detail::allFinite(points.data(), points.size()))
        return false;

    std::unique_ptr<Spline> spline;
    if (cubic)
        spline = std::make_unique<CubicSpline>(closed != 0 ? 1 : 0);
    else
        spline = std::make_unique<LinearSpline>(closed != 0 ? 1 : 0);
    spline->setControlPoints(count, points.data());
    if (version >= 10)
    {
        uint32_t attributeCount = 0;
        if (!reader.readU32(attributeCount))
            return false;
        std::vector<float> values(count);
        for (uint32_t i = 0; i < attributeCount; ++i)
        {
            std::string attributeName;
            if (!reader.readName(attributeName) || !reader.readF32s(values.data(), count))
                return false;
            const uint32_t index = spline->addAttribute(attributeName.c_str());
            spline->setAttributeValues(index, values.data(), count);
        }
    }
    if (count < 2)
        return true;
    auto* geometry = new SplineGeometry(name.c_str(), std::move(spline));
    addExternalShapeGeometry(geometry, geometry, shapeId);
    return true;
}

bool I3DLoad::readSplineSurfaceRecord(ShapesRecordReader& reader, std::string& name, uint32_t& shapeId)
{
    uint32_t numU = 0;
    uint32_t numV = 0;
    if (!reader.readName(name) || !reader.readU32(shapeId) || !reader.readU32(numU) || !reader.readU32(numV))
        return false;
    const uint64_t count = static_cast<uint64_t>(numU) * numV;
    if (count * 12 > reader.getRemaining())
        return false;
    std::vector<float> points(static_cast<size_t>(count) * 3);
    if (!reader.readF32s(points.data(), points.size()) ||
        !i3d_external_shapes_detail::allFinite(points.data(), points.size()))
        return false;
    if (numU > MAX_SURFACE_CONTROL_POINTS_PER_DIRECTION || numV > MAX_SURFACE_CONTROL_POINTS_PER_DIRECTION)
    {
        Log::getInstance().printError(
            "Error: NurbSurface '%s' has %u x %u control points; at most %u in either direction are supported.\n",
            name.c_str(), numU, numV, MAX_SURFACE_CONTROL_POINTS_PER_DIRECTION);
        return true;
    }
    if (count < 9)
        return true;
    auto surface = std::make_unique<SplineSurface>();
    surface->setControlPoints(numU, numV, points.data());
    std::unique_ptr<IndexedTriangleSet> set = surface->tessellate();
    auto* geometry = new SplineSurfaceGeometry(name.c_str(), std::move(surface), std::move(set));
    addExternalShapeGeometry(geometry, geometry, shapeId);
    return true;
}

bool I3DLoad::readNavigationMeshRecord(ShapesRecordReader& reader, std::string& name, uint32_t& shapeId)
{
    float cell[2] = {0.0f, 0.0f};
    float bounds[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t vertexCount = 0;
    uint32_t nodeCount = 0;
    uint32_t indexCount = 0;
    if (!reader.readName(name) || !reader.readU32(shapeId) || !reader.readF32s(cell, 2) ||
        !reader.readF32s(bounds, 6) || !reader.readU32(vertexCount) || !reader.readU32(nodeCount) ||
        !reader.readU32(indexCount) || !i3d_external_shapes_detail::allFinite(cell, 2) ||
        !i3d_external_shapes_detail::allFinite(bounds, 6))
        return false;
    // Each vertex takes 12 bytes and each node at least 4.
    if (static_cast<uint64_t>(vertexCount) * 12 + static_cast<uint64_t>(nodeCount) * 4 > reader.getRemaining())
        return false;

    RefCountedPtr<NavigationMesh> mesh(new NavigationMesh(cell[0], cell[1], Vector3(bounds[0], bounds[1], bounds[2]),
                                                          Vector3(bounds[3], bounds[4], bounds[5]), vertexCount,
                                                          nodeCount, indexCount));
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        float p[3] = {0.0f, 0.0f, 0.0f};
        reader.readF32s(p, 3);
        if (!i3d_external_shapes_detail::allFinite(p, 3))
            return false;
        mesh->addVertex(Vector3(p[0], p[1], p[2]));
    }
    uint16_t vertexIndices[MAX_NAVIGATION_NODE_INDICES];
    uint16_t neighbourIndices[MAX_NAVIGATION_NODE_INDICES];
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        uint32_t size = 0;
        if (!reader.readU32(size))
            return false;
        if (size > MAX_NAVIGATION_NODE_INDICES)
        {
            if (!reader.skip(static_cast<uint64_t>(size) * 4))
                return false;
            Log::getInstance().printError(
                "Error: Navigation mesh '%s' node %u has %u indices; at most %u are supported. The node is dropped.\n",
                name.c_str(), i, size, MAX_NAVIGATION_NODE_INDICES);
            continue;
        }
        for (uint32_t k = 0; k < size; ++k)
            reader.readU16(vertexIndices[k]);
        for (uint32_t k = 0; k < size; ++k)
            reader.readU16(neighbourIndices[k]);
        if (reader.hasFailed())
            return false;
        if (!mesh->areVertexIndicesValid(vertexIndices, size))
        {
            Log::getInstance().printError(
                "Error: Navigation mesh '%s' node %u has a vertex index out of range. The node is dropped.\n", name.c_str(), i);
            continue;
        }
        // A node beyond the capacities is left out; later ones may still fit.
        mesh->addNode(vertexIndices, neighbourIndices, size);
    }
    if (mNavigationMeshes.find(static_cast<int32_t>(shapeId)) == mNavigationMeshes.end())
        mNavigationMeshes.emplace(static_cast<int32_t>(shapeId), mesh.detach());
    return true;
}

bool I3DLoad::readSplitShapeAttachmentRecord(ShapesRecordReader& reader, uint32_t version, std::string& name,
                                             uint32_t& shapeId)
{
    if (!reader.readName(name) || !reader.readU32(shapeId))
        return false;
    auto set = std::make_unique<IndexedTriangleSet>();
    uint16_t count = 0;
    if (!readTriangleSetBody(reader, *set, name, nullptr, version) || !reader.readU16(count))
        return false;
    // Face indices, the padding word of an even count, 13 floats per attachment.
    const uint64_t needed = 2 * static_cast<uint64_t>(count) + ((count & 1u) == 0 ? 2 : 0) + 52 * uint64_t(count);
    if (needed > reader.getRemaining())
        return false;
    // Attachment i is drawn from subset i.
    if (count > set->getNumSubsets())
    {
        Log::getInstance().printError("Error: Not enough subsets for the attachments in triangle set '%s' (%u).\n",
                                      name.c_str(), shapeId);
        return false;
    }
    std::vector<MeshSplitAttachmentFace> faces(count);
    for (uint16_t i = 0; i < count; ++i)
    {
        reader.readU16(faces[i].faceIndex);
        faces[i].attachmentIndex = i;
    }
    if ((count & 1u) == 0)
        reader.skip(2);
    std::vector<MeshSplitAttachment> attachments(count);
    for (MeshSplitAttachment& attachment : attachments)
    {
        float values[13] = {};
        reader.readF32s(values, 13);
        if (!i3d_external_shapes_detail::allFinite(values, 13))
            return false;
        Matrix4x4& m = attachment.transform;
        m.setIdentity();
        Matrix4x4::rotateAboutAxis(m, values[2], 2);
        Matrix4x4::rotateAboutAxis(m, values[1], 1);
        Matrix4x4::rotateAboutAxis(m, values[0], 0);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                m.m[row][column] *= values[3 + row];
        m.setRow(3, Vector3(values[6], values[7], values[8]), 1.0f);
        attachment.bvCenter = Vector3(values[9], values[10], values[11]);
        attachment.bvRadius = values[12];
    }
    if (reader.hasFailed())
        return false;

    auto* shared = new MeshSplitAttachmentSharedData(std::move(set), std::move(attachments));
    shared->addRef();
    StreamingManager::getInstance().addStreamable(shared, mLoadStreamingMode);
    auto* geometry = new MeshSplitAttachmentGeometry(name.c_str(), std::move(faces), shared);
    shared->release();
    addExternalShapeGeometry(geometry, geometry, shapeId);
    return true;
}

// --- The file ---

void I3DLoad::startShapes(I3DLoad* loader, const char*, const char** attributes)
{
    const char* fileName = findXmlAttribute(attributes, "externalShapesFile");
    if (!fileName)
        return;
    loader->mUsesExternalFiles = true;
    loader->readExternalShapesFile(fileName);
}

void I3DLoad::readExternalShapesFile(const char* fileName)
{
    using namespace i3d_external_shapes_detail;
    std::lock_guard<std::mutex> lock(shapesFileMutex());
    // The writer only ever names a file beside the scene; anything else is read, but noted.
    std::string path;
    resolveFilePath(fileName, path);
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), 0, false));
    if (!file || !file->isOpen() || file->getSize() < 1)
    {
        Log::getInstance().printError("Error: Failed to open shapes file '%s'.\n", fileName);
        return;
    }
    const uint64_t fileSize = static_cast<uint64_t>(file->getSize());

    uint8_t header[8];
    if (!readFileExactly(file.get(), header, 4))
    {
        Log::getInstance().printError("Error: Failed to read shapes file '%s'.\n", fileName);
        return;
    }
    const uint32_t version = header[0];
    if (version < SHAPES_FILE_MIN_VERSION || version > SHAPES_FILE_VERSION)
    {
        Log::getInstance().printError("Error: Unsupported shape file format version found '%s'.\n", fileName);
        return;
    }
    if (version == 4 || version == 5 || version == 6 || version == 8)
        Log::getInstance().printWarning("Warning: Old shape file format version found '%s'.\n", fileName);
    if (!readFileExactly(file.get(), header, 4))
    {
        Log::getInstance().printError("Error: Failed to read shapes file '%s'.\n", fileName);
        return;
    }
    const uint32_t recordCount = readLittleEndian32(header);
    uint64_t position = 8;

    for (uint32_t record = 0; record < recordCount; ++record)
    {
        if (fileSize - position < 8 || !readFileExactly(file.get(), header, 8))
        {
            Log::getInstance().printError("Error: Failed to read shapes file '%s'.\n", fileName);
            break;
        }
        position += 8;
        const uint32_t kind = readLittleEndian32(header);
        const uint32_t size = readLittleEndian32(header + 4);
        // A size beyond the file is a damaged header: nothing behind it can be trusted.
        if (size > fileSize - position)
        {
            Log::getInstance().printError("Error: Failed to read shapes file '%s'.\n", fileName);
            break;
        }
        std::vector<uint8_t> ownBuffer;
        uint8_t* data = nullptr;
        if (size <= SHAPES_RECORD_BUFFER_SIZE)
        {
            std::vector<uint8_t>& shared = sharedRecordBuffer();
            if (shared.size() < size)
                shared.resize(size);
            data = shared.data();
        }
        else
        {
            ownBuffer.resize(size);
            data = ownBuffer.data();
        }
        if (!readFileExactly(file.get(), data, size))
        {
            Log::getInstance().printError("Error: Failed to read shapes file '%s'.\n", fileName);
            break;
        }
        position += size;

        ShapesRecordReader reader(data, size);
        std::string name;
        uint32_t shapeId = 0;
        bool known = true;
        bool valid = true;
        switch (kind)
        {
        case KIND_TRIANGLE_SET:
            valid = readTriangleSetRecord(reader, version, name, shapeId);
            break;
        case KIND_CUBIC_SPLINE:
        case KIND_LINEAR_SPLINE:
            valid = readSplineRecord(reader, kind == KIND_CUBIC_SPLINE, version, name, shapeId);
            break;
        case KIND_SPLINE_SURFACE:
            valid = readSplineSurfaceRecord(reader, name, shapeId);
            break;
        case KIND_NAVIGATION_MESH:
            valid = readNavigationMeshRecord(reader, name, shapeId);
            break;
        case KIND_SPLIT_SHAPE_ATTACHMENTS:
            valid = readSplitShapeAttachmentRecord(reader, version, name, shapeId);
            break;
        case KIND_SPLIT_SHAPE:
            // Split shapes need the geometry operations, which this build does not have.
            reader.readName(name);
            reader.readU32(shapeId);
            Log::getInstance().printWarning("Warning: Split shape '%s' with id %u from '%s' is not supported and was "
                                            "skipped.\n",
                                            name.c_str(), shapeId, fileName);
            known = false;
            break;
        default:
            known = false;
            break;
        }
        if (known && !valid)
        {
            Log::getInstance().printError("Error: Shape record %u (kind %u) in shapes file '%s' is damaged; the shape "
                                          "is dropped.\n",
                                          record, kind, fileName);
        }
        if (known && size > CONSOLE_RECORD_LIMIT)
        {
            if (size > SHAPES_RECORD_BUFFER_SIZE - 1)
                Log::getInstance().printError(
                    "Error: Shape '%s' with id %u from '%s' is too big (%u KB). Maximum supported size is %u KB.\n",
                    name.c_str(), shapeId, fileName, size / 1024, SHAPES_RECORD_BUFFER_SIZE / 1024);
            else
                Log::getInstance().printWarning("Warning: Shape '%s' with id %u from '%s' is too big (%u KB). Maximum "
                                                "supported size on Consoles is %u KB.\n",
                                                name.c_str(), shapeId, fileName, size / 1024,
                                                CONSOLE_RECORD_LIMIT / 1024);
        }
    }
}

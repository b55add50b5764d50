#include <cstring>
#include <map>
#include <utility>

#include "base/3d/geometry/Brep.h"
#include "base/misc/BitStream.h"
#include "base/misc/IndexedTriangleSet.h"

namespace brep_conversion_detail
{
// Bits one record of each kind takes on the wire.
constexpr uint64_t POINT_BITS = 3 * 32;
constexpr uint64_t ATTRIBUTE_BITS = 5 * 32;
constexpr uint64_t TRIANGLE_BITS = 32 + 16 + 6 * 16;

void writeFloat(BitStream& stream, float value)
{
    stream.writeBits(&value, 32, true);
}

void writeU16(BitStream& stream, uint16_t value)
{
    stream.writeBits(&value, 16, true);
}

void writeU32(BitStream& stream, uint32_t value)
{
    stream.writeBits(&value, 32, true);
}

bool readFloat(BitStream& stream, float& value)
{
    uint32_t bits = 0;
    if (!stream.readUInt32(&bits))
        return false;
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

uint64_t bitsLeft(const BitStream& stream)
{
    const uint32_t read = stream.getReadOffset();
    const uint32_t written = stream.getWriteOffset();
    return written > read ? written - read : 0;
}
}

Brep* Brep::fromTriangleSet(const IndexedTriangleSet& set, bool triangleBounds)
{
    // The point count of a representation is 16-bit and 0xFFFF means none.
    if (set.mNumVertices > 65535)
        return nullptr;
    const uint32_t numVertices = set.mNumVertices;
    const bool hasNormals = (set.mAttributeFlags & TriangleSet::ATTR_NORMAL) != 0 && set.mNormals != nullptr;
    const bool hasUvs = (set.mAttributeFlags & TriangleSet::ATTR_UV0) != 0 && set.mUvs[0] != nullptr;
    std::vector<float> attributes;
    if (hasNormals || hasUvs)
    {
        attributes.resize(size_t(numVertices) * 5, 0.0f);
        for (uint32_t i = 0; i < numVertices; ++i)
        {
            float* a = &attributes[size_t(i) * 5];
            if (hasNormals)
            {
                Vector3 n(set.mNormals[3 * size_t(i)], set.mNormals[3 * size_t(i) + 1], set.mNormals[3 * size_t(i) + 2]);
                n.normalize();
                a[0] = n.x;
                a[1] = n.y;
                a[2] = n.z;
            }
            if (hasUvs)
            {
                a[3] = set.mUvs[0][2 * size_t(i)];
                a[4] = set.mUvs[0][2 * size_t(i) + 1];
            }
        }
    }
    const uint32_t numTriangles = set.mNumIndices / 3;
    std::vector<BrepTriangleInput> triangles(numTriangles);
    for (uint32_t t = 0; t < numTriangles; ++t)
    {
        for (uint32_t j = 0; j < 3; ++j)
        {
            const uint16_t index = static_cast<uint16_t>(set.getIndex(3 * t + j));
            triangles[t].point[j] = index;
            triangles[t].attribute[j] = index;
        }
    }
    Brep* brep = new Brep(numVertices, set.mPositions.get(), attributes.empty() ? 0 : numVertices,
                          attributes.empty() ? nullptr : attributes.data(), numTriangles, triangles.data(),
                          triangleBounds, true);
    if (brep->getNumTriangles() == 0)
    {
        brep->addRef();
        brep->release();
        return nullptr;
    }
    return brep;
}

std::unique_ptr<IndexedTriangleSet> Brep::toTriangleSet(uint32_t formatFlags, const float cutUvScale[2],
                                                        const float cutUvOffset[2],
                                                        std::vector<uint16_t>* outSourceIndices) const
{
    struct OutputVertex
    {
        uint16_t vertex;
        uint16_t attribute;
        bool cutFace;
    };
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> seen;
    std::vector<OutputVertex> outputs;
    std::vector<uint32_t> indices;
    indices.reserve(mTriangles.size() * 3);
    for (const BrepTriangle& triangle : mTriangles)
    {
        for (const BrepHalfEdge& halfEdge : triangle.halfEdges)
        {
            const uint16_t attribute = mHasAttributes ? halfEdge.attribute : NONE;
            const auto key = std::make_pair(halfEdge.vertex, attribute);
            const auto found = seen.find(key);
            if (found != seen.end())
            {
                indices.push_back(found->second);
                continue;
            }
            const uint32_t index = static_cast<uint32_t>(outputs.size());
            seen.emplace(key, index);
            outputs.push_back(OutputVertex{halfEdge.vertex, attribute, triangle.header.type == 1});
            indices.push_back(index);
        }
    }

    auto set = std::make_unique<IndexedTriangleSet>();
    const uint32_t numVertices = static_cast<uint32_t>(outputs.size());
    set->allocateVertices(numVertices, formatFlags);
    // The index width follows the output count: pairs of vertex and attribute can outnumber what
    // 16-bit indices hold.
    set->allocateIndices(static_cast<uint32_t>(indices.size()));
    for (uint32_t i = 0; i < indices.size(); ++i)
        set->setIndex(indices[i], i);
    if (outSourceIndices != nullptr)
        outSourceIndices->assign(numVertices, NONE);
    const bool writeNormals = (formatFlags & TriangleSet::ATTR_NORMAL) != 0 && set->mNormals != nullptr;
    const bool writeUvs = (formatFlags & TriangleSet::ATTR_UV0) != 0 && set->mUvs[0] != nullptr;
    for (uint32_t i = 0; i < numVertices; ++i)
    {
        const OutputVertex& out = outputs[i];
        const BrepPoint& p = mPoints[mVertices[out.vertex].point];
        set->mPositions[3 * size_t(i)] = p.x;
        set->mPositions[3 * size_t(i) + 1] = p.y;
        set->mPositions[3 * size_t(i) + 2] = p.z;
        const BrepCornerAttribute* attribute = out.attribute != NONE ? &mAttributes[out.attribute] : nullptr;
        if (writeNormals)
        {
            for (int k = 0; k < 3; ++k)
                set->mNormals[3 * size_t(i) + k] = attribute != nullptr ? attribute->normal[k] : 0.0f;
        }
        if (writeUvs)
        {
            float u = attribute != nullptr ? attribute->u : 0.0f;
            float v = attribute != nullptr ? attribute->v : 0.0f;
            if (attribute != nullptr && out.cutFace)
            {
                u = u * cutUvScale[0] + cutUvOffset[0];
                v = v * cutUvScale[1] + cutUvOffset[1];
            }
            set->mUvs[0][2 * size_t(i)] = u;
            set->mUvs[0][2 * size_t(i) + 1] = v;
        }
        if (outSourceIndices != nullptr)
            (*outSourceIndices)[i] = mVertices[out.vertex].sourceIndex;
    }
    set->allocateSubsets(1);
    const uint32_t numIndices = static_cast<uint32_t>(indices.size());
    const float density = writeUvs ? set->computeUvDensity(0, 0, numIndices) : 0.0f;
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, numVertices, 0, numIndices, density, 0.0f, 0.0f,
                                                                   0.0f));
    return set;
}

void Brep::writeToStream(BitStream& stream) const
{
    using namespace brep_conversion_detail;
    writeU16(stream, static_cast<uint16_t>(mPoints.size()));
    writeU16(stream, static_cast<uint16_t>(mAttributes.size()));
    writeU32(stream, static_cast<uint32_t>(mTriangles.size()));
    for (const BrepPoint& p : mPoints)
    {
        writeFloat(stream, p.x);
        writeFloat(stream, p.y);
        writeFloat(stream, p.z);
    }
    for (const BrepCornerAttribute& a : mAttributes)
    {
        writeFloat(stream, a.u);
        writeFloat(stream, a.v);
        writeFloat(stream, a.normal[0]);
        writeFloat(stream, a.normal[1]);
        writeFloat(stream, a.normal[2]);
    }
    for (const BrepTriangle& triangle : mTriangles)
    {
        writeU32(stream, triangle.header.convexPartMask);
        writeU16(stream, triangle.header.type);
        for (const BrepHalfEdge& halfEdge : triangle.halfEdges)
        {
            writeU16(stream, mVertices[halfEdge.vertex].point);
            writeU16(stream, halfEdge.attribute);
        }
    }
}

Brep* Brep::readFromStream(BitStream& stream, bool& outInvalid)
{
    using namespace brep_conversion_detail;
    outInvalid = false;
    uint16_t numPoints = 0;
    uint16_t numAttributes = 0;
    uint32_t numTriangles = 0;
    if (!stream.readUInt16(&numPoints) || !stream.readUInt16(&numAttributes) || !stream.readUInt32(&numTriangles))
        return nullptr;
    // A peer's counts are checked against the bits actually there before anything is allocated:
    // a message claiming billions of triangles is a short stream, not an allocation.
    const uint64_t needed =
        numPoints * POINT_BITS + numAttributes * ATTRIBUTE_BITS + uint64_t(numTriangles) * TRIANGLE_BITS;
    if (needed > bitsLeft(stream))
        return nullptr;

    std::vector<float> positions(size_t(numPoints) * 3);
    for (float& value : positions)
    {
        if (!readFloat(stream, value))
            return nullptr;
    }
    std::vector<float> attributes(size_t(numAttributes) * 5);
    for (uint32_t i = 0; i < numAttributes; ++i)
    {
        float uvn[5];
        for (float& value : uvn)
        {
            if (!readFloat(stream, value))
                return nullptr;
        }
        // The wire carries u, v, then the normal; construction takes the normal first.
        float* a = &attributes[size_t(i) * 5];
        a[0] = uvn[2];
        a[1] = uvn[3];
        a[2] = uvn[4];
        a[3] = uvn[0];
        a[4] = uvn[1];
    }
    std::vector<BrepTriangleInput> triangles(numTriangles);
    for (BrepTriangleInput& triangle : triangles)
    {
        if (!stream.readUInt32(&triangle.convexPartMask) || !stream.readUInt16(&triangle.type))
            return nullptr;
        for (uint32_t j = 0; j < 3; ++j)
        {
            if (!stream.readUInt16(&triangle.point[j]) || !stream.readUInt16(&triangle.attribute[j]))
                return nullptr;
        }
    }
    for (const BrepTriangleInput& triangle : triangles)
    {
        for (uint32_t j = 0; j < 3; ++j)
        {
            if (triangle.point[j] >= numPoints || (numAttributes > 0 && triangle.attribute[j] >= numAttributes))
            {
                outInvalid = true;
                return nullptr;
            }
        }
    }
    return new Brep(numPoints, positions.data(), numAttributes, attributes.data(), numTriangles, triangles.data(),
                    true, true);
}

// Inline triangle sets of the Shapes section: IndexedTriangleSet with its Vertices, Triangles,
// Subsets and Attachments. One build state per loader is reused for every set; a set that fails a
// check is dropped as a whole (its remaining children change nothing) and the file goes on.
#include <strings.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/geometry/MeshSplitAttachmentGeometry.h"
#include "base/3d/geometry/MeshSplitShape.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/GeometryQueries.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/StringUtil.h"

struct I3DLoad::TriangleSetLoadState
{
    // None while the element is being skipped or after the set was dropped.
    std::unique_ptr<IndexedTriangleSet> set;
    std::string name;
    uint32_t shapeId = 0;
    Vector3 bvCenter;
    float bvRadius = 0.0f;
    bool isOptimized = false;
    bool noBindPose = false;
    bool isAttachment = false;
    uint32_t vertexFormat = 0;
    uint32_t vertexCounter = 0;
    uint32_t indexPosition = 0;
    uint32_t subsetCounter = 0;
    uint32_t attachmentCounter = 0;
    std::vector<std::string> slotNames;
    std::vector<MeshSplitAttachment> attachments;
    std::vector<MeshSplitAttachmentFace> faces;
    bool warnedNonBinary = false;
};

void I3DLoad::TriangleSetLoadStateDeleter::operator()(TriangleSetLoadState* state) const
{
    delete state;
}

namespace i3d_triangle_sets_detail
{
// Shortest text of one element of each kind: a count above the file size divided by it cannot be
// backed by the file, so nothing is allocated for it.
constexpr uint64_t MIN_VERTEX_BYTES = 12;    // <v p="0 0 0"/>
constexpr uint64_t MIN_TRIANGLE_BYTES = 12;  // <t vi="0 1 2"/>
constexpr uint64_t MIN_SUBSET_BYTES = 60;    // <Subset firstVertex="0" numVertices="0" ...
constexpr uint64_t MIN_ATTACHMENT_BYTES = 20; // <Attachment faceIndex="0"/>
// Used when the file's size is unknown.
constexpr uint64_t UNKNOWN_SIZE_LIMIT = 1u << 24;

// The UV range the compact vertex layout can encode.
constexpr uint32_t UV_LIMIT = 32;

bool readBool(const char** attributes, const char* name, bool defaultValue)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return defaultValue;
    return strcasecmp(value, "false") != 0;
}

void readFloats(const char* text, float* out, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        out[i] = 0.0f;
    parseFloatList(text, out, count, ' ');
}

// Infinity and NaN (a number too large for a float reads as infinity) would spread through the
// bounds and end in integer conversions when the vertices are packed for the GPU.
bool allFinite(const float* values, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

constexpr const char* NON_FINITE_FORMAT = "Error: Non-finite number in triangle set '%s' (%u).\n";

// "vi": exactly three vertex indices in uint syntax separated by blanks. A list that does not read
// that way names no triangle, and leaving its slot as it was would draw a degenerate one.
bool parseTriangleIndices(const char* text, uint32_t (&out)[3])
{
    if (text == nullptr)
        return false;
    const char* p = text;
    for (uint32_t& index : out)
    {
        while (*p == ' ')
            ++p;
        uint32_t base = 10;
        if (p[0] == '0' && (p[1] | 0x20) == 'b')
            base = 2;
        else if (p[0] == '0' && (p[1] | 0x20) == 'o')
            base = 8;
        else if (p[0] == '0' && (p[1] | 0x20) == 'x')
            base = 16;
        if (base != 10)
            p += 2;
        uint64_t value = 0;
        const char* digits = p;
        for (;; ++p)
        {
            const char c = *p;
            uint32_t digit = 36;
            if (c >= '0' && c <= '9')
                digit = uint32_t(c - '0');
            else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
                digit = uint32_t((c | 0x20) - 'a') + 10;
            if (digit >= base)
                break;
            // Saturates: an index beyond 32 bits is out of range, never wrapped into range.
            value = value * base + digit;
            if (value > 0xFFFFFFFFu)
                value = 0x100000000u;
        }
        if (p == digits || (*p != ' ' && *p != '\0'))
            return false;
        index = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
    }
    while (*p == ' ')
        ++p;
    return *p == '\0';
}

bool countFitsFile(uint64_t fileSize, uint32_t count, uint64_t minBytes)
{
    const uint64_t limit = fileSize != 0 ? fileSize / minBytes + 1 : UNKNOWN_SIZE_LIMIT;
    return count <= limit;
}

// Logs the set's failure and drops it: the rest of its element is skipped.
void dropSet(I3DLoad::TriangleSetLoadState& state, const char* format)
{
    Log::getInstance().printError(format, state.name.c_str(), state.shapeId);
    state.set.reset();
}

// A section without its "count" attribute drops the set.
bool readSectionCount(I3DLoad::TriangleSetLoadState& state, const char** attributes, const char* missingFormat,
                      uint32_t& count)
{
    if (getXmlUIntAttribute(attributes, "count", count))
        return true;
    dropSet(state, missingFormat);
    return false;
}

bool refuseOversizedCount(I3DLoad::TriangleSetLoadState& state, uint64_t fileSize, uint32_t count, uint64_t minBytes,
                          uint32_t maxCount = 0xFFFFFFFFu)
{
    if (count <= maxCount && countFitsFile(fileSize, count, minBytes))
        return false;
    Log::getInstance().printError("Error: Count %u does not fit the file in triangle set '%s' (%u).\n", count,
                                  state.name.c_str(), state.shapeId);
    state.set.reset();
    return true;
}

bool hasOutOfRangeUvs(const IndexedTriangleSet& set)
{
    const float limit = static_cast<float>(UV_LIMIT);
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
    {
        const float* uvs = set.mUvs[k].get();
        if (!uvs)
            continue;
        for (uint64_t i = 0; i < static_cast<uint64_t>(set.mNumVertices) * 2; ++i)
        {
            if (uvs[i] > limit || !(uvs[i] > -limit))
                return true;
        }
    }
    return false;
}

void computeSetTangents(IndexedTriangleSet& set)
{
    if ((set.mAttributeFlags & TriangleSet::ATTR_TANGENT) == 0 || !set.mTangents)
        return;
    const float* uvs = nullptr;
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS && !uvs; ++k)
        uvs = set.mUvs[k].get();
    if (!set.mNormals || !uvs || set.getIndexData() == nullptr)
        return;
    const uint32_t triangles = set.mNumIndices / 3;
    if (set.uses32BitIndices())
        MathUtil::computeTangents32(set.mNumVertices, set.mPositions.get(), set.mNormals.get(), uvs, triangles,
                                    set.getIndices32(), set.mTangents.get());
    else
        MathUtil::computeTangents16(set.mNumVertices, set.mPositions.get(), set.mNormals.get(), uvs, triangles,
                                    set.getIndices16(), set.mTangents.get());
}

// Arrays come uninitialised; vertices the file leaves out or leaves partly unset must not carry
// garbage into the GPU buffers or the bounds.
void clearVertexArrays(TriangleSet& set)
{
    const size_t n = set.mNumVertices;
    if (n == 0)
        return;
    std::memset(set.mPositions.get(), 0, n * 3 * sizeof(float));
    if (set.mNormals)
    {
        for (size_t i = 0; i < n; ++i)
        {
            set.mNormals[i * 3 + 0] = 0.0f;
            set.mNormals[i * 3 + 1] = 1.0f;
            set.mNormals[i * 3 + 2] = 0.0f;
        }
    }
    for (auto& uvs : set.mUvs)
        if (uvs)
            std::memset(uvs.get(), 0, n * 2 * sizeof(float));
    if (set.mColors)
    {
        for (size_t i = 0; i < n; ++i)
        {
            set.mColors[i * 4 + 0] = 0.0f;
            set.mColors[i * 4 + 1] = 0.0f;
            set.mColors[i * 4 + 2] = 0.0f;
            set.mColors[i * 4 + 3] = 1.0f;
        }
    }
    if (set.mTangents)
        std::memset(set.mTangents.get(), 0, n * 4 * sizeof(float));
    if (set.mBlendWeights)
        std::memset(set.mBlendWeights.get(), 0, n * 4 * sizeof(float));
    if (set.mBlendIndices)
        std::memset(set.mBlendIndices.get(), 0, n * set.getBlendIndexStride());
    if (set.mGeneric)
        std::memset(set.mGeneric.get(), 0, n * sizeof(float));
}

// Every float array of vertex i that the file fills.
bool isVertexFinite(const TriangleSet& set, size_t i)
{
    if (!allFinite(&set.mPositions[i * 3], 3))
        return false;
    if (set.mNormals && !allFinite(&set.mNormals[i * 3], 3))
        return false;
    for (const auto& uvs : set.mUvs)
    {
        if (uvs && !allFinite(&uvs[i * 2], 2))
            return false;
    }
    if (set.mColors && !allFinite(&set.mColors[i * 4], 4))
        return false;
    if (set.mBlendWeights && !allFinite(&set.mBlendWeights[i * 4], 4))
        return false;
    return !set.mGeneric || std::isfinite(set.mGeneric[i]);
}
} // namespace i3d_triangle_sets_detail

I3DLoad::TriangleSetLoadState& I3DLoad::getTriangleSetState()
{
    if (!mTriangleSetState)
        mTriangleSetState.reset(new TriangleSetLoadState());
    return *mTriangleSetState;
}

void I3DLoad::startIndexedTriangleSet(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_triangle_sets_detail;
    TriangleSetLoadState& state = loader->getTriangleSetState();
    if (!state.warnedNonBinary)
    {
        state.warnedNonBinary = true;
        Log::getInstance().printWarning("Warning: i3d contains non-binary indexed triangle sets: %s\n",
                                        loader->mFileName.c_str());
    }
    state.set.reset();
    state.slotNames.clear();
    state.attachments.clear();
    state.faces.clear();
    state.vertexFormat = 0;
    state.vertexCounter = 0;
    state.indexPosition = 0;
    state.subsetCounter = 0;
    state.attachmentCounter = 0;

    const char* name = findXmlAttribute(attributes, "name");
    uint32_t shapeId = 0;
    if (!name || !getXmlUIntAttribute(attributes, "shapeId", shapeId))
        return;
    state.set = std::make_unique<IndexedTriangleSet>();
    state.name = name;
    state.shapeId = shapeId;
    uint32_t meshUsage = 0;
    getXmlUIntAttribute(attributes, "meshUsage", meshUsage);
    state.set->mMeshUsage = meshUsage;

    state.bvCenter = Vector3();
    state.bvRadius = 0.0f;
    const char* centerText = findXmlAttribute(attributes, "bvCenter");
    float radius = 0.0f;
    if (centerText && getXmlFloatAttribute(attributes, "bvRadius", radius))
    {
        float centre[3];
        readFloats(centerText, centre, 3);
        state.bvCenter = Vector3(centre[0], centre[1], centre[2]);
        state.bvRadius = radius;
    }
    float compressionRange = 0.0f;
    getXmlFloatAttribute(attributes, "vertexCompressionRange", compressionRange);
    state.set->mVertexCompressionRange = compressionRange;
    state.isOptimized = readBool(attributes, "isOptimized", false);
    state.noBindPose = readBool(attributes, "noBindPose", false);
    state.isAttachment = readBool(attributes, "isAttachment", false);
    const float setValues[5] = {state.bvCenter.x, state.bvCenter.y, state.bvCenter.z, state.bvRadius,
                                compressionRange};
    if (!allFinite(setValues, 5))
        dropSet(state, NON_FINITE_FORMAT);
}

void I3DLoad::startTriangleSetVertices(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_triangle_sets_detail;
    TriangleSetLoadState& state = loader->getTriangleSetState();
    if (!state.set)
        return;
    uint32_t count = 0;
    if (!readSectionCount(state, attributes,
                          "Error: Missing vertices count attribute in triangle set '%s' (%u).\n", count))
        return;
    if (refuseOversizedCount(state, loader->mSourceFileSize, count, MIN_VERTEX_BYTES))
        return;

    static const struct
    {
        const char* attribute;
        uint32_t bits;
    } kArrays[] = {
        {"normal", TriangleSet::ATTR_NORMAL},   {"uv0", TriangleSet::ATTR_UV0},
        {"uv1", TriangleSet::ATTR_UV0 << 1},    {"uv2", TriangleSet::ATTR_UV0 << 2},
        {"uv3", TriangleSet::ATTR_UV0 << 3},    {"color", TriangleSet::ATTR_COLOR},
        {"tangent", TriangleSet::ATTR_TANGENT}, {"generic", TriangleSet::ATTR_GENERIC},
    };
    uint32_t flags = 0;
    for (const auto& entry : kArrays)
    {
        if (readBool(attributes, entry.attribute, false))
            flags |= entry.bits;
    }
    if (readBool(attributes, "singleblendweights", false))
        flags |= TriangleSet::ATTR_BLEND_WEIGHTS | TriangleSet::ATTR_SINGLE_BONE;
    else if (readBool(attributes, "blendweights", false))
        flags |= TriangleSet::ATTR_BLEND_WEIGHTS;

    IndexedTriangleSet& set = *state.set;
    // The index width was fixed by the vertex count when the indices were allocated.
    if (set.mNumVertices == 0 && set.getIndexData() != nullptr)
    {
        dropSet(state, "Error: Vertices after triangles in triangle set '%s' (%u).\n");
        return;
    }
    if (set.mNumVertices == 0)
    {
        set.allocateVertices(count, flags);
        clearVertexArrays(set);
    }
    state.vertexFormat = set.mAttributeFlags;
    state.vertexCounter = 0;
}

void I3DLoad::startTriangleSetVertex(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_triangle_sets_detail;
    TriangleSetLoadState& state = loader->getTriangleSetState();
    if (!state.set)
        return;
    IndexedTriangleSet& set = *state.set;
    const char* positionText = findXmlAttribute(attributes, "p");
    if (!positionText)
    {
        state.vertexCounter = 0;
        dropSet(state, "Error: Missing position data in vertex in triangle set '%s' (%u).\n");
        return;
    }
    if (state.vertexCounter >= set.mNumVertices)
    {
        dropSet(state, "Error: More vertices than the vertices count in triangle set '%s' (%u).\n");
        return;
    }
    const size_t i = state.vertexCounter;
    const uint32_t flags = set.mAttributeFlags;
    readFloats(positionText, &set.mPositions[i * 3], 3);
    if ((flags & TriangleSet::ATTR_NORMAL) != 0)
    {
        if (const char* text = findXmlAttribute(attributes, "n"))
            readFloats(text, &set.mNormals[i * 3], 3);
    }
    static const char* const kUvNames[TriangleSet::NUM_UV_SETS] = {"t0", "t1", "t2", "t3"};
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
    {
        if ((flags & (TriangleSet::ATTR_UV0 << k)) == 0)
            continue;
        if (const char* text = findXmlAttribute(attributes, kUvNames[k]))
            readFloats(text, &set.mUvs[k][i * 2], 2);
    }
    if ((flags & TriangleSet::ATTR_COLOR) != 0)
    {
        float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (const char* text = findXmlAttribute(attributes, "c"))
        {
            if (parseFloatList(text, colour, 4, ' ') < 4)
                colour[3] = 1.0f;
        }
        std::memcpy(&set.mColors[i * 4], colour, sizeof(colour));
    }
    if (set.hasSkinning())
    {
        if (!set.isSingleBone())
        {
            if (const char* text = findXmlAttribute(attributes, "bw"))
            {
                float weights[4];
                readFloats(text, weights, 4);
                const float sum = weights[0] + weights[1] + weights[2] + weights[3];
                for (uint32_t j = 0; j < 4; ++j)
                    set.mBlendWeights[i * 4 + j] = sum > 0.0f ? weights[j] / sum : weights[j];
            }
        }
        if (const char* text = findXmlAttribute(attributes, "bi"))
        {
            uint32_t bones[4] = {0, 0, 0, 0};
            parseUIntList(text, bones, 4, ' ');
            const uint32_t stride = set.getBlendIndexStride();
            for (uint32_t j = 0; j < stride; ++j)
                set.mBlendIndices[i * stride + j] = static_cast<uint8_t>(bones[j]);
        }
    }
    if ((flags & TriangleSet::ATTR_GENERIC) != 0)
    {
        float value = 0.0f;
        getXmlFloatAttribute(attributes, "g", value);
        set.mGeneric[i] = value;
    }
    if (!isVertexFinite(set, i))
    {
        dropSet(state, NON_FINITE_FORMAT);
        return;
    }
    ++state.vertexCounter;
}

void I3DLoad::startTriangles(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_triangle_sets_detail;
    TriangleSetLoadState& state = loader->getTriangleSetState();
    if (!state.set)
        return;
    uint32_t count = 0;
    if (!readSectionCount(state, attributes,
                          "Error: Missing indices count attribute in triangle set '%s' (%u).\n", count))
        return;
    // Three indices per triangle must stay countable in 32 bits.
    if (refuseOversizedCount(state, loader->mSourceFileSize, count, MIN_TRIANGLE_BYTES, 0xFFFFFFFFu / 3))
        return;
    IndexedTriangleSet& set = *state.set;
    if (set.getIndexData() == nullptr && count != 0)
    {
        set.allocateIndices(count * 3);
        if (set.getIndexData() != nullptr)
            std::memset(const_cast<void*>(set.getIndexData()), 0, set.getIndexBufferSize());
    }
    state.indexPosition = 0;
}

void I3DLoad::startTriangle(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_triangle_sets_detail;
    TriangleSetLoadState& state = loader->getTriangleSetState();
    if (!state.set)
        return;
    IndexedTriangleSet& set = *state.set;
    uint32_t indices[3] = {0, 0, 0};
    if (!parseTriangleIndices(findXmlAttribute(attributes, "vi"), indices))
    {
        dropSet(state, "Error: Unreadable vertex indices in triangle set '%s' (%u).\n");
        return;
    }
    if (set.getIndexData() == nullptr || static_cast<uint64_t>(state.indexPosition) + 3 > set.mNumIndices)
    {
        dropSet(state, "Error: More triangles than the indices count in triangle set '%s' (%u).\n");
        return;
    }
    for (uint32_t j = 0; j < 3; ++j)
    {
        if (indices[j] >= set.mNumVertices)
        {
            dropSet(state, "Error: Vertex index out of range in triangle set '%s' (%u).\n");
            return;
        }
    }
    for (uint32_t j = 0; j < 3; ++j)
        set.setIndex(indices[j], state.indexPosition + j);
    state.indexPosition += 3;
}

void I3DLoad::startSubsets(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_triangle_sets_detail;
    TriangleSetLoadState& state = loader->getTriangleSetState();
    if (!state.set)
        return;
    uint32_t count = 0;
    if (!readSectionCount(state, attributes,
                          "Error: Missing subset count attribute in triangle set '%s' (%u).\n", count))
        return;
    if (refuseOversizedCount(state, loader->mSourceFileSize, count, MIN_SUBSET_BYTES))
        return;
    state.set->allocateSubsets(count);
    state.subsetCounter = 0;
}

void I3DLoad::startSubset(I3DLoad* loader, const char*, const char** attributes)
{
    TriangleSetLoadState& state = loader->getTriangleSetState();
    if (!state.set)
        return;
    IndexedTriangleSet& set = *state.set;
    if (state.subsetCounter >= set.getNumSubsets())
    {
        i3d_triangle_sets_detail::dropSet(state, "Error: Too many subsets in triangle set '%s' (%u).\n");
        return;
    }
    auto subset = std::make_unique<IndexedTriangleSet::Subset>();
    if (!getXmlUIntAttribute(attributes, "firstVertex", subset->firstVertex) ||
        !getXmlUIntAttribute(attributes, "numVertices", subset->numVertices) ||
        !getXmlUIntAttribute(attributes, "firstIndex", subset->firstIndex) ||
        !getXmlUIntAttribute(attributes, "numIndices", subset->numIndices))
    {
        i3d_triangle_sets_detail::dropSet(state, "Error: Missing attribute in subset in triangle set '%s' (%u).\n");
        return;
    }
    // Draw calls and the density estimate read these ranges straight from the arrays.
    if (static_cast<uint64_t>(subset->firstVertex) + subset->numVertices > set.mNumVertices ||
        static_cast<uint64_t>(subset->firstIndex) + subset->numIndices > set.mNumIndices)
    {
        i3d_triangle_sets_detail::dropSet(state,
                                          "Error: Subset range outside the vertices or indices in triangle set "
                                          "'%s' (%u).\n");
        return;
    }

    const uint32_t position = state.subsetCounter;
    const char* slotName = findXmlAttribute(attributes, "materialSlotName");
    if (slotName && *slotName)
    {
        if (state.slotNames.size() <= position)
            state.slotNames.resize(position + 1);
        state.slotNames[position] = slotName;
    }

    static const char* const kDensityNames[TriangleSet::NUM_UV_SETS] = {"uvDensity0", "uvDensity1", "uvDensity2",
                                                                         "uvDensity3"};
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
    {
        if (!set.mUvs[k])
            continue;
        if (!getXmlFloatAttribute(attributes, kDensityNames[k], subset->uvDensity[k]))
            subset->uvDensity[k] = set.computeUvDensity(k, subset->firstIndex, subset->numIndices);
        else if (!std::isfinite(subset->uvDensity[k]))
        {
            i3d_triangle_sets_detail::dropSet(state, i3d_triangle_sets_detail::NON_FINITE_FORMAT);
            return;
        }
    }
    set.setSubset(position, std::move(subset));
    ++state.subsetCounter;
}

void I3DLoad::startAttachments(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_triangle_sets_detail;
    TriangleSetLoadState& state = loader->getTriangleSetState();
    if (!state.set)
        return;
    if (!state.isAttachment)
    {
        dropSet(state, "Error: Unexpected attachments in triangle set '%s' (%u).\n");
        return;
    }
    uint32_t count = 0;
    if (!readSectionCount(state, attributes,
                          "Error: Missing attachments count attribute in triangle set '%s' (%u).\n", count))
        return;
    if (count > state.set->getNumSubsets())
    {
        dropSet(state, "Error: Not enough subsets for the attachments in triangle set '%s' (%u).\n");
        return;
    }
    // Face pairs keep their attachment index in 16 bits.
    if (count > 0x10000)
    {
        dropSet(state, "Error: Too many attachments in triangle set '%s' (%u).\n");
        return;
    }
    state.attachments.assign(count, MeshSplitAttachment());
    state.faces.assign(count, MeshSplitAttachmentFace());
    state.attachmentCounter = 0;
}

void I3DLoad::startAttachment(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_triangle_sets_detail;
    TriangleSetLoadState& state = loader->getTriangleSetState();
    if (!state.set)
        return;
    if (state.attachmentCounter >= state.attachments.size())
    {
        dropSet(state, "Error: Too many attachments in triangle set '%s' (%u).\n");
        return;
    }
    uint32_t faceIndex = 0;
    if (!getXmlUIntAttribute(attributes, "faceIndex", faceIndex))
    {
        dropSet(state, "Error: Missing faceIndex in attachment in triangle set '%s' (%u).\n");
        return;
    }
    const uint32_t index = state.attachmentCounter;
    state.faces[index].faceIndex = static_cast<uint16_t>(faceIndex);
    state.faces[index].attachmentIndex = static_cast<uint16_t>(index);

    float translation[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (const char* text = findXmlAttribute(attributes, "translation"))
        readFloats(text, translation, 3);
    if (const char* text = findXmlAttribute(attributes, "rotation"))
        readFloats(text, rotation, 3);
    if (const char* text = findXmlAttribute(attributes, "scale"))
        readFloats(text, scale, 3);
    if (!allFinite(translation, 3) || !allFinite(rotation, 3) || !allFinite(scale, 3))
    {
        dropSet(state, NON_FINITE_FORMAT);
        return;
    }

    MeshSplitAttachment& attachment = state.attachments[index];
    Matrix4x4& m = attachment.transform;
    m.setIdentity();
    const float toRadians = 0.017453294f;
    Matrix4x4::rotateAboutAxis(m, rotation[2] * toRadians, 2);
    Matrix4x4::rotateAboutAxis(m, rotation[1] * toRadians, 1);
    Matrix4x4::rotateAboutAxis(m, rotation[0] * toRadians, 0);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m.m[row][column] *= scale[row];
    m.setRow(3, Vector3(translation[0], translation[1], translation[2]), 1.0f);

    const char* centerText = findXmlAttribute(attributes, "bvCenter");
    float radius = 0.0f;
    if (centerText && getXmlFloatAttribute(attributes, "bvRadius", radius))
    {
        float centre[3];
        readFloats(centerText, centre, 3);
        if (!allFinite(centre, 3) || !std::isfinite(radius))
        {
            dropSet(state, NON_FINITE_FORMAT);
            return;
        }
        attachment.bvCenter = Vector3(centre[0], centre[1], centre[2]);
        attachment.bvRadius = radius;
    }
    else
    {
        // The attachment count never exceeds the subset count.
        const IndexedTriangleSet& set = *state.set;
        const IndexedTriangleSet::Subset* subset = set.getSubset(index);
        std::unique_ptr<BoundingSphere> sphere;
        if (subset && set.mPositions)
            sphere = BoundingSphere::createFromPoints(&set.mPositions[static_cast<size_t>(subset->firstVertex) * 3],
                                                      subset->numVertices);
        else
            sphere = BoundingSphere::createFromPoints(nullptr, 0);
        attachment.bvCenter = sphere->mCentre;
        attachment.bvRadius = sphere->mRadius;
    }
    ++state.attachmentCounter;
}

void I3DLoad::endIndexedTriangleSet(I3DLoad* loader, const char*)
{
    using namespace i3d_triangle_sets_detail;
    TriangleSetLoadState& state = loader->getTriangleSetState();
    std::unique_ptr<IndexedTriangleSet> set = std::move(state.set);
    std::vector<std::string> slotNames = std::move(state.slotNames);
    state.slotNames.clear();
    if (!set || state.shapeId == 0)
        return;

    if (hasOutOfRangeUvs(*set))
        Log::getInstance().printError("Error: UVs out of range [-%u, %u] '%s'.\n", UV_LIMIT, UV_LIMIT,
                                      state.name.c_str());
    computeSetTangents(*set);
    set->mIsOptimized = state.isOptimized;
    set->mNoBindPose = state.noBindPose;

    Geometry* geometry = nullptr;
    Streamable* streamable = nullptr;
    if (state.isAttachment)
    {
        auto* shared = new MeshSplitAttachmentSharedData(std::move(set), std::move(state.attachments));
        shared->addRef();
        StreamingManager::getInstance().addStreamable(shared, loader->mLoadStreamingMode);
        auto* attachmentGeometry = new MeshSplitAttachmentGeometry(state.name.c_str(), std::move(state.faces), shared);
        shared->release();
        geometry = attachmentGeometry;
        streamable = attachmentGeometry;
    }
    else
    {
        std::vector<const char*> names(slotNames.size(), nullptr);
        for (size_t i = 0; i < slotNames.size(); ++i)
            names[i] = slotNames[i].empty() ? nullptr : slotNames[i].c_str();
        auto* meshGeometry =
            new IndexedTriangleSetGeometry(state.name.c_str(), std::move(set), state.bvCenter, state.bvRadius,
                                           static_cast<uint32_t>(names.size()), names.empty() ? nullptr : names.data());
        geometry = meshGeometry;
        streamable = meshGeometry;
    }
    state.attachments.clear();
    state.faces.clear();

    // Keeps the geometry alive through the upload when its id was taken.
    geometry->addRef();
    StreamingManager::getInstance().addStreamable(streamable, loader->mLoadStreamingMode);
    loader->registerShapeGeometry(state.shapeId, geometry);
    geometry->release();
}


void I3DLoad::releaseShapeLoadState()
{
    mPendingSkinBindings.clear();
    mRemovedSplitShapes.clear();
    for (auto& entry : mSplitConversions)
    {
        if (entry.second)
            entry.second->release();
    }
    mSplitConversions.clear();
    for (auto& entry : mSplitUvRecords)
        entry.second->release();
    mSplitUvRecords.clear();
    if (mTriangleSetState)
    {
        mTriangleSetState->set.reset();
        mTriangleSetState->slotNames.clear();
        mTriangleSetState->attachments.clear();
        mTriangleSetState->faces.clear();
    }
}

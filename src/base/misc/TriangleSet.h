#pragma once
// Per-vertex arrays of a CPU mesh. Each array exists only while its bit is set in the attribute
// flags; positions always exist. Arrays are allocated uninitialised: the loader fills them.
#include <cstdint>
#include <memory>

class TriangleSet
{
public:
    // Attribute flags; the scene files name them "normal", "uv0" to "uv3", "color", "blendweights",
    // "singleblendweights" (0x40 with 0x100), "tangent" and "generic". Other bits are carried as
    // they are.
    static constexpr uint32_t ATTR_NORMAL = 0x1;
    static constexpr uint32_t ATTR_UV0 = 0x2; // UV set k is ATTR_UV0 << k
    static constexpr uint32_t ATTR_COLOR = 0x20;
    static constexpr uint32_t ATTR_BLEND_WEIGHTS = 0x40;
    static constexpr uint32_t ATTR_TANGENT = 0x80;
    // Only with ATTR_BLEND_WEIGHTS: one bone byte per vertex, implied weight 1, no weight array.
    static constexpr uint32_t ATTR_SINGLE_BONE = 0x100;
    static constexpr uint32_t ATTR_GENERIC = 0x200;
    static constexpr uint32_t NUM_UV_SETS = 4;

    TriangleSet() = default;
    TriangleSet(const TriangleSet&) = delete;
    TriangleSet& operator=(const TriangleSet&) = delete;
    virtual ~TriangleSet();

    // Extends the caller's CRC-64 register over the vertex arrays (the caller has called
    // ensureCrc64Table).
    virtual void computeHash(uint64_t* crc) const;

    // Does nothing when the set already has vertices; otherwise stores the flags and the count and
    // allocates positions and every array the flags select.
    void allocateVertices(uint32_t n, uint32_t attributeFlags);

    // The object plus every allocated vertex array (indices and subsets not counted).
    uint64_t getMemorySize() const;

    bool hasSkinning() const { return (mAttributeFlags & ATTR_BLEND_WEIGHTS) != 0; }
    bool isSingleBone() const { return (mAttributeFlags & (ATTR_BLEND_WEIGHTS | ATTR_SINGLE_BONE)) == (ATTR_BLEND_WEIGHTS | ATTR_SINGLE_BONE); }
    // Bytes of bone indices per vertex: 4, 1 in single-bone mode, 0 without skinning.
    uint32_t getBlendIndexStride() const { return hasSkinning() ? (isSingleBone() ? 1 : 4) : 0; }

    uint32_t mNumVertices = 0;
    uint32_t mAttributeFlags = 0;
    std::unique_ptr<float[]> mPositions;          // 3 per vertex
    std::unique_ptr<float[]> mUvs[NUM_UV_SETS];   // 2 per vertex
    std::unique_ptr<float[]> mNormals;            // 3 per vertex
    std::unique_ptr<float[]> mTangents;           // 4 per vertex: direction and handedness w
    std::unique_ptr<float[]> mColors;             // 4 per vertex: red, green, blue, alpha
    std::unique_ptr<float[]> mBlendWeights;       // 4 per vertex, absent in single-bone mode
    std::unique_ptr<uint8_t[]> mBlendIndices;     // 4 (or 1 in single-bone mode) per vertex
    std::unique_ptr<float[]> mGeneric;            // 1 per vertex
};

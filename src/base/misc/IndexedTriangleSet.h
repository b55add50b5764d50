#pragma once
// The engine's CPU triangle mesh: the form in which shapes are loaded, edited, split, cooked for
// physics, hashed for sharing and uploaded. Indices are 16-bit while the set has at most 65536
// vertices and 32-bit above; the width follows the vertex count, so vertices are allocated before
// indices and their count never changes afterwards. Subsets are contiguous index ranges, one per
// material slot. A set is used by one thread at a time.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/misc/TriangleSet.h"
#include "base/misc/Vector3.h"

struct Matrix4x4;

class IndexedTriangleSet : public TriangleSet
{
public:
    static constexpr uint32_t MAX_16BIT_VERTICES = 0x10000;

    // One material slot: its triangles are indices [firstIndex, firstIndex + numIndices), all of
    // which lie in [firstVertex, firstVertex + numVertices). uvDensity is UV units per world unit,
    // one per UV set (0 for a set the mesh lacks).
    struct Subset
    {
        Subset() = default;
        Subset(uint32_t firstVertex_, uint32_t numVertices_, uint32_t firstIndex_, uint32_t numIndices_, float uvDensity0,
               float uvDensity1, float uvDensity2, float uvDensity3)
            : firstVertex(firstVertex_), numVertices(numVertices_), firstIndex(firstIndex_), numIndices(numIndices_),
              uvDensity{uvDensity0, uvDensity1, uvDensity2, uvDensity3}
        {
        }

        uint32_t firstVertex = 0;
        uint32_t numVertices = 0;
        uint32_t firstIndex = 0;
        uint32_t numIndices = 0;
        float uvDensity[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    IndexedTriangleSet() = default;
    ~IndexedTriangleSet() override;

    // The vertex hash, then every index (2 or 4 bytes by the width), the subset count and each
    // subset's firstIndex and numIndices. Vertex ranges, densities, flags and caches are not hashed.
    void computeHash(uint64_t* crc) const override;
    // An independent copy; meshUsage and vertexCompressionRange are not copied (0 in the copy).
    virtual std::unique_ptr<IndexedTriangleSet> clone() const;

    // Each does nothing when its part already exists. A 16-bit index array is allocated in whole
    // 32-bit words, leaving at least 4 bytes after the last index.
    void allocateIndices(uint32_t n);
    // n empty slots; the caller creates the subsets.
    void allocateSubsets(uint32_t n);

    // Frees the index array (the count stays, so the width rule still holds).
    void freeIndices()
    {
        std::free(mIndices);
        mIndices = nullptr;
    }
    const void* getIndexData() const { return mIndices; }

    bool uses32BitIndices() const { return mNumVertices > MAX_16BIT_VERTICES; }
    uint16_t* getIndices16() { return static_cast<uint16_t*>(mIndices); }
    const uint16_t* getIndices16() const { return static_cast<const uint16_t*>(mIndices); }
    uint32_t* getIndices32() { return static_cast<uint32_t*>(mIndices); }
    const uint32_t* getIndices32() const { return static_cast<const uint32_t*>(mIndices); }
    // Bytes the index array occupies (0 without one).
    uint64_t getIndexBufferSize() const;
    uint32_t getIndex(uint32_t position) const
    {
        return uses32BitIndices() ? getIndices32()[position] : getIndices16()[position];
    }
    void setIndex(uint32_t value, uint32_t position);

    uint32_t getNumSubsets() const { return static_cast<uint32_t>(mSubsets.size()); }
    Subset* getSubset(uint32_t i) { return mSubsets[i].get(); }
    const Subset* getSubset(uint32_t i) const { return mSubsets[i].get(); }
    void setSubset(uint32_t i, std::unique_ptr<Subset> subset) { mSubsets[i] = std::move(subset); }

    // Copies count vertices from src (from srcStart) to this set (from dstStart): positions and every
    // attribute present in both; skinning only when both agree on single-bone mode. Ranges outside
    // either set are refused.
    void copyVertices(uint32_t dstStart, const IndexedTriangleSet& src, uint32_t srcStart, uint32_t count);

    // UV units per world unit over an index range (a robust low estimate), 0 without that UV set or
    // for an empty range.
    float computeUvDensity(uint32_t uvSet, uint32_t firstIndex, uint32_t numIndices) const;
    float computeTriangleUvDensity(uint32_t uvSet, uint32_t firstIndexOfTriangle) const;

    // Axis-aligned bounds of the positions, cached until transform. An empty set gives
    // (+FLT_MAX, ...) and (-FLT_MAX, ...).
    void getBounds(Vector3& outMin, Vector3& outMax) const;
    // 1 / min(next power of two of the largest absolute UV coordinate, 32): the factor that brings
    // texture coordinates into the signed 16-bit normalised range. Cached until the index order is
    // optimised.
    float getUVScale() const;

    // Writes the attributes of mask (vertex-format bits) of every vertex into one interleaved stream
    // in bit order, in the compact or wide size class: positions quantised as round((p - centre) x
    // scale), texture coordinates scaled by uvScale, missing sources as zeros.
    void writeVertexStream(const float* positions, const float* normals, uint8_t* out, uint32_t mask, bool wide,
                           const Vector3& centre, float scale, float uvScale) const;

    // A thin (0.1 wide) box around the vertical axis from minY to maxY with outward-facing
    // triangles: the foliage system's proxy mesh.
    static std::unique_ptr<IndexedTriangleSet> createVerticalBox(float minY, float maxY);

    // Reorder the triangles of every subset for the vertex cache, then number the vertices in
    // first-use order (vertices no index names follow in their old order). Only the first call does
    // anything; clear mIsOptimized to force another. A set with an index outside its vertices is
    // refused with an error. The two names exist for callers that pick by width; each works on the
    // set's own index array with its actual width.
    void optimizeIndexOrder16();
    void optimizeIndexOrder32();

    // Positions by m (row vectors, with translation); normals by the inverse transpose of m's 3x3
    // part and tangent directions by the 3x3 part, both renormalised (tangent w kept).
    void transform(const Matrix4x4& m);

    uint32_t mNumIndices = 0;
    bool mIsOptimized = false;
    bool mNoBindPose = false;
    uint32_t mMeshUsage = 0;
    float mVertexCompressionRange = 0.0f;
    // Set once an uploaded geometry dropped the CPU arrays the renderer no longer needs.
    bool mCpuDataReleased = false;

private:
    template <typename T>
    void optimizeIndexOrderOfWidth();

    void* mIndices = nullptr; // malloc'd; uint16_t or uint32_t entries by the width rule
    std::vector<std::unique_ptr<Subset>> mSubsets;

    mutable float mMaxUv = 0.0f;
    mutable bool mMaxUvValid = false;
    mutable Vector3 mBoundsMin;
    mutable Vector3 mBoundsMax;
    mutable bool mBoundsValid = false;
};

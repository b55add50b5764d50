#include "base/misc/IndexedTriangleSet.h"

#include <cmath>
#include <cstring>

#include "base/misc/Crc64.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/VertexCacheOrder.h"

namespace indexed_triangle_set_detail
{
constexpr float FLOAT_MAX = 3.4028235e38f;

// Stores the transformed direction, normalised. Whether a direction counts as zero (squared length
// at most 1e-6, left unchanged) is judged before the transform, so a strong scale does not leave
// unit vectors unnormalised.
inline void storeDirection(float* v, const Vector3& moved)
{
    const float before = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const float lengthSq = moved.lengthSquared();
    if (before <= 1e-6f || !(lengthSq > 0.0f))
        return;
    const float inv = 1.0f / std::sqrt(lengthSq);
    v[0] = moved.x * inv;
    v[1] = moved.y * inv;
    v[2] = moved.z * inv;
}

inline Vector3 loadVector(const float* p)
{
    return Vector3(p[0], p[1], p[2]);
}

inline void storeVector(float* p, const Vector3& v)
{
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

// Moves the per-vertex elements of an array into their new vertex numbers.
template <typename E>
void permuteArray(std::unique_ptr<E[]>& array, uint32_t perVertex, uint32_t numVertices, const std::vector<uint32_t>& newNumber)
{
    if (!array)
        return;
    std::unique_ptr<E[]> moved = std::make_unique_for_overwrite<E[]>(static_cast<size_t>(numVertices) * perVertex);
    for (uint32_t v = 0; v < numVertices; ++v)
        std::memcpy(&moved[static_cast<size_t>(newNumber[v]) * perVertex], &array[static_cast<size_t>(v) * perVertex],
                    sizeof(E) * perVertex);
    array = std::move(moved);
}

template <typename E>
void copyArray(std::unique_ptr<E[]>& dst, const std::unique_ptr<E[]>& src, size_t count)
{
    if (dst && src)
        std::memcpy(dst.get(), src.get(), sizeof(E) * count);
}

void reorderForCache(uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, const uint16_t* in, uint16_t* out)
{
    reorderTrianglesForVertexCache16(triangleCount, firstVertex, vertexCount, in, out);
}

void reorderForCache(uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, const uint32_t* in, uint32_t* out)
{
    reorderTrianglesForVertexCache32(triangleCount, firstVertex, vertexCount, in, out);
}
}

IndexedTriangleSet::~IndexedTriangleSet()
{
    std::free(mIndices);
}

void IndexedTriangleSet::allocateIndices(uint32_t n)
{
    if (mNumIndices != 0)
        return;
    std::free(mIndices);
    mIndices = nullptr;
    mNumIndices = n;
    if (n == 0)
        return;
    mIndices = std::malloc(getIndexBufferSize());
    if (mIndices == nullptr)
    {
        Log::getInstance().printError("Error: Out of memory allocating %u mesh indices.\n", n);
        mNumIndices = 0;
    }
}

uint64_t IndexedTriangleSet::getIndexBufferSize() const
{
    if (mNumIndices == 0)
        return 0;
    if (uses32BitIndices())
        return 4ULL * mNumIndices;
    // Whole 32-bit words with at least 4 spare bytes, so readers may fetch a word past the end.
    return 4ULL * ((2ULL * mNumIndices + 6) / 4);
}

void IndexedTriangleSet::allocateSubsets(uint32_t n)
{
    if (!mSubsets.empty())
        return;
    mSubsets.resize(n);
}

void IndexedTriangleSet::setIndex(uint32_t value, uint32_t position)
{
    if (uses32BitIndices())
        getIndices32()[position] = value;
    else
        getIndices16()[position] = static_cast<uint16_t>(value);
}

void IndexedTriangleSet::copyVertices(uint32_t dstStart, const IndexedTriangleSet& src, uint32_t srcStart, uint32_t count)
{
    if (static_cast<uint64_t>(dstStart) + count > mNumVertices || static_cast<uint64_t>(srcStart) + count > src.mNumVertices)
    {
        Log::getInstance().printError("Error: Vertex copy of %u vertices from %u to %u lies outside the meshes.\n", count,
                                      srcStart, dstStart);
        return;
    }
    auto copy = [&](float* dst, const float* from, uint32_t perVertex) {
        if (dst != nullptr && from != nullptr)
            std::memcpy(dst + static_cast<size_t>(dstStart) * perVertex, from + static_cast<size_t>(srcStart) * perVertex,
                        sizeof(float) * perVertex * count);
    };
    copy(mPositions.get(), src.mPositions.get(), 3);
    copy(mNormals.get(), src.mNormals.get(), 3);
    copy(mTangents.get(), src.mTangents.get(), 4);
    copy(mColors.get(), src.mColors.get(), 4);
    for (uint32_t k = 0; k < NUM_UV_SETS; ++k)
        copy(mUvs[k].get(), src.mUvs[k].get(), 2);
    copy(mGeneric.get(), src.mGeneric.get(), 1);
    if (hasSkinning() && src.hasSkinning() && isSingleBone() == src.isSingleBone())
    {
        copy(mBlendWeights.get(), src.mBlendWeights.get(), 4);
        const uint32_t stride = getBlendIndexStride();
        std::memcpy(mBlendIndices.get() + static_cast<size_t>(dstStart) * stride,
                    src.mBlendIndices.get() + static_cast<size_t>(srcStart) * stride, static_cast<size_t>(stride) * count);
    }
}

void IndexedTriangleSet::computeHash(uint64_t* crc) const
{
    TriangleSet::computeHash(crc);
    if (mIndices != nullptr)
        crc64UpdateBytes(crc, mIndices, static_cast<uint64_t>(mNumIndices) * (uses32BitIndices() ? 4 : 2));
    const uint32_t numSubsets = getNumSubsets();
    crc64Update(crc, &numSubsets, 1);
    for (const auto& subset : mSubsets)
    {
        const uint32_t zero = 0;
        crc64Update(crc, subset ? &subset->firstIndex : &zero, 1);
        crc64Update(crc, subset ? &subset->numIndices : &zero, 1);
    }
}

std::unique_ptr<IndexedTriangleSet> IndexedTriangleSet::clone() const
{
    auto copy = std::make_unique<IndexedTriangleSet>();
    copy->allocateVertices(mNumVertices, mAttributeFlags);
    const size_t n = mNumVertices;
    indexed_triangle_set_detail::copyArray(copy->mPositions, mPositions, n * 3);
    indexed_triangle_set_detail::copyArray(copy->mNormals, mNormals, n * 3);
    indexed_triangle_set_detail::copyArray(copy->mTangents, mTangents, n * 4);
    indexed_triangle_set_detail::copyArray(copy->mColors, mColors, n * 4);
    indexed_triangle_set_detail::copyArray(copy->mBlendWeights, mBlendWeights, n * 4);
    indexed_triangle_set_detail::copyArray(copy->mBlendIndices, mBlendIndices, n * getBlendIndexStride());
    for (uint32_t k = 0; k < NUM_UV_SETS; ++k)
        indexed_triangle_set_detail::copyArray(copy->mUvs[k], mUvs[k], n * 2);
    indexed_triangle_set_detail::copyArray(copy->mGeneric, mGeneric, n);

    copy->allocateIndices(mNumIndices);
    if (copy->mIndices != nullptr && mIndices != nullptr)
        std::memcpy(copy->mIndices, mIndices, static_cast<size_t>(mNumIndices) * (uses32BitIndices() ? 4 : 2));

    copy->allocateSubsets(getNumSubsets());
    for (uint32_t i = 0; i < getNumSubsets(); ++i)
    {
        if (mSubsets[i])
            copy->mSubsets[i] = std::make_unique<Subset>(*mSubsets[i]);
    }
    copy->mIsOptimized = mIsOptimized;
    copy->mNoBindPose = mNoBindPose;
    copy->mMaxUv = mMaxUv;
    copy->mMaxUvValid = mMaxUvValid;
    copy->mBoundsMin = mBoundsMin;
    copy->mBoundsMax = mBoundsMax;
    copy->mBoundsValid = mBoundsValid;
    return copy;
}

float IndexedTriangleSet::computeTriangleUvDensity(uint32_t uvSet, uint32_t firstIndexOfTriangle) const
{
    const float* uvs = mUvs[uvSet].get();
    const uint32_t i0 = getIndex(firstIndexOfTriangle);
    const uint32_t i1 = getIndex(firstIndexOfTriangle + 1);
    const uint32_t i2 = getIndex(firstIndexOfTriangle + 2);
    const Vector3 p0 = indexed_triangle_set_detail::loadVector(&mPositions[3 * static_cast<size_t>(i0)]);
    const Vector3 p1 = indexed_triangle_set_detail::loadVector(&mPositions[3 * static_cast<size_t>(i1)]);
    const Vector3 p2 = indexed_triangle_set_detail::loadVector(&mPositions[3 * static_cast<size_t>(i2)]);
    const float worldArea2 = (p1 - p0).cross(p2 - p0).length();
    if (worldArea2 < 1e-6f)
        return 0.0f;
    const float* t0 = uvs + 2 * static_cast<size_t>(i0);
    const float* t1 = uvs + 2 * static_cast<size_t>(i1);
    const float* t2 = uvs + 2 * static_cast<size_t>(i2);
    const float uvArea2 = std::fabs((t2[1] - t0[1]) * (t1[0] - t0[0]) - (t1[1] - t0[1]) * (t2[0] - t0[0]));
    return static_cast<float>(std::sqrt(static_cast<double>(uvArea2) / static_cast<double>(worldArea2)));
}

float IndexedTriangleSet::computeUvDensity(uint32_t uvSet, uint32_t firstIndex, uint32_t numIndices) const
{
    if (uvSet >= NUM_UV_SETS || !mUvs[uvSet] || numIndices == 0 || mIndices == nullptr)
        return 0.0f;
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(firstIndex) + numIndices, mNumIndices);
    uint64_t count = 0;
    double mean = 0.0;
    double sumSquares = 0.0;
    double minimum = 0.0;
    for (uint64_t i = firstIndex; i + 3 <= end; i += 3)
    {
        const double d = std::min(computeTriangleUvDensity(uvSet, static_cast<uint32_t>(i)), 1.0f);
        // Slivers and unmapped triangles would drag the estimate toward 0.
        if (d < 1.0 / 64.0)
            continue;
        ++count;
        const double oldMean = mean;
        mean += (d - mean) / static_cast<double>(count);
        sumSquares += (d - mean) * (d - oldMean);
        minimum = count == 1 ? d : std::min(minimum, d);
    }
    if (count == 0)
        return 0.0f;
    const double deviation = count == 1 ? std::sqrt(sumSquares) : std::sqrt(sumSquares / static_cast<double>(count - 1));
    return static_cast<float>(std::max(std::max(mean - deviation, 0.75 * mean), minimum));
}

void IndexedTriangleSet::getBounds(Vector3& outMin, Vector3& outMax) const
{
    if (!mBoundsValid)
    {
        const float big = indexed_triangle_set_detail::FLOAT_MAX;
        Vector3 lo(big, big, big);
        Vector3 hi(-big, -big, -big);
        for (uint32_t v = 0; v < mNumVertices; ++v)
        {
            const float* p = &mPositions[3 * static_cast<size_t>(v)];
            for (int c = 0; c < 3; ++c)
            {
                lo[c] = std::min(lo[c], p[c]);
                hi[c] = std::max(hi[c], p[c]);
            }
        }
        mBoundsMin = lo;
        mBoundsMax = hi;
        mBoundsValid = true;
    }
    outMin = mBoundsMin;
    outMax = mBoundsMax;
}

float IndexedTriangleSet::getUVScale() const
{
    if (!mMaxUvValid)
    {
        float largest = 0.0f;
        for (uint32_t k = 0; k < NUM_UV_SETS; ++k)
        {
            const float* uvs = mUvs[k].get();
            if (uvs == nullptr)
                continue;
            for (size_t i = 0; i < 2 * static_cast<size_t>(mNumVertices); ++i)
                largest = std::max(largest, std::fabs(uvs[i]));
        }
        mMaxUv = largest > 0.01f ? largest : 0.01f;
        mMaxUvValid = true;
    }
    const float rounded = std::ceil(mMaxUv);
    float power = 1.0f;
    while (power < rounded && power < 32.0f)
        power *= 2.0f;
    return 1.0f / std::min(power, 32.0f);
}

std::unique_ptr<IndexedTriangleSet> IndexedTriangleSet::createVerticalBox(float minY, float maxY)
{
    static const uint32_t TRIANGLES[12][3] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {0, 1, 4}, {1, 4, 5},
                                              {2, 3, 6}, {3, 6, 7}, {0, 2, 4}, {2, 4, 6}, {1, 3, 5}, {3, 5, 7}};
    auto box = std::make_unique<IndexedTriangleSet>();
    box->allocateVertices(8, ATTR_UV0);
    for (uint32_t k = 0; k < 8; ++k)
    {
        float* p = &box->mPositions[3 * k];
        p[0] = (k % 2 == 0) ? -0.05f : 0.05f;
        p[1] = (k == 0 || k == 1 || k == 4 || k == 5) ? minY : maxY;
        p[2] = k < 4 ? -0.05f : 0.05f;
        float* uv = &box->mUvs[0][2 * k];
        uv[0] = static_cast<float>(k % 2);
        uv[1] = static_cast<float>((k % 4) / 2);
    }
    box->allocateIndices(36);
    const Vector3 centre(0.0f, 0.5f * (minY + maxY), 0.0f);
    for (uint32_t t = 0; t < 12; ++t)
    {
        uint32_t a = TRIANGLES[t][0];
        uint32_t b = TRIANGLES[t][1];
        const uint32_t c = TRIANGLES[t][2];
        const Vector3 pa = indexed_triangle_set_detail::loadVector(&box->mPositions[3 * a]);
        const Vector3 pb = indexed_triangle_set_detail::loadVector(&box->mPositions[3 * b]);
        const Vector3 pc = indexed_triangle_set_detail::loadVector(&box->mPositions[3 * c]);
        // Faces away from the box's centre. Judged from the origin instead, a box that does not
        // straddle y = 0 (a proxy standing on the ground) would get inward bottom faces.
        if ((pa - centre).dot((pb - pa).cross(pc - pa)) < 0.0f)
            std::swap(a, b);
        box->setIndex(a, 3 * t);
        box->setIndex(b, 3 * t + 1);
        box->setIndex(c, 3 * t + 2);
    }
    box->allocateSubsets(1);
    box->setSubset(0, std::make_unique<Subset>(0, 8, 0, 36, 1.0f, 0.0f, 0.0f, 0.0f));
    return box;
}

void IndexedTriangleSet::optimizeIndexOrder16()
{
    if (uses32BitIndices())
        optimizeIndexOrderOfWidth<uint32_t>();
    else
        optimizeIndexOrderOfWidth<uint16_t>();
}

void IndexedTriangleSet::optimizeIndexOrder32()
{
    optimizeIndexOrder16();
}

template <typename T>
void IndexedTriangleSet::optimizeIndexOrderOfWidth()
{
    if (mIsOptimized)
        return;
    T* indices = static_cast<T*>(mIndices);
    const uint32_t usedIndices = mNumIndices / 3 * 3;
    for (uint32_t i = 0; i < usedIndices; ++i)
    {
        if (indices[i] >= mNumVertices)
        {
            Log::getInstance().printError("Error: Mesh index %u at position %u is outside the %u vertices.\n",
                                          static_cast<uint32_t>(indices[i]), i, mNumVertices);
            return;
        }
    }
    mIsOptimized = true;

    std::vector<T> reordered;
    for (const auto& subset : mSubsets)
    {
        if (!subset || subset->firstIndex >= usedIndices)
            continue;
        const uint32_t triangleCount = std::min(subset->numIndices, usedIndices - subset->firstIndex) / 3;
        if (triangleCount == 0)
            continue;
        T* range = indices + subset->firstIndex;
        // The vertex range is measured rather than trusted: a stale subset range must not send the
        // ordering outside its per-vertex tables.
        uint32_t lo = UINT32_MAX;
        uint32_t hi = 0;
        for (uint32_t i = 0; i < 3 * triangleCount; ++i)
        {
            lo = std::min<uint32_t>(lo, range[i]);
            hi = std::max<uint32_t>(hi, range[i]);
        }
        reordered.resize(3 * static_cast<size_t>(triangleCount));
        indexed_triangle_set_detail::reorderForCache(triangleCount, lo, hi - lo + 1, range, reordered.data());
        std::copy(reordered.begin(), reordered.end(), range);
    }

    // First-use numbering; vertices that no index names keep their relative order after the others.
    std::vector<uint32_t> newNumber(mNumVertices, UINT32_MAX);
    uint32_t nextNumber = 0;
    for (uint32_t i = 0; i < usedIndices; ++i)
    {
        uint32_t& number = newNumber[indices[i]];
        if (number == UINT32_MAX)
            number = nextNumber++;
    }
    for (uint32_t v = 0; v < mNumVertices; ++v)
    {
        if (newNumber[v] == UINT32_MAX)
            newNumber[v] = nextNumber++;
    }
    for (uint32_t i = 0; i < usedIndices; ++i)
        indices[i] = static_cast<T>(newNumber[indices[i]]);

    const uint32_t n = mNumVertices;
    indexed_triangle_set_detail::permuteArray(mPositions, 3, n, newNumber);
    for (auto& uv : mUvs)
        indexed_triangle_set_detail::permuteArray(uv, 2, n, newNumber);
    indexed_triangle_set_detail::permuteArray(mNormals, 3, n, newNumber);
    indexed_triangle_set_detail::permuteArray(mTangents, 4, n, newNumber);
    indexed_triangle_set_detail::permuteArray(mColors, 4, n, newNumber);
    indexed_triangle_set_detail::permuteArray(mBlendWeights, 4, n, newNumber);
    indexed_triangle_set_detail::permuteArray(mBlendIndices, getBlendIndexStride(), n, newNumber);
    indexed_triangle_set_detail::permuteArray(mGeneric, 1, n, newNumber);

    for (const auto& subset : mSubsets)
    {
        if (!subset)
            continue;
        if (subset->numIndices < 3 || subset->firstIndex >= mNumIndices)
        {
            subset->firstVertex = 0;
            subset->numVertices = 0;
            continue;
        }
        const uint32_t end = static_cast<uint32_t>(
            std::min<uint64_t>(static_cast<uint64_t>(subset->firstIndex) + subset->numIndices, mNumIndices));
        uint32_t lo = UINT32_MAX;
        uint32_t hi = 0;
        for (uint32_t i = subset->firstIndex; i < end; ++i)
        {
            lo = std::min<uint32_t>(lo, indices[i]);
            hi = std::max<uint32_t>(hi, indices[i]);
        }
        subset->firstVertex = lo;
        subset->numVertices = hi - lo + 1;
    }
    mMaxUvValid = false;
}

void IndexedTriangleSet::transform(const Matrix4x4& m)
{
    for (uint32_t v = 0; v < mNumVertices; ++v)
    {
        float* p = &mPositions[3 * static_cast<size_t>(v)];
        indexed_triangle_set_detail::storeVector(p, m.transformPoint(indexed_triangle_set_detail::loadVector(p)));
    }

    if ((mAttributeFlags & ATTR_NORMAL) != 0 && mNormals)
    {
        // Normals go through the inverse transpose of the 3x3 part: with the matrix itself a
        // non-uniform scale would tilt them off the surface. Its rows are the cross products of
        // the other two rows divided by the determinant; a singular matrix keeps the undivided
        // cofactors, whose direction is still the best available.
        const Vector3 r0 = m.getRow(0);
        const Vector3 r1 = m.getRow(1);
        const Vector3 r2 = m.getRow(2);
        Vector3 n0 = r1.cross(r2);
        Vector3 n1 = r2.cross(r0);
        Vector3 n2 = r0.cross(r1);
        const float det = r0.dot(n0);
        if (std::fabs(det) > 1e-30f)
        {
            const float inv = 1.0f / det;
            n0 *= inv;
            n1 *= inv;
            n2 *= inv;
        }
        for (uint32_t v = 0; v < mNumVertices; ++v)
        {
            float* n = &mNormals[3 * static_cast<size_t>(v)];
            indexed_triangle_set_detail::storeDirection(n, n0 * n[0] + n1 * n[1] + n2 * n[2]);
        }
    }

    if ((mAttributeFlags & ATTR_TANGENT) != 0 && mTangents)
    {
        for (uint32_t v = 0; v < mNumVertices; ++v)
        {
            float* t = &mTangents[4 * static_cast<size_t>(v)];
            indexed_triangle_set_detail::storeDirection(t, m.transformDirection(indexed_triangle_set_detail::loadVector(t)));
        }
    }
    mBoundsValid = false;
}

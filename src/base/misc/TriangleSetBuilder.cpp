#include "base/misc/TriangleSetBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/misc/GeometryQueries.h"
#include "base/misc/IndexedTriangleSet.h"

namespace triangle_set_builder_detail
{
// -1 or 1 when a and b differ by more than the tolerance, 0 otherwise.
inline int compareTolerant(float a, float b, float tolerance)
{
    if (a < b - tolerance)
        return -1;
    if (a > b + tolerance)
        return 1;
    return 0;
}

inline int compareComponents(const float* a, const float* b, uint32_t count, float tolerance)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const int result = compareTolerant(a[i], b[i], tolerance);
        if (result != 0)
            return result;
    }
    return 0;
}
}

void TriangleSetBuilder::addTriangleSet(const IndexedTriangleSet& source)
{
    const uint32_t flags = mAttributeFlags;
    mVertices.reserve(mVertices.size() + source.mNumVertices);
    for (uint32_t v = 0; v < source.mNumVertices; ++v)
    {
        Vertex vertex;
        std::memset(&vertex, 0, sizeof(vertex));
        std::memcpy(vertex.position, &source.mPositions[3 * static_cast<size_t>(v)], sizeof(vertex.position));
        for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
        {
            if ((flags & (TriangleSet::ATTR_UV0 << k)) != 0 && source.mUvs[k])
                std::memcpy(vertex.uv[k], &source.mUvs[k][2 * static_cast<size_t>(v)], sizeof(vertex.uv[k]));
        }
        if ((flags & TriangleSet::ATTR_NORMAL) != 0 && source.mNormals)
            std::memcpy(vertex.normal, &source.mNormals[3 * static_cast<size_t>(v)], sizeof(vertex.normal));
        if ((flags & TriangleSet::ATTR_BLEND_WEIGHTS) != 0)
        {
            const uint32_t stride = source.getBlendIndexStride();
            if (source.mBlendIndices)
                std::memcpy(vertex.blendIndices, &source.mBlendIndices[stride * static_cast<size_t>(v)], stride);
            if (source.mBlendWeights)
                std::memcpy(vertex.blendWeights, &source.mBlendWeights[4 * static_cast<size_t>(v)], sizeof(vertex.blendWeights));
        }
        if ((flags & TriangleSet::ATTR_COLOR) != 0 && source.mColors)
            std::memcpy(vertex.color, &source.mColors[4 * static_cast<size_t>(v)], sizeof(vertex.color));
        mVertices.push_back(vertex);
    }

    for (uint32_t s = 0; s < source.getNumSubsets(); ++s)
    {
        const IndexedTriangleSet::Subset* subset = source.getSubset(s);
        if (subset == nullptr)
            continue;
        const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(subset->firstIndex) + subset->numIndices, source.mNumIndices);
        for (uint64_t i = subset->firstIndex; i + 3 <= end; i += 3)
        {
            Triangle triangle;
            for (uint32_t c = 0; c < 3; ++c)
                triangle.indices[c] = source.getIndex(static_cast<uint32_t>(i + c));
            triangle.materialId = s;
            triangle.keep = true;
            mTriangles.push_back(triangle);
        }
    }
}

void TriangleSetBuilder::splitVertices()
{
    std::vector<Vertex> split;
    split.reserve(3 * mTriangles.size());
    for (size_t t = 0; t < mTriangles.size(); ++t)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            split.push_back(mVertices[mTriangles[t].indices[c]]);
            mTriangles[t].indices[c] = static_cast<uint32_t>(3 * t + c);
        }
    }
    mVertices = std::move(split);
}

void TriangleSetBuilder::computeTangents()
{
    const size_t n = mVertices.size();
    std::vector<float> positions(3 * n);
    std::vector<float> normals(3 * n);
    std::vector<float> uvs(2 * n);
    for (size_t v = 0; v < n; ++v)
    {
        std::memcpy(&positions[3 * v], mVertices[v].position, 3 * sizeof(float));
        std::memcpy(&normals[3 * v], mVertices[v].normal, 3 * sizeof(float));
        std::memcpy(&uvs[2 * v], mVertices[v].uv[0], 2 * sizeof(float));
    }
    std::vector<uint32_t> indices(3 * mTriangles.size());
    for (size_t t = 0; t < mTriangles.size(); ++t)
        std::memcpy(&indices[3 * t], mTriangles[t].indices, 3 * sizeof(uint32_t));
    std::vector<float> tangents(4 * n);
    MathUtil::computeTangents32(static_cast<uint32_t>(n), positions.data(), normals.data(), uvs.data(),
                                static_cast<uint32_t>(mTriangles.size()), indices.data(), tangents.data());
    for (size_t v = 0; v < n; ++v)
        std::memcpy(mVertices[v].tangent, &tangents[4 * v], 4 * sizeof(float));
}

int TriangleSetBuilder::compareVertices(uint32_t a, uint32_t b) const
{
    using triangle_set_builder_detail::compareComponents;
    const Vertex& va = mVertices[a];
    const Vertex& vb = mVertices[b];
    int result = compareComponents(va.position, vb.position, 3, 1e-4f);
    if (result == 0)
        result = compareComponents(va.normal, vb.normal, 3, 1e-4f);
    if (result == 0)
        result = compareComponents(va.color, vb.color, 4, 1e-3f);
    if (result != 0)
        return result;
    if (va.tangent[3] != vb.tangent[3])
        return va.tangent[3] < vb.tangent[3] ? -1 : 1;
    // Opposite tangent directions never weld; which comes first then follows the vertex order.
    const float dot = va.tangent[0] * vb.tangent[0] + va.tangent[1] * vb.tangent[1] + va.tangent[2] * vb.tangent[2];
    if (dot < 0.0f)
        return a < b ? -1 : 1;
    result = compareComponents(&va.uv[0][0], &vb.uv[0][0], 8, 1e-4f);
    if (result == 0)
        result = compareComponents(va.blendWeights, vb.blendWeights, 4, 1e-3f);
    if (result != 0)
        return result;
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (va.blendIndices[i] != vb.blendIndices[i])
            return va.blendIndices[i] < vb.blendIndices[i] ? -1 : 1;
    }
    return triangle_set_builder_detail::compareTolerant(va.generic, vb.generic, 1e-5f);
}

void TriangleSetBuilder::mergeVertices()
{
    const uint32_t n = static_cast<uint32_t>(mVertices.size());
    if (n == 0)
        return;

    std::vector<uint8_t> used(n, 0);
    for (const Triangle& triangle : mTriangles)
    {
        if (triangle.keep)
        {
            for (uint32_t c = 0; c < 3; ++c)
                used[triangle.indices[c]] = 1;
        }
    }
    std::vector<uint32_t> remap(n);
    std::vector<uint32_t> order(n);
    for (uint32_t v = 0; v < n; ++v)
    {
        remap[v] = v;
        order[v] = v;
    }
    // A tolerant comparison is not a strict weak ordering; a merge sort stays within its range with
    // any comparison, unlike an introsort.
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return compareVertices(a, b) < 0; });

    for (uint32_t start = 0; start < n;)
    {
        const uint32_t r = order[start];
        Vertex& representative = mVertices[r];
        float sum[3] = {representative.tangent[0], representative.tangent[1], representative.tangent[2]};
        uint32_t end = start + 1;
        while (end < n && compareVertices(r, order[end]) == 0)
        {
            const uint32_t v = order[end];
            remap[v] = r;
            if (used[v] != 0)
            {
                used[r] = 1;
                used[v] = 0;
            }
            for (uint32_t c = 0; c < 3; ++c)
                sum[c] += mVertices[v].tangent[c];
            ++end;
        }
        const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        const float scale = length > 1e-5f ? 1.0f / length : 1.0f;
        for (uint32_t c = 0; c < 3; ++c)
            representative.tangent[c] = sum[c] * scale;
        start = end;
    }

    std::vector<uint32_t> removedUpTo(n);
    uint32_t removed = 0;
    for (uint32_t v = 0; v < n; ++v)
    {
        removed += used[v] == 0 ? 1 : 0;
        removedUpTo[v] = removed;
    }

    std::erase_if(mTriangles, [](const Triangle& triangle) { return !triangle.keep; });
    for (Triangle& triangle : mTriangles)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            const uint32_t r = remap[triangle.indices[c]];
            triangle.indices[c] = r - removedUpTo[r];
        }
    }

    std::vector<Vertex> kept;
    kept.reserve(n - removed);
    for (uint32_t v = 0; v < n; ++v)
    {
        if (used[v] != 0)
            kept.push_back(mVertices[v]);
    }
    mVertices = std::move(kept);
}

std::unique_ptr<IndexedTriangleSet> TriangleSetBuilder::createIndexedTriangleSet()
{
    std::stable_sort(mTriangles.begin(), mTriangles.end(), [](const Triangle& a, const Triangle& b) {
        if (a.materialId != b.materialId)
            return a.materialId < b.materialId;
        for (uint32_t c = 0; c < 3; ++c)
        {
            if (a.indices[c] != b.indices[c])
                return a.indices[c] < b.indices[c];
        }
        return false;
    });

    const uint32_t flags = mAttributeFlags;
    const uint32_t numVertices = static_cast<uint32_t>(mVertices.size());
    const uint32_t numTriangles = static_cast<uint32_t>(mTriangles.size());
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(numVertices, flags);
    set->allocateIndices(3 * numTriangles);

    const uint32_t blendStride = set->getBlendIndexStride();
    for (uint32_t v = 0; v < numVertices; ++v)
    {
        Vertex& vertex = mVertices[v];
        std::memcpy(&set->mPositions[3 * static_cast<size_t>(v)], vertex.position, sizeof(vertex.position));
        if (set->mNormals)
            std::memcpy(&set->mNormals[3 * static_cast<size_t>(v)], vertex.normal, sizeof(vertex.normal));
        if (set->mTangents)
            std::memcpy(&set->mTangents[4 * static_cast<size_t>(v)], vertex.tangent, sizeof(vertex.tangent));
        for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
        {
            if (set->mUvs[k])
                std::memcpy(&set->mUvs[k][2 * static_cast<size_t>(v)], vertex.uv[k], sizeof(vertex.uv[k]));
        }
        if (set->mColors)
            std::memcpy(&set->mColors[4 * static_cast<size_t>(v)], vertex.color, sizeof(vertex.color));
        if (set->mBlendWeights)
        {
            const float sum = vertex.blendWeights[0] + vertex.blendWeights[1] + vertex.blendWeights[2] + vertex.blendWeights[3];
            if (sum > 0.0f)
            {
                const float inv = 1.0f / sum;
                for (float& weight : vertex.blendWeights)
                    weight *= inv;
            }
            std::memcpy(&set->mBlendWeights[4 * static_cast<size_t>(v)], vertex.blendWeights, sizeof(vertex.blendWeights));
        }
        if (set->mBlendIndices)
            std::memcpy(&set->mBlendIndices[blendStride * static_cast<size_t>(v)], vertex.blendIndices, blendStride);
        if (set->mGeneric)
            set->mGeneric[v] = vertex.generic;
    }

    for (uint32_t t = 0; t < numTriangles; ++t)
    {
        for (uint32_t c = 0; c < 3; ++c)
            set->setIndex(mTriangles[t].indices[c], 3 * t + c);
    }

    uint32_t runCount = 0;
    for (uint32_t t = 0; t < numTriangles; ++t)
        runCount += (t == 0 || mTriangles[t].materialId != mTriangles[t - 1].materialId) ? 1 : 0;
    set->allocateSubsets(runCount);
    uint32_t run = 0;
    for (uint32_t start = 0; start < numTriangles; ++run)
    {
        uint32_t end = start;
        uint32_t lo = UINT32_MAX;
        uint32_t hi = 0;
        while (end < numTriangles && mTriangles[end].materialId == mTriangles[start].materialId)
        {
            for (uint32_t c = 0; c < 3; ++c)
            {
                lo = std::min(lo, mTriangles[end].indices[c]);
                hi = std::max(hi, mTriangles[end].indices[c]);
            }
            ++end;
        }
        auto subset = std::make_unique<IndexedTriangleSet::Subset>(lo, hi - lo + 1, 3 * start, 3 * (end - start), 0.0f,
                                                                   0.0f, 0.0f, 0.0f);
        for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
        {
            if ((flags & (TriangleSet::ATTR_UV0 << k)) != 0)
                subset->uvDensity[k] = set->computeUvDensity(k, subset->firstIndex, subset->numIndices);
        }
        set->setSubset(run, std::move(subset));
        start = end;
    }
    return set;
}

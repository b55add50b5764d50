#include "base/misc/TriangleSet.h"

#include "base/misc/Crc64.h"

TriangleSet::~TriangleSet() = default;

namespace triangle_set_detail
{
std::unique_ptr<float[]> allocateFloats(uint32_t numVertices, uint32_t perVertex)
{
    return std::make_unique_for_overwrite<float[]>(static_cast<size_t>(numVertices) * perVertex);
}
}

void TriangleSet::allocateVertices(uint32_t n, uint32_t attributeFlags)
{
    if (mNumVertices != 0)
        return;
    mAttributeFlags = attributeFlags;
    mNumVertices = n;
    mPositions = triangle_set_detail::allocateFloats(n, 3);
    if ((attributeFlags & ATTR_NORMAL) != 0)
        mNormals = triangle_set_detail::allocateFloats(n, 3);
    for (uint32_t k = 0; k < NUM_UV_SETS; ++k)
    {
        if ((attributeFlags & (ATTR_UV0 << k)) != 0)
            mUvs[k] = triangle_set_detail::allocateFloats(n, 2);
    }
    if ((attributeFlags & ATTR_COLOR) != 0)
        mColors = triangle_set_detail::allocateFloats(n, 4);
    if ((attributeFlags & ATTR_TANGENT) != 0)
        mTangents = triangle_set_detail::allocateFloats(n, 4);
    if (hasSkinning())
    {
        if (!isSingleBone())
            mBlendWeights = triangle_set_detail::allocateFloats(n, 4);
        mBlendIndices = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(n) * getBlendIndexStride());
    }
    if ((attributeFlags & ATTR_GENERIC) != 0)
        mGeneric = triangle_set_detail::allocateFloats(n, 1);
}

uint64_t TriangleSet::getMemorySize() const
{
    uint64_t perVertex = 0;
    if (mPositions)
        perVertex += 12;
    if (mNormals)
        perVertex += 12;
    if (mTangents)
        perVertex += 16;
    for (const auto& uv : mUvs)
    {
        if (uv)
            perVertex += 8;
    }
    if (mColors)
        perVertex += 16;
    if (mBlendWeights)
        perVertex += 16;
    if (mBlendIndices)
        perVertex += getBlendIndexStride();
    if (mGeneric)
        perVertex += 4;
    return sizeof(*this) + perVertex * mNumVertices;
}

void TriangleSet::computeHash(uint64_t* crc) const
{
    const uint32_t n = mNumVertices;
    crc64Update(crc, &mAttributeFlags, 1);
    if (mPositions)
        crc64Update(crc, mPositions.get(), n * 3);
    if (mNormals)
        crc64Update(crc, mNormals.get(), n * 3);
    if (mTangents)
        crc64Update(crc, mTangents.get(), n * 4);
    if (mColors)
        crc64Update(crc, mColors.get(), n * 4);
    if (mBlendWeights)
        crc64Update(crc, mBlendWeights.get(), n * 4);
    if (mBlendIndices)
        crc64UpdateBytes(crc, mBlendIndices.get(), static_cast<uint64_t>(n) * getBlendIndexStride());
    for (const auto& uv : mUvs)
    {
        if (uv)
            crc64Update(crc, uv.get(), n * 2);
    }
    if (mGeneric)
        crc64Update(crc, mGeneric.get(), n);
}

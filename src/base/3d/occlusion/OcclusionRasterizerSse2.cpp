#include "base/3d/occlusion/OcclusionRasterizerSse2.h"

#include "base/3d/occlusion/OcclusionRasterizerLanes128.h"

namespace
{
struct Sse2Lanes : OcclusionLanes128<Sse2Lanes>
{
};

using Kernel = OcclusionKernel<Sse2Lanes, OcclusionRasterizerSse2>;
}

OcclusionRasterizerSse2::OcclusionRasterizerSse2()
{
    Kernel::initialize(*this);
}

OcclusionRasterizerSse2::~OcclusionRasterizerSse2()
{
    if (tiles)
        freeAligned(tiles);
    tiles = nullptr;
}

void OcclusionRasterizerSse2::setBufferSize(int32_t newWidth, int32_t newHeight)
{
    Kernel::setBufferSize(*this, newWidth, newHeight);
}

void OcclusionRasterizerSse2::getBufferSize(uint32_t& outWidth, uint32_t& outHeight) const
{
    Kernel::getBufferSize(*this, outWidth, outHeight);
}

void OcclusionRasterizerSse2::computeBinSize(uint32_t binsAcross, uint32_t binsDown, uint32_t& binWidth,
                                             uint32_t& binHeight) const
{
    Kernel::computeBinSize(*this, binsAcross, binsDown, binWidth, binHeight);
}

void OcclusionRasterizerSse2::setNearDistance(float distance)
{
    Kernel::setNearDistance(*this, distance);
}

float OcclusionRasterizerSse2::getNearDistance() const
{
    return nearDistance;
}

void OcclusionRasterizerSse2::clearDepth()
{
    Kernel::clearDepth(*this);
}

void OcclusionRasterizerSse2::mergeFrom(const QsMaskedOcclusionCulling& other)
{
    Kernel::mergeFrom(*this, other);
}

OcclusionTestResult OcclusionRasterizerSse2::rasterizeOccluders(const float* vertices, const uint16_t* indices,
                                                                int32_t triangleCount, const Matrix4x4* matrix,
                                                                uint32_t backfaceMode, uint32_t clipPlaneMask,
                                                                const OccluderVertexLayout& layout)
{
    return Kernel::drawOrTestMesh<false>(*this, vertices, indices, triangleCount, matrix, backfaceMode, clipPlaneMask,
                                         layout);
}

OcclusionTestResult OcclusionRasterizerSse2::testScreenRect(float xMin, float yMin, float xMax, float yMax,
                                                            float wMin) const
{
    return Kernel::testScreenRect(*this, xMin, yMin, xMax, yMax, wMin);
}

OcclusionTestResult OcclusionRasterizerSse2::testOccludeeTriangles(const float* vertices, const uint16_t* indices,
                                                                   int32_t triangleCount, const Matrix4x4* matrix,
                                                                   uint32_t backfaceMode, uint32_t clipPlaneMask,
                                                                   const OccluderVertexLayout& layout) const
{
    return Kernel::drawOrTestMesh<true>(*this, vertices, indices, triangleCount, matrix, backfaceMode, clipPlaneMask,
                                        layout);
}

void OcclusionRasterizerSse2::binOccluders(const float* vertices, const uint16_t* indices, int32_t triangleCount,
                                           BinTriangleList* binLists, uint32_t binsAcross, uint32_t binsDown,
                                           const Matrix4x4* matrix, uint32_t backfaceMode, uint32_t clipPlaneMask,
                                           const OccluderVertexLayout& layout) const
{
    Kernel::binOccluders(*this, vertices, indices, triangleCount, binLists, binsAcross, binsDown, matrix, backfaceMode,
                         clipPlaneMask, layout);
}

void OcclusionRasterizerSse2::rasterizeBin(const BinTriangleList& binList, const ScreenRect* scissor)
{
    Kernel::rasterizeBin(*this, binList, scissor);
}

void OcclusionRasterizerSse2::readDepthImage(float* destination, bool flipRows) const
{
    Kernel::readDepthImage(*this, destination, flipRows);
}

OcclusionCounters OcclusionRasterizerSse2::getCounters() const
{
    return counters;
}

int32_t OcclusionRasterizerSse2::getSimdLevel() const
{
    return 0;
}

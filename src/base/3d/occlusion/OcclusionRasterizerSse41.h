#pragma once
// The 128-bit occlusion rasterizer for processors with SSE4.1: the fields and small operations of the
// base 128-bit object, with its own copies of merging, drawing, testing and binning compiled for
// SSE4.1 (dot products, blends and byte shuffles). Its results equal the base object's bit for bit.
// Only made on processors of level 1 or more; its source file is compiled with -msse4.1.
#include "base/3d/occlusion/OcclusionRasterizerSse2.h"

class OcclusionRasterizerSse41 : public OcclusionRasterizerSse2
{
public:
    OcclusionRasterizerSse41();
    ~OcclusionRasterizerSse41() override;

    void mergeFrom(const QsMaskedOcclusionCulling& other) override;
    OcclusionTestResult rasterizeOccluders(const float* vertices, const uint16_t* indices, int32_t triangleCount,
                                           const Matrix4x4* matrix, uint32_t backfaceMode, uint32_t clipPlaneMask,
                                           const OccluderVertexLayout& layout) override;
    OcclusionTestResult testScreenRect(float xMin, float yMin, float xMax, float yMax, float wMin) const override;
    OcclusionTestResult testOccludeeTriangles(const float* vertices, const uint16_t* indices, int32_t triangleCount,
                                              const Matrix4x4* matrix, uint32_t backfaceMode, uint32_t clipPlaneMask,
                                              const OccluderVertexLayout& layout) const override;
    void binOccluders(const float* vertices, const uint16_t* indices, int32_t triangleCount, BinTriangleList* binLists,
                      uint32_t binsAcross, uint32_t binsDown, const Matrix4x4* matrix, uint32_t backfaceMode,
                      uint32_t clipPlaneMask, const OccluderVertexLayout& layout) const override;
    void rasterizeBin(const BinTriangleList& binList, const ScreenRect* scissor) override;
    int32_t getSimdLevel() const override;
};

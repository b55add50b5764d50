#pragma once
// The 256-bit occlusion rasterizer for processors with AVX2 and FMA: 8 lanes, tiles of 32 x 8 pixels
// with eight 8 x 4 blocks (0 to 3 the upper row, 4 to 7 the lower row). It draws the same pixels
// with the same depths as the 128-bit objects, apart from the last bits of its fused products.
// Only made on processors of level 2 or more; its source file is compiled with -mavx2 -mfma and the
// bit-manipulation extensions, so no member function is defined in this header.
#include "base/3d/occlusion/QsMaskedOcclusionCulling.h"

class OcclusionRasterizerAvx2 : public QsMaskedOcclusionCulling
{
public:
    static constexpr int32_t LANES = 8;
    static constexpr int32_t TILE_HEIGHT = 8;

    struct DepthTile
    {
        float depth0[LANES];
        float depth1[LANES];
        uint32_t coverage[LANES];
    };

    // A new object set up like the factory's (8 x 4 buffer, near distance 0), or null when its
    // memory cannot be allocated. Only the factory calls it, and only at level 2 or more.
    static OcclusionRasterizerAvx2* create();

    OcclusionRasterizerAvx2();
    ~OcclusionRasterizerAvx2() override;

    void setBufferSize(int32_t width, int32_t height) override;
    void getBufferSize(uint32_t& width, uint32_t& height) const override;
    void computeBinSize(uint32_t binsAcross, uint32_t binsDown, uint32_t& binWidth,
                        uint32_t& binHeight) const override;
    void setNearDistance(float distance) override;
    float getNearDistance() const override;
    void clearDepth() override;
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
    void readDepthImage(float* destination, bool flipRows) const override;
    OcclusionCounters getCounters() const override;
    int32_t getSimdLevel() const override;

    alignas(32) float screenScaleX[LANES];
    alignas(32) float screenScaleY[LANES];
    alignas(32) float screenOffsetX[LANES];
    alignas(32) float screenOffsetY[LANES];
    alignas(16) float clipPlanes[5][4];
    alignas(16) float rectScale[4];
    alignas(16) float rectOffset[4];
    alignas(16) int32_t pixelMax[4];
    float nearDistance;
    int32_t width;
    int32_t height;
    int32_t tilesAcross;
    int32_t tilesDown;
    DepthTile* tiles;
    ScreenRect fullScissor;
};

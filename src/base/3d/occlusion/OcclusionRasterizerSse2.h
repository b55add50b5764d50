#pragma once
// The 128-bit occlusion rasterizer for processors with the base x86-64 instruction set: 4 lanes,
// tiles of 32 x 4 pixels with four 8 x 4 blocks side by side. Its fields and small operations are
// shared with the SSE4.1 implementation, which derives from it and replaces the drawing and test
// operations with its own compiled copies.
//
// No member function is defined in this header: the SSE4.1 file is compiled for a wider instruction
// set, and an inline function emitted there could be the copy the linker keeps for everybody.
#include "base/3d/occlusion/QsMaskedOcclusionCulling.h"

class OcclusionRasterizerSse2 : public QsMaskedOcclusionCulling
{
public:
    static constexpr int32_t LANES = 4;
    static constexpr int32_t TILE_HEIGHT = 4;

    // One tile: per block (lane) the layer-0 depth, the layer-1 depth and the mask of the pixels that
    // belong to layer 1 (bit row x 8 + column).
    struct DepthTile
    {
        float depth0[LANES];
        float depth1[LANES];
        uint32_t coverage[LANES];
    };

    OcclusionRasterizerSse2();
    ~OcclusionRasterizerSse2() override;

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

    // The screen mapping, repeated in every lane: pixel x = x/w * scaleX + offsetX (W/2, W/2),
    // pixel y = y/w * scaleY + offsetY (-H/2, H/2).
    alignas(16) float screenScaleX[LANES];
    alignas(16) float screenScaleY[LANES];
    alignas(16) float screenOffsetX[LANES];
    alignas(16) float screenOffsetY[LANES];
    // Near, left, right, bottom, top as (a, b, c, d) applied to a*x + b*y + c*w + d.
    alignas(16) float clipPlanes[5][4];
    // The rectangle test's mapping of (xMin, xMax, yMax, yMin) to pixels and its clamp.
    alignas(16) float rectScale[4];
    alignas(16) float rectOffset[4];
    alignas(16) int32_t pixelMax[4];
    float nearDistance;
    int32_t width;
    int32_t height;
    int32_t tilesAcross;
    int32_t tilesDown;
    DepthTile* tiles;
    // The whole buffer rounded up to whole tiles.
    ScreenRect fullScissor;
};

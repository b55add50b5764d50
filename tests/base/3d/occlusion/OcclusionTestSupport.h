#pragma once
// Shared helpers of the occlusion rasterizer tests: objects of every implementation the processor
// has, access to their tiles, and meshes given in pixel positions.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/occlusion/OcclusionRasterizerAvx2.h"
#include "base/3d/occlusion/OcclusionRasterizerSse41.h"

namespace occlusiontest
{
using Rasterizer = std::unique_ptr<QsMaskedOcclusionCulling, QsMaskedOcclusionCulling::Deleter>;

constexpr OccluderVertexLayout VECTOR3_LAYOUT = {12, 4, 8};

// The highest implementation level this processor runs (level 3 gets the 256-bit object).
inline int32_t availableLevel()
{
    const int32_t level = detectSimdLevel();
    return level > 2 ? 2 : level;
}

// A cleared object of the implementation of `level`.
inline Rasterizer makeRasterizer(int32_t level, int32_t width, int32_t height, float nearDistance = 0.0f)
{
    Rasterizer r(QsMaskedOcclusionCulling::createForSimdLevel(level));
    r->setNearDistance(nearDistance);
    r->setBufferSize(width, height);
    r->clearDepth();
    return r;
}

inline bool isWide(const QsMaskedOcclusionCulling& r)
{
    return r.getSimdLevel() == 2;
}

inline int32_t lanesOf(const QsMaskedOcclusionCulling& r)
{
    return isWide(r) ? 8 : 4;
}

// One tile's three lane arrays, whatever the implementation.
struct TileView
{
    float* depth0;
    float* depth1;
    uint32_t* coverage;
};

inline TileView tileAt(const QsMaskedOcclusionCulling& r, int32_t index)
{
    if (isWide(r))
    {
        auto& t = static_cast<const OcclusionRasterizerAvx2&>(r).tiles[index];
        return {t.depth0, t.depth1, t.coverage};
    }
    auto& t = static_cast<const OcclusionRasterizerSse2&>(r).tiles[index];
    return {t.depth0, t.depth1, t.coverage};
}

inline int32_t tilesAcrossOf(const QsMaskedOcclusionCulling& r)
{
    return isWide(r) ? static_cast<const OcclusionRasterizerAvx2&>(r).tilesAcross
                     : static_cast<const OcclusionRasterizerSse2&>(r).tilesAcross;
}

inline bool hasTiles(const QsMaskedOcclusionCulling& r)
{
    return isWide(r) ? static_cast<const OcclusionRasterizerAvx2&>(r).tiles != nullptr
                     : static_cast<const OcclusionRasterizerSse2&>(r).tiles != nullptr;
}

// The whole tile array as bytes.
inline std::string tileBytes(const QsMaskedOcclusionCulling& r)
{
    if (isWide(r))
    {
        const auto& o = static_cast<const OcclusionRasterizerAvx2&>(r);
        if (!o.tiles)
            return {};
        return std::string(reinterpret_cast<const char*>(o.tiles),
                           sizeof(OcclusionRasterizerAvx2::DepthTile) * o.tilesAcross * o.tilesDown);
    }
    const auto& o = static_cast<const OcclusionRasterizerSse2&>(r);
    if (!o.tiles)
        return {};
    return std::string(reinterpret_cast<const char*>(o.tiles),
                       sizeof(OcclusionRasterizerSse2::DepthTile) * o.tilesAcross * o.tilesDown);
}

inline std::vector<float> depthImage(const QsMaskedOcclusionCulling& r, bool flipRows = false)
{
    uint32_t width = 0;
    uint32_t height = 0;
    r.getBufferSize(width, height);
    std::vector<float> image(static_cast<size_t>(width) * height, 0.0f);
    r.readDepthImage(image.data(), flipRows);
    return image;
}

// A pixel position (x to the right, y downwards) at clip-space w.
struct ScreenVertex
{
    double x;
    double y;
    float w;
};

// A mesh of packed (x, y, w) clip-space positions without a matrix, built from pixel positions of a
// buffer: with a power-of-two width and height and w a power of two the projection gives the pixel
// positions back exactly.
struct ScreenMesh
{
    int32_t width;
    int32_t height;
    std::vector<float> vertices;
    std::vector<uint16_t> indices;

    ScreenMesh(int32_t w, int32_t h) : width(w), height(h) {}

    void addVertex(const ScreenVertex& v)
    {
        const double halfW = width * 0.5;
        const double halfH = height * 0.5;
        vertices.push_back(static_cast<float>((v.x - halfW) / halfW * v.w));
        vertices.push_back(static_cast<float>((halfH - v.y) / halfH * v.w));
        vertices.push_back(v.w);
    }
    // The three vertices in the given order.
    void addTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c)
    {
        const uint16_t base = static_cast<uint16_t>(vertices.size() / 3);
        addVertex(a);
        addVertex(b);
        addVertex(c);
        indices.push_back(base);
        indices.push_back(static_cast<uint16_t>(base + 1));
        indices.push_back(static_cast<uint16_t>(base + 2));
    }
    // The three vertices in the order that runs counter-clockwise on screen (positive area).
    void addFrontTriangle(ScreenVertex a, ScreenVertex b, ScreenVertex c)
    {
        // Screen rows grow downwards: counter-clockwise as seen has a negative cross product in
        // pixel coordinates.
        const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (cross > 0)
            addTriangle(a, c, b);
        else
            addTriangle(a, b, c);
    }
    int32_t triangleCount() const { return static_cast<int32_t>(indices.size() / 3); }

    OcclusionTestResult drawInto(QsMaskedOcclusionCulling& r, uint32_t backfaceMode = 1,
                                 uint32_t clipPlaneMask = CLIP_ALL) const
    {
        return r.rasterizeOccluders(vertices.data(), indices.data(), triangleCount(), nullptr, backfaceMode,
                                    clipPlaneMask, VECTOR3_LAYOUT);
    }
    OcclusionTestResult testAgainst(const QsMaskedOcclusionCulling& r, uint32_t backfaceMode = 1,
                                    uint32_t clipPlaneMask = CLIP_ALL) const
    {
        return r.testOccludeeTriangles(vertices.data(), indices.data(), triangleCount(), nullptr, backfaceMode,
                                       clipPlaneMask, VECTOR3_LAYOUT);
    }
};

// Tests that run once per implementation level and skip the levels this processor lacks.
class PerLevel : public ::testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        if (GetParam() > availableLevel())
            GTEST_SKIP() << "the processor lacks implementation level " << GetParam();
    }
    Rasterizer make(int32_t width, int32_t height, float nearDistance = 0.0f) const
    {
        return makeRasterizer(GetParam(), width, height, nearDistance);
    }
};

inline std::string levelName(const ::testing::TestParamInfo<int32_t>& info)
{
    static const char* const names[] = {"Sse2", "Sse41", "Avx2"};
    return names[info.param];
}

// Restores round-to-nearest on the way out of a test that changes the rounding field.
struct RoundingModeGuard
{
    unsigned int saved = _MM_GET_ROUNDING_MODE();
    ~RoundingModeGuard() { _MM_SET_ROUNDING_MODE(saved); }
};
} // namespace occlusiontest

#define OCCLUSION_INSTANTIATE_PER_LEVEL(Suite) \
    INSTANTIATE_TEST_SUITE_P(AllLevels, Suite, ::testing::Values(0, 1, 2), ::occlusiontest::levelName)

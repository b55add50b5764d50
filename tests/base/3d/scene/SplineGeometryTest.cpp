#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/3d/vulkan/NullRenderDevice.h"
#include "base/3d/renderer/RenderList.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/SplineSurfaceGeometry.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/CubicSpline.h"
#include "base/misc/EngineServices.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/SplineSurface.h"
#include "support/CaptureLogSink.h"

namespace spline_geometry_test
{
// Holds the one reference that deletes the geometry.
template <typename T>
struct Held
{
    explicit Held(T* g) : geometry(g) { geometry->addRef(); }
    ~Held() { geometry->release(); }
    T* operator->() const { return geometry; }
    T* geometry;
};

std::unique_ptr<Spline> makeSpline(bool closed, uint32_t count)
{
    auto spline = std::make_unique<CubicSpline>(closed ? 1 : 0);
    std::vector<float> points;
    for (uint32_t i = 0; i < count; ++i)
    {
        points.push_back(10.0f * i);
        points.push_back(i % 2 == 0 ? 0.0f : 4.0f);
        points.push_back(-2.0f * i);
    }
    spline->setControlPoints(count, points.data());
    spline->update();
    return spline;
}

std::unique_ptr<SplineSurface> makeSurface(uint32_t columns, uint32_t rows)
{
    auto surface = std::make_unique<SplineSurface>();
    std::vector<float> points;
    for (uint32_t r = 0; r < rows; ++r)
    {
        for (uint32_t c = 0; c < columns; ++c)
        {
            points.push_back(static_cast<float>(c));
            points.push_back(0.0f);
            points.push_back(static_cast<float>(r));
        }
    }
    surface->setControlPoints(columns, rows, points.data());
    return surface;
}

class OneRecordList : public RenderList
{
public:
    bool prepare(uint32_t slot, uint32_t, uint32_t vertexFormat, const float*, bool, RenderDrawRecord*& outRecord,
                 RenderItem*& outItem, uint32_t& outRangeIndex) override
    {
        slots.push_back(slot);
        formats.push_back(vertexFormat);
        outRecord = &record;
        outItem = &item;
        outRangeIndex = 0;
        return true;
    }
    std::vector<uint32_t> slots;
    std::vector<uint32_t> formats;
    RenderDrawRecord record;
    RenderItem item;
};
} // namespace spline_geometry_test

using spline_geometry_test::Held;

TEST(SplineGeometry, SamplesThirtyTwoPerControlPointIntoOneLineStrip)
{
    struct Case
    {
        bool closed;
        uint32_t points;
        uint32_t vertices;
    };
    for (Case c : {Case{false, 4, 129}, Case{true, 4, 161}, Case{false, 2, 65}})
    {
        NullRenderDevice device;
        Held<SplineGeometry> geometry(new SplineGeometry("spline", spline_geometry_test::makeSpline(c.closed, c.points)));
        EXPECT_TRUE(geometry->isOfType(EntityType::SplineGeometry | EntityType::Geometry));
        EXPECT_EQ(geometry->getVertexFormat(), 0x2Du);
        EXPECT_EQ(geometry->getNumVertexBuffers(), 0u); // built by the streamable step
        ASSERT_TRUE(geometry->stream(&device, nullptr, nullptr));
        ASSERT_EQ(geometry->getNumVertexBuffers(), 1u);
        EXPECT_EQ(geometry->getVertexCount(0), c.vertices) << c.closed << " " << c.points;
        EXPECT_EQ(geometry->getPrimitiveType(0), 3u);
        EXPECT_EQ(*static_cast<const uint32_t*>(geometry->getPrimitiveInfo()), 3u);
        ASSERT_NE(geometry->getRenderData(), nullptr);
        EXPECT_EQ(geometry->getRenderData()->getStreamStride(0), 24u);
        auto* buffer = static_cast<NullVertexBuffer*>(geometry->getVertexBuffer(0));
        EXPECT_EQ(buffer->getData().size(), c.vertices * 24u);
        EXPECT_EQ(geometry->getUVDecodeScale(), 8.0f);
        EXPECT_EQ(geometry->getNumMaterialSlots(5), 1u);
        // A second step keeps the buffers.
        EXPECT_TRUE(geometry->stream(&device, nullptr, nullptr));
        EXPECT_EQ(device.getCounters().vertexBuffers, 1u);
    }
}

TEST(SplineGeometry, VerticesDecodeToTheSampledCurve)
{
    NullRenderDevice device;
    std::unique_ptr<Spline> spline = spline_geometry_test::makeSpline(false, 4);
    std::vector<Vector3> samples;
    SplineGeometry::sampleSpline(*spline, samples);
    ASSERT_EQ(samples.size(), 129u);
    Held<SplineGeometry> geometry(new SplineGeometry("spline", std::move(spline)));
    ASSERT_TRUE(geometry->stream(&device, nullptr, nullptr));
    const std::vector<uint8_t>& data = static_cast<NullVertexBuffer*>(geometry->getVertexBuffer(0))->getData();
    const Vector3 offset = geometry->getPositionOffset();
    const float decode = geometry->getPositionDecodeScale();
    for (size_t i = 0; i < samples.size(); i += 16)
    {
        int32_t position[3];
        uint32_t normal, color;
        int16_t uv[2];
        std::memcpy(position, &data[i * 24], 12);
        std::memcpy(&normal, &data[i * 24 + 12], 4);
        std::memcpy(&color, &data[i * 24 + 16], 4);
        std::memcpy(uv, &data[i * 24 + 20], 4);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(position[k] * decode + offset[k], samples[i][k], 2.0f * decode + 1e-5f) << i << " " << k;
        EXPECT_EQ(normal, 0x007FFF7Fu);
        EXPECT_EQ(color, 0xB2FF0000u);
        EXPECT_EQ(uv[0], 0);
        EXPECT_EQ(uv[1], 0);
    }
}

TEST(SplineGeometry, BoundsFollowTheControlPoints)
{
    auto spline = std::make_unique<LinearSpline>(0);
    const float points[6] = {0.0f, 0.0f, 0.0f, 6.0f, 8.0f, 0.0f};
    spline->setControlPoints(2, points);
    spline->update();
    Held<SplineGeometry> geometry(new SplineGeometry("line", std::move(spline)));
    const auto* sphere = static_cast<const BoundingSphere*>(geometry->getBoundingVolume());
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->mCentre, Vector3(3.0f, 4.0f, 0.0f));
    EXPECT_FLOAT_EQ(sphere->mRadius, 1.2f * 5.0f);

    Held<SplineGeometry> empty(new SplineGeometry("empty", std::make_unique<LinearSpline>(0)));
    const auto* unbounded = static_cast<const BoundingSphere*>(empty->getBoundingVolume());
    EXPECT_TRUE(std::isinf(unbounded->mRadius));
}

TEST(SplineGeometry, RefusedUploadFailsAndKeepsNothing)
{
    testutil::CaptureLogSink log;
    NullRenderDevice device;
    device.setFailCreation(true);
    Held<SplineGeometry> geometry(new SplineGeometry("broken", spline_geometry_test::makeSpline(false, 3)));
    EXPECT_FALSE(geometry->stream(&device, nullptr, nullptr));
    EXPECT_EQ(geometry->getStreamingState(), Streamable::STATE_FAILED);
    EXPECT_EQ(geometry->getNumVertexBuffers(), 0u);
    EXPECT_TRUE(log.contains("Error: Can't upload spline 'broken'.\n"));
}

TEST(SplineGeometry, DrawCallsDrawTheStripWithoutIndices)
{
    NullRenderDevice device;
    Held<SplineGeometry> geometry(new SplineGeometry("spline", spline_geometry_test::makeSpline(false, 4)));
    ASSERT_TRUE(geometry->stream(&device, nullptr, nullptr));
    spline_geometry_test::OneRecordList list;
    list.record.stateBits = 0xFFFFFFFFu;
    list.record.listValue = 7;
    geometry->addDrawCalls(&list, 3);
    ASSERT_EQ(list.slots.size(), 1u); // one buffer, one slot
    EXPECT_EQ(list.formats[0], 0x2Du);
    const RenderDrawRecord& record = list.record;
    EXPECT_EQ(record.vertexBuffers[0], geometry->getVertexBuffer(0));
    EXPECT_EQ(record.indexBuffer, nullptr);
    EXPECT_EQ(record.primitiveType, 3u);
    EXPECT_EQ(record.stateBits, 0xFFFFu | (1u << 16) | (1u << 18));
    ASSERT_EQ(record.ranges.size(), 1u);
    EXPECT_EQ(record.ranges[0].indexCount, 129u);
    EXPECT_EQ(record.ranges[0].firstIndex, 0u);
    EXPECT_EQ(record.positionDecodeScale, geometry->getPositionDecodeScale());
    EXPECT_EQ(list.item.sortKey, (uint64_t(7) << 48) | geometry->getId());
}

TEST(SplineSurface, TessellatesSixteenCellsPerControlPoint)
{
    std::unique_ptr<SplineSurface> surface = spline_geometry_test::makeSurface(2, 2);
    std::unique_ptr<IndexedTriangleSet> set = surface->tessellate();
    ASSERT_EQ(set->mNumVertices, 33u * 33u);
    EXPECT_EQ(set->mNumIndices, 2048u * 3u);
    EXPECT_FALSE(set->uses32BitIndices());
    EXPECT_EQ(set->mAttributeFlags, 0x23u);
    ASSERT_EQ(set->getNumSubsets(), 1u);
    EXPECT_EQ(set->getSubset(0)->numVertices, 33u * 33u);
    EXPECT_EQ(set->getSubset(0)->numIndices, 6144u);
    // The first cell: (a, a + 1, a + C + 1) and (a + C + 1, a + 1, a + C + 2).
    const uint32_t expected[6] = {0, 1, 33, 33, 1, 34};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(set->getIndex(i), expected[i]);
    // A flat grid in the x-z plane: every normal is the unit y axis (one sign), colours (255, 0, 0, 1).
    float sign = set->mNormals[1];
    EXPECT_NEAR(std::fabs(sign), 1.0f, 1e-5f);
    for (uint32_t v = 0; v < set->mNumVertices; v += 97)
    {
        EXPECT_NEAR(set->mNormals[3 * v + 1], sign, 1e-4f) << v;
        EXPECT_EQ(set->mColors[4 * v], 255.0f);
        EXPECT_EQ(set->mColors[4 * v + 3], 1.0f);
    }
    // Corners sit on the corner control points.
    EXPECT_NEAR(set->mPositions[3 * (33 * 33 - 1)], 1.0f, 1e-5f);
    EXPECT_NEAR(set->mPositions[3 * (33 * 33 - 1) + 2], 1.0f, 1e-5f);
}

TEST(SplineSurfaceGeometry, RebuildReplacesTheMeshAndCloneCopiesTheSurface)
{
    NullRenderDevice device;
    EngineServices& services = EngineServices::getInstance();
    IRenderDevice* savedDevice = services.renderDevice;
    services.renderDevice = &device;

    std::unique_ptr<SplineSurface> surface = spline_geometry_test::makeSurface(2, 2);
    std::unique_ptr<IndexedTriangleSet> set = surface->tessellate();
    Held<SplineSurfaceGeometry> geometry(new SplineSurfaceGeometry("surface", std::move(surface), std::move(set)));
    EXPECT_TRUE(geometry->isOfType(EntityType::SplineSurfaceGeometry));
    EXPECT_NE(geometry->getGeometryFlags() & 0x4000u, 0u);
    EXPECT_EQ(geometry->getVertexFormat(), 0x2Du);
    const auto* sphere = static_cast<const BoundingSphere*>(geometry->getBoundingVolume());
    EXPECT_EQ(sphere->mCentre, Vector3(0.5f, 0.0f, 0.5f));
    EXPECT_FLOAT_EQ(sphere->mRadius, 1.2f * std::sqrt(0.5f));

    const IndexedTriangleSet* before = geometry->getTriangleSet();
    std::vector<float> points(geometry->getSurface()->getPoints());
    points.insert(points.end(), {0.0f, 0.0f, 2.0f, 1.0f, 0.0f, 2.0f});
    geometry->getSurface()->setControlPoints(2, 3, points.data());
    geometry->rebuildMesh();
    EXPECT_NE(geometry->getTriangleSet(), before);
    EXPECT_EQ(geometry->getTriangleSet()->mNumVertices, 33u * 49u);
    EXPECT_EQ(geometry->getStreamingState(), Streamable::STATE_LOADED); // uploaded before the call returned
    EXPECT_FLOAT_EQ(static_cast<const BoundingSphere*>(geometry->getBoundingVolume())->mCentre.z, 1.0f);

    Geometry* copy = geometry->clone();
    ASSERT_NE(copy, nullptr);
    copy->addRef();
    auto* surfaceCopy = static_cast<SplineSurfaceGeometry*>(copy);
    EXPECT_STREQ(copy->getName(), "surface");
    EXPECT_NE(surfaceCopy->getSurface(), geometry->getSurface());
    EXPECT_EQ(surfaceCopy->getSurface()->getPoints(), geometry->getSurface()->getPoints());
    EXPECT_EQ(copy->getTriangleSet()->mNumVertices, 33u * 49u);
    copy->release();
    services.renderDevice = savedDevice;
}

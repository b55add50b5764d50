#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/vulkan/NullRenderDevice.h"
#include "base/3d/proceduralplacement/PPHeightManipulatorGeometry.h"
#include "base/3d/renderer/RenderList.h"
#include "base/3d/scene/VertexEncoding.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/EngineServices.h"
#include "base/misc/IndexedTriangleSet.h"
#include "support/CaptureLogSink.h"

namespace its_geometry_test
{
// A strip of triangles along x from 0 to extent, one subset per group of triangles.
std::unique_ptr<IndexedTriangleSet> makeStrip(uint32_t vertices, float extent, uint32_t flags, uint32_t subsets = 1)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(vertices, flags);
    for (uint32_t i = 0; i < vertices; ++i)
    {
        float t = vertices > 1 ? static_cast<float>(i) / static_cast<float>(vertices - 1) : 0.0f;
        set->mPositions[3 * i] = t * extent;
        set->mPositions[3 * i + 1] = static_cast<float>(i % 2);
        set->mPositions[3 * i + 2] = 0.0f;
        if (set->mNormals)
        {
            set->mNormals[3 * i] = 0.0f;
            set->mNormals[3 * i + 1] = 0.0f;
            set->mNormals[3 * i + 2] = 1.0f;
        }
        for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
            if (set->mUvs[k])
                set->mUvs[k][2 * i] = set->mUvs[k][2 * i + 1] = 0.5f;
        if (set->mBlendIndices)
            std::memset(set->mBlendIndices.get() + set->getBlendIndexStride() * i, 0, set->getBlendIndexStride());
        if (set->mBlendWeights)
            for (int c = 0; c < 4; ++c)
                set->mBlendWeights[4 * i + c] = c == 0 ? 1.0f : 0.0f;
        if (set->mGeneric)
            set->mGeneric[i] = 0.0f;
    }
    uint32_t triangles = vertices >= 3 ? vertices - 2 : 0;
    set->allocateIndices(3 * triangles);
    for (uint32_t t = 0; t < triangles; ++t)
        for (uint32_t c = 0; c < 3; ++c)
            set->setIndex(t + c, 3 * t + c);
    set->allocateSubsets(subsets);
    uint32_t perSubset = subsets != 0 ? triangles / subsets : 0;
    for (uint32_t s = 0; s < subsets; ++s)
    {
        uint32_t count = s + 1 == subsets ? triangles - perSubset * s : perSubset;
        set->setSubset(s, std::make_unique<IndexedTriangleSet::Subset>(0, vertices, 3 * perSubset * s, 3 * count,
                                                                       1.0f + s, 2.0f + s, 3.0f + s, 4.0f + s));
    }
    return set;
}

struct GeometryRef
{
    explicit GeometryRef(IndexedTriangleSetGeometry* g) : geometry(g) { geometry->addRef(); }
    ~GeometryRef() { geometry->release(); }
    IndexedTriangleSetGeometry* operator->() const { return geometry; }
    IndexedTriangleSetGeometry* geometry;
};

// Accepts every slot, one draw record per slot.
class RecordingRenderList : public RenderList
{
public:
    bool prepare(uint32_t slot, uint32_t, uint32_t vertexFormat, const float*, bool, RenderDrawRecord*& outRecord,
                 RenderItem*& outItem, uint32_t& outRangeIndex) override
    {
        formats.push_back(vertexFormat);
        records.push_back(std::make_unique<RenderDrawRecord>());
        records.back()->listValue = static_cast<uint16_t>(0x100 + slot);
        items.push_back(std::make_unique<RenderItem>());
        outRecord = records.back().get();
        outItem = items.back().get();
        outRangeIndex = 0;
        return true;
    }
    std::vector<uint32_t> formats;
    std::vector<std::unique_ptr<RenderDrawRecord>> records;
    std::vector<std::unique_ptr<RenderItem>> items;
};
}

using its_geometry_test::GeometryRef;
using its_geometry_test::makeStrip;

TEST(VertexEncoding, VertexFormatFollowsTheTriangleSetAttributes)
{
    struct Case
    {
        uint32_t flags;
        uint32_t format;
    };
    const Case cases[] = {
        {TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0, 0x25},
        {0, 0x21},  // the first texture coordinate is always there
        {TriangleSet::ATTR_COLOR, 0x29},
        {TriangleSet::ATTR_UV0 | (TriangleSet::ATTR_UV0 << 1) | (TriangleSet::ATTR_UV0 << 3), 0x161},
        {TriangleSet::ATTR_BLEND_WEIGHTS, 0x33},
        {TriangleSet::ATTR_BLEND_WEIGHTS | TriangleSet::ATTR_SINGLE_BONE, 0x21},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeVertexFormat(c.flags), c.format) << "flags " << c.flags;
    EXPECT_EQ(computeVertexStride(0x25, false), 20u);
    EXPECT_EQ(computeVertexStride(0x25, true), 24u);
}

TEST(VertexEncoding, QuantisationOfAUnitCube)
{
    Vector3 centre;
    float scale = 0.0f;
    computeQuantisation(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f), false, 0.0f, centre, scale);
    EXPECT_EQ(scale, 2048.0f);
    EXPECT_EQ(centre.x, 0.0f);
    EXPECT_EQ(centre.z, 0.0f);
    // A given radius is used as it stands, without the minimum of 16.
    EXPECT_EQ(computePositionScale(2.0f, false, true), 32768.0f / 4.0f);
    EXPECT_EQ(computePositionScale(2.0f, true, false), 16777216.0f / 16.0f);
}

TEST(VertexEncoding, PackedValues)
{
    const float weights[4] = {0.999f, 1.0f, 0.0f, 2.0f};
    EXPECT_EQ(packUnorm8x4(weights), 254u | (255u << 8) | (0u << 16) | (255u << 24));

    int16_t uv[2];
    const float edge[2] = {32.0f, -32.0f};
    packTexCoords(edge, 1.0f / 32.0f, uv);
    EXPECT_EQ(uv[0], 32767);
    EXPECT_EQ(uv[1], -32767);

    const float normal[3] = {0.0f, 0.0f, 1.0f};
    const float rightHanded[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float leftHanded[4] = {1.0f, 0.0f, 0.0f, -1.0f};
    int16_t frame[4];
    packTangentFrame(normal, rightHanded, frame);
    EXPECT_GT(frame[3], 0);
    packTangentFrame(normal, leftHanded, frame);
    EXPECT_LT(frame[3], 0);
    packTangentFrame(normal, nullptr, frame);
    EXPECT_NE(frame[3], 0);
}

TEST(VertexEncoding, RoundingSaturatesWhereTheIntegerEnds)
{
    // Packing scales file data; values beyond the integer range (and NaN) have no defined
    // conversion, so they saturate (NaN gives 0) instead of landing on whatever the machine gives.
    struct Case
    {
        float in;
        int32_t out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.5f, 1},
        {-0.5f, -1},
        {2.49f, 2},
        {-2.5f, -3},
        {2147483520.0f, 2147483520},
        {2147483648.0f, INT32_MAX},
        {3e9f, INT32_MAX},
        {-2147483648.0f, INT32_MIN},
        {-3e9f, INT32_MIN},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundHalfAway(c.in), c.out) << c.in;

    // Texture coordinates far outside the packable range keep their sign.
    int16_t uv[2];
    const float far[2] = {1e30f, -1e30f};
    packTexCoords(far, 1.0f / 32.0f, uv);
    EXPECT_EQ(uv[0], 32767);
    EXPECT_EQ(uv[1], -32768);
}

TEST(VertexEncoding, DeclarationCarriesTheInstanceStream)
{
    VertexDeclarationDesc desc;
    const uint32_t masks[1] = {0x25};
    buildVertexDeclaration(masks, 1, false, desc);
    EXPECT_EQ(desc.streamCount, 2u);
    EXPECT_EQ(desc.streamInputRate[0], 0u);
    EXPECT_EQ(desc.streamInputRate[1], 1u);
    EXPECT_EQ(desc.attributeFormat[0], VertexFormatCode::SINT16X4);
    EXPECT_EQ(desc.attributeFormat[2], VertexFormatCode::SNORM16X4);
    EXPECT_EQ(desc.attributeFormat[5], VertexFormatCode::SNORM16X2);
    EXPECT_EQ(desc.attributeFormat[1], 0u);
    EXPECT_EQ(desc.attributeFormat[10], VertexFormatCode::UINT32);
    EXPECT_EQ(desc.attributeStream[10], 1u);
    buildVertexDeclaration(masks, 1, true, desc);
    EXPECT_EQ(desc.attributeFormat[0], VertexFormatCode::SINT32X3);
}

TEST(IndexedTriangleSetGeometry, EmptyMeshIsLoggedAndUploadsNothing)
{
    // Meshes without vertices or without triangles: no buffer of size 0 and no vertex buffer without
    // an index buffer may reach the device, and nothing is drawn.
    struct Case
    {
        const char* name;
        uint32_t vertices;
        uint32_t indices;
    };
    const Case cases[] = {{"Empty", 0, 0}, {"NoVertices", 0, 3}, {"NoTriangles", 3, 0}};
    for (const Case& c : cases)
    {
        auto set = std::make_unique<IndexedTriangleSet>();
        set->allocateVertices(c.vertices, TriangleSet::ATTR_NORMAL);
        if (c.vertices != 0)
        {
            std::memset(set->mPositions.get(), 0, sizeof(float) * 3 * c.vertices);
            std::memset(set->mNormals.get(), 0, sizeof(float) * 3 * c.vertices);
        }
        set->allocateIndices(c.indices);
        if (c.indices != 0)
            std::memset(const_cast<void*>(set->getIndexData()), 0, set->getIndexBufferSize());
        set->allocateSubsets(1);
        set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, c.vertices, 0, c.indices, 1.0f, 1.0f, 1.0f,
                                                                       1.0f));
        testutil::CaptureLogSink log;
        GeometryRef geometry(new IndexedTriangleSetGeometry(c.name, std::move(set), Vector3(), 0.0f, 0, nullptr));
        EXPECT_TRUE(log.contains(std::string("Error: Mesh '") + c.name + "' has zero triangles.\n")) << c.name;
        NullRenderDevice device;
        EXPECT_TRUE(geometry->stream(&device, nullptr, nullptr)) << c.name;
        EXPECT_EQ(geometry->getStreamingState(), Streamable::STATE_LOADED) << c.name;
        EXPECT_EQ(device.getCounters().vertexBuffers, 0u) << c.name;
        EXPECT_EQ(device.getCounters().indexBuffers, 0u) << c.name;
        EXPECT_EQ(device.getCounters().vertexDeclarations, 0u) << c.name;
        EXPECT_EQ(geometry->getVertexBuffer(0), nullptr) << c.name;
        EXPECT_EQ(geometry->getIndexBuffer(), nullptr) << c.name;
        its_geometry_test::RecordingRenderList list;
        geometry->addDrawCalls(&list, 1);
        EXPECT_TRUE(list.records.empty()) << c.name;
    }
}

TEST(IndexedTriangleSetGeometry, PositionSizeClassFollowsTheLargestExtent)
{
    struct Case
    {
        float extent;
        uint32_t flags;
        bool wide;
    };
    const Case cases[] = {
        {256.0f, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0, false},
        {256.5f, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0, true},
        {256.5f, TriangleSet::ATTR_BLEND_WEIGHTS | TriangleSet::ATTR_SINGLE_BONE, false},
        {256.5f, TriangleSet::ATTR_GENERIC, false},
    };
    EngineServices::getInstance().keepMeshData = true;
    for (const Case& c : cases)
    {
        GeometryRef geometry(new IndexedTriangleSetGeometry("Strip", makeStrip(8, c.extent, c.flags), Vector3(), 0.0f,
                                                            0, nullptr));
        NullRenderDevice device;
        ASSERT_TRUE(geometry->stream(&device, nullptr, nullptr));
        EXPECT_EQ(geometry->usesWidePositions(), c.wide) << c.extent << " flags " << c.flags;
        auto* buffer = static_cast<NullVertexBuffer*>(geometry->getVertexBuffer(0));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->getSize(), 8 * computeVertexStride(geometry->getVertexFormat(), c.wide));
        EXPECT_EQ(computeVertexStride(VertexAttribute::POSITION, c.wide), c.wide ? 12u : 8u);
    }
    EngineServices::getInstance().keepMeshData = false;
}

TEST(IndexedTriangleSetGeometry, NormalsAndOneUvSetGiveTheTwentyByteVertex)
{
    EngineServices::getInstance().keepMeshData = true;
    GeometryRef geometry(new IndexedTriangleSetGeometry(
        "Quad", makeStrip(4, 1.0f, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0), Vector3(), 0.0f, 0, nullptr));
    EXPECT_EQ(geometry->getVertexFormat(), 0x25u);
    EXPECT_EQ(geometry->getStreamFormat(0), 0x25u);
    EXPECT_EQ(geometry->getStreamFormat(1), 0u);
    NullRenderDevice device;
    ASSERT_TRUE(geometry->stream(&device, nullptr, nullptr));
    EXPECT_EQ(geometry->getVertexStride(), 20u);
    EXPECT_EQ(geometry->getRenderData()->getStreamStride(0), 20u);
    // The first UV set (0.5, 0.5) with P = 1 is stored as round(0.5 x 32767).
    auto* buffer = static_cast<NullVertexBuffer*>(geometry->getVertexBuffer(0));
    int16_t uv[2];
    std::memcpy(uv, buffer->getData().data() + 16, sizeof(uv));
    EXPECT_EQ(uv[0], 16384);
    EXPECT_FLOAT_EQ(geometry->getUVDecodeScale(), 1.0f);
    EngineServices::getInstance().keepMeshData = false;
}

TEST(IndexedTriangleSetGeometry, IndexWidthFollowsTheVertexCount)
{
    EngineServices::getInstance().keepMeshData = true;
    for (uint32_t vertices : {65536u, 65537u})
    {
        GeometryRef geometry(
            new IndexedTriangleSetGeometry("Big", makeStrip(vertices, 10.0f, 0), Vector3(), 1.0f, 0, nullptr));
        NullRenderDevice device;
        ASSERT_TRUE(geometry->stream(&device, nullptr, nullptr));
        auto* indices = static_cast<NullIndexBuffer*>(geometry->getIndexBuffer());
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(indices->uses32BitIndices(), vertices > 65536);
        EXPECT_EQ(indices->getSize(), 3 * (vertices - 2) * (vertices > 65536 ? 4u : 2u));
    }
    EngineServices::getInstance().keepMeshData = false;
}

TEST(IndexedTriangleSetGeometry, FailedBufferCreationFailsTheUploadAndDrawsNothing)
{
    testutil::CaptureLogSink log;
    GeometryRef geometry(
        new IndexedTriangleSetGeometry("Broken", makeStrip(6, 1.0f, TriangleSet::ATTR_UV0), Vector3(), 0.0f, 0, nullptr));
    NullRenderDevice device;
    device.setFailCreation(true);
    EXPECT_FALSE(geometry->stream(&device, nullptr, nullptr));
    EXPECT_EQ(geometry->getStreamingState(), Streamable::STATE_FAILED);
    EXPECT_TRUE(log.contains("Error: Failed to create GPU buffers of mesh 'Broken'.\n"));
    EXPECT_EQ(geometry->getRenderData(), nullptr);
    EXPECT_EQ(geometry->getVertexBuffer(0), nullptr);

    its_geometry_test::RecordingRenderList list;
    geometry->addDrawCalls(&list, 4);
    EXPECT_TRUE(list.records.empty());

    // After a reset the next upload tries again.
    device.setFailCreation(false);
    geometry->resetStreamingState();
    EXPECT_TRUE(geometry->stream(&device, nullptr, nullptr));
    EXPECT_NE(geometry->getVertexBuffer(0), nullptr);
}

TEST(IndexedTriangleSetGeometry, DrawCallsCarryBuffersRangesAndSortKeys)
{
    EngineServices::getInstance().keepMeshData = true;
    GeometryRef geometry(new IndexedTriangleSetGeometry("Slots", makeStrip(8, 4.0f, TriangleSet::ATTR_NORMAL, 3),
                                                        Vector3(), 0.0f, 0, nullptr));
    NullRenderDevice device;
    ASSERT_TRUE(geometry->stream(&device, nullptr, nullptr));
    its_geometry_test::RecordingRenderList list;
    geometry->addDrawCalls(&list, 10);
    ASSERT_EQ(list.records.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        const RenderDrawRecord& record = *list.records[i];
        EXPECT_EQ(list.formats[i], geometry->getVertexFormat());
        EXPECT_EQ(record.vertexBuffers[0], geometry->getVertexBuffer(0));
        EXPECT_EQ(record.indexBuffer, geometry->getIndexBuffer());
        EXPECT_EQ(record.stateBits, (1u << 16) | (1u << 18));
        ASSERT_EQ(record.ranges.size(), 1u);
        EXPECT_EQ(record.ranges[0].firstIndex, 6u * i);
        uint64_t key = list.items[i]->sortKey;
        EXPECT_EQ(key & 0xFFFFFFFFull, geometry->getId());
        EXPECT_EQ((key >> 32) & 0xFFFF, i);
        EXPECT_EQ(key >> 48, 0x100u + i);
    }
    EXPECT_EQ(geometry->getNumMaterialSlots(10), 3u);
    EXPECT_FLOAT_EQ(geometry->getSubsetValue(1, 2), 4.0f);
    EngineServices::getInstance().keepMeshData = false;
}

TEST(IndexedTriangleSetGeometry, SlotNamesCloneAndHeightManipulatorFileName)
{
    const char* names[2] = {"bark", "leaves"};
    GeometryRef geometry(new IndexedTriangleSetGeometry("Tree", makeStrip(10, 3.0f, 0, 4), Vector3(1.0f, 2.0f, 3.0f),
                                                        5.0f, 2, names));
    EXPECT_STREQ(geometry->getMaterialSlotName(0), "bark");
    EXPECT_STREQ(geometry->getMaterialSlotName(1), "leaves");
    EXPECT_EQ(geometry->getMaterialSlotName(2), nullptr);
    EXPECT_EQ(geometry->getMaterialSlotName(3), nullptr);
    geometry->setMaterialSlotName(4, "outside");
    EXPECT_EQ(geometry->getMaterialSlotName(4), nullptr);

    GeometryRef copy(static_cast<IndexedTriangleSetGeometry*>(geometry->clone()));
    EXPECT_STREQ(copy->getName(), "Tree_clone");
    EXPECT_STREQ(copy->getMaterialSlotName(1), "leaves");
    const auto* a = static_cast<const BoundingSphere*>(geometry->getBoundingVolume());
    const auto* b = static_cast<const BoundingSphere*>(copy->getBoundingVolume());
    EXPECT_EQ(a->mCentre, b->mCentre);
    EXPECT_EQ(a->mRadius, b->mRadius);
    EXPECT_EQ(copy->getStreamingState(), Streamable::STATE_IDLE);

    PPHeightManipulatorGeometry manipulator("Hill", makeStrip(4, 1.0f, 0), Vector3(), 0.0f, "Data/Hills\\hill.i3d");
    std::string fileName = manipulator.getFileName();
    EXPECT_EQ(fileName, "Data/Hills\\hill.i3d");
    fileName[0] = 'X';
    EXPECT_EQ(manipulator.getFileName(), "Data/Hills\\hill.i3d");
    EXPECT_NE(manipulator.getGeometryFlags() & Geometry::FLAG_HEIGHT_MANIPULATOR, 0u);
}

TEST(IndexedTriangleSetGeometry, UploadReleasesCpuDataExceptForQuads)
{
    EngineServices::getInstance().keepMeshData = false;
    GeometryRef mesh(new IndexedTriangleSetGeometry("Mesh", makeStrip(8, 1.0f, TriangleSet::ATTR_COLOR), Vector3(),
                                                    0.0f, 0, nullptr));
    GeometryRef quad(new IndexedTriangleSetGeometry("Quad", makeStrip(4, 1.0f, TriangleSet::ATTR_COLOR), Vector3(),
                                                    0.0f, 0, nullptr));
    NullRenderDevice device;
    ASSERT_TRUE(mesh->stream(&device, nullptr, nullptr));
    ASSERT_TRUE(quad->stream(&device, nullptr, nullptr));
    EXPECT_FALSE(mesh->getTriangleSet()->mPositions);
    EXPECT_EQ(mesh->getTriangleSet()->getIndexData(), nullptr);
    EXPECT_TRUE(mesh->getTriangleSet()->mCpuDataReleased);
    EXPECT_TRUE(quad->getTriangleSet()->mPositions);
    EXPECT_NE(quad->getTriangleSet()->getIndexData(), nullptr);
    EXPECT_FALSE(quad->getTriangleSet()->mColors);
    // A second stream call on a loaded geometry does nothing.
    EXPECT_TRUE(mesh->stream(&device, nullptr, nullptr));
    EXPECT_EQ(device.getCounters().vertexBuffers, 2u);
    // Cloning needs the CPU arrays.
    testutil::CaptureLogSink log;
    EXPECT_EQ(mesh->clone(), nullptr);
    EXPECT_TRUE(log.contains("Error: Can't clone mesh 'Mesh'"));
}

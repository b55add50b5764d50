// The rasterizer object: creation and the choice of implementation, the level detection, the buffer
// set-up, clearing, read-back, merging and the failure paths.
#include <cfloat>
#include <map>

#include "OcclusionTestSupport.h"
#include "support/CaptureLogSink.h"

using namespace occlusiontest;

namespace
{
// Identification leaves from a table; a leaf the table lacks reads as zeros.
class TableIdentification : public ICpuIdentification
{
public:
    std::map<uint32_t, std::array<uint32_t, 4>> leaves;
    uint64_t enabledState = 0;

    void readLeaf(uint32_t leaf, uint32_t registers[4]) const override
    {
        auto it = leaves.find(leaf);
        for (int i = 0; i < 4; ++i)
            registers[i] = it == leaves.end() ? 0 : it->second[i];
    }
    uint64_t readEnabledRegisterState() const override { return enabledState; }
};

constexpr uint32_t ECX_FMA = 1u << 12;
constexpr uint32_t ECX_SSE41 = 1u << 19;
constexpr uint32_t ECX_MOVBE = 1u << 22;
constexpr uint32_t ECX_OSXSAVE = 1u << 27;
constexpr uint32_t EXT_ECX_LZCNT = 1u << 5;
constexpr uint32_t EBX_BMI1 = 1u << 3;
constexpr uint32_t EBX_AVX2 = 1u << 5;
constexpr uint32_t EBX_BMI2 = 1u << 8;
constexpr uint32_t EBX_AVX512 = (1u << 16) | (1u << 17) | (1u << 30);
constexpr uint64_t STATE_SSE_AVX = 0x6;
constexpr uint64_t STATE_AVX512 = 0xE0;

// A processor with everything level 2 needs, and its system's enabled state.
TableIdentification level2Processor()
{
    TableIdentification id;
    id.leaves[0] = {7, 0, 0, 0};
    id.leaves[1] = {0, 0, ECX_FMA | ECX_SSE41 | ECX_MOVBE | ECX_OSXSAVE, 0};
    id.leaves[7] = {0, EBX_BMI1 | EBX_AVX2 | EBX_BMI2, 0, 0};
    id.leaves[0x80000000u] = {0x80000001u, 0, 0, 0};
    id.leaves[0x80000001u] = {0, 0, EXT_ECX_LZCNT, 0};
    id.enabledState = STATE_SSE_AVX | 1;
    return id;
}

struct LevelCase
{
    const char* name;
    void (*change)(TableIdentification&);
    int32_t level;
};

const LevelCase LEVEL_CASES[] = {
    {"everything of level 2", [](TableIdentification&) {}, 2},
    {"512-bit state and extensions",
     [](TableIdentification& id) {
         id.enabledState |= STATE_AVX512;
         id.leaves[7][1] |= EBX_AVX512;
     },
     3},
    {"512-bit extensions without their state", [](TableIdentification& id) { id.leaves[7][1] |= EBX_AVX512; }, 2},
    {"AVX state not enabled", [](TableIdentification& id) { id.enabledState = 0x3; }, 0},
    {"no MOVBE", [](TableIdentification& id) { id.leaves[1][2] &= ~ECX_MOVBE; }, 1},
    {"no MOVBE nor SSE4.1", [](TableIdentification& id) { id.leaves[1][2] &= ~(ECX_MOVBE | ECX_SSE41); }, 0},
    {"no OSXSAVE", [](TableIdentification& id) { id.leaves[1][2] &= ~ECX_OSXSAVE; }, 1},
    {"no LZCNT", [](TableIdentification& id) { id.leaves[0x80000001u][2] = 0; }, 1},
    {"no extended leaf 0x80000001", [](TableIdentification& id) { id.leaves[0x80000000u][0] = 0x80000000u; }, 1},
    {"no SSE4.1 but all 256-bit bits", [](TableIdentification& id) { id.leaves[1][2] &= ~ECX_SSE41; }, 0},
    {"no leaf 7", [](TableIdentification& id) { id.leaves[0][0] = 6; }, 0},
    {"no BMI2", [](TableIdentification& id) { id.leaves[7][1] &= ~EBX_BMI2; }, 0},
    {"no AVX2", [](TableIdentification& id) { id.leaves[7][1] &= ~EBX_AVX2; }, 0},
    {"no leaf beyond 0", [](TableIdentification& id) { id.leaves[0][0] = 0; }, 0},
};

void* failingAllocation(uint64_t, uint64_t)
{
    return nullptr;
}
} // namespace

TEST(OcclusionLevelDetection, LevelFollowsTheIdentificationLeavesAndTheEnabledState)
{
    for (const LevelCase& c : LEVEL_CASES)
    {
        TableIdentification id = level2Processor();
        c.change(id);
        EXPECT_EQ(detectSimdLevel(id), c.level) << c.name;
    }
}

TEST(OcclusionLevelDetection, ProcessorLevelMatchesTheFactoryChoice)
{
    const int32_t level = detectSimdLevel();
    ASSERT_GE(level, 0);
    ASSERT_LE(level, 3);
    Rasterizer r(QsMaskedOcclusionCulling::create());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getSimdLevel(), level > 2 ? 2 : level);
}

TEST(OcclusionFactory, LevelThreeStillMakesThe256BitObject)
{
    if (detectSimdLevel() < 2)
        GTEST_SKIP() << "the processor lacks the 256-bit instructions";
    Rasterizer r(QsMaskedOcclusionCulling::createForSimdLevel(3));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getSimdLevel(), 2);
    EXPECT_NE(dynamic_cast<OcclusionRasterizerAvx2*>(r.get()), nullptr);
}

TEST(OcclusionFactory, RequestedLevelIsClampedToTheProcessor)
{
    for (int32_t level = 0; level <= 3; ++level)
    {
        Rasterizer r(QsMaskedOcclusionCulling::createForSimdLevel(level));
        ASSERT_TRUE(r);
        const int32_t expected = level < availableLevel() ? level : availableLevel();
        EXPECT_EQ(r->getSimdLevel(), expected) << "requested level " << level;
    }
}

class OcclusionObject : public PerLevel
{
};

TEST_P(OcclusionObject, NewObjectHasAnEightByFourBufferAndItsPlanes)
{
    Rasterizer r(QsMaskedOcclusionCulling::createForSimdLevel(GetParam()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getSimdLevel(), GetParam());
    uint32_t width = 0;
    uint32_t height = 0;
    r->getBufferSize(width, height);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 4u);
    EXPECT_EQ(r->getNearDistance(), 0.0f);
    const OcclusionCounters counters = r->getCounters();
    for (uint64_t value : counters.values)
        EXPECT_EQ(value, 0u);

    const float (*planes)[4] = isWide(*r) ? static_cast<const OcclusionRasterizerAvx2&>(*r).clipPlanes
                                          : static_cast<const OcclusionRasterizerSse2&>(*r).clipPlanes;
    const float expected[5][4] = {
        {0, 0, 1, 0}, {0.75f, 0, 1, 0}, {-0.75f, 0, 1, 0}, {0, 0.5f, 1, 0}, {0, -0.5f, 1, 0},
    };
    for (int p = 0; p < 5; ++p)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(planes[p][i], expected[p][i]) << "plane " << p << " element " << i;
    EXPECT_TRUE(hasTiles(*r));
}

TEST_P(OcclusionObject, BufferSizeSetsTilesScissorClampAndPlanes)
{
    struct Case
    {
        int32_t width, height;
        int32_t tilesAcross, tilesDown4, tilesDown8;
        float left, bottom;
    };
    const Case cases[] = {
        {100, 50, 4, 13, 7, 0.98f, 0.96f},
        {100, 720, 4, 180, 90, 0.98f, 1.0f - 2.0f / 720.0f},
        {8, 4, 1, 1, 1, 0.75f, 0.5f},
    };
    for (const Case& c : cases)
    {
        Rasterizer r = make(c.width, c.height);
        const bool wide = isWide(*r);
        const auto& o4 = static_cast<const OcclusionRasterizerSse2&>(*r);
        const auto& o8 = static_cast<const OcclusionRasterizerAvx2&>(*r);
        const ScreenRect scissor = wide ? o8.fullScissor : o4.fullScissor;
        const int32_t* pixelMax = wide ? o8.pixelMax : o4.pixelMax;
        const float (*planes)[4] = wide ? o8.clipPlanes : o4.clipPlanes;
        const int32_t tilesDown = wide ? o8.tilesDown : o4.tilesDown;
        const int32_t expectedDown = wide ? c.tilesDown8 : c.tilesDown4;
        EXPECT_EQ(tilesAcrossOf(*r), c.tilesAcross) << c.width << " x " << c.height;
        EXPECT_EQ(tilesDown, expectedDown) << c.width << " x " << c.height;
        EXPECT_EQ(scissor.minX, 0);
        EXPECT_EQ(scissor.minY, 0);
        EXPECT_EQ(scissor.maxX, c.tilesAcross * 32);
        EXPECT_EQ(scissor.maxY, expectedDown * (wide ? 8 : 4));
        EXPECT_EQ(pixelMax[0], c.width - 1);
        EXPECT_EQ(pixelMax[1], c.width - 1);
        EXPECT_EQ(pixelMax[2], c.height - 1);
        EXPECT_EQ(pixelMax[3], c.height - 1);
        EXPECT_FLOAT_EQ(planes[1][0], c.left);
        EXPECT_FLOAT_EQ(planes[2][0], -c.left);
        EXPECT_FLOAT_EQ(planes[3][1], c.bottom);
        EXPECT_FLOAT_EQ(planes[4][1], -c.bottom);
        // The near plane is the near distance's, whatever the size.
        EXPECT_EQ(planes[0][3], 0.0f);
    }
}

TEST_P(OcclusionObject, BinSizeHoldsWholeTiles)
{
    struct Case
    {
        int32_t bufferWidth, bufferHeight;
        uint32_t across, down, width, height4, height8;
    };
    const Case cases[] = {
        {1920, 1080, 4, 2, 480, 540, 536}, {1920, 1080, 7, 3, 256, 360, 360}, {1920, 1080, 7, 7, 256, 152, 152},
        {1280, 720, 3, 2, 416, 360, 360},  {1280, 720, 7, 7, 160, 100, 96},   {1920, 1080, 0, 2, 0, 0, 0},
        {1920, 1080, 4, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        Rasterizer r = make(c.bufferWidth, c.bufferHeight);
        uint32_t width = 1;
        uint32_t height = 1;
        r->computeBinSize(c.across, c.down, width, height);
        EXPECT_EQ(width, c.width) << c.across << " x " << c.down;
        EXPECT_EQ(height, isWide(*r) ? c.height8 : c.height4) << c.across << " x " << c.down;
    }
}

TEST_P(OcclusionObject, NearDistanceSetsTheNearPlane)
{
    Rasterizer r = make(64, 64);
    r->setNearDistance(0.1f);
    EXPECT_EQ(r->getNearDistance(), 0.1f);
    const float* nearPlane = isWide(*r) ? static_cast<const OcclusionRasterizerAvx2&>(*r).clipPlanes[0]
                                        : static_cast<const OcclusionRasterizerSse2&>(*r).clipPlanes[0];
    EXPECT_EQ(nearPlane[0], 0.0f);
    EXPECT_EQ(nearPlane[1], 0.0f);
    EXPECT_EQ(nearPlane[2], 1.0f);
    EXPECT_EQ(nearPlane[3], -0.1f);
}

TEST_P(OcclusionObject, ClearedBufferReadsMinusOneAndNothingPastIt)
{
    Rasterizer r = make(70, 10);
    for (bool flip : {false, true})
    {
        std::vector<float> image(700 + 16, 12345.0f);
        r->readDepthImage(image.data(), flip);
        for (size_t i = 0; i < 700; ++i)
            ASSERT_EQ(image[i], -1.0f) << "pixel " << i;
        for (size_t i = 700; i < image.size(); ++i)
            EXPECT_EQ(image[i], 12345.0f) << "written past the image at " << i;
    }
}

TEST_P(OcclusionObject, DepthImageMapsLanesAndBitsAndFlipsRows)
{
    // 40 x 12: two tile columns, the second only 8 pixels wide.
    Rasterizer r = make(40, 12);
    const int32_t lanes = lanesOf(*r);
    const int32_t tileHeight = lanes;
    const int32_t tilesAcross = tilesAcrossOf(*r);
    // Give every block of every tile its own layer-0 depth and mark one pixel per block as layer 1.
    for (int32_t t = 0; t < tilesAcross * ((12 + tileHeight - 1) / tileHeight); ++t)
    {
        TileView v = tileAt(*r, t);
        for (int32_t lane = 0; lane < lanes; ++lane)
        {
            v.depth0[lane] = static_cast<float>(t * 100 + lane);
            v.depth1[lane] = static_cast<float>(-(t * 100 + lane));
            v.coverage[lane] = 1u << (1 * 8 + 2); // row 1, column 2 of the block
        }
    }
    const std::vector<float> image = depthImage(*r);
    const std::vector<float> flipped = depthImage(*r, true);
    for (int32_t y = 0; y < 12; ++y)
    {
        for (int32_t x = 0; x < 40; ++x)
        {
            const int32_t tile = (y / tileHeight) * tilesAcross + x / 32;
            const int32_t lane = ((y % tileHeight) / 4) * 4 + (x % 32) / 8;
            const bool layer1 = y % 4 == 1 && x % 8 == 2;
            const float expected = static_cast<float>((layer1 ? -1 : 1) * (tile * 100 + lane));
            ASSERT_EQ(image[y * 40 + x], expected) << x << ", " << y;
            ASSERT_EQ(flipped[(11 - y) * 40 + x], expected) << x << ", " << y;
        }
    }
}

TEST_P(OcclusionObject, MergeFollowsTheLayerRules)
{
    // Per case: this tile's block (depth0, depth1, coverage) and the other's; the expected result.
    struct Block
    {
        float depth0;
        float depth1;
        uint32_t coverage;
    };
    struct Case
    {
        const char* name;
        Block own;
        Block other;
        Block result;
    };
    const Case cases[] = {
        {"cleared other changes nothing", {0.1f, 0.2f, 0xFFFFu}, {-1.0f, FLT_MAX, 0}, {0.1f, 0.2f, 0xFFFFu}},
        {"other layer 0 into a cleared block", {-1.0f, FLT_MAX, 0}, {0.4f, FLT_MAX, 0}, {0.4f, FLT_MAX, 0}},
        {"nearer other layer 0 drops a working layer behind it", {0.1f, 0.2f, 0xFFu}, {0.3f, FLT_MAX, 0},
         {0.3f, 0.2f, 0}},
        {"far working layer is replaced", {0.1f, 0.2f, 0xFFFFu}, {-1.0f, 0.5f, 0xFF0000u}, {0.1f, 0.5f, 0xFF0000u}},
        {"near working layer is joined", {0.1f, 0.2f, 0xFFFFu}, {-1.0f, 0.25f, 0xFF0000u}, {0.1f, 0.2f, 0xFFFFFFu}},
        {"joined layers covering the block fold into layer 0", {0.1f, 0.2f, 0xFFFFu}, {-1.0f, 0.25f, 0xFFFF0000u},
         {0.2f, FLT_MAX, 0}},
        {"other working layer behind layer 0 is not used", {0.3f, 0.4f, 0xFFu}, {-1.0f, 0.2f, 0xFF00u},
         {0.3f, 0.4f, 0xFFu}},
    };
    for (const Case& c : cases)
    {
        Rasterizer a = make(32, 8);
        Rasterizer b = make(32, 8);
        TileView ta = tileAt(*a, 0);
        TileView tb = tileAt(*b, 0);
        ta.depth0[0] = c.own.depth0;
        ta.depth1[0] = c.own.depth1;
        ta.coverage[0] = c.own.coverage;
        tb.depth0[0] = c.other.depth0;
        tb.depth1[0] = c.other.depth1;
        tb.coverage[0] = c.other.coverage;
        const std::string otherBefore = tileBytes(*b);
        a->mergeFrom(*b);
        EXPECT_EQ(ta.depth0[0], c.result.depth0) << c.name;
        EXPECT_EQ(ta.depth1[0], c.result.depth1) << c.name;
        EXPECT_EQ(ta.coverage[0], c.result.coverage) << c.name;
        // The other lanes were cleared on both sides and stay so.
        EXPECT_EQ(ta.depth0[1], -1.0f) << c.name;
        EXPECT_EQ(tileBytes(*b), otherBefore) << c.name;
    }
}

TEST_P(OcclusionObject, MergeOfAnotherSizeOrClassChangesNothingAndLogs)
{
    Rasterizer a = make(64, 64);
    tileAt(*a, 0).depth0[0] = 0.5f;
    const std::string before = tileBytes(*a);
    Rasterizer otherSize = make(64, 32);
    tileAt(*otherSize, 0).depth0[0] = 0.9f;
    std::vector<Rasterizer> others;
    others.push_back(std::move(otherSize));
    for (int32_t level = 0; level <= availableLevel(); ++level)
    {
        if (level == GetParam())
            continue;
        Rasterizer otherClass = makeRasterizer(level, 64, 64);
        tileAt(*otherClass, 0).depth0[0] = 0.9f;
        others.push_back(std::move(otherClass));
    }
    for (const Rasterizer& other : others)
    {
        testutil::CaptureLogSink log;
        a->mergeFrom(*other);
        EXPECT_EQ(tileBytes(*a), before);
        EXPECT_NE(log.all().find("Internal Error: QsMaskedOcclusionCulling::mergeFrom"), std::string::npos)
            << log.all();
    }
}

TEST_P(OcclusionObject, FailedTileAllocationLeavesAnObjectWithoutTiles)
{
    Rasterizer r = make(64, 64);
    r->allocateAligned = &failingAllocation;
    {
        testutil::CaptureLogSink log;
        r->setBufferSize(128, 64);
        EXPECT_NE(log.all().find("Error: QsMaskedOcclusionCulling: cannot allocate the depth tiles of a 128 x 64"),
                  std::string::npos)
            << log.all();
    }
    EXPECT_FALSE(hasTiles(*r));
    uint32_t width = 0;
    uint32_t height = 0;
    r->getBufferSize(width, height);
    EXPECT_EQ(width, 128u);

    // Every operation treats it as a buffer without tiles.
    r->clearDepth();
    ScreenMesh mesh(128, 64);
    mesh.addFrontTriangle({0, 0, 1}, {100, 0, 1}, {0, 60, 1});
    EXPECT_EQ(mesh.drawInto(*r), OCCLUSION_OUTSIDE_VIEW);
    EXPECT_EQ(mesh.testAgainst(*r), OCCLUSION_OUTSIDE_VIEW);
    EXPECT_EQ(r->testScreenRect(-1, -1, 1, 1, 1), OCCLUSION_OUTSIDE_VIEW);
    std::vector<float> image(16, 7.0f);
    r->readDepthImage(image.data(), false);
    EXPECT_EQ(image[0], 7.0f);
    std::vector<uint32_t> storage(9 * 4);
    BinTriangleList list = {4, 0, storage.data()};
    r->binOccluders(mesh.vertices.data(), mesh.indices.data(), 1, &list, 1, 1, nullptr, 1, CLIP_ALL, VECTOR3_LAYOUT);
    EXPECT_EQ(list.count, 1u);
    r->rasterizeBin(list, nullptr);
    Rasterizer other = make(128, 64);
    r->mergeFrom(*other);
    EXPECT_FALSE(hasTiles(*r));
}

TEST_P(OcclusionObject, BufferWithoutPixelsHasNoTiles)
{
    for (int32_t width : {0, 64})
    {
        Rasterizer r = make(width, 64 - width);
        EXPECT_FALSE(hasTiles(*r));
        EXPECT_EQ(r->testScreenRect(-1, -1, 1, 1, 1), OCCLUSION_OUTSIDE_VIEW);
        ScreenMesh mesh(64, 64);
        mesh.addFrontTriangle({0, 0, 1}, {60, 0, 1}, {0, 60, 1});
        EXPECT_EQ(mesh.drawInto(*r), OCCLUSION_OUTSIDE_VIEW);
        EXPECT_EQ(mesh.testAgainst(*r), OCCLUSION_OUTSIDE_VIEW);
    }
}

TEST_P(OcclusionObject, NegativeSizeIsRefusedAsEmpty)
{
    Rasterizer r = make(64, 64);
    testutil::CaptureLogSink log;
    r->setBufferSize(-100, -100);
    EXPECT_NE(log.all().find("Error: QsMaskedOcclusionCulling: invalid buffer size -100 x -100"), std::string::npos);
    uint32_t width = 1;
    uint32_t height = 1;
    r->getBufferSize(width, height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_FALSE(hasTiles(*r));
}

OCCLUSION_INSTANTIATE_PER_LEVEL(OcclusionObject);

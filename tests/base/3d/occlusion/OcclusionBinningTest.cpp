// The split occluder path: binning triangles into screen bins and drawing one bin's list.
#include <random>

#include "OcclusionTestSupport.h"

using namespace occlusiontest;

namespace
{
// Bin lists with their storage.
struct BinGrid
{
    uint32_t across;
    uint32_t down;
    std::vector<std::vector<uint32_t>> storage;
    std::vector<BinTriangleList> lists;

    BinGrid(uint32_t binsAcross, uint32_t binsDown, uint32_t capacity) : across(binsAcross), down(binsDown)
    {
        // One guard triangle past each list's capacity shows writes beyond it.
        storage.assign(static_cast<size_t>(across) * down, std::vector<uint32_t>((capacity + 1) * 9, 0xDEADBEEFu));
        for (auto& s : storage)
            lists.push_back({capacity, 0, s.data()});
    }
    BinTriangleList& at(uint32_t x, uint32_t y) { return lists[y * across + x]; }
    void bin(const QsMaskedOcclusionCulling& r, const ScreenMesh& mesh, uint32_t backfaceMode = 1)
    {
        r.binOccluders(mesh.vertices.data(), mesh.indices.data(), mesh.triangleCount(), lists.data(), across, down,
                       nullptr, backfaceMode, CLIP_ALL, VECTOR3_LAYOUT);
    }
    bool guardsIntact() const
    {
        for (size_t i = 0; i < storage.size(); ++i)
            for (size_t w = lists[i].capacity * 9; w < storage[i].size(); ++w)
                if (storage[i][w] != 0xDEADBEEFu)
                    return false;
        return true;
    }
};

ScreenMesh randomMesh(int32_t width, int32_t height, uint32_t seed, int triangles)
{
    ScreenMesh mesh(width, height);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> px(-30, width + 30);
    std::uniform_real_distribution<double> py(-30, height + 30);
    std::uniform_real_distribution<double> size(5, 120);
    const float ws[] = {0.5f, 1.0f, 2.0f, 4.0f};
    std::uniform_int_distribution<int> wi(0, 3);
    for (int t = 0; t < triangles; ++t)
    {
        const double x = px(random);
        const double y = py(random);
        const double s = size(random);
        mesh.addTriangle({x, y, ws[wi(random)]}, {x + s, y + s * 0.3, ws[wi(random)]},
                         {x + s * 0.2, y + s, ws[wi(random)]});
    }
    return mesh;
}
} // namespace

class OcclusionBinning : public PerLevel
{
};

TEST_P(OcclusionBinning, TriangleLandsInEveryBinItsBoxTouches)
{
    Rasterizer r = make(1920, 1080);
    ScreenMesh mesh(1920, 1080);
    mesh.addFrontTriangle({470, 10, 1.0f}, {490, 12, 1.0f}, {480, 20, 1.0f});
    BinGrid grid(4, 2, 4);
    grid.bin(*r, mesh);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(grid.at(x, y).count, (y == 0 && x < 2) ? 1u : 0u) << "bin " << x << ", " << y;
    // The stored words of both bins are the same triangle.
    EXPECT_TRUE(std::equal(grid.storage[0].begin(), grid.storage[0].begin() + 9, grid.storage[1].begin()));
    EXPECT_EQ(grid.at(0, 0).capacity, 4u);

    // Beyond the last whole bin (7 bins of 256 pixels cover 1792): the last bin column.
    ScreenMesh right(1920, 1080);
    right.addFrontTriangle({1800, 10, 1.0f}, {1900, 12, 1.0f}, {1850, 20, 1.0f});
    BinGrid seven(7, 3, 4);
    seven.bin(*r, right);
    for (uint32_t x = 0; x < 7; ++x)
        EXPECT_EQ(seven.at(x, 0).count, x == 6 ? 1u : 0u) << "bin column " << x;
}

TEST_P(OcclusionBinning, DroppedTrianglesAreStoredNowhereAndMeshesAppend)
{
    Rasterizer r = make(256, 128);
    ScreenMesh back(256, 128);
    back.addTriangle({10, 10, 1.0f}, {60, 10, 1.0f}, {10, 60, 1.0f}); // clockwise on screen
    ScreenMesh left(256, 128);
    left.addFrontTriangle({-90, 10, 1.0f}, {-40, 10, 1.0f}, {-60, 50, 1.0f});
    BinGrid grid(2, 2, 8);
    grid.bin(*r, back, 1);
    grid.bin(*r, left, 1);
    EXPECT_EQ(grid.at(0, 0).count, 0u);
    // With culling and clipping off, a triangle left of the buffer still lands in no bin.
    r->binOccluders(left.vertices.data(), left.indices.data(), 1, grid.lists.data(), 2, 2, nullptr, 1, 0,
                    VECTOR3_LAYOUT);
    EXPECT_EQ(grid.at(0, 0).count, 0u);

    grid.bin(*r, back, 0);
    ScreenMesh second(256, 128);
    second.addFrontTriangle({20, 20, 2.0f}, {40, 20, 2.0f}, {30, 40, 2.0f});
    grid.bin(*r, second);
    ASSERT_EQ(grid.at(0, 0).count, 2u);
    // The second mesh's triangle follows the first: its z is 1/2.
    float z;
    std::memcpy(&z, &grid.storage[0][9 + 2], sizeof(z));
    EXPECT_EQ(z, 0.5f);
    r->binOccluders(second.vertices.data(), second.indices.data(), 0, grid.lists.data(), 2, 2, nullptr, 1, CLIP_ALL,
                    VECTOR3_LAYOUT);
    EXPECT_EQ(grid.at(0, 0).count, 2u);
}

TEST_P(OcclusionBinning, SingleBinDrawsWhatDirectDrawingDraws)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        const ScreenMesh mesh = randomMesh(256, 128, seed, 60);
        Rasterizer direct = make(256, 128);
        mesh.drawInto(*direct, 0);
        Rasterizer binned = make(256, 128);
        BinGrid grid(1, 1, 6 * 60);
        grid.bin(*binned, mesh, 0);
        EXPECT_GT(grid.at(0, 0).count, 0u);
        binned->rasterizeBin(grid.at(0, 0), nullptr);
        EXPECT_EQ(tileBytes(*binned), tileBytes(*direct)) << "seed " << seed;
        EXPECT_TRUE(grid.guardsIntact());
    }
}

TEST_P(OcclusionBinning, BinDrawingStaysInsideItsScissor)
{
    const ScreenMesh mesh = randomMesh(256, 128, 8, 40);
    Rasterizer r = make(256, 128);
    BinGrid grid(2, 2, 6 * 40);
    grid.bin(*r, mesh, 0);
    uint32_t binWidth = 0;
    uint32_t binHeight = 0;
    r->computeBinSize(2, 2, binWidth, binHeight);
    const int32_t tileHeight = lanesOf(*r);
    const int32_t tilesAcross = tilesAcrossOf(*r);
    for (uint32_t by = 0; by < 2; ++by)
    {
        for (uint32_t bx = 0; bx < 2; ++bx)
        {
            const ScreenRect scissor = {static_cast<int32_t>(bx * binWidth), static_cast<int32_t>(by * binHeight),
                                        static_cast<int32_t>((bx + 1) * binWidth),
                                        static_cast<int32_t>((by + 1) * binHeight)};
            const std::string before = tileBytes(*r);
            r->rasterizeBin(grid.at(bx, by), &scissor);
            const std::string after = tileBytes(*r);
            const size_t tileSize = before.size() / (tilesAcross * (128 / tileHeight));
            int changedInside = 0;
            for (size_t t = 0; t < before.size() / tileSize; ++t)
            {
                const int32_t x = static_cast<int32_t>(t % tilesAcross) * 32;
                const int32_t y = static_cast<int32_t>(t / tilesAcross) * tileHeight;
                const bool inside = x >= scissor.minX && x < scissor.maxX && y >= scissor.minY && y < scissor.maxY;
                const bool changed = before.compare(t * tileSize, tileSize, after, t * tileSize, tileSize) != 0;
                EXPECT_TRUE(inside || !changed) << "bin " << bx << ", " << by << " changed tile " << t;
                changedInside += changed;
            }
            EXPECT_GT(changedInside, 0) << "bin " << bx << ", " << by;
        }
    }

    // A scissor reaching past the buffer is held to it.
    Rasterizer wide = make(256, 128);
    Rasterizer whole = make(256, 128);
    const ScreenRect huge = {-4096, -4096, 1 << 20, 1 << 20};
    BinGrid single(1, 1, 6 * 40);
    single.bin(*wide, mesh, 0);
    wide->rasterizeBin(single.at(0, 0), &huge);
    whole->rasterizeBin(single.at(0, 0), nullptr);
    EXPECT_EQ(tileBytes(*wide), tileBytes(*whole));
}

TEST_P(OcclusionBinning, FullListKeepsItsCountAndItsNeighbours)
{
    Rasterizer r = make(256, 128);
    ScreenMesh mesh(256, 128);
    for (int i = 0; i < 3; ++i)
        mesh.addFrontTriangle({10.0 + i, 10, 1.0f}, {40, 12, 1.0f}, {20, 40, 1.0f});
    BinGrid grid(1, 1, 2);
    grid.bin(*r, mesh);
    EXPECT_EQ(grid.at(0, 0).count, 2u);
    EXPECT_TRUE(grid.guardsIntact());

    // An empty list draws nothing; a list is drawn only up to its capacity.
    Rasterizer target = make(256, 128);
    const std::string cleared = tileBytes(*target);
    BinTriangleList empty = {2, 0, grid.storage[0].data()};
    target->rasterizeBin(empty, nullptr);
    EXPECT_EQ(tileBytes(*target), cleared);
    BinTriangleList overstated = {2, 1000, grid.storage[0].data()};
    target->rasterizeBin(overstated, nullptr);
    Rasterizer expected = make(256, 128);
    expected->rasterizeBin(grid.at(0, 0), nullptr);
    EXPECT_EQ(tileBytes(*target), tileBytes(*expected));
}

TEST_P(OcclusionBinning, GridsWithoutWholeBinsStoreNothing)
{
    Rasterizer r = make(256, 128);
    ScreenMesh mesh(256, 128);
    mesh.addFrontTriangle({10, 10, 1.0f}, {200, 12, 1.0f}, {20, 100, 1.0f});
    struct Case
    {
        uint32_t across;
        uint32_t down;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{9, 1}, Case{1, 40}})
    {
        std::vector<uint32_t> storage(9 * 4, 0);
        std::vector<BinTriangleList> lists(c.across * c.down + 1, BinTriangleList{4, 0, storage.data()});
        r->binOccluders(mesh.vertices.data(), mesh.indices.data(), 1, lists.data(), c.across, c.down, nullptr, 1,
                        CLIP_ALL, VECTOR3_LAYOUT);
        for (const BinTriangleList& list : lists)
            EXPECT_EQ(list.count, 0u) << c.across << " x " << c.down;
    }
}

TEST_P(OcclusionBinning, CallersRoundingModeComesBack)
{
    RoundingModeGuard guard;
    Rasterizer r = make(256, 128);
    const ScreenMesh mesh = randomMesh(256, 128, 4, 20);
    BinGrid nearest(2, 2, 6 * 20);
    nearest.bin(*r, mesh, 0);
    _MM_SET_ROUNDING_MODE(_MM_ROUND_TOWARD_ZERO);
    BinGrid towardZero(2, 2, 6 * 20);
    towardZero.bin(*r, mesh, 0);
    const unsigned int mode = _MM_GET_ROUNDING_MODE();
    _MM_SET_ROUNDING_MODE(_MM_ROUND_NEAREST);
    EXPECT_EQ(mode, static_cast<unsigned>(_MM_ROUND_TOWARD_ZERO));
    EXPECT_EQ(towardZero.storage, nearest.storage);
}

OCCLUSION_INSTANTIATE_PER_LEVEL(OcclusionBinning);

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/terrain/GeoMipMappingTerrain.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/misc/Matrix4x4.h"
#include "support/CaptureLogSink.h"
#include "TerrainTestUtil.h"

namespace terrain_occluder_test
{
// A 129 x 129 terrain with 4 x 4 occluder cells of 32 cells and two occluder LODs.
class TerrainOccluderTest : public ::testing::Test
{
protected:
    TerrainOccluderTest()
    {
        std::vector<uint8_t> bytes(size_t(129) * 129 * 2);
        for (uint32_t i = 0; i < 129 * 129; ++i)
        {
            const uint16_t raw = uint16_t(((i % 129) * 13 + (i / 129) * 7) % 200);
            bytes[i * 2] = uint8_t(raw);
            bytes[i * 2 + 1] = uint8_t(raw >> 8);
        }
        EXPECT_TRUE(terrain_test::writeImage(mFolder.file("h.png"), 129, 1, true, bytes));
        mDesc.heightMapFile = mFolder.file("h.png");
        mDesc.unitsPerPixel = 1.0f;
        mDesc.heightScale = 65535.0f;
        mDesc.patchSize = 17;
        mDesc.occPatchSize = 33;
        mDesc.occNumLODs = 1;
        mDesc.cacheFilenamesPrefix = "t";
        mDesc.sceneFolder = mFolder.path().string() + "/";
        mDesc.sceneFileName = "s.i3d.";
        TerrainLayerDesc layer;
        layer.name = "ground";
        layer.textureFiles = {"d.png", "n.png", "h.png", "x.png"};
        mDesc.layers.push_back(layer);
    }
    ~TerrainOccluderTest() override { TerrainPatchOccluderManager::destroy(); }

    std::unique_ptr<TerrainTransformGroup> makeNode()
    {
        auto node = std::make_unique<TerrainTransformGroup>("terrain", mDesc, 0);
        node->stream(nullptr, nullptr, nullptr);
        return node;
    }
    std::string cachePath() const { return mFolder.file("s.i3d.t.occluders.cache"); }

    terrain_test::Folder mFolder;
    TerrainDesc mDesc;
};

std::vector<float> positionsOf(const IndexedTriangleSet* mesh)
{
    if (!mesh)
        return {};
    return std::vector<float>(mesh->mPositions.get(), mesh->mPositions.get() + mesh->mNumVertices * 3);
}

std::vector<uint32_t> indicesOf(const IndexedTriangleSet* mesh)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; mesh && i < mesh->mNumIndices; ++i)
        out.push_back(mesh->getIndex(i));
    return out;
}

// Every patch mesh and every edge mesh that the grid has (n = 4, L = 1).
void expectComplete(const TerrainPatchOccluderManager& manager)
{
    const uint32_t n = manager.getCellsPerSide();
    ASSERT_EQ(n, 4u);
    for (uint32_t y = 0; y < n; ++y)
    {
        for (uint32_t x = 0; x < n; ++x)
        {
            const TerrainOccluderCell& cell = *manager.getCell(x, y);
            for (uint32_t lod = 0; lod <= 1; ++lod)
            {
                EXPECT_NE(cell.entries[0][lod].mesh, nullptr) << x << "," << y << "," << lod;
                const bool z = y + 1 < n;
                const bool xs = x + 1 < n;
                EXPECT_EQ(cell.entries[1][lod].mesh != nullptr, z);
                EXPECT_EQ(cell.entries[4][lod].mesh != nullptr, xs);
                EXPECT_EQ(cell.entries[2][lod].mesh != nullptr, z && lod == 0);
                EXPECT_EQ(cell.entries[3][lod].mesh != nullptr, z && lod == 1);
                EXPECT_EQ(cell.entries[5][lod].mesh != nullptr, xs && lod == 0);
                EXPECT_EQ(cell.entries[6][lod].mesh != nullptr, xs && lod == 1);
            }
            EXPECT_NE(cell.entries[0][0].boundingSphere, nullptr);
        }
    }
}
} // namespace terrain_occluder_test

using terrain_occluder_test::TerrainOccluderTest;

TEST_F(TerrainOccluderTest, AFullBuildMakesEveryOccluderAndTheCacheLoadsThemBack)
{
    using namespace terrain_occluder_test;
    testutil::CaptureLogSink log;
    auto node = makeNode();
    EXPECT_TRUE(log.contains("Warning: Missing terrain occluder cache '" + cachePath() + "'.\n")) << log.all();
    TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
    EXPECT_FALSE(manager.isFinished());
    manager.waitForAll();
    EXPECT_TRUE(manager.isFinished());
    expectComplete(manager);
    // Patch meshes lie in the terrain's local frame: x and z within +-64.
    const IndexedTriangleSet* mesh = manager.getCell(3, 3)->entries[0][0].mesh.get();
    Vector3 low;
    Vector3 high;
    mesh->getBounds(low, high);
    EXPECT_FLOAT_EQ(high.x, 64.0f);
    EXPECT_FLOAT_EQ(low.z, 32.0f);

    ASSERT_TRUE(manager.saveCache(cachePath().c_str()));
    std::vector<std::vector<float>> positions;
    std::vector<std::vector<uint32_t>> indices;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            for (const auto& kind : manager.getCell(x, y)->entries)
                for (const TerrainOccluderEntry& entry : kind)
                {
                    positions.push_back(positionsOf(entry.mesh.get()));
                    indices.push_back(indicesOf(entry.mesh.get()));
                }
    node.reset();

    log.clear();
    auto again = makeNode();
    EXPECT_EQ(log.all().find("occluder cache"), std::string::npos) << log.all();
    TerrainPatchOccluderManager& loaded = TerrainPatchOccluderManager::getInstance();
    EXPECT_TRUE(loaded.isFinished());
    EXPECT_FALSE(loaded.isCacheModified());
    size_t k = 0;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            for (const auto& kind : loaded.getCell(x, y)->entries)
                for (const TerrainOccluderEntry& entry : kind)
                {
                    EXPECT_EQ(positionsOf(entry.mesh.get()), positions[k]);
                    EXPECT_EQ(indicesOf(entry.mesh.get()), indices[k]);
                    ++k;
                }
    expectComplete(loaded);
}

TEST_F(TerrainOccluderTest, UnusableCachesAreReportedAndRebuilt)
{
    using namespace terrain_occluder_test;
    {
        auto node = makeNode();
        TerrainPatchOccluderManager::getInstance().waitForAll();
        ASSERT_TRUE(TerrainPatchOccluderManager::getInstance().saveCache(cachePath().c_str()));
    }
    const std::string good = testutil::readFileBytes(cachePath());
    ASSERT_GT(good.size(), 24u);

    std::string otherCount = good;
    otherCount[4] = 7;
    std::string version4 = good;
    version4[0] = 4;
    // The first patch mesh's first index names a vertex past its vertex count.
    std::string badIndex = good;
    uint32_t vertices = 0;
    std::memcpy(&vertices, good.data() + 12, 4);
    const size_t firstIndex = 12 + 4 + size_t(vertices) * 12 + 4;
    badIndex[firstIndex] = char(vertices & 0xFF);
    badIndex[firstIndex + 1] = char(vertices >> 8);
    const std::string cut = good.substr(0, good.size() / 2);

    struct Case
    {
        const std::string* bytes;
        std::string message;
    };
    const std::string p = cachePath();
    const Case cases[] = {
        {&otherCount, "Error: Failed to read terrain occluder cache '" + p + "'.\n"},
        {&version4, "Warning: Unsupported terrain occluder cache version v4 '" + p + "'.\n"},
        {&badIndex, "Error: Failed to read terrain occluder cache '" + p + "'.\n"},
        {&cut, "Error: Failed to read terrain occluder cache '" + p + "'.\n"},
    };
    for (const Case& c : cases)
    {
        testutil::writeFileBytes(cachePath(), *c.bytes);
        testutil::CaptureLogSink log;
        auto node = makeNode();
        EXPECT_EQ(log.all().find(c.message) != std::string::npos, true) << log.all();
        TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
        EXPECT_FALSE(manager.isFinished());
        EXPECT_TRUE(manager.isCacheModified());
        manager.waitForAll();
        expectComplete(manager);
    }
}

TEST_F(TerrainOccluderTest, AHeightChangeWhileAPatchBuildsIsBuiltAgainWithTheLaterHeights)
{
    auto node = makeNode();
    GeoMipMappingTerrain& terrain = node->getGeoMipMappingTerrain();
    TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
    manager.waitForAll();
    ASSERT_TRUE(manager.isFinished());

    const float first = 300.0f;
    terrain.setHeights(10, 10, 1, 1, &first);
    EXPECT_EQ(manager.getNumPendingPatchKeys(), 2u); // both LODs of cell (0, 0)
    manager.update();                                // the builds start
    EXPECT_EQ(manager.getNumPendingPatchKeys(), 0u);
    const float later = 400.0f;
    terrain.setHeights(10, 10, 1, 1, &later);
    EXPECT_EQ(manager.getNumPendingPatchKeys(), 2u);
    manager.waitForAll();

    const IndexedTriangleSet* mesh = manager.getCell(0, 0)->entries[0][0].mesh.get();
    ASSERT_NE(mesh, nullptr);
    Vector3 low;
    Vector3 high;
    mesh->getBounds(low, high);
    EXPECT_NEAR(high.y, 400.0f, 0.01f);
}

TEST_F(TerrainOccluderTest, ASaveThatCannotBeWrittenKeepsTheOldCache)
{
    auto node = makeNode();
    TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
    ASSERT_TRUE(manager.saveCache(cachePath().c_str()));
    const std::string before = testutil::readFileBytes(cachePath());
    {
        testutil::FileSizeLimit limit(512);
        testutil::CaptureLogSink log;
        EXPECT_FALSE(manager.saveCache(cachePath().c_str()));
    }
    EXPECT_EQ(testutil::readFileBytes(cachePath()), before);
}

TEST_F(TerrainOccluderTest, TheLodOfACellGrowsWithItsDistanceAndDebugTrianglesAreColouredByKind)
{
    auto node = makeNode();
    TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
    manager.waitForAll();
    const BoundingSphere& sphere = *manager.getCell(1, 2)->entries[0][0].boundingSphere;
    Matrix4x4 identity;
    EXPECT_EQ(manager.selectLod(1, 2, identity, sphere.mCentre, 1.0f), 0u);
    // D = max(512 x 1, 2 x 33 x 1) = 512: beyond it (plus 0.9 radius) the highest LOD.
    const Vector3 far(sphere.mCentre.x + 512.0f + sphere.mRadius, sphere.mCentre.y, sphere.mCentre.z);
    EXPECT_EQ(manager.selectLod(1, 2, identity, far, 1.0f), 1u);

    const IndexedTriangleSet& patch = *manager.getCell(0, 0)->entries[0][1].mesh;
    std::unique_ptr<TerrainOccluderDebugVertices> debug = buildOccluderDebugVertices(patch, false, 1);
    ASSERT_EQ(debug->vertexCount, patch.mNumIndices);
    ASSERT_EQ(debug->vertices.size(), size_t(patch.mNumIndices) * 7);
    // Yellow for LOD 1, full alpha; the first triangle's brightness is 0.5.
    EXPECT_FLOAT_EQ(debug->vertices[3], 0.5f);
    EXPECT_FLOAT_EQ(debug->vertices[4], 0.5f);
    EXPECT_FLOAT_EQ(debug->vertices[5], 0.0f);
    EXPECT_FLOAT_EQ(debug->vertices[6], 1.0f);
    const IndexedTriangleSet& edge = *manager.getCell(0, 0)->entries[4][0].mesh;
    debug = buildOccluderDebugVertices(edge, true, 0);
    EXPECT_FLOAT_EQ(debug->vertices[3], 0.0f);
    EXPECT_FLOAT_EQ(debug->vertices[5], 0.5f);
}

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/densitymap/DensityMapModifier.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/terrain/GeoMipMappingTerrain.h"
#include "base/3d/terrain/TerrainHeightmapTexture.h"
#include "base/3d/terrain/TerrainLodTexture.h"
#include "base/3d/vulkan/NullRenderDevice.h"
#include "support/CaptureLogSink.h"
#include "TerrainTestUtil.h"

namespace terrain_gpu_test
{
const NullTextureObject* objectOf(const Texture* texture)
{
    return texture ? static_cast<const NullTextureObject*>(texture->getTextureObject()) : nullptr;
}

std::vector<uint8_t> readBack(const Texture* texture, uint32_t bytes)
{
    std::vector<uint8_t> out(bytes, 0xEE);
    auto* object = const_cast<NullTextureObject*>(objectOf(texture));
    EXPECT_NE(object, nullptr);
    if (object)
    {
        EXPECT_TRUE(object->readBack(nullptr, out.data(), 0, 0, 0));
    }
    return out;
}

// A 33 x 33 flat terrain at raw height 1000, heightScale 65535 (raw = world), patch level 4.
void loadTerrain(GeoMipMappingTerrain& terrain, const terrain_test::Folder& dir)
{
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(dir.file("h.png"), 33, 1000));
    ASSERT_TRUE(terrain.loadHeightMap(dir.file("h.png").c_str()));
    terrain.setHeightScale(65535.0f);
    terrain.setUnitsPerPixel(1.0f);
    terrain.updateDimensions();
    ASSERT_TRUE(terrain.finishLoading(false));
    terrain.setPatchLevel(4);
}
} // namespace terrain_gpu_test

using namespace terrain_gpu_test;

TEST(TerrainGpuResourcesTest, GeometryCreatesTheSharedPatchBuffersAndTheTerrainTextures)
{
    terrain_test::Folder dir;
    NullRenderDevice device;
    GeoMipMappingTerrain terrain;
    loadTerrain(terrain, dir);
    testutil::CaptureLogSink log;
    ASSERT_TRUE(terrain.stream(&device, nullptr, nullptr));

    // One vertex of (column, row) per vertex of a 17 x 17 patch.
    auto* vertices = static_cast<NullVertexBuffer*>(terrain.getVertexBuffer());
    ASSERT_NE(vertices, nullptr);
    ASSERT_EQ(vertices->getSize(), 17u * 17u * 4u);
    uint16_t vertex[2];
    std::memcpy(vertex, vertices->getData().data() + (16 * 17 + 3) * 4, 4);
    EXPECT_EQ(vertex[0], 3);
    EXPECT_EQ(vertex[1], 16);
    ASSERT_NE(terrain.getVertexDeclaration(), nullptr);
    EXPECT_EQ(terrain.getVertexDeclaration()->getStreamStride(0), 4u);
    for (uint32_t level = 0; level < GeoMipMappingTerrain::NUM_INDEX_LEVELS; ++level)
    {
        auto* indices = static_cast<NullIndexBuffer*>(terrain.getIndexBuffer(level));
        ASSERT_NE(indices, nullptr) << level;
        EXPECT_FALSE(indices->uses32BitIndices());
        const std::vector<uint16_t>& list = terrain.getIndexList(level);
        ASSERT_EQ(indices->getSize(), list.size() * 2) << level;
        EXPECT_EQ(std::memcmp(indices->getData().data(), list.data(), list.size() * 2), 0) << level;
    }

    // The heights as 16-bit texels, the type map as two 8-bit channels, the normal map.
    const TerrainHeightmapTexture* heights = terrain.getHeightmapTexture(0);
    ASSERT_NE(heights, nullptr);
    EXPECT_EQ(terrain.getHeightmapTexture(1), nullptr);
    const NullTextureObject* heightObject = objectOf(heights->getTexture());
    ASSERT_NE(heightObject, nullptr);
    EXPECT_EQ(heightObject->getDesc().format, uint32_t(PF_SHORT_R16));
    EXPECT_EQ(heightObject->getDesc().width, 33u);
    const NullTextureObject* typeMap = objectOf(terrain.getLodTexture().getTypeMapTexture());
    ASSERT_NE(typeMap, nullptr);
    EXPECT_EQ(typeMap->getDesc().format, uint32_t(PF_BYTE_RG16_UINT));
    EXPECT_EQ(typeMap->getDesc().width, TerrainLodTexture::DEFAULT_SIZE);
    EXPECT_STREQ(terrain.getLodTexture().getTypeMapTexture()->getName().c_str(), "BaseTerrainLodTypeMapTexture");
    EXPECT_STREQ(terrain.getLodTexture().getDistanceTextureArray()->getName().c_str(), "TerrainDistanceTextureArray");
    const Texture* normals = terrain.getLodNormalMap().getTexture();
    ASSERT_NE(objectOf(normals), nullptr);
    EXPECT_EQ(objectOf(normals)->getDesc().format, uint32_t(PF_BYTE_RG16));
    EXPECT_EQ(readBack(normals, 32 * 32 * 2), std::vector<uint8_t>(32 * 32 * 2, 127));

    // A height edit reaches the heightmap texture at once and the normal map at the next update.
    const float raised[] = {1500.0f, 2000.0f};
    terrain.setHeights(5, 7, 2, 1, raised);
    std::vector<uint8_t> texels = readBack(heights->getTexture(), 33 * 33 * 2);
    uint16_t value;
    std::memcpy(&value, texels.data() + (7 * 33 + 6) * 2, 2);
    EXPECT_EQ(value, 2000);
    std::memcpy(&value, texels.data() + (7 * 33 + 4) * 2, 2);
    EXPECT_EQ(value, 1000);
    EXPECT_TRUE(terrain.getLodNormalMap().isDirty());
    terrain.updateGpu(&device);
    EXPECT_FALSE(terrain.getLodNormalMap().isDirty());
    const std::vector<uint8_t> normalTexels = readBack(normals, 32 * 32 * 2);
    EXPECT_EQ(std::memcmp(normalTexels.data(), terrain.getLodNormalMap().getTexels(), normalTexels.size()), 0);
    EXPECT_NE(normalTexels, std::vector<uint8_t>(32 * 32 * 2, 127));
}

TEST(TerrainGpuResourcesTest, AFailedTextureCreationFailsTheGeometry)
{
    terrain_test::Folder dir;
    NullRenderDevice device;
    device.setFailCreation(true);
    GeoMipMappingTerrain terrain;
    loadTerrain(terrain, dir);
    testutil::CaptureLogSink log;
    EXPECT_FALSE(terrain.stream(&device, nullptr, nullptr));
    EXPECT_EQ(terrain.getStreamingState(), Streamable::STATE_FAILED);
    EXPECT_EQ(terrain.getVertexBuffer(), nullptr);
}

TEST(TerrainGpuResourcesTest, TheTypeMapAndTheDistanceTexturesReachTheDevice)
{
    terrain_test::Folder dir;
    for (const char* name : {"a.png", "b.png"})
        ASSERT_TRUE(terrain_test::writeImage(dir.file(name), 4, 1, false,
                                             std::vector<uint8_t>(16, name[0] == 'a' ? 10 : 20)));
    NullRenderDevice device;
    TerrainLodTexture lod;
    lod.setSize(16);
    lod.paintTypeAt(3, 2, 1, 1.0f);
    ASSERT_TRUE(lod.createTextures(&device));
    std::vector<uint8_t> texels = readBack(lod.getTypeMapTexture(), 16 * 16 * 2);
    EXPECT_EQ(std::memcmp(texels.data(), lod.getTypeMap(), texels.size()), 0);
    EXPECT_FALSE(lod.isDirty());

    // A 16 x 16 density map with two one-bit states showing a and b.
    DensityMapDesc desc;
    desc.planar = 1;
    desc.numChannels = 2;
    auto map = std::make_unique<DensityMap>("", 1, &desc);
    ASSERT_TRUE(map->create(16, 16, false));
    const std::string a = dir.file("a.png"), b = dir.file("b.png");
    const char* first[] = {a.c_str()};
    const char* second[] = {b.c_str()};
    const uint8_t weights[] = {1};
    ASSERT_TRUE(lod.addDensityMapLayer(map.get(), -1, 0, 1, 1, first, 1, weights));
    ASSERT_TRUE(lod.addDensityMapLayer(map.get(), -1, 1, 1, 1, second, 1, weights));
    DensityMapModifier(map.get()).writePixel(4, 5, 2);
    map->markDirty(4, 5, 5, 6, 3, 0, true, 0);

    lod.updateGpu(&device);
    const NullTextureObject* array = objectOf(lod.getDistanceTextureArray());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->getDesc().arraySize, 2u);
    EXPECT_EQ(array->getDesc().type, uint32_t(TEXTURE_2D_ARRAY));
    EXPECT_STREQ(array->getDesc().name, "TerrainLod texture array");
    // The whole map was recomputed, so it went up at once: texel (4, 5) shows b.
    EXPECT_EQ(lod.getDynamicType(4, 5), 1);
    texels = readBack(lod.getTypeMapTexture(), 16 * 16 * 2);
    EXPECT_EQ(texels[(5 * 16 + 4) * 2 + 1], 1);
    EXPECT_EQ(texels[(1 * 16 + 2) * 2], 3);

    testutil::CaptureLogSink log;
    EXPECT_FALSE(lod.addDensityMapLayer(map.get(), -1, 0, 1, 1, first, 1, weights));
    EXPECT_EQ(log.all(), "Warning: Can't add dynamic lod texture layers when texture is already created.\n");
    map.reset();
}

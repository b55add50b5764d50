#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/ObjExport.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace i3d_terrain_test
{
void registerNativeFiles()
{
    static const bool registered = [] {
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        return true;
    }();
    (void)registered;
}

// A 16-bit grey PNG of size x size: pixel (row, column) is row * 1000 + column * 7 + salt up to
// 16 x 16, pseudo-random beyond (so that the file does not compress away).
bool writeHeightMap(const std::string& path, uint32_t size, uint32_t salt)
{
    registerNativeFiles();
    std::vector<uint16_t> pixels(size_t(size) * size);
    uint32_t state = salt * 2654435761u + 1u;
    for (uint32_t row = 0; row < size; ++row)
    {
        for (uint32_t column = 0; column < size; ++column)
        {
            state = state * 1664525u + 1013904223u;
            pixels[size_t(row) * size + column] =
                static_cast<uint16_t>(size <= 16 ? row * 1000 + column * 7 + salt : state >> 16);
        }
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return BaseTerrain::writeHeightMapImage(path.c_str(), pixels.data(), size);
}

std::unique_ptr<TransformGroup> loadFile(const std::string& path, int32_t expectedError = I3DLoad::ERROR_NONE)
{
    registerNativeFiles();
    int32_t error = -1;
    std::unique_ptr<TransformGroup> root(I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
    EXPECT_EQ(error, expectedError) << path;
    return root;
}

std::string scene(const std::string& files, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"t\" version=\"1.6\">\n<Files>\n" + files +
           "</Files>\n<Materials>\n<Material name=\"terrainMat\" materialId=\"5\"/>\n</Materials>\n<Scene>\n" + body +
           "</Scene>\n</i3D>\n";
}

// Writes the scene into a fresh folder and loads it; the log of the load is kept.
struct LoadedScene
{
    testutil::TempDir dir;
    testutil::CaptureLogSink log;
    std::unique_ptr<TransformGroup> root;

    LoadedScene(const std::string& files, const std::string& body)
    {
        EXPECT_TRUE(testutil::writeFileBytes(dir.path() / "a.i3d", scene(files, body)));
        root = loadFile(dir.file("a.i3d"));
    }
    TerrainTransformGroup* terrain(uint32_t index = 0) const
    {
        uint32_t seen = 0;
        for (uint32_t i = 0; root && i < root->getNumChildren(); ++i)
        {
            Node* child = root->getChildAt(i);
            if (child->isOfType(EntityType::TerrainTransformGroup) && seen++ == index)
                return static_cast<TerrainTransformGroup*>(child);
        }
        return nullptr;
    }
};

const char* const kOneLayer = "<Layers><Layer name=\"l\"/></Layers>";

std::string writeElement(TerrainTransformGroup* terrain)
{
    std::string text;
    FileOutputStream out(&text);
    I3DSave::SaveTables tables;
    I3DSave::writeNode(terrain, 1, tables, out);
    return text;
}

size_t countOf(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// The TerrainTransformGroup element of a saved scene without its nodeId (an entity id).
std::string terrainElementOf(const std::string& sceneText)
{
    const size_t start = sceneText.find("<TerrainTransformGroup");
    const size_t end = sceneText.find("</TerrainTransformGroup>");
    if (start == std::string::npos || end == std::string::npos)
        return std::string();
    std::string element = sceneText.substr(start, end - start);
    const size_t id = element.find(" nodeId=\"");
    if (id != std::string::npos)
        element.erase(id, element.find('"', id + 9) + 1 - id);
    return element;
}
} // namespace i3d_terrain_test

using namespace i3d_terrain_test;

TEST(I3DTerrainTest, AnElementWithoutLayersMakesNoNodeAndOneLayerMakesATerrainThatIsNoParent)
{
    {
        LoadedScene loaded("", "<TerrainTransformGroup name=\"t\" materialId=\"5\"><OccluderLods/><Layers/>"
                               "</TerrainTransformGroup>\n");
        ASSERT_NE(loaded.root, nullptr);
        EXPECT_EQ(loaded.root->getNumChildren(), 0u);
        EXPECT_EQ(loaded.log.all(), "");
    }
    LoadedScene loaded("", std::string("<TransformGroup name=\"parent\"><TerrainTransformGroup name=\"t\" "
                                       "materialId=\"5\" nodeId=\"3\" translation=\"1 2 3\" static=\"true\" "
                                       "collisionFilterGroup=\"0x4\" staticFriction=\"0.25\">") +
                           kOneLayer + "</TerrainTransformGroup><TransformGroup name=\"after\"/></TransformGroup>\n");
    ASSERT_EQ(loaded.root->getNumChildren(), 1u);
    Node* parent = loaded.root->getChildAt(0);
    ASSERT_EQ(parent->getNumChildren(), 2u);
    ASSERT_TRUE(parent->getChildAt(0)->isOfType(EntityType::TerrainTransformGroup));
    auto* terrain = static_cast<TerrainTransformGroup*>(parent->getChildAt(0));
    EXPECT_EQ(std::string(parent->getChildAt(1)->getName()), "after");
    EXPECT_EQ(terrain->getNumChildren(), 0u);
    ASSERT_EQ(terrain->getTerrain().getBaseLayers().size(), 1u);
    EXPECT_EQ(terrain->getTerrain().getBaseLayers()[0].name, "l");
    EXPECT_EQ(terrain->getTranslation().y, 2.0f);
    const auto* body = dynamic_cast<const Bt2PhysicsRBObject*>(terrain->getPhysicsObject());
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body->getFlags() & PhysicsObject::FLAG_STATIC, 0u);
    EXPECT_EQ(body->getCollisionFilterGroup(), 0x4u);
    EXPECT_EQ(body->getStaticFriction(), 0.25f);
    EXPECT_NE(terrain->getMaterial(), nullptr);
    EXPECT_EQ(terrain->getCacheFilenamesPrefix(), "t");
}

TEST(I3DTerrainTest, OccluderAndBlendSettings)
{
    LoadedScene loaded("",
                       std::string("<TerrainTransformGroup name=\"old\" materialId=\"5\" patchSize=\"33\" "
                                   "occFaceCount=\"50\" occLevel=\"3\" occDistanceWeight=\"2\" lodBlendStart=\"50\">"
                                   "<OccluderLods><OccluderLod occLodLevel=\"4\" occFaceCount=\"9\"/>"
                                   "<OccluderLod occLodLevel=\"2\" occFaceCount=\"77\"/></OccluderLods>") +
                           kOneLayer +
                           "</TerrainTransformGroup>\n"
                           "<TerrainTransformGroup name=\"second\" materialId=\"5\" occNumLODs=\"2\" "
                           "occMaxAdjacentFaces=\"40\">" +
                           kOneLayer + "</TerrainTransformGroup>\n"
                           "<TerrainTransformGroup name=\"third\" materialId=\"5\" occNumLODs=\"\">" +
                           kOneLayer + "</TerrainTransformGroup>\n");
    EXPECT_EQ(countOf(loaded.log.all(), "Error: invalid occluder lod level 4\n"), 1u) << loaded.log.all();
    TerrainTransformGroup* old = loaded.terrain(0);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->getOccluderLod(0).faceCount, 50u);
    EXPECT_EQ(old->getOccluderLod(2).faceCount, 77u);
    EXPECT_EQ(old->getOccPatchSize(), 33u);
    EXPECT_EQ(old->getOccNumLODs(), 0u);
    EXPECT_EQ(old->getTerrain().getLodBlendStartDynamic(), 50.0f);
    EXPECT_EQ(old->getTerrain().getLodBlendEndDynamic(), 220.0f);
    const std::string text = writeElement(old);
    EXPECT_NE(text.find(" patchSize=\"33\""), std::string::npos) << text;
    EXPECT_NE(text.find(" occNumLODs=\"0\""), std::string::npos) << text;
    EXPECT_EQ(countOf(text, "<OccluderLod "), 1u) << text;
    EXPECT_NE(text.find("<OccluderLod occLodLevel=\"0\" occFaceCount=\"50\" occMaxHausdorffDistance=\"10\" "
                        "occMaxHausdorffDistanceExtra=\"10\" occMinHorizontalDistance=\"1\" />"),
              std::string::npos)
        << text;

    // The next terrain of the file starts from what the first one left.
    TerrainTransformGroup* second = loaded.terrain(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getOccLevel(), 3u);
    EXPECT_EQ(second->getOccDistanceWeight(), 2.0f);
    EXPECT_EQ(second->getOccMaxAdjacentFaces(), 40u);
    EXPECT_EQ(second->getOccluderLod(2).faceCount, 77u);
    EXPECT_EQ(second->getOccNumLODs(), 2u);
    EXPECT_EQ(second->getOccPatchSize(), 17u);
    EXPECT_EQ(countOf(writeElement(second), "<OccluderLod "), 3u);
    EXPECT_EQ(loaded.terrain(2)->getOccMaxAdjacentFaces(), 40u);
    EXPECT_EQ(loaded.terrain(2)->getOccNumLODs(), 0u);
}

TEST(I3DTerrainTest, LayerElementsAreReadAsTheFileSaysAndWrittenBack)
{
    LoadedScene loaded(
        "<File fileId=\"1\" filename=\"d.png\"/><File fileId=\"2\" filename=\"info.grle\"/>\n",
        "<TerrainTransformGroup name=\"t\" materialId=\"5\"><Layers>"
        "<LayerAttributes>"
        "<LayerAttribute name=\"mat\" type=\"enum\" enumValues=\" low:0; high : 1;\"/>"
        "<LayerAttribute name=\"bad\" type=\"enum\" enumValues=\"low\"/>"
        "<LayerAttribute name=\"none\" type=\"enum\"/>"
        "<LayerAttribute type=\"float\"/>"
        "<LayerAttribute name=\"untyped\"/>"
        "<LayerAttribute name=\"wet\" type=\"float\" minValue=\"-2.5\" maxValue=\"0x10\"/>"
        "<LayerAttribute name=\"custom\" type=\"vector\" minValue=\"1\" maxValue=\"3\"/>"
        "</LayerAttributes>"
        "<Layer detailMap=\"dm\" detailMapId=\"1\" normalMapId=\"99\" noiseScale=\"0.9\" firmness=\"0.8\" "
        "attributes=\"1 2 3\"/>"
        "<Layer attributes=\"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\"/>"
        "<Layer name=\"a\"/><Layer name=\"b\"/><Layer name=\"c\"/>"
        "<OverlayLayer name=\"o\" type=\"SPRAY\" noiseScale=\"0.9\"/>"
        "<OverlayLayer name=\"x\" type=\"wrong\"/>"
        "<CombinedLayer name=\"abc\" layers=\"a; b;c\" noiseFrequency=\"2\"/>"
        "<CombinedLayer name=\"many\" layers=\"a;b;c;dm;UnnamedLayer\"/>"
        "<CombinedLayer name=\"missing\" layers=\"later\"/>"
        "<CombinedLayer name=\"empty\"/>"
        "<Layer name=\"later\"/>"
        "<CombinedOverlayLayer name=\"co\" type=\"groundDetail\" layers=\"o\" customLayer=\"o\"/>"
        "<InfoLayer name=\"field\" fileId=\"2\" numChannels=\"3\" vertexBased=\"true\">"
        "<Group name=\"g\" firstChannel=\"1\" numChannels=\"2\" maxDefaultFill=\"3\">"
        "<Option value=\"3\" name=\"first\"/><Option value=\"3\" name=\"second\"/><Option value=\"1\"/>"
        "</Group><Group name=\"zero\"/></InfoLayer>"
        "<InfoLayer name=\"lost\" fileId=\"7\"><Group name=\"h\" numChannels=\"1\"/></InfoLayer>"
        "</Layers></TerrainTransformGroup>\n");
    TerrainTransformGroup* node = loaded.terrain();
    ASSERT_NE(node, nullptr);
    const BaseTerrain& terrain = node->getTerrain();
    const std::string log = loaded.log.all();
    for (const char* message : {
             "Warning: no LayerAttribute enumValues syntax error. LayerAttribute ignored.\n",
             "Warning: no LayerAttribute enumValues specified. LayerAttribute ignored.\n",
             "Warning: no LayerAttribute name specified. LayerAttribute ignored.\n",
             "Warning: no LayerAttribute type specified. LayerAttribute ignored.\n",
             "Error: OverlayLayer 'x' has invalid type 'wrong'\n",
             "Warning: Too many layers for combined layer many. Maximum is 4.\n",
             "Warning: Layer later for combined layer missing was not found.\n",
             "Warning: Combined overlay layer co has type 'groundDetail' but it uses overlay layer o with type "
             "'spray'.\n",
             "Warning: TerrainInfoLayer group definition error.\n",
             "Warning: TerrainInfoLayer group option definition error.\n",
             "Warning: TerrainInfoLayer file reference 7 not found in i3d files section.\n",
         })
        EXPECT_EQ(countOf(log, message), 1u) << message << "\n" << log;

    const std::vector<BaseTerrain::BaseLayer>& layers = terrain.getBaseLayers();
    ASSERT_EQ(layers.size(), 6u);
    EXPECT_EQ(layers[0].name, "dm");
    EXPECT_EQ(layers[1].name, "UnnamedLayer");
    EXPECT_EQ(layers[0].textures[0], loaded.dir.file("d.png"));
    EXPECT_EQ(layers[0].textures[1], "");
    EXPECT_EQ(layers[0].parameters[TerrainLayerParameterTable::NOISE_SCALE], 0.5f);
    EXPECT_EQ(layers[0].parameters[TerrainLayerParameterTable::FIRMNESS_WET], 0.8f);
    EXPECT_EQ(layers[0].attributeValues, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(layers[1].attributeValues.size(), 16u);
    ASSERT_EQ(terrain.getOverlayLayers().size(), 1u);
    EXPECT_EQ(terrain.getOverlayLayers()[0].type, BaseTerrain::OVERLAY_SPRAY);
    EXPECT_EQ(terrain.getOverlayLayers()[0].parameters[TerrainLayerParameterTable::NOISE_SCALE], 0.9f);
    EXPECT_EQ(terrain.getOverlayLayers()[0].parameters[BaseTerrain::CUSTOM_LAYER_SLOT], 1.0f);

    const std::vector<BaseTerrain::CombinedLayer>& combined = terrain.getCombinedLayers();
    ASSERT_EQ(combined.size(), 3u);
    EXPECT_EQ(combined[0].count, 3u);
    EXPECT_EQ((std::vector<uint32_t>(combined[0].members.begin(), combined[0].members.begin() + 3)),
              (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(combined[1].count, 4u);
    EXPECT_EQ(combined[2].count, 0u);

    const std::vector<BaseTerrain::LayerAttribute>& attributes = terrain.getLayerAttributes();
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0].enumValues, (std::map<int32_t, std::string>{{0, "low"}, {1, "high"}}));
    EXPECT_EQ(attributes[1].minValue, -2.5f);
    EXPECT_EQ(attributes[1].maxValue, 16.0f);
    EXPECT_EQ(attributes[2].type, "vector");

    ASSERT_EQ(terrain.getInfoLayers().size(), 1u);
    const BaseTerrain::InfoLayer& info = terrain.getInfoLayers()[0];
    EXPECT_TRUE(info.vertexBased);
    ASSERT_EQ(info.groups.size(), 1u);
    EXPECT_EQ(info.groups[0].options, (std::map<uint32_t, std::string>{{3, "first"}}));

    const std::string text = writeElement(node);
    for (const char* expected : {
             "<LayerAttribute name=\"mat\" type=\"enum\" enumValues=\"low:0;high:1;\"/>",
             "<LayerAttribute name=\"wet\" type=\"float\" minValue=\"-2.5\" maxValue=\"16\"/>",
             "<LayerAttribute name=\"custom\" type=\"vector\" minValue=\"1\" maxValue=\"3\"/>",
             "<CombinedLayer name=\"abc\" layers=\"a;b;c\" noiseFrequency=\"2\"/>",
             "<CombinedOverlayLayer name=\"co\" type=\"groundDetail\" layers=\"o\" customLayer=\"o\"/>",
             "<InfoLayer name=\"field\" fileId=\"0\" numChannels=\"3\" vertexBased=\"true\">",
             "<Group name=\"g\" firstChannel=\"1\" numChannels=\"2\" maxDefaultFill=\"3\">",
             "<Option value=\"3\" name=\"first\"/>",
             "attributes=\"1 2 3\"/>",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // noiseScale belongs to overlay layers only.
    ASSERT_NE(text.find("noiseScale"), std::string::npos);
    EXPECT_LT(text.find("<OverlayLayer"), text.find("noiseScale"));
}

TEST(I3DTerrainTest, HeightMapImagesBecomeSquareGridsOfPowerOfTwoPlusOne)
{
    registerNativeFiles();
    testutil::TempDir dir;
    ASSERT_TRUE(writeHeightMap(dir.file("four.png"), 4, 5));
    std::vector<uint16_t> heights;
    uint32_t size = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE(BaseTerrain::readHeightMapImage(dir.file("four.png").c_str(), heights, size, minimum, maximum));
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(heights[4 * 5 + 2], heights[3 * 5 + 2]);
    EXPECT_EQ(heights[2 * 5 + 4], heights[2 * 5 + 3]);
    EXPECT_EQ(heights[24], (heights[19] + heights[23]) / 2);
    EXPECT_EQ(minimum, 5u);
    EXPECT_EQ(maximum, 3000u + 21u + 5u);

    // An RGB image gives red * 256 + green; an 8-bit grey image its bytes.
    uint8_t rgb[3 * 9] = {};
    rgb[0] = 2;
    rgb[1] = 3;
    ImageDesc image;
    image.width = image.height = 3;
    image.numChannels = 3;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_RGB;
    image.dataSize = sizeof(rgb);
    image.data = rgb;
    ASSERT_TRUE(ImageUtil::savePng(dir.file("rgb.png").c_str(), image));
    ASSERT_TRUE(BaseTerrain::readHeightMapImage(dir.file("rgb.png").c_str(), heights, size, minimum, maximum));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(heights[0], 2 * 256 + 3);

    struct Case
    {
        uint32_t width;
        uint32_t height;
        const char* message;
    };
    const Case cases[] = {
        {6, 6, "Error: Height map '%s'  width must either be n^2 or n^2+1.\n"},
        {4, 2, "Error: Height map '%s'  width and height must be equal.\n"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> grey(size_t(c.width) * c.height, 1);
        ImageDesc bad;
        bad.width = c.width;
        bad.height = c.height;
        bad.numChannels = 1;
        bad.dataType = IDT_UNSIGNED_BYTE;
        bad.format = IF_R;
        bad.dataSize = static_cast<uint32_t>(grey.size());
        bad.data = grey.data();
        const std::string path = dir.file("bad.png");
        ASSERT_TRUE(ImageUtil::savePng(path.c_str(), bad));
        testutil::CaptureLogSink log;
        EXPECT_FALSE(BaseTerrain::readHeightMapImage(path.c_str(), heights, size, minimum, maximum));
        char expected[512];
        std::snprintf(expected, sizeof(expected), c.message, path.c_str());
        EXPECT_EQ(log.all(), expected);
    }
    testutil::CaptureLogSink log;
    EXPECT_FALSE(BaseTerrain::readHeightMapImage(dir.file("none.png").c_str(), heights, size, minimum, maximum));
    EXPECT_EQ(log.all(), "Error: Failed to load height map '" + dir.file("none.png") + "'.\n");
}

namespace i3d_terrain_test
{
// A 16 x 16 8-bit grey image of two-bit values.
bool writeInfoLayerImage(const std::string& path)
{
    std::vector<uint8_t> pixels(16 * 16);
    for (uint32_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i * 7 + i / 16) & 3);
    ImageDesc image;
    image.width = image.height = 16;
    image.numChannels = 1;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_R;
    image.dataSize = static_cast<uint32_t>(pixels.size());
    image.data = pixels.data();
    return ImageUtil::saveImage(path.c_str(), image);
}

// A map scene with a full terrain: height map, two layers with weight maps, overlay and combined
// layers, layer attributes and an info layer with groups, all below maps/.
struct MapScene
{
    testutil::TempDir dir;

    MapScene()
    {
        EXPECT_TRUE(writeHeightMap(dir.file("maps/terrain/height.png"), 16, 3));
        EXPECT_TRUE(testutil::writeFileBytes(dir.path() / "maps/terrain/weight0.png", "weight map zero"));
        EXPECT_TRUE(testutil::writeFileBytes(dir.path() / "maps/terrain/weight1.png", "weight map one"));
        EXPECT_TRUE(writeInfoLayerImage(dir.file("maps/terrain/field.png")));
        const std::string files = "<File fileId=\"1\" filename=\"terrain/height.png\"/>"
                                  "<File fileId=\"2\" filename=\"terrain/weight0.png\"/>"
                                  "<File fileId=\"3\" filename=\"terrain/weight1.png\"/>"
                                  "<File fileId=\"4\" filename=\"terrain/field.png\"/>"
                                  "<File fileId=\"5\" filename=\"textures/d.png\"/>"
                                  "<File fileId=\"6\" filename=\"textures/n.png\"/>\n";
        const std::string layer = " detailMapId=\"5\" normalMapId=\"6\" heightMapId=\"5\" displacementMapId=\"6\"";
        const std::string body =
            "<TerrainTransformGroup name=\"map\" materialId=\"5\" heightMapId=\"1\" patchSize=\"65\" "
            "unitsPerPixel=\"2\" heightScale=\"255\" castShadowMap=\"true\" cacheFilenamesPrefix=\"cache\" "
            "occNumLODs=\"1\" visibility=\"false\"><OccluderLods><OccluderLod occLodLevel=\"1\" occFaceCount=\"20\"/>"
            "</OccluderLods><Layers><LayerAttributes>"
            "<LayerAttribute name=\"softness\" type=\"float\" minValue=\"0\" maxValue=\"2\"/>"
            "<LayerAttribute name=\"materialId\" type=\"enum\" enumValues=\"dirt:1;grass:2\"/>"
            "</LayerAttributes>"
            "<Layer name=\"dirt\"" + layer + " weightMapId=\"2\" unitSize=\"2\" attributes=\"0.5 1\"/>"
            "<Layer name=\"grass\"" + layer + " weightMapId=\"3\" firmness=\"0.25\" attributes=\"1 2\"/>"
            "<OverlayLayer name=\"spray\" type=\"spray\"" + layer + "/>"
            "<CombinedLayer name=\"mix\" layers=\"dirt;grass\"/>"
            "<InfoLayer name=\"field\" fileId=\"4\" numChannels=\"2\" runtime=\"true\" vertexBased=\"true\">"
            "<Group name=\"state\" numChannels=\"2\"><Option value=\"1\" name=\"ploughed\"/></Group></InfoLayer>"
            "</Layers></TerrainTransformGroup>\n";
        EXPECT_TRUE(testutil::writeFileBytes(dir.path() / "maps/map.i3d", scene(files, body)));
    }

    bool save(TransformGroup* root, const std::string& target, const std::string& relativeBase,
              bool writeTerrainData)
    {
        std::vector<ScenegraphNode*> roots;
        for (uint32_t i = 0; i < root->getNumChildren(); ++i)
            roots.push_back(static_cast<ScenegraphNode*>(root->getChildAt(i)));
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        return I3DSave::saveI3D(roots, "map", "Vantor Editor 64bit", "1.0", target.c_str(), nullptr,
                                relativeBase.empty() ? nullptr : relativeBase.c_str(), false, writeTerrainData,
                                nullptr);
    }
};

std::vector<uint16_t> readGrid(const std::string& path)
{
    std::vector<uint16_t> heights;
    uint32_t size = 0, minimum = 0, maximum = 0;
    EXPECT_TRUE(BaseTerrain::readHeightMapImage(path.c_str(), heights, size, minimum, maximum)) << path;
    return heights;
}
} // namespace i3d_terrain_test

TEST(I3DTerrainTest, ASceneSavedIntoAnotherFolderTakesItsSideFilesAndReloadsTheSame)
{
    MapScene map;
    std::unique_ptr<TransformGroup> root = loadFile(map.dir.file("maps/map.i3d"));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 1u);
    auto* terrain = static_cast<TerrainTransformGroup*>(root->getChildAt(0));
    ASSERT_EQ(terrain->getTerrain().getSize(), 17u);
    EXPECT_FALSE(terrain->getVisibility());

    {
        testutil::CaptureLogSink log;
        ASSERT_TRUE(map.save(root.get(), map.dir.file("out/map.i3d"), map.dir.file("maps"), false)) << log.all();
        EXPECT_FALSE(log.contains("cache")) << log.all();
    }
    const std::filesystem::path out = map.dir.path() / "out";
    EXPECT_EQ(testutil::listFolder(out), (std::vector<std::string>{"map.i3d", "terrain"}));
    EXPECT_EQ(testutil::listFolder(out / "terrain"),
              (std::vector<std::string>{"field.qrle", "height.png", "weight0.png", "weight1.png"}));
    EXPECT_EQ(readGrid((out / "terrain/height.png").string()), readGrid(map.dir.file("maps/terrain/height.png")));
    EXPECT_EQ(testutil::readFileBytes(out / "terrain/weight0.png"), "weight map zero");
    EXPECT_EQ(testutil::readFileBytes(out / "terrain/weight1.png"), "weight map one");
    // The info layer is written as QRLE beside the image the scene names, which a load then finds.
    EXPECT_EQ(testutil::readFileBytes(out / "terrain/field.qrle").substr(0, 4), "QRLE");

    // Loaded from the new folder and saved again, the element and the side files stay the same.
    std::unique_ptr<TransformGroup> reloaded = loadFile(map.dir.file("out/map.i3d"));
    ASSERT_NE(reloaded, nullptr);
    {
        testutil::CaptureLogSink log;
        ASSERT_TRUE(map.save(reloaded.get(), map.dir.file("again/map.i3d"), map.dir.file("out"), true));
        EXPECT_FALSE(log.contains("Error")) << log.all();
    }
    // The caches go beside the relative base: the normal map has a texel per cell of the 17 x 17 grid.
    EXPECT_EQ(testutil::readFileBytes(out / "map.i3d.cache.nmap.cache").size(), 16u * 16u * 2u);
    EXPECT_TRUE(std::filesystem::exists(out / "map.i3d.cache.lod.type.cache"));
    const std::string first = terrainElementOf(testutil::readFileBytes(out / "map.i3d"));
    const std::string second = terrainElementOf(testutil::readFileBytes(map.dir.path() / "again/map.i3d"));
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    for (const char* expected : {" heightScale=\"255\"", " unitsPerPixel=\"2\"", " patchSize=\"65\"",
                                 " castShadowMap=\"true\"", " cacheFilenamesPrefix=\"cache\"", " visibility=\"false\"",
                                 " occNumLODs=\"1\"", "occLodLevel=\"1\" occFaceCount=\"20\"", "vertexBased=\"true\"",
                                 "runtime=\"true\"", "<Option value=\"1\" name=\"ploughed\"/>"})
        EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;
    const std::filesystem::path again = map.dir.path() / "again";
    EXPECT_EQ(readGrid((again / "terrain/height.png").string()), readGrid(map.dir.file("maps/terrain/height.png")));
    EXPECT_EQ(testutil::readFileBytes(again / "terrain/weight1.png"), "weight map one");
    EXPECT_EQ(testutil::readFileBytes(again / "terrain/field.qrle"), testutil::readFileBytes(out / "terrain/field.qrle"));
    EXPECT_EQ(testutil::listFolder(again), (std::vector<std::string>{"map.i3d", "terrain"}));
}

TEST(I3DTerrainTest, ASideFileThatCannotBeWrittenFailsTheSaveAndKeepsTheOldFiles)
{
    MapScene map;
    std::unique_ptr<TransformGroup> root = loadFile(map.dir.file("maps/map.i3d"));
    ASSERT_NE(root, nullptr);
    auto* terrain = static_cast<TerrainTransformGroup*>(root->getChildAt(0));
    // A height map far larger than the scene file, so that only the side file meets the limit.
    ASSERT_TRUE(writeHeightMap(map.dir.file("maps/big/height.png"), 256, 1));
    ASSERT_TRUE(terrain->getTerrain().loadHeightMap(map.dir.file("maps/big/height.png").c_str()));
    ASSERT_TRUE(map.save(root.get(), map.dir.file("maps/map.i3d"), "", false));
    const std::string oldScene = testutil::readFileBytes(map.dir.path() / "maps/map.i3d");
    const std::string oldWeights = testutil::readFileBytes(map.dir.path() / "maps/terrain/weight0.png");
    ASSERT_TRUE(writeHeightMap(map.dir.file("maps/big/height.png"), 256, 9));
    ASSERT_TRUE(terrain->getTerrain().loadHeightMap(map.dir.file("maps/big/height.png").c_str()));
    const std::string oldHeights = testutil::readFileBytes(map.dir.path() / "maps/big/height.png");
    ASSERT_GT(oldHeights.size(), 60000u);
    {
        testutil::CaptureLogSink log;
        testutil::FileSizeLimit limit(48 * 1024);
        EXPECT_FALSE(map.save(root.get(), map.dir.file("maps/map.i3d"), "", false));
        EXPECT_TRUE(log.contains("Error: Failed to save scene file")) << log.all();
    }
    EXPECT_EQ(testutil::readFileBytes(map.dir.path() / "maps/map.i3d"), oldScene);
    EXPECT_EQ(testutil::readFileBytes(map.dir.path() / "maps/big/height.png"), oldHeights);
    EXPECT_EQ(testutil::readFileBytes(map.dir.path() / "maps/terrain/weight0.png"), oldWeights);
    EXPECT_EQ(testutil::listFolder(map.dir.path() / "maps/big"), std::vector<std::string>{"height.png"});

    // A side file outside the scene's folder is refused with a warning; the save goes on.
    ASSERT_TRUE(writeHeightMap(map.dir.file("outside/height.png"), 16, 1));
    ASSERT_TRUE(terrain->getTerrain().loadHeightMap(map.dir.file("outside/height.png").c_str()));
    testutil::CaptureLogSink log;
    EXPECT_TRUE(map.save(root.get(), map.dir.file("maps/map.i3d"), "", false));
    EXPECT_TRUE(log.contains("Warning: Side file '../outside/height.png' is not written")) << log.all();
}

TEST(I3DTerrainTest, TheObjExportWritesTheTerrainGrid)
{
    MapScene map;
    std::unique_ptr<TransformGroup> root = loadFile(map.dir.file("maps/map.i3d"));
    ASSERT_NE(root, nullptr);
    ScenegraphNode* terrain = static_cast<ScenegraphNode*>(root->getChildAt(0));
    ASSERT_TRUE(ObjExport::saveObj({terrain}, "map", false, nullptr, 1.0f, "1.0", map.dir.file("map.obj").c_str()));
    const std::string text = testutil::readFileBytes(map.dir.path() / "map.obj");
    EXPECT_EQ(countOf(text, "\nv "), 17u * 17u);
    EXPECT_EQ(countOf(text, "\nf "), 16u * 16u * 2u);
    // The first sample lies at the terrain's corner: -worldSize / 2 = -16.
    EXPECT_NE(text.find("\nv -16.000000 "), std::string::npos);
}

TEST(I3DTerrainTest, AWeightMapSharedByLayersIsWrittenOnceAndAnUnreadableOneIsLeftAlone)
{
    registerNativeFiles();
    testutil::TempDir dir;
    ASSERT_TRUE(writeHeightMap(dir.file("maps/height.png"), 4, 1));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "maps/shared.png", "shared weights"));
    const std::string files = "<File fileId=\"1\" filename=\"height.png\"/><File fileId=\"2\" filename=\"shared.png\"/>"
                              "<File fileId=\"3\" filename=\"missing.png\"/>\n";
    const std::string body = "<TerrainTransformGroup name=\"t\" materialId=\"5\" heightMapId=\"1\"><Layers>"
                             "<Layer name=\"a\" weightMapId=\"2\"/><Layer name=\"b\" weightMapId=\"2\"/>"
                             "<Layer name=\"c\" weightMapId=\"3\"/></Layers></TerrainTransformGroup>\n";
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "maps/a.i3d", scene(files, body)));
    std::unique_ptr<TransformGroup> root;
    {
        testutil::CaptureLogSink log;
        root = loadFile(dir.file("maps/a.i3d"));
        EXPECT_TRUE(log.contains("Error: Failed to load terrain weight map '" + dir.file("maps/missing.png") +
                                 "' of layer 'c'.\n"))
            << log.all();
    }
    ASSERT_NE(root, nullptr);
    testutil::CaptureLogSink log;
    const std::string target = dir.file("out/a.i3d");
    std::filesystem::create_directories(dir.path() / "out");
    std::vector<ScenegraphNode*> roots{static_cast<ScenegraphNode*>(root->getChildAt(0))};
    ASSERT_TRUE(I3DSave::saveI3D(roots, "a", "Vantor Editor 64bit", "1.0", target.c_str(), nullptr,
                                 dir.file("maps").c_str(), false, false, nullptr))
        << log.all();
    EXPECT_EQ(testutil::listFolder(dir.path() / "out"), (std::vector<std::string>{"a.i3d", "height.png", "shared.png"}));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "out/shared.png"), "shared weights");
    // The layer keeps naming its file, so nothing the scene said is lost.
    EXPECT_NE(testutil::readFileBytes(dir.path() / "out/a.i3d").find("filename=\"missing.png\""), std::string::npos);
}

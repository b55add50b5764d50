#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveMaterials.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EngineServices.h"
#include "base/misc/IndexedTriangleSet.h"
#include "support/CaptureLogSink.h"
#include "support/TestGeometry.h"
#include "support/TestUtil.h"

namespace i3d_materials_test
{
// A scene folder on disk ("<temp>/m/") served through the file manager, with a few texture files
// next to the scene and one folder above it.
class SceneFolder
{
public:
    SceneFolder() : mLoader(new NativeFileLoader(0, ""))
    {
        std::filesystem::create_directories(mDir.path() / "m");
        for (const char* name : {"m/a.png", "m/b.png", "m/c.png", "t.png"})
            testutil::writeFileBytes(mDir.path() / name, "not really an image");
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~SceneFolder()
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

    std::string root() const { return mDir.file(""); }
    std::string file(const std::string& name) const { return mDir.file(name); }
    void write(const std::string& name, const std::string& content) const
    {
        testutil::writeFileBytes(mDir.path() / name, content);
    }

private:
    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
};

// A parsed scene whose finishing steps are queued and never run, so the loader's tables stay
// filled for inspection; the loader takes itself off the queue when it goes.
struct ParsedScene
{
    ParsedScene(const SceneFolder& folder, const std::string& body)
    {
        folder.write("m/scene.i3d", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"s\" version=\"1.6\">\n" +
                                        body + "</i3D>\n");
        parse(folder.file("m/scene.i3d"));
    }
    explicit ParsedScene(const std::string& path) { parse(path); }

    void parse(const std::string& path)
    {
        loader.reset(new I3DLoad(&cancel));
        error = loader->load(path.c_str(), Streamable::MODE_QUEUED, false, false, false, nullptr, nullptr, nullptr,
                             nullptr);
    }

    std::atomic<uint8_t> cancel{0};
    std::unique_ptr<I3DLoad> loader;
    int32_t error = -1;
};

const char* const kFiles = "<Files>\n"
                           "  <File fileId=\"1\" filename=\"a.png\"/>\n"
                           "  <File fileId=\"2\" filename=\"b.png\" colorProfile=\"linearRGB\"/>\n"
                           "  <File fileId=\"3\" filename=\"c.png\"/>\n"
                           "  <File fileId=\"4\" filename=\"shader.xml\"/>\n"
                           "</Files>\n";

const char* const kShader = R"(<?xml version="1.0" encoding="utf-8"?>
<CustomShader version="5">
  <Groups>
    <Group name="alt" define="USE_ALT"/>
  </Groups>
  <Textures>
    <Texture name="detailMap"/>
    <Texture name="layers" arraySize="dynamic"/>
  </Textures>
  <Parameters>
    <Parameter name="tint" target="t" type="float4" defaultValue="1 1 1 1"/>
    <Parameter name="scale" target="s" type="float2" defaultValue="2 3"/>
  </Parameters>
  <Variations>
    <Variation name="ALT" groups="base alt"/>
  </Variations>
</CustomShader>
)";

std::string materialsSection(const std::string& elements)
{
    return std::string(kFiles) + "<Materials>\n" + elements + "</Materials>\n";
}

const SingleColorTexture* singleColor(const Texture* texture)
{
    return dynamic_cast<const SingleColorTexture*>(texture);
}

// The text the material writer produces for a material of the scene, with the scene's file names
// in the table under the ids the scene used.
std::string writtenMaterial(const QsMaterial& material, const SceneFolder& folder)
{
    I3DSave::FileTable files;
    const char* names[] = {"m/a.png", "m/b.png", "m/c.png", "m/shader.xml"};
    for (uint32_t i = 0; i < 4; ++i)
    {
        I3DSave::FileEntry& entry = files[folder.file(names[i])];
        entry.fileId = i + 1;
        entry.fileName = folder.file(names[i]);
        entry.referenceCount = 1;
    }
    MaterialDesc desc;
    material.getDesc(desc);
    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeMaterialElement(out, material, desc, files);
    return text;
}

// A one-triangle shape that carries the material, so that the scene writer gathers it.
QsShape* shapeWithMaterial(QsMaterial* material)
{
    QsShape* shape = new QsShape("shape", testutil::makeTriangleGeometry("triangle"));
    shape->addMaterial(material);
    return shape;
}
} // namespace i3d_materials_test

using i3d_materials_test::materialsSection;
using i3d_materials_test::ParsedScene;
using i3d_materials_test::SceneFolder;
using i3d_materials_test::singleColor;

TEST(I3DMaterials, FileEntriesResolveAgainstTheSceneFolderAndTheFirstIdWins)
{
    SceneFolder folder;
    FileManager::getInstance().setGameRootPath(folder.file("game"));
    I3DLoad::gameInstallationPathUsed = false;
    testutil::CaptureLogSink log;
    ParsedScene scene(folder, "<Files>\n"
                              "  <File fileId=\"1\" filename=\"a.png\" colorProfile=\"SRGB\"/>\n"
                              "  <File fileId=\"1\" filename=\"b.png\"/>\n"
                              "  <File fileId=\"2\" filename=\"../t.png\" colorProfile=\"linearrgb\"/>\n"
                              "  <File fileId=\"3\" filename=\"./sub/../c.png\" colorProfile=\"cmyk\"/>\n"
                              "  <File fileId=\"4\" filename=\"$data/x.dds\"/>\n"
                              "  <File fileId=\"5\" filename=\"/elsewhere/y.png\"/>\n"
                              "  <File fileId=\"6\" filename=\"..\\m\\b.png\"/>\n"
                              "  <File fileId=\"7\"/>\n"
                              "  <File filename=\"lost.png\"/>\n"
                              "</Files>\n");
    FileManager::getInstance().setGameRootPath("");
    ASSERT_EQ(scene.error, 0);
    EXPECT_TRUE(I3DLoad::gameInstallationPathUsed.load());

    struct Expected
    {
        int32_t id;
        std::string path;
        uint8_t profile;
    };
    const Expected expected[] = {
        {1, folder.file("m/a.png"), 1},      {2, folder.file("t.png"), 2},      {3, folder.file("m/c.png"), 0},
        {4, folder.file("game/data/x.dds"), 0}, {5, "/elsewhere/y.png", 0}, {6, folder.file("m/b.png"), 0},
    };
    for (const Expected& e : expected)
    {
        const I3DLoad::FileEntry* entry = scene.loader->findFile(e.id);
        ASSERT_NE(entry, nullptr) << e.id;
        EXPECT_EQ(entry->path, e.path) << e.id;
        EXPECT_EQ(entry->colorProfile, e.profile) << e.id;
    }
    EXPECT_EQ(scene.loader->findFile(7), nullptr);
    EXPECT_EQ(scene.loader->findFile(0), nullptr);

    // Only the files outside the scene's folder are reported, each once.
    const std::string scenePath = folder.file("m/scene.i3d");
    EXPECT_EQ(log.all(), "i3d '" + scenePath + "': file '" + folder.file("t.png") + "' lies outside '" +
                             folder.file("m/") + "'.\ni3d '" + scenePath + "': file '/elsewhere/y.png' lies outside '" +
                             folder.file("m/") + "'.\n");

    // Without a game root a "$" name is left as the bare relative path; the editor warns about it.
    I3DLoad::gameInstallationPathUsed = false;
    ParsedScene withoutRoot(folder, "<Files><File fileId=\"1\" filename=\"$data/x.dds\"/></Files>\n");
    ASSERT_NE(withoutRoot.loader->findFile(1), nullptr);
    EXPECT_EQ(withoutRoot.loader->findFile(1)->path, "data/x.dds");
    EXPECT_TRUE(I3DLoad::gameInstallationPathUsed.load());
}

TEST(I3DMaterials, ColourAttributesNeedEnoughNumbersAndTextureChildrenWin)
{
    SceneFolder folder;
    struct Case
    {
        const char* attributes;
        const char* children;
        // Expected diffuse and gloss colours; alpha -1 for no generated texture.
        float diffuse[4];
        float gloss[4];
    };
    const Case cases[] = {
        {"diffuseColor=\"0.5 0.5 0.5\"", "", {0.5f, 0.5f, 0.5f, 1.0f}, {0, 0, 0, -1}},
        {"diffuseColor=\"0.2 0.4 0.6 0.8 9\"", "", {0.2f, 0.4f, 0.6f, 0.8f}, {0, 0, 0, -1}},
        {"diffuseColor=\"1 0\"", "", {0, 0, 0, -1}, {0, 0, 0, -1}},
        {"specularColor=\"0.5 0.9 0.2\"", "", {0, 0, 0, -1}, {0.5f, 1.0f, 0.2f, 1.0f}},
        {"specularColor=\"0 1 0\"", "", {0, 0, 0, -1}, {0, 0, 0, -1}},
        {"diffuseColor=\"0.5 0.5 0.5\"", "<Texture fileId=\"1\"/>", {0, 0, 0, -1}, {0, 0, 0, -1}},
    };
    for (const Case& c : cases)
    {
        ParsedScene scene(folder, materialsSection(std::string("<Material name=\"m\" materialId=\"9\" ") + c.attributes +
                                            ">" + c.children + "</Material>\n"));
        ASSERT_EQ(scene.error, 0);
        const QsMaterial* material = scene.loader->findMaterial(9);
        ASSERT_NE(material, nullptr) << c.attributes;
        const SingleColorTexture* diffuse = singleColor(material->getDiffuseMap());
        const SingleColorTexture* gloss = singleColor(material->getGlossMap());
        EXPECT_EQ(diffuse != nullptr, c.diffuse[3] >= 0.0f) << c.attributes;
        EXPECT_EQ(gloss != nullptr, c.gloss[3] >= 0.0f) << c.attributes;
        for (int i = 0; i < 4; ++i)
        {
            // Generated textures hold 8-bit channels, rounded to the nearest step.
            if (diffuse)
            {
                EXPECT_NEAR(diffuse->mColour[i], c.diffuse[i], 1.0f / 255.0f) << c.attributes;
            }
            if (gloss)
            {
                EXPECT_NEAR(gloss->mColour[i], c.gloss[i], 1.0f / 255.0f) << c.attributes;
            }
        }
        if (*c.children)
        {
            ASSERT_NE(material->getDiffuseMap(), nullptr);
            EXPECT_EQ(material->getDiffuseMap()->getName(), folder.file("m/a.png"));
        }
    }
}

TEST(I3DMaterials, TextureChildrenFillTheirSlotsOnceAndWarnAboutUnknownFiles)
{
    SceneFolder folder;
    testutil::CaptureLogSink log;
    ParsedScene scene(folder, materialsSection("<Material name=\"m\" materialId=\"9\">\n"
                                        "  <Texture fileId=\"77\"/>\n"
                                        "  <Texture fileId=\"1\"/>\n"
                                        "  <Normalmap fileId=\"2\" bumpDepth=\"2\"/>\n"
                                        "  <Glossmap/>\n"
                                        "  <Emissivemap fileId=\"3\"/>\n"
                                        "</Material>\n"
                                        "<Material name=\"n\" materialId=\"10\">\n"
                                        "  <Normalmap fileId=\"1\"/>\n"
                                        "</Material>\n"
                                        "<Material name=\"dropped\" materialId=\"10\" diffuseColor=\"1 1 1\"/>\n"
                                        "<Material name=\"none\" diffuseColor=\"1 1 1\"/>\n"));
    ASSERT_EQ(scene.error, 0);
    EXPECT_EQ(log.all(), "Warning: Texture file reference 77 not found in i3d files section. Using magenta single "
                         "color texture.\n"
                         "Warning: Glossmap file reference  not found in i3d files section.\n");

    const QsMaterial* first = scene.loader->findMaterial(9);
    ASSERT_NE(first, nullptr);
    const SingleColorTexture* magenta = singleColor(first->getDiffuseMap());
    ASSERT_NE(magenta, nullptr);
    EXPECT_NEAR(magenta->mColour[0], 1.0f, 1e-6f);
    EXPECT_EQ(magenta->mColour[1], 0.0f);
    EXPECT_NEAR(magenta->mColour[2], 1.0f, 1e-6f);
    ASSERT_NE(first->getNormalMap(), nullptr);
    EXPECT_FALSE(first->getNormalMap()->isSrgb());
    EXPECT_EQ(first->getGlossMap(), nullptr);
    ASSERT_NE(first->getEmissiveMap(), nullptr);
    EXPECT_TRUE(first->getEmissiveMap()->isSrgb());
    MaterialDesc desc;
    first->getDesc(desc);
    EXPECT_FLOAT_EQ(desc.bumpDepth, 0.07f);

    const QsMaterial* second = scene.loader->findMaterial(10);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getName(), std::string("n"));
    second->getDesc(desc);
    EXPECT_FLOAT_EQ(desc.bumpDepth, 0.035f);
    // A normal map file without a profile loads linear.
    EXPECT_FALSE(second->getNormalMap()->isSrgb());
    EXPECT_EQ(scene.loader->findMaterial(0), nullptr);
}

TEST(I3DMaterials, ReflectionAndRefractionSettings)
{
    SceneFolder folder;
    testutil::CaptureLogSink log;
    ParsedScene scene(folder, materialsSection("<Material name=\"planar\" materialId=\"1\">\n"
                                        "  <Reflectionmap type=\"planar\" objectMask=\"0xff\" bumpScale=\"0.25\"/>\n"
                                        "</Material>\n"
                                        "<Material name=\"negative\" materialId=\"2\">\n"
                                        "  <Reflectionmap type=\"planar\" scaling=\"-3\" shapesObjectMask=\"5\" "
                                        "objectMask=\"7\"/>\n"
                                        "  <Refractionmap coeff=\"0.3\" withSSRData=\"TRUE\"/>\n"
                                        "</Material>\n"
                                        "<Material name=\"cube\" materialId=\"3\">\n"
                                        "  <Reflectionmap type=\"cube\" scaling=\"2\"/>\n"
                                        "  <Reflectionmap scaling=\"2\"/>\n"
                                        "  <Refractionmap withSSRData=\"true\"/>\n"
                                        "</Material>\n"));
    ASSERT_EQ(scene.error, 0);
    EXPECT_EQ(log.all(), "Warning: Material cube uses unsupported cube reflection map.\n");

    MaterialDesc desc;
    scene.loader->findMaterial(1)->getDesc(desc);
    EXPECT_EQ(desc.reflectionScaling, 1.0f);
    EXPECT_EQ(desc.shapesObjectMask, 0xffu);
    EXPECT_EQ(desc.reflectionBumpScale, 0.25f);
    EXPECT_EQ(desc.hasRefractionMap, 0);

    scene.loader->findMaterial(2)->getDesc(desc);
    EXPECT_EQ(desc.reflectionScaling, 1.0f);
    EXPECT_EQ(desc.shapesObjectMask, 5u);
    EXPECT_EQ(desc.hasRefractionMap, 1);
    EXPECT_FLOAT_EQ(desc.refractionCoefficient, 0.3f);
    EXPECT_EQ(desc.refractionBumpScale, 0.5f);
    EXPECT_EQ(desc.refractionWithSSRData, 0);

    scene.loader->findMaterial(3)->getDesc(desc);
    EXPECT_EQ(desc.reflectionScaling, 0.0f);
    EXPECT_EQ(desc.refractionWithSSRData, 1);
}

TEST(I3DMaterials, CustomShaderChildren)
{
    SceneFolder folder;
    folder.write("m/shader.xml", i3d_materials_test::kShader);
    testutil::CaptureLogSink log;
    ParsedScene scene(folder, materialsSection("<Material name=\"plain\" materialId=\"1\">\n"
                                        "  <Custommap name=\"detailMap\" fileId=\"1\"/>\n"
                                        "  <CustomParameter name=\"tint\" value=\"5 5 5 5\"/>\n"
                                        "</Material>\n"
                                        "<Material name=\"custom\" materialId=\"2\" customShaderId=\"4\" "
                                        "customShaderVariation=\"ALT\">\n"
                                        "  <Custommap fileId=\"1\"/>\n"
                                        "  <Custommap name=\"nothing\" fileId=\"1\"/>\n"
                                        "  <Custommap name=\"detailMap\" fileId=\"3\"/>\n"
                                        "  <CustomArrayOfTextures name=\"layers\" fileIds=\"3 -1 7\"/>\n"
                                        "  <CustomParameter name=\"tint\" value=\"1 2 3 4 5\"/>\n"
                                        "  <CustomParameter name=\"scale\" value=\"0.5\"/>\n"
                                        "  <CustomParameter name=\"unknown\" value=\"1\"/>\n"
                                        "</Material>\n"));
    ASSERT_EQ(scene.error, 0);
    EXPECT_EQ(log.all(), "Error: In material \"custom\" custommap needs a name.\n"
                         "Error: In material \"custom\" custommap \"nothing\" is not referenced in variation "
                         "\"ALT\".\n"
                         "Warning: Texture file reference 7 not found in i3d files section.\n"
                         "Warning: Ill-formed custom parameter detected in material custom: tint = 1 2 3 4 5.\n");

    const QsMaterial* plain = scene.loader->findMaterial(1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getCustomShader(), nullptr);

    const QsMaterial* custom = scene.loader->findMaterial(2);
    ASSERT_NE(custom, nullptr);
    const CustomShader* shader = custom->getCustomShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(custom->getCustomShaderVariation(), 1u);
    uint32_t slot = 0;
    ASSERT_TRUE(shader->getTextureIndex(1, "detailMap", slot));
    ASSERT_NE(custom->getCustomMap(slot), nullptr);
    EXPECT_EQ(custom->getCustomMap(slot)->getName(), folder.file("m/c.png"));
    ASSERT_TRUE(shader->getTextureArrayIndex(1, "layers", slot));
    const std::vector<Texture*>& layers = custom->getCustomTextureArray(slot);
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_NE(layers[0], nullptr);
    EXPECT_EQ(layers[1], nullptr);
    EXPECT_EQ(layers[2], nullptr);

    ASSERT_TRUE(shader->getParameterIndex(1, "tint", slot));
    const float* tint = custom->getCustomParameter(slot);
    EXPECT_EQ(std::vector<float>(tint, tint + 4), (std::vector<float>{1, 2, 3, 4}));
    ASSERT_TRUE(shader->getParameterIndex(1, "scale", slot));
    const float* scale = custom->getCustomParameter(slot);
    EXPECT_EQ(scale[0], 0.5f);
    EXPECT_EQ(scale[1], 0.0f);
}

TEST(I3DMaterials, CustomShadersInTheModFolderTakeTheirRegisteredReplacement)
{
    SceneFolder folder;
    folder.write("m/shader.xml", i3d_materials_test::kShader);
    folder.write("replacement.xml", i3d_materials_test::kShader);
    EngineServices& services = EngineServices::getInstance();
    const std::string previous = services.modFolderPath;
    services.modFolderPath = folder.file("m/");
    MaterialManager::getInstance().setReplacedCustomShader("shader.xml", folder.file("replacement.xml"));
    testutil::CaptureLogSink log;
    ParsedScene scene(folder, materialsSection("<Material name=\"custom\" materialId=\"2\" customShaderId=\"4\"/>\n"));
    services.modFolderPath = previous;
    MaterialManager::getInstance().setReplacedCustomShader("shader.xml", "");

    ASSERT_EQ(scene.error, 0);
    EXPECT_EQ(log.all(), "Replacing custom shader 'shader.xml' with '" + folder.file("replacement.xml") + "'\n");
    const QsMaterial* custom = scene.loader->findMaterial(2);
    ASSERT_NE(custom, nullptr);
    ASSERT_NE(custom->getCustomShader(), nullptr);
    EXPECT_EQ(custom->getCustomShader()->getFileName(), folder.file("replacement.xml"));
}

TEST(I3DMaterials, FileLinesAreRelativeToTheBaseOrBelowTheGameRoot)
{
    struct Case
    {
        const char* path;
        const char* base;
        bool useGameRoot;
        uint8_t profile;
        const char* expected;
    };
    const Case cases[] = {
        {"/s/t.png", "/s/m/", false, 0, "    <File fileId=\"5\" filename=\"../t.png\"/>\n"},
        {"/s/m/a b&c.png", "/s/m/", false, 1, "    <File fileId=\"5\" filename=\"a b&amp;c.png\" colorProfile=\"sRGB\"/>\n"},
        {"/other/x.png", "/s/m/", false, 2, "    <File fileId=\"5\" filename=\"/other/x.png\" colorProfile=\"linearRGB\"/>\n"},
        {"/game/data/x.png", "/s/m/", true, 0, "    <File fileId=\"5\" filename=\"$data/x.png\"/>\n"},
        {"/games/x.png", "/s/m/", true, 0, "    <File fileId=\"5\" filename=\"/games/x.png\"/>\n"},
        {"/game/data/x.png", "/game/", false, 0, "    <File fileId=\"5\" filename=\"data/x.png\"/>\n"},
    };
    FileManager::getInstance().setGameRootPath("/game");
    for (const Case& c : cases)
    {
        std::string text;
        FileOutputStream out(&text);
        I3DSave::writeFileEntry(out, 5, c.path, c.base, c.useGameRoot, c.profile);
        EXPECT_EQ(text, c.expected);
    }
    FileManager::getInstance().setGameRootPath("");
}

TEST(I3DMaterials, MaterialElementsWriteBackWhatWasRead)
{
    SceneFolder folder;
    folder.write("m/shader.xml", i3d_materials_test::kShader);
    const std::string elements[] = {
        "    <Material name=\"plain\" materialId=\"@\">\n"
        "    </Material>\n",
        "    <Material name=\"colours\" materialId=\"@\" shaderType=\"FOLIAGE\" diffuseColor=\"0.501961 0.25098 1 1\" "
        "emissiveColor=\"1 1 1 0.501961\" specularColor=\"0.501961 1 0.2\" alphaBlending=\"true\" allowFog=\"false\" "
        "shadingRate=\"2x4\">\n"
        "    </Material>\n",
        "    <Material name=\"maps\" materialId=\"@\">\n"
        "      <Texture fileId=\"1\"/>\n"
        "      <Normalmap fileId=\"2\" bumpDepth=\"2\"/>\n"
        "      <Glossmap fileId=\"3\"/>\n"
        "      <Reflectionmap lodDistanceScaling=\"0.25\" viewDistanceScaling=\"0.5\" type=\"planar\" scaling=\"2\" "
        "refractiveIndex=\"1.5\" bumpScale=\"0.5\" shapesObjectMask=\"255\" lightsObjectMask=\"4294967295\"/>\n"
        "      <Refractionmap coeff=\"0.3\" bumpScale=\"0.5\" withSSRData=\"true\"/>\n"
        "    </Material>\n",
        "    <Material name=\"custom\" materialId=\"@\" customShaderId=\"4\" customShaderVariation=\"ALT\">\n"
        "      <Custommap name=\"detailMap\" fileId=\"3\"/>\n"
        "      <CustomArrayOfTextures name=\"layers\" fileIds=\"-1 1 -1\"/>\n"
        "      <CustomParameter name=\"scale\" value=\"2 4\"/>\n"
        "    </Material>\n",
    };
    for (const std::string& element : elements)
    {
        // The file form uses the id 9; the writer writes the material's entity id.
        std::string read = element;
        read.replace(read.find('@'), 1, "9");
        ParsedScene scene(folder, materialsSection(read));
        ASSERT_EQ(scene.error, 0);
        const QsMaterial* material = scene.loader->findMaterial(9);
        ASSERT_NE(material, nullptr);
        std::string expected = element;
        expected.replace(expected.find('@'), 1, std::to_string(material->getId()));
        EXPECT_EQ(i3d_materials_test::writtenMaterial(*material, folder), expected);
    }
}

TEST(I3DMaterials, MaterialsAreWrittenInNameOrderWithoutRegardToCase)
{
    MaterialDesc desc;
    desc.name = "beta";
    QsMaterial* beta = new QsMaterial(desc);
    desc.name = "Alpha";
    QsMaterial* alpha = new QsMaterial(desc);
    desc.name = "alpha";
    desc.alphaBlending = 1;
    QsMaterial* alphaBlended = new QsMaterial(desc);
    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeMaterials(out, {beta, alphaBlended, alpha}, I3DSave::FileTable());
    for (QsMaterial* material : {beta, alpha, alphaBlended})
        material->release();
    const size_t first = text.find("\"Alpha\"");
    const size_t second = text.find("\"alpha\"");
    const size_t third = text.find("\"beta\"");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

TEST(I3DMaterials, SavedScenesReadBackTheSameFilesAndMaterials)
{
    SceneFolder folder;
    folder.write("m/shader.xml", i3d_materials_test::kShader);
    folder.write("m/a&b.png", "image");
    ParsedScene original(folder, "<Files>\n"
                                 "  <File fileId=\"1\" filename=\"a.png\"/>\n"
                                 "  <File fileId=\"2\" filename=\"b.png\" colorProfile=\"sRGB\"/>\n"
                                 "  <File fileId=\"3\" filename=\"../t.png\"/>\n"
                                 "  <File fileId=\"4\" filename=\"shader.xml\"/>\n"
                                 "  <File fileId=\"5\" filename=\"a&amp;b.png\"/>\n"
                                 "</Files>\n"
                                 "<Materials>\n"
                                 "  <Material name=\"first\" materialId=\"1\" diffuseColor=\"0.2 0.4 0.6\" "
                                 "specularColor=\"1 0 0.5\" shadingRate=\"2x2\">\n"
                                 "    <Normalmap fileId=\"2\" bumpDepth=\"3\"/>\n"
                                 "    <Emissivemap fileId=\"3\"/>\n"
                                 "    <Reflectionmap type=\"planar\" scaling=\"0.5\" lightsObjectMask=\"3\"/>\n"
                                 "  </Material>\n"
                                 "  <Material name=\"Second &amp; more\" materialId=\"2\" alphaBlending=\"true\">\n"
                                 "    <Texture fileId=\"5\"/>\n"
                                 "    <Refractionmap coeff=\"0.7\" withSSRData=\"true\"/>\n"
                                 "  </Material>\n"
                                 "  <Material name=\"third\" materialId=\"3\" customShaderId=\"4\" "
                                 "customShaderVariation=\"ALT\">\n"
                                 "    <Texture fileId=\"1\"/>\n"
                                 "    <Custommap name=\"detailMap\" fileId=\"3\"/>\n"
                                 "    <CustomArrayOfTextures name=\"layers\" fileIds=\"1 -1 5\"/>\n"
                                 "    <CustomParameter name=\"tint\" value=\"0.5 0.25 1 2\"/>\n"
                                 "  </Material>\n"
                                 "</Materials>\n");
    ASSERT_EQ(original.error, 0);

    TransformGroup root("root");
    std::vector<QsMaterial*> materials;
    for (int32_t id = 1; id <= 3; ++id)
    {
        QsMaterial* material = original.loader->findMaterial(id);
        ASSERT_NE(material, nullptr) << id;
        materials.push_back(material);
        root.insertChild(i3d_materials_test::shapeWithMaterial(material), Node::APPEND);
    }
    // Saved into another folder: the file names are written relative to it.
    std::filesystem::create_directories(folder.file("out"));
    const std::string target = folder.file("out/saved.i3d");
    ASSERT_TRUE(I3DSave::saveI3D({&root}, "saved", "Script", "1", target.c_str(), nullptr, nullptr, false, true,
                                 nullptr));
    const std::string text = testutil::readFileBytes(target);
    EXPECT_NE(text.find("filename=\"../m/a&amp;b.png\""), std::string::npos) << text;
    EXPECT_NE(text.find("filename=\"../t.png\""), std::string::npos) << text;

    ParsedScene reloaded(target);
    ASSERT_EQ(reloaded.error, 0);
    for (QsMaterial* material : materials)
    {
        // Equal descriptions share one material, so reading back the same material gives the very
        // same object; the written text shows the name as well.
        const QsMaterial* read = reloaded.loader->findMaterial(static_cast<int32_t>(material->getId()));
        EXPECT_EQ(read, material) << material->getName() << "\n" << text;
    }
    EXPECT_NE(text.find("name=\"Second &amp; more\""), std::string::npos);
}

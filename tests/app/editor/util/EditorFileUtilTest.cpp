// The files a scene really uses: which variant the engine loads, where a copy goes, how name
// collisions are settled without replacing a different file, and the reference lists of XML files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/editor/util/EditorFileUtil.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/MaterialDesc.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "support/TestGeometry.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace editor_file_util_test
{
class EditorFileUtil : public ::testing::Test
{
protected:
    void SetUp() override { FileManager::getInstance().addFileLoader(&loader); }
    void TearDown() override { FileManager::getInstance().removeFileLoader(&loader); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(testutil::writeFileBytes(path, bytes));
        return path;
    }
    std::string read(const std::string& name) { return testutil::readFileBytes(folder.file(name)); }
    bool exists(const std::string& name) { return std::filesystem::exists(folder.file(name)); }

    testutil::TempDir folder;
    NativeFileLoader loader{0, ""};
};

TEST_F(EditorFileUtil, TheUsedVariantIsTheFileTheEngineLoads)
{
    struct Case
    {
        const char* path;
        std::vector<const char*> existing;
        const char* expected;
    };
    const Case cases[] = {
        {"maps/field.png", {"maps/field.dds", "maps/field.qdm"}, "maps/field.dds"},
        {"maps/field.png", {"maps/field.qdm"}, "maps/field.qdm"},
        {"maps/field.png", {"maps/field.qrle"}, "maps/field.qrle"},
        {"maps/field.png", {}, "maps/field.png"},
        {"maps/field.JPEG", {"maps/field.dds"}, "maps/field.dds"},
        {"sound/horn.WAV", {"sound/horn.ogg"}, "sound/horn.ogg"},
        // A .dds beside a sound is not what the engine loads for it.
        {"sound/horn.wav", {"sound/horn.dds"}, "sound/horn.wav"},
    };
    for (const Case& c : cases)
    {
        testutil::TempDir caseFolder;
        for (const char* name : c.existing)
        {
            std::filesystem::create_directories((caseFolder.path() / name).parent_path());
            ASSERT_TRUE(testutil::writeFileBytes(caseFolder.path() / name, "x"));
        }
        EXPECT_EQ(EditorUtil::findUsedFileVariant(caseFolder.file(c.path)), caseFolder.file(c.expected)) << c.path;
    }
}

TEST_F(EditorFileUtil, FilesAreEqualOnlyWithTheSameNonEmptyBytes)
{
    const std::string empty1 = write("e1", "");
    const std::string empty2 = write("e2", "");
    const std::string a = write("a", "same");
    const std::string b = write("b", "same");
    const std::string c = write("c", "diff");
    EXPECT_FALSE(EditorUtil::filesEqual(empty1, empty2));
    EXPECT_TRUE(EditorUtil::filesEqual(a, b));
    EXPECT_FALSE(EditorUtil::filesEqual(a, c));
    EXPECT_FALSE(EditorUtil::filesEqual(a, folder.file("missing")));
}

TEST_F(EditorFileUtil, ASourceImageArrivesAsItsDdsAlone)
{
    const std::string source = write("a/tex.png", "png");
    write("a/tex.dds", "dds-a");
    std::string written;
    ASSERT_TRUE(EditorUtil::copyUsedFile(source, folder.file("mod/tex.png"), false, written));
    EXPECT_EQ(written, folder.file("mod/tex.dds"));
    EXPECT_EQ(read("mod/tex.dds"), "dds-a");
    EXPECT_FALSE(exists("mod/tex.png"));

    // A different texture of the same name is compared with the file that is really there
    // (mod/tex.dds), so it gets a name of its own instead of replacing the first.
    const std::string other = write("b/tex.png", "png");
    write("b/tex.dds", "dds-b");
    ASSERT_TRUE(EditorUtil::copyUsedFile(other, folder.file("mod/tex.png"), false, written));
    EXPECT_EQ(written, folder.file("mod/tex2.dds"));
    EXPECT_EQ(read("mod/tex.dds"), "dds-a");
    EXPECT_EQ(read("mod/tex2.dds"), "dds-b");
}

TEST_F(EditorFileUtil, ACollisionWithADifferentFileGetsTheNextFreeNumber)
{
    write("mod/x.png", "old");
    write("mod/x2.png", "older");
    const std::string source = write("src/x.png", "new");
    std::string written;
    ASSERT_TRUE(EditorUtil::copyUsedFile(source, folder.file("mod/x.png"), false, written));
    EXPECT_EQ(written, folder.file("mod/x3.png"));
    EXPECT_EQ(read("mod/x.png"), "old");
    EXPECT_EQ(read("mod/x3.png"), "new");

    // An identical file is reused in place, never duplicated.
    ASSERT_TRUE(EditorUtil::copyUsedFile(source, folder.file("mod/x3.png"), false, written));
    EXPECT_EQ(written, folder.file("mod/x3.png"));
    EXPECT_FALSE(exists("mod/x4.png"));

    // With overwrite the first name is taken whatever is there.
    ASSERT_TRUE(EditorUtil::copyUsedFile(source, folder.file("mod/x.png"), true, written));
    EXPECT_EQ(written, folder.file("mod/x.png"));
    EXPECT_EQ(read("mod/x.png"), "new");
}

TEST_F(EditorFileUtil, CopyingAFileOntoItselfOrFromNowhere)
{
    const std::string same = write("s/a.txt", "a");
    std::string written;
    EXPECT_TRUE(EditorUtil::copyUsedFile(same, same, false, written));
    EXPECT_EQ(written, same);
    EXPECT_EQ(read("s/a.txt"), "a");

    testutil::CaptureLogSink log;
    written = "unchanged";
    EXPECT_FALSE(EditorUtil::copyUsedFile(folder.file("s/missing.txt"), folder.file("t/missing.txt"), true, written));
    EXPECT_EQ(written, "unchanged");
    EXPECT_TRUE(log.contains("Error: Failed to copy file '" + folder.file("s/missing.txt") + "' to '" +
                             folder.file("t/missing.txt") + "'.\n"));
}

TEST(EditorFilePaths, ReferencesResolveAndRelocate)
{
    EXPECT_EQ(EditorUtil::resolveFileReference("/mods/m/maps/map.i3d", "../tex/a.png", "/game/"),
              "/mods/m/tex/a.png");
    EXPECT_EQ(EditorUtil::resolveFileReference("/mods/m/maps/map.i3d", "$data/x.dds", "/game/"), "/game/data/x.dds");
    EXPECT_EQ(EditorUtil::resolveFileReference("/mods/m/maps/map.i3d", "/abs/b.png", "/game/"), "/abs/b.png");
    EXPECT_EQ(EditorUtil::resolveFileReference("/mods/m/maps/map.i3d", "c.png", "/game/"), "/mods/m/maps/c.png");

    EXPECT_EQ(EditorUtil::relocateFileReference("/src/maps/map.i3d", "/out/maps/map.i3d", "../tex/a.png", true, ""),
              "/out/tex/a.png");
    EXPECT_EQ(EditorUtil::relocateFileReference("/src/maps/map.i3d", "/out/maps/map.i3d", "../tex/a.png", false, ""),
              "/out/maps/tex/a.png");
    EXPECT_EQ(EditorUtil::relocateFileReference("/src/maps/map.i3d", "/out/maps/map.i3d", "$data/b.dds", true,
                                                "/src/game/"),
              "/out/game/data/b.dds");
    // Nothing in common with the mod's folder: the file lies beside the new one.
    EXPECT_EQ(EditorUtil::relocateFileReference("/src/maps/map.i3d", "/out/maps/map.i3d", "/elsewhere/c.png", true,
                                                ""),
              "/out/maps/c.png");
}

TEST(EditorFilePaths, CopyDestinationsFollowTheSceneFolder)
{
    struct Case
    {
        const char* file;
        bool keepParents;
        const char* expected;
    };
    const Case cases[] = {
        {"../tex/a.png", true, "/t/tex/a.png"},
        {"../tex/a.png", false, "/t/out/tex/a.png"},
        {"tex/b.png", true, "/t/out/tex/b.png"},
        {"/s/maps/tex/b.png", true, "/t/out/tex/b.png"},
        {"/s/tex/a.png", false, "/t/out/tex/a.png"},
        {"/other/c.png", true, "/t/out/c.png"},
        {"$data/d.dds", true, "/t/out/d.dds"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(EditorUtil::computeCopyDestination("/s/maps/map.i3d", "/t/out/map.i3d", c.file, c.keepParents,
                                                     "/game/"),
                  c.expected)
            << c.file << " " << c.keepParents;
    }
    EXPECT_EQ(EditorUtil::resolveFilePath("/s/maps/shader.xml", "../tex/a.png", "/game/"), "/s/tex/a.png");
    EXPECT_EQ(EditorUtil::resolveFilePath("/s/maps/shader.xml", "$x/a.png", "/game/"), "/game/x/a.png");
}

TEST_F(EditorFileUtil, XmlListsAreReadAndWrittenBack)
{
    const std::string path = write("scene.i3d", "<i3D><Files><File fileId=\"1\" filename=\"a.png\"/>"
                                                "<File fileId=\"2\"/><File fileId=\"3\" filename=\"c.png\"/>"
                                                "</Files></i3D>");
    std::vector<std::string> names{"kept"};
    ASSERT_TRUE(EditorUtil::readXmlStringList(path.c_str(), "i3D.Files.File", "i3D.Files.File(%u)#filename", names));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.png", "c.png"}));

    ASSERT_TRUE(EditorUtil::writeXmlStringList(path.c_str(), "i3D.Files.File(%u)#filename", {"x.png", "y.png"}));
    names.clear();
    ASSERT_TRUE(EditorUtil::readXmlStringList(path.c_str(), "i3D.Files.File", "i3D.Files.File(%u)#filename", names));
    EXPECT_EQ(names, (std::vector<std::string>{"x.png", "y.png", "c.png"}));

    testutil::CaptureLogSink log;
    EXPECT_FALSE(EditorUtil::readXmlStringList(folder.file("missing.xml").c_str(), "a.b", "a.b(%u)", names));
    EXPECT_FALSE(EditorUtil::writeXmlStringList(folder.file("missing.xml").c_str(), "a.b(%u)", names));
    EXPECT_FALSE(exists("missing.xml"));
}

TEST(EditorSubtree, ANodeAlreadyGatheredEndsItsParentsWalk)
{
    TransformGroup root("root");
    auto* a = new TransformGroup("a");
    auto* b = new TransformGroup("b");
    auto* a1 = new TransformGroup("a1");
    root.insertChild(a, Node::APPEND);
    root.insertChild(b, Node::APPEND);
    a->insertChild(a1, Node::APPEND);

    std::set<Node*> nodes;
    EditorUtil::collectSubtree(&root, nodes);
    EXPECT_EQ(nodes, (std::set<Node*>{a, b, a1}));

    std::set<Node*> partial{a};
    EditorUtil::collectSubtree(&root, partial);
    EXPECT_EQ(partial, (std::set<Node*>{a}));
}

TEST(EditorUsedTextures, EveryTextureOfTheShapesMaterialsOnce)
{
    MaterialManager& manager = MaterialManager::getInstance();
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SingleColorTexture* diffuse = manager.getSingleColorTexture(red, 901, 1);
    SingleColorTexture* emissive = manager.getSingleColorTexture(blue, 902, 1);
    MaterialDesc desc;
    desc.name = "UsedTexturesTest";
    desc.diffuseMap = diffuse;
    desc.emissiveMap = emissive;
    QsMaterial* material = manager.getMaterial(desc);
    ASSERT_NE(material, nullptr);

    TransformGroup root("root");
    auto* parent = new QsShape("parent", testutil::makeTriangleGeometry("parentGeometry"));
    auto* child = new QsShape("child", testutil::makeTriangleGeometry("childGeometry"));
    root.insertChild(parent, Node::APPEND);
    parent->insertChild(child, Node::APPEND);
    // Two slots sharing one material give its textures once.
    parent->addMaterial(material);
    parent->addMaterial(material);
    child->addMaterial(material);

    std::unordered_set<Texture*> textures;
    EditorUtil::collectUsedTextures(&root, false, textures);
    EXPECT_TRUE(textures.empty());
    EditorUtil::collectUsedTextures(parent, false, textures);
    EXPECT_EQ(textures, (std::unordered_set<Texture*>{diffuse, emissive}));
    textures.clear();
    EditorUtil::collectUsedTextures(&root, true, textures);
    EXPECT_EQ(textures.size(), 2u);

    material->release();
    diffuse->release();
    emissive->release();
}
}

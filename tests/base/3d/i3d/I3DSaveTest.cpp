#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/scene/UserAttributes.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveTransaction.h"
#include "base/io/BufferedFileWriter.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Resource.h"
#include "base/3d/physics/Bt2PhysicsJointObject.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "support/CaptureLogSink.h"
#include "support/TestGeometry.h"
#include "support/TestUtil.h"

namespace i3d_save_test
{
std::string nodeIdText(const Entity* node)
{
    return std::to_string(node->getId());
}

// The element of one node as writeNode gives it, at depth 1.
std::string writeOneNode(ScenegraphNode* node)
{
    std::string text;
    FileOutputStream out(&text);
    I3DSave::SaveTables tables;
    I3DSave::writeNode(node, 1, tables, out);
    return text;
}

bool save(const std::vector<ScenegraphNode*>& roots, const std::string& target)
{
    return I3DSave::saveI3D(roots, "scene", "Vantor Editor 64bit", "1.0", target.c_str(), nullptr, nullptr, false,
                            true, nullptr);
}

std::unique_ptr<TransformGroup> load(const std::string& path)
{
    // Scenes on disk are read through the native loader.
    static const bool registered = [] {
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        return true;
    }();
    (void)registered;
    int32_t error = -1;
    std::unique_ptr<TransformGroup> root(I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
    EXPECT_EQ(error, I3DLoad::ERROR_NONE) << path;
    return root;
}

// Everything the scene section keeps of a node, node ids left out (they are entity ids and change
// with every load).
void describe(ScenegraphNode* node, uint32_t depth, std::string& out)
{
    out.append(2 * depth, ' ');
    std::string text;
    FileOutputStream stream(&text);
    I3DSave::SaveTables tables;
    stream.writeString(I3DSave::getNodeElementName(node));
    I3DSave::writeNodeAttributes(node, I3DSave::getNodeElementName(node), tables, stream);
    out += text.substr(0, text.rfind(" nodeId="));
    out += "\n";
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        describe(static_cast<ScenegraphNode*>(node->getChildAt(i)), depth + 1, out);
}

// A tree with every attribute of the scene section that transform groups carry.
std::unique_ptr<TransformGroup> makeRichTree()
{
    auto root = std::make_unique<TransformGroup>("root \xC3\xA9 \xC4\x81 \xE2\x82\xAC");
    root->setTranslation(Vector3(1.5f, -2.0f, 1234567.0f));
    root->setRotation(Vector3(0.5f, 0.0f, -1.0f));
    root->setScale(Vector3(2.0f, 1.0f, 0.5f));

    auto* named = new TransformGroup("line\nfeed & <quote\">");
    named->setLockedGroup(true);
    named->setVisibility(false);
    named->setClipDistance(250.0f);
    named->setMinClipDistance(5.0f);
    named->setObjectMask(0xff);
    root->insertChild(named, Node::APPEND);

    const float distances[] = {0.0f, 50.0f, 120.0f};
    auto* lod = new LODTransformGroup("lod", distances, 3, false);
    for (int i = 0; i < 3; ++i)
        lod->insertChild(new TransformGroup(("level" + std::to_string(i)).c_str()), Node::APPEND);
    root->insertChild(lod, Node::APPEND);

    auto* body = new TransformGroup("body");
    auto* rigid = new Bt2PhysicsRBObject(body);
    rigid->setFlags(rigid->getFlags() | PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC |
                    PhysicsObject::FLAG_COMPOUND | PhysicsObject::FLAG_TRIGGER);
    rigid->setCollisionFilter(Bt2PhysicsRBObject::makeCollisionFilter(0xff, 0xf0));
    rigid->setRestitution(0.25f);
    rigid->setDensity(3.0f);
    rigid->setSolverIterationCount(8);
    body->setPhysicsObject(rigid);
    root->insertChild(body, Node::APPEND);

    auto* hinge = new TransformGroup("hinge");
    auto* joint = new Bt2PhysicsJointObject(hinge);
    joint->setFlags(joint->getFlags() | Bt2PhysicsJointObject::FLAG_PROJECTION | Bt2PhysicsJointObject::FLAG_Y_AXIS_DRIVE |
                    Bt2PhysicsJointObject::FLAG_BREAKABLE);
    joint->mProjectionDistance = 0.5f;
    joint->mDriveSpring = 7.0f;
    joint->mBreakTorque = 5.0f;
    joint->mAxes[1].rotationLimited = true;
    joint->mAxes[1].rotationMin = -0.5f;
    joint->mAxes[1].rotationMax = 0.5f;
    joint->mAxes[2].translationLimited = true;
    joint->mAxes[2].translationMax = 2.0f;
    hinge->setPhysicsObject(joint);
    body->insertChild(hinge, Node::APPEND);
    return root;
}
} // namespace i3d_save_test

TEST(I3DSaveTest, EmptySceneWritesTheSectionFramingOnly)
{
    testutil::TempDir dir;
    ASSERT_TRUE(i3d_save_test::save({}, dir.file("empty.i3d")));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "empty.i3d"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
              "\n"
              "<i3D name=\"scene\" version=\"1.6\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation=\"https://vantor.dev/schema/i3d-1.6.xsd\">\n"
              "  <Asset>\n"
              "    <Export program=\"Vantor Editor 64bit\" version=\"1.0\"/>\n"
              "  </Asset>\n"
              "\n  <Files>\n  </Files>\n\n"
              "\n  <Materials>\n  </Materials>\n\n"
              "\n  <Shapes>\n  </Shapes>\n\n"
              "  <Scene>\n  </Scene>\n\n"
              "</i3D>\n");
    EXPECT_EQ(testutil::listFolder(dir.path()), std::vector<std::string>{"empty.i3d"});
}

TEST(I3DSaveTest, SaveGoesThroughTheNextFreeTemporaryNameAndLogsTheTarget)
{
    testutil::TempDir dir;
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "a.i3d", "old scene"));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "a.i3d_temp0", "someone else's file"));
    TransformGroup node("n");
    testutil::CaptureLogSink log;
    const std::string target = dir.file("a.i3d");
    ASSERT_TRUE(i3d_save_test::save({&node}, target));

    EXPECT_EQ(testutil::readFileBytes(dir.path() / "a.i3d_temp0"), "someone else's file");
    EXPECT_NE(testutil::readFileBytes(dir.path() / "a.i3d").find("<TransformGroup name=\"n\""), std::string::npos);
    EXPECT_EQ(testutil::listFolder(dir.path()), (std::vector<std::string>{"a.i3d", "a.i3d_temp0"}));
    const std::string text = log.all();
    const std::string prefix = "Scenefile '" + target + "' saved in ";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    EXPECT_NE(text.find(" ms at "), std::string::npos);
    EXPECT_EQ(text.find("_temp"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(I3DSaveTest, NodeElementsCarryOnlyAttributesThatDifferFromTheirDefaults)
{
    TransformGroup plain("plain");
    EXPECT_EQ(i3d_save_test::writeOneNode(&plain),
              "    <TransformGroup name=\"plain\" nodeId=\"" + i3d_save_test::nodeIdText(&plain) + "\"/>\n");

    TransformGroup rich("a&b");
    rich.setTranslation(Vector3(1234567.0f, 0.5f, 0.00001f));
    rich.setObjectMask(255);
    rich.setClipDistance(100000.0f);
    rich.setVisibility(false);
    EXPECT_EQ(i3d_save_test::writeOneNode(&rich),
              "    <TransformGroup name=\"a&amp;b\" translation=\"1.23457e+06 0.5 1e-05\" visibility=\"false\" "
              "clipDistance=\"100000\" objectMask=\"0xff\" nodeId=\"" +
                  i3d_save_test::nodeIdText(&rich) + "\"/>\n");

    // A mask of 0 hands the node back to its parent's mask: nothing to write.
    TransformGroup inherited("inherited");
    inherited.setObjectMask(0);
    EXPECT_EQ(i3d_save_test::writeOneNode(&inherited).find("objectMask"), std::string::npos);

    TransformGroup filtered("filtered");
    auto* body = new Bt2PhysicsRBObject(&filtered);
    body->setFlags(body->getFlags() | PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_STATIC);
    body->setCollisionFilter(Bt2PhysicsRBObject::makeCollisionFilter(0xff, 0xf0));
    filtered.setPhysicsObject(body);
    EXPECT_EQ(i3d_save_test::writeOneNode(&filtered),
              "    <TransformGroup name=\"filtered\" static=\"true\" collisionFilterMask=\"0xf0\" nodeId=\"" +
                  i3d_save_test::nodeIdText(&filtered) + "\"/>\n");
}

TEST(I3DSaveTest, LevelOfDetailGroupsWriteTheLevelsTheyCanShow)
{
    struct Case
    {
        float distances[4];
        uint32_t children;
        bool blending;
        const char* attributes;
    };
    const Case cases[] = {
        {{0.0f, 50.0f, 0.0f, 100.0f}, 3, true, " lodDistance=\"0 50\""},
        {{0.0f, 50.0f, 100.0f, 200.0f}, 1, true, ""},
        {{0.0f, 50.0f, 100.0f, 200.0f}, 5, false, " lodDistance=\"0 50 100 200\" lodBlending=\"false\""},
        {{10.0f, 0.0f, 30.0f, 0.0f}, 2, true, ""},
    };
    for (const Case& c : cases)
    {
        LODTransformGroup lod("lod", c.distances, 4, c.blending);
        for (uint32_t i = 0; i < c.children; ++i)
            lod.insertChild(new TransformGroup("l"), Node::APPEND);
        const std::string text = i3d_save_test::writeOneNode(&lod);
        const std::string head = text.substr(0, text.find('\n'));
        EXPECT_EQ(head, "    <TransformGroup name=\"lod\"" + std::string(c.attributes) + " nodeId=\"" +
                            i3d_save_test::nodeIdText(&lod) + "\">")
            << c.attributes;
        EXPECT_EQ(text.substr(text.size() - 22), "    </TransformGroup>\n");
    }
}

TEST(I3DSaveTest, LoadSaveLoadKeepsTheTree)
{
    testutil::TempDir dir;
    auto original = i3d_save_test::makeRichTree();
    ASSERT_TRUE(i3d_save_test::save({original.get()}, dir.file("first.i3d")));
    const std::string firstBytes = testutil::readFileBytes(dir.path() / "first.i3d");
    // Characters beyond Latin-1 travel as character references.
    EXPECT_NE(firstBytes.find("name=\"root \xE9 &#x101; &#x20AC;\""), std::string::npos) << firstBytes;
    EXPECT_NE(firstBytes.find("name=\"line&amp;#xA;feed &amp; &lt;quote&quot;&gt;\""), std::string::npos);

    auto loaded = i3d_save_test::load(dir.file("first.i3d"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getNumChildren(), 1u);
    auto* loadedRoot = static_cast<ScenegraphNode*>(loaded->getChildAt(0));
    EXPECT_STREQ(loadedRoot->getName(), "root \xC3\xA9 \xC4\x81 \xE2\x82\xAC");
    EXPECT_STREQ(loadedRoot->getChildAt(0)->getName(), "line\nfeed & <quote\">");

    std::string expected;
    std::string actual;
    i3d_save_test::describe(original.get(), 0, expected);
    i3d_save_test::describe(loadedRoot, 0, actual);
    EXPECT_EQ(actual, expected);

    ASSERT_TRUE(i3d_save_test::save({loadedRoot}, dir.file("second.i3d")));
    auto again = i3d_save_test::load(dir.file("second.i3d"));
    ASSERT_NE(again, nullptr);
    std::string third;
    i3d_save_test::describe(static_cast<ScenegraphNode*>(again->getChildAt(0)), 0, third);
    EXPECT_EQ(third, expected);
}

TEST(I3DSaveTest, NodeNamesDecodeOnlyTheLineEndReferencesOnLoad)
{
    testutil::TempDir dir;
    ASSERT_TRUE(testutil::writeFileBytes(
        dir.path() / "names.i3d",
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"n\" version=\"1.6\">\n  <Scene>\n"
        "    <TransformGroup name=\"a&amp;#xA;b&amp;#xD;c\"/>\n"
        "    <TransformGroup name=\"x&amp;amp;y\"/>\n"
        "  </Scene>\n</i3D>\n"));
    auto root = i3d_save_test::load(dir.file("names.i3d"));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 2u);
    EXPECT_STREQ(root->getChildAt(0)->getName(), "a\nb\rc");
    EXPECT_STREQ(root->getChildAt(1)->getName(), "x&amp;y");
}

TEST(I3DSaveTest, CharactersXmlCannotCarryAreReplacedSoTheSavedSceneLoads)
{
    // Names from imports and scripts may hold control characters; a raw one made the whole file
    // unreadable while the save reported success.
    testutil::TempDir dir;
    TransformGroup root("ro\x01ot");
    auto* child = new TransformGroup("esc\x1B[0m");
    root.insertChild(child, Node::APPEND);
    auto* note = new NoteNode("note", Streamable::MODE_SYNCHRONOUS);
    note->setText("line\x0B" "break");
    root.insertChild(note, Node::APPEND);
    child->getUserAttributes().getOrCreate("ke\x02y", UserAttributeValue::TYPE_STRING)->setString("v\x1F\xEF\xBF\xBF");

    testutil::CaptureLogSink log;
    ASSERT_TRUE(I3DSave::saveI3D({&root}, "sce\x04ne", "Vantor Editor 64bit", "1.0", dir.file("ctl.i3d").c_str(),
                                 nullptr, nullptr, false, true, nullptr));
    const std::string bytes = testutil::readFileBytes(dir.path() / "ctl.i3d");
    for (char c = 1; c < 0x20; ++c)
    {
        if (c != '\t' && c != '\n' && c != '\r')
        {
            EXPECT_EQ(bytes.find(c), std::string::npos) << int(c);
        }
    }

    const std::string r = "\xEF\xBF\xBD";
    const std::string warning = "Warning: Replaced ";
    const std::string rootNode = "node 'ro" + r + "ot' (" + i3d_save_test::nodeIdText(&root) + ")";
    const std::string childNode = "node 'esc" + r + "[0m' (" + i3d_save_test::nodeIdText(child) + ")";
    for (const std::string& expected :
         {warning + "1 character(s) that XML cannot hold by U+FFFD in attribute 'name': 'sce" + r + "ne'.\n",
          warning + "1 character(s) that XML cannot hold by U+FFFD in attribute 'name' of " + rootNode + ": 'ro" + r +
              "ot'.\n",
          warning + "1 character(s) that XML cannot hold by U+FFFD in attribute 'name' of " + childNode + ": 'esc" +
              r + "[0m'.\n",
          warning + "1 character(s) that XML cannot hold by U+FFFD in attribute 'text' of node 'note' (" +
              i3d_save_test::nodeIdText(note) + "): 'line" + r + "break'.\n",
          warning + "1 character(s) that XML cannot hold by U+FFFD in attribute 'name' of user attribute 'ke" + r +
              "y' of " + childNode + ": 'ke" + r + "y'.\n",
          warning + "2 character(s) that XML cannot hold by U+FFFD in attribute 'value' of user attribute 'ke" + r +
              "y' of " + childNode + ": 'v" + r + r + "'.\n"})
        EXPECT_NE(log.all().find(expected), std::string::npos) << expected << log.all();

    auto loaded = i3d_save_test::load(dir.file("ctl.i3d"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->getName(), ("sce" + r + "ne").c_str());
    ASSERT_EQ(loaded->getNumChildren(), 1u);
    Node* loadedRoot = loaded->getChildAt(0);
    EXPECT_STREQ(loadedRoot->getName(), ("ro" + r + "ot").c_str());
    ASSERT_EQ(loadedRoot->getNumChildren(), 2u);
    auto* loadedChild = static_cast<ScenegraphNode*>(loadedRoot->getChildAt(0));
    EXPECT_STREQ(loadedChild->getName(), ("esc" + r + "[0m").c_str());
    const UserAttributeValue* value = loadedChild->getUserAttributes().find("ke" + r + "y");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->getString(), ("v" + r + r).c_str());
    ASSERT_TRUE(loadedRoot->getChildAt(1)->isOfType(EntityType::NoteNode));
    EXPECT_EQ(static_cast<NoteNode*>(loadedRoot->getChildAt(1))->getText(), "line" + r + "break");
}

TEST(I3DSaveTest, FailedWritesLeaveThePreviousFilesAndNoTemporaries)
{
    testutil::TempDir dir;
    const std::string oldScene = "old scene bytes";
    const std::string oldShapes = "old shapes bytes";
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "a.i3d", oldScene));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "a.i3d.shapes", oldShapes));

    TransformGroup root("root");
    for (int i = 0; i < 2000; ++i)
        root.insertChild(new TransformGroup("a node with a name long enough to fill the disk"), Node::APPEND);
    {
        testutil::CaptureLogSink log;
        testutil::FileSizeLimit limit(16384);
        EXPECT_FALSE(i3d_save_test::save({&root}, dir.file("a.i3d")));
        const std::string reason = std::string(" ") + std::strerror(EFBIG) + "\n";
        EXPECT_NE(log.all().find("Error: Failed to save scene file '" + dir.file("a.i3d") + "'." + reason),
                  std::string::npos)
            << log.all();
    }
    {
        // A side file that cannot be written takes the scene file with it.
        I3DSave::SaveTransaction transaction(dir.file("a.i3d"));
        File* scene = transaction.openSceneFile();
        File* shapes = transaction.openSideFile("a.i3d.shapes");
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(shapes, nullptr);
        scene->write("new scene", 9);
        testutil::CaptureLogSink log;
        testutil::FileSizeLimit limit(4096);
        const std::string block(3 * 1024 * 1024, 'x');
        shapes->write(block.data(), static_cast<uint32_t>(block.size()));
        EXPECT_FALSE(transaction.commit());
    }
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "a.i3d"), oldScene);
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "a.i3d.shapes"), oldShapes);
    EXPECT_EQ(testutil::listFolder(dir.path()), (std::vector<std::string>{"a.i3d", "a.i3d.shapes"}));
}

TEST(I3DSaveTest, FullDiskLeavesThePreviousFiles)
{
    testutil::TempDir dir;
    const std::filesystem::path disk = dir.path() / "disk";
    std::filesystem::create_directory(disk);
    const std::string mount = "mount -t tmpfs -o size=64k tmpfs '" + disk.string() + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    struct Unmount
    {
        std::string path;
        ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
    } unmount{disk.string()};

    const std::string oldScene(20000, 's');
    ASSERT_TRUE(testutil::writeFileBytes(disk / "a.i3d", oldScene));
    TransformGroup root("root");
    for (int i = 0; i < 2000; ++i)
        root.insertChild(new TransformGroup("a node with a name long enough to fill the disk"), Node::APPEND);
    testutil::CaptureLogSink log;
    EXPECT_FALSE(i3d_save_test::save({&root}, (disk / "a.i3d").string()));
    EXPECT_EQ(testutil::readFileBytes(disk / "a.i3d"), oldScene);
    EXPECT_EQ(testutil::listFolder(disk), std::vector<std::string>{"a.i3d"});
}

TEST(I3DSaveTest, SideFilesStayInsideTheScenesFolder)
{
    testutil::TempDir dir;
    std::filesystem::create_directory(dir.path() / "maps");
    I3DSave::SaveTransaction transaction(dir.file("maps/a.i3d"));
    ASSERT_NE(transaction.openSceneFile(), nullptr);
    const char* refused[] = {"../outside.png", "/tmp/absolute.png", "terrain/../../up.png", "C:/maps/x.png", ""};
    for (const char* path : refused)
    {
        testutil::CaptureLogSink log;
        EXPECT_EQ(transaction.openSideFile(path), nullptr) << path;
        EXPECT_NE(log.all().find("Warning: Side file '"), std::string::npos) << path;
    }
    std::filesystem::create_directory(dir.path() / "maps" / "terrain");
    File* inside = transaction.openSideFile("terrain/./height.png");
    ASSERT_NE(inside, nullptr);
    inside->write("h", 1);
    // The same target twice would let one write overwrite the other.
    EXPECT_EQ(transaction.openSideFile("terrain/height.png"), nullptr);
    ASSERT_TRUE(transaction.commit());
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "maps" / "terrain" / "height.png"), "h");
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "maps" / "a.i3d"), "");
    EXPECT_EQ(testutil::listFolder(dir.path()), std::vector<std::string>{"maps"});
}

TEST(I3DSaveTest, AFailedRenamePutsBackTheSideFilesAlreadyReplaced)
{
    testutil::TempDir dir;
    // A folder in the scene's place makes the last rename fail.
    std::filesystem::create_directories(dir.path() / "a.i3d" / "inside");
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "a.i3d.shapes", "old shapes"));
    testutil::CaptureLogSink log;
    {
        I3DSave::SaveTransaction transaction(dir.file("a.i3d"));
        File* scene = transaction.openSceneFile();
        ASSERT_NE(scene, nullptr);
        scene->write("scene", 5);
        File* shapes = transaction.openSideFile("a.i3d.shapes");
        ASSERT_NE(shapes, nullptr);
        shapes->write("new shapes", 10);
        EXPECT_FALSE(transaction.commit());
    }
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "a.i3d.shapes"), "old shapes");
    EXPECT_EQ(testutil::listFolder(dir.path()), (std::vector<std::string>{"a.i3d", "a.i3d.shapes"}));
    // rename refuses to put a file in a folder's place.
    EXPECT_NE(log.all().find("Error: Failed to write file '" + dir.file("a.i3d") + "'. " + std::strerror(EISDIR) + "\n"),
              std::string::npos)
        << log.all();
}

namespace i3d_save_test
{
// Takes at most limit bytes per write, counting the writes.
class ShortFile : public File
{
public:
    explicit ShortFile(uint32_t limit) : mLimit(limit) {}
    bool isOpen() override { return true; }
    uint32_t getType() override { return TYPE_STREAM; }
    uint32_t read(void*, uint32_t) override { return IO_ERROR; }
    uint32_t write(const void* buffer, uint32_t size) override
    {
        ++writes;
        const uint32_t taken = size < mLimit ? size : mLimit;
        data.append(static_cast<const char*>(buffer), taken);
        return taken;
    }
    bool seek(uint64_t) override { return false; }
    int64_t tell() override { return static_cast<int64_t>(data.size()); }
    int64_t getSize() override { return static_cast<int64_t>(data.size()); }
    bool isEof() override { return false; }
    int64_t getModificationTime() override { return 0; }

    std::string data;
    int writes = 0;

private:
    uint32_t mLimit;
};
} // namespace i3d_save_test

TEST(I3DSaveTest, BufferedFileWriterHandsOverWholeBuffers)
{
    i3d_save_test::ShortFile target(0xFFFFFFFFu);
    {
        BufferedFileWriter writer(&target, false);
        const std::string piece(1000, 'a');
        for (int i = 0; i < 1100; ++i)
            ASSERT_EQ(writer.write(piece.data(), 1000), 1000u);
        // 1,100,000 bytes: one full buffer handed over, the rest still held.
        EXPECT_EQ(target.writes, 1);
        EXPECT_EQ(writer.tell(), int64_t(BufferedFileWriter::BUFFER_SIZE));
        EXPECT_EQ(writer.getSize(), 1100000);
        const std::string big(BufferedFileWriter::BUFFER_SIZE, 'b');
        EXPECT_EQ(writer.write(big.data(), static_cast<uint32_t>(big.size())), big.size());
        EXPECT_EQ(target.writes, 3);
        EXPECT_EQ(writer.read(nullptr, 1), File::IO_ERROR);
        EXPECT_FALSE(writer.seek(0));
        writer.write("tail", 4);
    }
    EXPECT_EQ(target.data.size(), 1100000u + BufferedFileWriter::BUFFER_SIZE + 4u);
    EXPECT_EQ(target.data.substr(target.data.size() - 4), "tail");

    i3d_save_test::ShortFile shortTarget(100);
    BufferedFileWriter failing(&shortTarget, false);
    const std::string big(BufferedFileWriter::BUFFER_SIZE + 1, 'c');
    EXPECT_EQ(failing.write(big.data(), static_cast<uint32_t>(big.size())), File::IO_ERROR);
    EXPECT_TRUE(failing.hasFailed());
    EXPECT_FALSE(failing.flush());
}

TEST(I3DSaveTest, GatheringNumbersFilesAndShapesInWalkOrder)
{
    TransformGroup root("root");
    auto* first = new QsShape("first", testutil::makeTriangleGeometry("a", 1.0f));
    auto* reference = new TransformGroup("reference");
    ScenegraphNode::setReferenceFile(reference, "/maps/props/tree.i3d", 0);
    reference->insertChild(new QsShape("hidden", testutil::makeTriangleGeometry("h", 3.0f)), Node::APPEND);
    auto* same = new QsShape("same", testutil::makeTriangleGeometry("b", 1.0f));
    auto* other = new QsShape("other", testutil::makeTriangleGeometry("c", 2.0f));
    auto* again = new TransformGroup("again");
    ScenegraphNode::setReferenceFile(again, "/maps/props/tree.i3d", 0);
    for (Node* child : std::vector<Node*>{first, reference, same, other, again})
        root.insertChild(child, Node::APPEND);

    I3DSave::SaveTables tables;
    I3DSave::gatherNode(&root, tables, ~uint64_t(0));

    // Reference nodes list their file, once, and keep their subtree out of the scene.
    ASSERT_EQ(tables.files.size(), 1u);
    const I3DSave::FileEntry& tree = tables.files.at("/maps/props/tree.i3d");
    EXPECT_EQ(tree.fileId, 1u);
    EXPECT_EQ(tree.referenceCount, 2);
    EXPECT_EQ(tree.kind, 4u);
    EXPECT_EQ(tables.nodeList, (std::vector<ScenegraphNode*>{&root, first, same, other}));

    // Equal triangles share one shapeId; the hidden shape below the reference has none.
    EXPECT_EQ(tables.shapes.at(first->getGeometry()), 1u);
    EXPECT_EQ(tables.shapes.at(same->getGeometry()), 1u);
    EXPECT_EQ(tables.shapes.at(other->getGeometry()), 2u);
    EXPECT_EQ(tables.shapes.size(), 3u);
    EXPECT_EQ(tables.shapeCounter, 3u);

    // A type filter leaves out what it does not name, with the subtree.
    I3DSave::SaveTables filtered;
    I3DSave::gatherNode(&root, filtered, EntityType::LightSource);
    EXPECT_TRUE(filtered.nodeList.empty());
    EXPECT_TRUE(filtered.shapes.empty());
    EXPECT_TRUE(filtered.files.empty());
}

TEST(I3DSaveTest, TexturesCarryAColourProfileOnlyWhenItDiffersFromTheSlot)
{
    struct Case
    {
        uint8_t srgb;
        uint8_t slotDefault;
        uint8_t expected;
    };
    const Case cases[] = {{1, 1, 0}, {0, 1, 2}, {0, 2, 0}, {1, 2, 1}};
    for (const Case& c : cases)
    {
        TextureDesc desc;
        desc.srgb = c.srgb;
        Texture texture("/maps/textures/grass.png", Resource::TYPE_TEXTURE, &desc);
        I3DSave::FileTable files;
        uint32_t counter = 7;
        I3DSave::FileEntry* entry = I3DSave::registerTexture(files, &texture, c.slotDefault, counter);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->colorProfile, c.expected) << int(c.srgb) << " " << int(c.slotDefault);
        EXPECT_EQ(entry->fileId, 7u);
        EXPECT_EQ(entry->kind, 0u);
        EXPECT_EQ(entry->source, &texture);
        EXPECT_EQ(counter, 8u);
    }
}

TEST(I3DSaveTest, FilesAreListedByNameRelativeToTheScenesFolder)
{
    testutil::TempDir dir;
    TransformGroup root("root");
    auto* b = new TransformGroup("b");
    ScenegraphNode::setReferenceFile(b, dir.file("props/b.i3d").c_str(), 0);
    auto* a = new TransformGroup("a");
    ScenegraphNode::setReferenceFile(a, dir.file("props/a.i3d").c_str(), 0);
    root.insertChild(b, Node::APPEND);
    root.insertChild(a, Node::APPEND);
    std::vector<I3DSave::FileEntry> outFiles;
    ASSERT_TRUE(I3DSave::saveI3D({&root}, "s", "Script", "1", dir.file("s.i3d").c_str(), &outFiles, nullptr, false,
                                 true, nullptr));
    const std::string text = testutil::readFileBytes(dir.path() / "s.i3d");
    EXPECT_NE(text.find("\n  <Files>\n"
                        "    <File fileId=\"2\" filename=\"props/a.i3d\"/>\n"
                        "    <File fileId=\"1\" filename=\"props/b.i3d\"/>\n"
                        "  </Files>\n\n"),
              std::string::npos)
        << text;
    ASSERT_EQ(outFiles.size(), 2u);
    EXPECT_EQ(outFiles[0].fileName, dir.file("props/a.i3d"));
}

// The editor's scene files: new, open, merge, save and export, the editor's own camera, the question
// before unsaved changes are left, the navigation speed and running script text.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "EditorCoreFixture.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/MaterialDesc.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/scene/UserAttributes.h"
#include "base/misc/Log.h"
#include "support/CaptureLogSink.h"
#include "support/TestGeometry.h"
#include "support/TestScriptSystem.h"

namespace editor_core_test
{
namespace
{
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> childNames(ScenegraphNode* node)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        names.push_back(node->getChildAt(i)->getName());
    return names;
}
} // namespace

class SceneFileTest : public EditorCoreTest
{
protected:
    void SetUp() override
    {
        EditorCoreTest::SetUp();
        attachPanels();
        editor->newScene(true);
    }
    void TearDown() override
    {
        editor.reset();
        delete panels.root;
        panels.root = nullptr;
        EditorCoreTest::TearDown();
    }

    // A scene file with top-level transform groups of these names (and a camera when asked).
    std::string writeScene(const std::string& fileName, const std::vector<std::string>& names, bool withCamera = false)
    {
        TransformGroup holder("holder");
        std::vector<ScenegraphNode*> nodes;
        for (const std::string& name : names)
        {
            auto* group = new TransformGroup(name.c_str());
            holder.insertChild(group, Node::APPEND);
            nodes.push_back(group);
        }
        if (withCamera)
        {
            auto* camera = new Camera("sceneCamera", 0.8f, 0.5f, 900.0f, false, 1.0f);
            holder.insertChild(camera, Node::APPEND);
            nodes.push_back(camera);
        }
        const std::string path = (profile.path() / fileName).string();
        EXPECT_TRUE(I3DSave::saveI3D(nodes, fileName.c_str(), "Test", "1", path.c_str(), nullptr, "", false, true,
                                     nullptr));
        return path;
    }

    ScenegraphNode* root() const { return panels.root; }
    Camera* active() const { return panels.activeCamera; }
};

TEST_F(SceneFileTest, ANewSceneHoldsOnlyTheEditorCamera)
{
    ASSERT_NE(root(), nullptr);
    EXPECT_STREQ(root()->getName(), "untitled");
    ASSERT_EQ(root()->getNumChildren(), 1u);
    Camera* camera = static_cast<Camera*>(root()->getChildAt(0));
    ASSERT_TRUE(camera->isOfType(EntityType::Camera));
    EXPECT_STREQ(camera->getName(), "persp");
    EXPECT_EQ(active(), camera);
    EXPECT_EQ(editor->getEditorCamera(), camera);
    EXPECT_FLOAT_EQ(camera->getFovY(), 1.0471976f);
    EXPECT_FLOAT_EQ(camera->getNearClip(), 0.1f);
    EXPECT_FLOAT_EQ(camera->getFarClip(), 6000.0f);
    EXPECT_FALSE(camera->isOrthographic());
    EXPECT_FLOAT_EQ(camera->getOrthographicHeight(), 1.0f);
    const Vector3 translation = camera->getTranslation();
    EXPECT_FLOAT_EQ(translation.x, 20.0f);
    EXPECT_FLOAT_EQ(translation.y, 20.0f);
    EXPECT_FLOAT_EQ(translation.z, 20.0f);
    const Vector3 rotation = camera->getRotation();
    EXPECT_NEAR(rotation.x, -0.7853982f, 1e-5f);
    EXPECT_NEAR(rotation.y, 0.7853982f, 1e-5f);
    EXPECT_NEAR(rotation.z, 0.0f, 1e-5f);
    EXPECT_EQ(editor->getSceneFileName(), "untitled.i3d");
    EXPECT_FALSE(editor->getHasFileName());
    EXPECT_FALSE(editor->isModified());
    EXPECT_FALSE(frame.menu[QsEditor::ID_FILE_RELOAD].enabled);
    EXPECT_NE(frame.title.find(" - untitled.i3d"), std::string::npos);
    // Every new scene draws a new load id scope.
    const int32_t first = editor->getLoadIds()[0];
    editor->newScene(false);
    EXPECT_EQ(editor->getLoadIds()[0], first + 1);
    EXPECT_EQ(editor->getLoadIds()[1], -1);
    EXPECT_EQ(root()->getNumChildren(), 0u);
}

TEST_F(SceneFileTest, OpeningASceneWithoutCameraAddsTheEditorCameraAndFiresOnFileOpenOnce)
{
    testutil::InstalledScriptSystem scripts{"opened = 0"};
    ASSERT_TRUE(scripts.setupLoaded());
    const std::string userScripts = (profile.path() / "scripts").string() + "/";
    std::filesystem::create_directories(userScripts);
    ASSERT_TRUE(testutil::writeFileBytes(userScripts + "count.lua", "-- AlwaysLoaded:yes\n-- Namespace: global\n"
                                                                    "function onFileOpen() opened = opened + 1 end\n"));
    editor->getScriptLibrary().setFolders((profile.path() / "none").string() + "/", userScripts);
    editor->getScriptLibrary().build();
    editor->getScriptLibrary().runAlwaysLoadedScripts();

    const std::string path = writeScene("two.i3d", {"first", "second"});
    editor->setModified(true);
    editor->openFile(path.c_str(), false, QsEditor::FORMAT_I3D);

    EXPECT_EQ(childNames(root()), (std::vector<std::string>{"first", "second", "persp"}));
    ASSERT_NE(active(), nullptr);
    EXPECT_STREQ(active()->getName(), "persp");
    EXPECT_EQ(editor->getEditorCamera(), active());
    EXPECT_FLOAT_EQ(active()->getFovY(), 1.0471976f);
    EXPECT_EQ(editor->getSceneFileName(), path);
    EXPECT_EQ(frame.title, std::string("Vantor Editor 64bit ") + QsEditor::getVersionString() + " - " + path);
    EXPECT_EQ(frame.recentFiles, std::vector<std::string>{path});
    EXPECT_TRUE(editor->getHasFileName());
    EXPECT_TRUE(frame.hasFile);
    EXPECT_TRUE(frame.menu[QsEditor::ID_FILE_RELOAD].enabled);
    EXPECT_FALSE(editor->isModified());
    EXPECT_EQ(frame.status[0], "Ready");
    EXPECT_TRUE(frame.dialogs.empty());

    lua_State* state = scripts.state();
    lua_getglobal(state, "opened");
    EXPECT_EQ(lua_tointeger(state, -1), 1);
    lua_pop(state, 1);
}

TEST_F(SceneFileTest, OpeningASceneWithCamerasLooksThroughTheFirst)
{
    const std::string path = writeScene("camera.i3d", {"ground"}, true);
    editor->openFile(path.c_str(), false, QsEditor::FORMAT_I3D);
    EXPECT_EQ(childNames(root()), (std::vector<std::string>{"ground", "sceneCamera"}));
    ASSERT_NE(active(), nullptr);
    EXPECT_STREQ(active()->getName(), "sceneCamera");
    EXPECT_EQ(editor->getEditorCamera(), nullptr);
}

TEST_F(SceneFileTest, AMissingFileIsReportedAndUnsavedWorkIsKept)
{
    const std::string missing = (profile.path() / "missing.i3d").string();

    // Unchanged scene: an empty untitled scene with the editor's camera takes its place.
    editor->openFile(writeScene("one.i3d", {"kept"}).c_str(), false, QsEditor::FORMAT_I3D);
    editor->openFile(missing.c_str(), false, QsEditor::FORMAT_I3D);
    EXPECT_EQ(frame.dialogs, std::vector<std::string>{"Error: i3D file not found"});
    EXPECT_EQ(editor->getSceneFileName(), "untitled.i3d");
    EXPECT_EQ(childNames(root()), std::vector<std::string>{"persp"});
    EXPECT_EQ(active(), root()->getChildAt(0));

    // A scene with unsaved changes is not thrown away by a file that cannot be read.
    editor->openFile(writeScene("two.i3d", {"work"}).c_str(), false, QsEditor::FORMAT_I3D);
    editor->setModified(true);
    ScenegraphNode* before = root();
    editor->openFile(missing.c_str(), false, QsEditor::FORMAT_I3D);
    EXPECT_EQ(frame.dialogs.size(), 2u);
    EXPECT_EQ(root(), before);
    EXPECT_EQ(childNames(root()), (std::vector<std::string>{"work", "persp"}));
    EXPECT_TRUE(editor->isModified());
    EXPECT_NE(editor->getSceneFileName().find("two.i3d"), std::string::npos);
}

TEST_F(SceneFileTest, MergingAppendsTheChildrenInOrderAndSelectsTheLast)
{
    editor->openFile(writeScene("base.i3d", {"base"}).c_str(), false, QsEditor::FORMAT_I3D);
    const std::string name = editor->getSceneFileName();
    editor->openFile(writeScene("more.i3d", {"a", "b", "c"}).c_str(), true, QsEditor::FORMAT_BY_EXTENSION);
    EXPECT_EQ(childNames(root()), (std::vector<std::string>{"base", "persp", "a", "b", "c"}));
    ASSERT_EQ(editor->getSelectedNodes().size(), 1u);
    EXPECT_STREQ(editor->getSelectedNodes()[0]->getName(), "c");
    EXPECT_TRUE(editor->isModified());
    EXPECT_EQ(editor->getSceneFileName(), name);

    // A merged file without nodes changes nothing but the modified state.
    editor->setModified(false);
    editor->openFile(writeScene("empty.i3d", {}).c_str(), true, QsEditor::FORMAT_BY_EXTENSION);
    EXPECT_EQ(root()->getNumChildren(), 5u);
    EXPECT_TRUE(editor->isModified());
}

TEST_F(SceneFileTest, SavingWritesTheExportElementWithoutTheEditorCamera)
{
    const std::string path = writeScene("scene.i3d", {"first", "second"});
    editor->openFile(path.c_str(), false, QsEditor::FORMAT_I3D);
    editor->setModified(true);
    ASSERT_TRUE(editor->save(0));
    const std::string text = readText(path);
    EXPECT_NE(text.find("<Export program=\"Vantor Editor 64bit\" version=\"" + QsEditor::getVersionString() + "\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("\"first\""), std::string::npos);
    EXPECT_EQ(text.find("persp"), std::string::npos);
    EXPECT_FALSE(editor->isModified());
    EXPECT_EQ(frame.status[0], "Ready");
    // The camera is back in its place.
    EXPECT_EQ(childNames(root()), (std::vector<std::string>{"first", "second", "persp"}));

    // With user attributes the camera belongs to the scene and is written.
    ASSERT_TRUE(editor->getEditorCamera() != nullptr);
    editor->getEditorCamera()->getUserAttributes().getOrCreate("keep", UserAttributeValue::TYPE_INTEGER)->value.integer = 1;
    ASSERT_TRUE(editor->save(0));
    EXPECT_NE(readText(path).find("persp"), std::string::npos);
}

TEST_F(SceneFileTest, SaveAsPicksItsFormatFromTheDialog)
{
    // A never-saved scene shows the dialog titled "Save As"; filter 0 takes the new name.
    root()->insertChild(new QsShape("box", testutil::makeTriangleGeometry("boxGeometry")), Node::APPEND);
    frame.savePath = (profile.path() / "named").string();
    frame.saveFilterIndex = 0;
    editor->setModified(true);
    ASSERT_TRUE(editor->save(0));
    EXPECT_EQ(frame.fileDialogs, std::vector<std::string>{"Save As"});
    EXPECT_EQ(editor->getSceneFileName(), frame.savePath + ".i3d");
    EXPECT_TRUE(editor->getHasFileName());
    EXPECT_FALSE(editor->isModified());
    EXPECT_TRUE(std::filesystem::exists(frame.savePath + ".i3d"));

    // The binary filter writes the shapes side file; the scene keeps its name and stays modified.
    const std::string named = editor->getSceneFileName();
    editor->setModified(true);
    frame.savePath = (profile.path() / "binary.i3d").string();
    frame.saveFilterIndex = 1;
    ASSERT_TRUE(editor->save(QsEditor::SAVE_DIALOG | QsEditor::SAVE_AS));
    EXPECT_TRUE(std::filesystem::exists(frame.savePath));
    EXPECT_TRUE(std::filesystem::exists(frame.savePath + ".shapes"));
    EXPECT_EQ(editor->getSceneFileName(), named);
    EXPECT_TRUE(editor->isModified());
    EXPECT_EQ(editor->getLastSaveFilterIndex(), 1);

    // A cancelled dialog changes nothing.
    frame.savePath.clear();
    EXPECT_FALSE(editor->save(QsEditor::SAVE_DIALOG | QsEditor::SAVE_AS));
    EXPECT_EQ(editor->getSceneFileName(), named);
}

TEST_F(SceneFileTest, DialogNamesGetTheExtensionOfTheirFilter)
{
    editor->newScene(false);
    root()->insertChild(new TransformGroup("box"), Node::APPEND);
    const struct
    {
        const char* typed;
        int32_t filter;
        const char* written;
    } cases[] = {
        {"plain", 0, "plain.i3d"},
        {"holds.i3d.backup", 0, "holds.i3d.backup"},
        {"mesh", 2, "mesh.obj"},
        {"MESH.OBJ", 2, "MESH.OBJ"},
    };
    for (const auto& c : cases)
    {
        frame.savePath = (profile.path() / c.typed).string();
        frame.saveFilterIndex = c.filter;
        EXPECT_TRUE(editor->save(QsEditor::SAVE_DIALOG)) << c.typed;
        EXPECT_TRUE(std::filesystem::exists(profile.path() / c.written)) << c.typed;
    }
}

TEST_F(SceneFileTest, ASaveOntoAFullDiskFailsAndKeepsTheOldFile)
{
    // A small file system of its own, in a mount namespace of this process so nothing outside
    // sees it.
    if (unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no mount namespace available (needs CAP_SYS_ADMIN)";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "mounts cannot be made private";
    const std::filesystem::path disk = profile.path() / "disk";
    std::filesystem::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs";

    const std::string path = (disk / "scene.i3d").string();
    frame.savePath = path;
    editor->setModified(true);
    ASSERT_TRUE(editor->save(0));
    const std::string before = readText(path);
    ASSERT_FALSE(before.empty());

    // Fill the disk, then grow the scene.
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
    }
    for (int i = 0; i < 200; ++i)
        root()->insertChild(new TransformGroup(("node_with_a_long_name_" + std::to_string(i)).c_str()), Node::APPEND);
    editor->setModified(true);
    frame.dialogs.clear();
    EXPECT_FALSE(editor->save(0));
    EXPECT_EQ(frame.dialogs, std::vector<std::string>{"Error: Error while saving i3d file"});
    EXPECT_EQ(readText(path), before);
    EXPECT_TRUE(editor->isModified());
    EXPECT_EQ(root()->getChildAt(0), editor->getEditorCamera());
    umount2(disk.c_str(), MNT_DETACH);
}

TEST_F(SceneFileTest, TheSaveQuestionComesOnlyForUnsavedChanges)
{
    const struct
    {
        bool modified;
        bool warning;
        int32_t answer;
        bool goesOn;
        size_t questions;
    } cases[] = {
        {false, true, IEditorFrame::ANSWER_CANCEL, true, 0},
        {true, false, IEditorFrame::ANSWER_CANCEL, true, 0},
        {true, true, IEditorFrame::ANSWER_NO, true, 1},
        {true, true, IEditorFrame::ANSWER_CANCEL, false, 1},
    };
    for (const auto& c : cases)
    {
        frame.dialogs.clear();
        frame.answer = c.answer;
        editor->setModified(c.modified);
        editor->getEditorSettings().showSaveWarning = c.warning;
        EXPECT_EQ(editor->confirmSaveChanges(), c.goesOn);
        ASSERT_EQ(frame.dialogs.size(), c.questions);
        if (c.questions > 0)
        {
            EXPECT_EQ(frame.dialogs[0], "Save Changes: Save changes to untitled.i3d?");
        }
    }
    // Yes on a scene without a file name saves through the dialog; cancelling it stops the caller.
    frame.dialogs.clear();
    frame.answer = IEditorFrame::ANSWER_YES;
    editor->setModified(true);
    editor->getEditorSettings().showSaveWarning = true;
    EXPECT_FALSE(editor->confirmSaveChanges());
    EXPECT_EQ(frame.fileDialogs, std::vector<std::string>{"Save As"});
}

TEST_F(SceneFileTest, AMissingSaveWarningKeyMeansTheWarningIsOn)
{
    makeEditor("<editor/>", 10000);
    EXPECT_TRUE(editor->getEditorSettings().showSaveWarning);
    makeEditor("<editor><warning show_save_warning=\"false\"/></editor>", 10000);
    EXPECT_FALSE(editor->getEditorSettings().showSaveWarning);
}

TEST_F(SceneFileTest, TheProceduralPlacementGroupIsMadeOnce)
{
    TransformGroup* group = editor->getProceduralPlacementGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->getName(), "Procedural_Placement");
    EXPECT_EQ(editor->getProceduralPlacementGroup(), group);
    EXPECT_EQ(root()->getNumChildren(), 2u);
}

TEST_F(SceneFileTest, NavigationSpeedIsClampedAndShown)
{
    const struct
    {
        float speed;
        float stored;
        const char* status;
    } cases[] = {
        {0.0f, 0.005f, "NavSpeed 1 +/-"},
        {-3.0f, 0.005f, "NavSpeed 1 +/-"},
        {0.5f, 0.5f, "NavSpeed 100 +/-"},
        {25.0f, 10.0f, "NavSpeed 2000 +/-"},
    };
    for (const auto& c : cases)
    {
        editor->setNavigationSpeed(c.speed);
        EXPECT_FLOAT_EQ(editor->getNavigationSpeed(), c.stored) << c.speed;
        EXPECT_EQ(frame.status[QsEditor::STATUS_FIELD_NAVIGATION], c.status) << c.speed;
    }
}

TEST_F(SceneFileTest, MovingTheCameraForwardFollowsItsZAxisAndMarksTheSceneChanged)
{
    editor->setNavigationSpeed(1.0f);
    Camera* camera = active();
    ASSERT_NE(camera, nullptr);
    const Vector3 axis = camera->getLocalMatrix().getRow(2);
    const Vector3 start = camera->getTranslation();
    editor->moveCameraForward(2.0f);
    const Vector3 moved = camera->getTranslation();
    EXPECT_NEAR(moved.x, start.x + axis.x * 2.0f, 1e-4f);
    EXPECT_NEAR(moved.y, start.y + axis.y * 2.0f, 1e-4f);
    EXPECT_NEAR(moved.z, start.z + axis.z * 2.0f, 1e-4f);
    EXPECT_TRUE(editor->isModified());
    const Vector3 pivot = editor->getOrbitPivot();
    EXPECT_EQ(pivot.x, 0.0f);
}

TEST_F(SceneFileTest, ScriptCodeResultsReachTheLogAndTheHistoryIsCleared)
{
    testutil::InstalledScriptSystem scripts{""};
    testutil::CaptureLogSink sink;
    Log::getInstance().addSink(&sink);
    editor->executeCommand(command("edit", 10), false);
    ASSERT_EQ(editor->getUndoStackSize(), 1u);
    editor->runScriptCode("return 5", "test", nullptr);
    Log::getInstance().removeSink(&sink);
    EXPECT_TRUE(sink.contains("5"));
    EXPECT_EQ(editor->getUndoStackSize(), 0u);
    EXPECT_EQ(editor->getRedoStackSize(), 0u);
}

TEST_F(SceneFileTest, ExportingWithFilesCopiesReferencedFilesAndRewritesTheirNames)
{
    std::filesystem::create_directories(profile.path() / "src/maps");
    std::filesystem::create_directories(profile.path() / "src/parts");
    ASSERT_TRUE(testutil::writeFileBytes(profile.path() / "src/parts/part.i3d", "part"));
    const std::string scene = writeScene("src/maps/scene.i3d", {"first"});
    editor->openFile(scene.c_str(), false, QsEditor::FORMAT_I3D);
    auto* reference = new TransformGroup("ref");
    ScenegraphNode::setReferenceFile(reference, (profile.path() / "src/parts/part.i3d").string().c_str(), 1);
    root()->insertChild(reference, Node::APPEND);

    struct Case
    {
        int32_t answer;
        const char* copied;
        const char* named;
    };
    const Case cases[] = {
        // Keep the parent structure (and game-relative paths): the part keeps its place beside maps/.
        {IEditorFrame::ANSWER_YES, "out/parts/part.i3d", "\"../parts/part.i3d\""},
        // Without it the "../" goes and the part lands below the target's folder.
        {IEditorFrame::ANSWER_NO, "out/deep/parts/part.i3d", "\"parts/part.i3d\""},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove_all(profile.path() / "out");
        std::filesystem::create_directories(profile.path() / "out/deep");
        frame.dialogs.clear();
        frame.answer = c.answer;
        frame.savePath = (profile.path() / "out/deep/scene.i3d").string();
        editor->setModified(true);
        ASSERT_TRUE(editor->save(QsEditor::SAVE_DIALOG | QsEditor::SAVE_WITH_FILES));
        EXPECT_EQ(frame.dialogs,
                  (std::vector<std::string>{"Export with Files: Do you want to get the parent directory structure?",
                                            "Export with Files: Do you want to keep game relative paths?"}));
        EXPECT_EQ(testutil::readFileBytes(profile.path() / c.copied), "part") << c.copied;
        EXPECT_NE(readText(profile.path() / "out/deep/scene.i3d").find(c.named), std::string::npos) << c.named;
        // An export leaves the scene's own name and state alone.
        EXPECT_EQ(editor->getSceneFileName(), scene);
        EXPECT_TRUE(editor->isModified());
    }

    // Into the scene's own folder nothing is copied and no question is needed for the copy.
    frame.answer = IEditorFrame::ANSWER_YES;
    frame.savePath = (profile.path() / "src/maps/copy.i3d").string();
    ASSERT_TRUE(editor->save(QsEditor::SAVE_DIALOG | QsEditor::SAVE_WITH_FILES));
    EXPECT_TRUE(std::filesystem::exists(profile.path() / "src/maps/copy.i3d"));
    EXPECT_FALSE(std::filesystem::exists(profile.path() / "src/maps/parts"));
    EXPECT_NE(readText(profile.path() / "src/maps/copy.i3d").find("\"../parts/part.i3d\""), std::string::npos);
}

TEST_F(SceneFileTest, WithFilesOnANeverSavedSceneIsAPlainExport)
{
    frame.savePath = (profile.path() / "plain.i3d").string();
    ASSERT_TRUE(editor->save(QsEditor::SAVE_DIALOG | QsEditor::SAVE_WITH_FILES));
    EXPECT_EQ(frame.fileDialogs, std::vector<std::string>{"Export"});
    EXPECT_TRUE(frame.dialogs.empty());
}

TEST_F(SceneFileTest, FramingMovesTheCameraBackFromTheSelection)
{
    auto* shape = new QsShape("box", testutil::makeTriangleGeometry("boxGeometry", 1.0f));
    shape->setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    shape->updateLocalMatrix();
    root()->insertChild(shape, Node::APPEND);
    Camera* camera = active();
    ASSERT_NE(camera, nullptr);

    // Nothing selected: nothing to frame, the camera stays.
    const Vector3 before = camera->getWorldTranslation();
    editor->frameSelection();
    EXPECT_EQ(camera->getWorldTranslation().x, before.x);

    editor->addToSelection(shape, false);
    const int repaints = panels.count("viewport");
    editor->frameSelection();
    const Vector3 pivot = editor->getOrbitPivot();
    EXPECT_NEAR(pivot.x, 10.0f, 1e-4f);
    ScenegraphNode::updateWorldTransform(camera);
    const Vector3 position = camera->getWorldTranslation();
    // Twice the radius away along the camera's own z axis.
    EXPECT_NEAR((position - pivot).length(), 2.0f, 1e-3f);
    EXPECT_EQ(panels.count("viewport"), repaints + 1);

    // From the top in world axes: above the pivot, looking straight down.
    if (!editor->isWorldSpace())
        editor->toggleWorldSpace();
    editor->viewSelectionFrom(QsEditor::VIEW_FROM_TOP);
    ScenegraphNode::updateWorldTransform(camera);
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(camera);
    EXPECT_NEAR(world.getRow(2).y, 1.0f, 1e-5f);
    EXPECT_NEAR(world.getRow(0).x, 1.0f, 1e-5f);
    EXPECT_NEAR(world.getRow(1).z, -1.0f, 1e-5f);
    EXPECT_NEAR(world.getTranslation().x, 10.0f, 1e-4f);
    EXPECT_NEAR(world.getTranslation().y, 2.0f, 1e-4f);
    // An unknown direction changes nothing.
    editor->viewSelectionFrom(9);
    EXPECT_NEAR(ScenegraphNode::getWorldMatrix(camera).getTranslation().y, 2.0f, 1e-4f);
}

TEST_F(SceneFileTest, TurningWhileWalkingSteersOnlyTheWalker)
{
    Camera* camera = active();
    ASSERT_NE(camera, nullptr);
    const Vector3 rotation = camera->getRotation();
    editor->setModified(false);
    editor->getFirstPerson().active = true;
    editor->rotateCamera(10.0f, -5.0f, false);
    EXPECT_FLOAT_EQ(editor->getFirstPerson().yawIncrement, 0.02f);
    EXPECT_FLOAT_EQ(editor->getFirstPerson().pitchIncrement, -0.01f);
    EXPECT_EQ(camera->getRotation().y, rotation.y);
    EXPECT_FALSE(editor->isModified());
}

TEST_F(SceneFileTest, TheStartupSceneAndScriptRunOnce)
{
    const std::string path = writeScene("startup.i3d", {"fromCommandLine"});
    editor.reset();
    delete panels.root;
    panels.root = nullptr;
    const std::string folder = profile.path().string() + "/";
    editor = std::make_unique<QsEditor>(&frame, folder, folder, path, "return 7", "");
    attachPanels();
    editor->newScene(true);
    editor->openStartupScene();
    EXPECT_EQ(editor->getSceneFileName(), path);
    EXPECT_EQ(childNames(root()).front(), "fromCommandLine");
    editor->newScene(true);
    editor->openStartupScene();
    EXPECT_EQ(editor->getSceneFileName(), "untitled.i3d");

    testutil::InstalledScriptSystem scripts{""};
    testutil::CaptureLogSink sink;
    editor->runStartupScriptCode();
    EXPECT_TRUE(sink.contains("7"));
    sink.clear();
    editor->runStartupScriptCode();
    EXPECT_FALSE(sink.contains("7"));
}

TEST_F(SceneFileTest, AGameRelativeNameWithoutAGameFolderIsReported)
{
    const std::string path = (profile.path() / "dollar.i3d").string();
    ASSERT_TRUE(testutil::writeFileBytes(
        path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<i3D name=\"dollar\" version=\"1.6\"><Files>"
              "<File fileId=\"1\" filename=\"$data/missing.png\"/></Files><Materials><Material name=\"m\" "
              "materialId=\"1\"><Texture fileId=\"1\"/></Material></Materials><Scene><TransformGroup "
              "name=\"g\" nodeId=\"1\"/></Scene></i3D>"));
    editor->getEditorSettings().gameFolder.clear();
    editor->openFile(path.c_str(), false, QsEditor::FORMAT_I3D);
    bool reported = false;
    for (const std::string& dialog : frame.dialogs)
        reported = reported || dialog == "Error while loading i3D file: To load the i3D correctly you have to set the "
                                         "game installation path in the preferences.";
    EXPECT_TRUE(reported);
}

TEST_F(SceneFileTest, PlacementOptionsAndCameraAttributesReachTheirViews)
{
    editor->showInteractivePlacementStatus(true, true, false, true, false, true);
    EXPECT_EQ(frame.status[QsEditor::STATUS_FIELD_MODE],
              "Interactice Placement: align to normal 'B' (On) random scale 'S' (Off) self avoidance 'C' (On) "
              "terrain height 'T' (Off) spline snapping 'V' (On)");
    editor->showInteractivePlacementStatus(false, true, true, true, true, true);
    EXPECT_EQ(frame.status[QsEditor::STATUS_FIELD_MODE], "");

    // The attributes follow a moved camera only when they show it.
    const int before = panels.count("pages");
    editor->refreshAttributesForActiveCamera();
    EXPECT_EQ(panels.count("pages"), before);
    auto* group = new TransformGroup("group");
    root()->insertChild(group, Node::APPEND);
    editor->addToSelection(group, false);
    const int withGroup = panels.count("pages");
    editor->refreshAttributesForActiveCamera();
    EXPECT_EQ(panels.count("pages"), withGroup);
    editor->clearSelection();
    editor->addToSelection(active(), false);
    const int withCamera = panels.count("pages");
    editor->refreshAttributesForActiveCamera();
    EXPECT_GT(panels.count("pages"), withCamera);
}

TEST_F(SceneFileTest, FramingAimsAtTheVerticesTheMeshViewerSelected)
{
    struct VertexPanel : RecordingPanels::SelectionPanel
    {
        bool getSelectedVertexIndices(std::vector<uint32_t>& indices) const override
        {
            indices = {1, 7};
            return true;
        }
    } vertices;
    editor->setPanels(&panels, &panels, &panels, &panels, &panels.particles, &panels.material, &panels,
                      &panels.textureStreaming, &vertices);
    // Vertex 1 of the triangle lies at (3, 0, 0) in the shape; the shape stands at (10, 0, 0).
    auto* shape = new QsShape("box", testutil::makeTriangleGeometry("boxGeometry", 3.0f));
    shape->setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    shape->updateLocalMatrix();
    root()->insertChild(shape, Node::APPEND);
    editor->addToSelection(shape, false);
    editor->frameSelection();
    // Index 7 does not exist and is passed over: one sphere of radius 5 around the vertex.
    EXPECT_NEAR(editor->getOrbitPivot().x, 13.0f, 1e-4f);
    ScenegraphNode::updateWorldTransform(active());
    EXPECT_NEAR((active()->getWorldTranslation() - editor->getOrbitPivot()).length(), 5.0f, 1e-3f);
}

TEST_F(SceneFileTest, ACopiedCustomShaderNamesItsTexturesFromItsNewPlace)
{
    std::filesystem::create_directories(profile.path() / "src/maps/tex");
    std::filesystem::create_directories(profile.path() / "src/shaders");
    const std::filesystem::path shaderPath = profile.path() / "src/shaders/shader.xml";
    const std::string shaderText = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CustomShader version=\"5\">"
                                   "<Textures><Texture name=\"detailMap\" defaultFilename=\"../maps/tex/detail.png\"/>"
                                   "</Textures></CustomShader>\n";
    ASSERT_TRUE(testutil::writeFileBytes(shaderPath, shaderText));
    const std::string scene = writeScene("src/maps/scene.i3d", {"first"});
    editor->openFile(scene.c_str(), false, QsEditor::FORMAT_I3D);

    MaterialManager& manager = MaterialManager::getInstance();
    CustomShader* shader = manager.loadCustomShader(shaderPath.string().c_str());
    ASSERT_NE(shader, nullptr);
    MaterialDesc desc;
    desc.name = "shaded";
    desc.customShader = shader;
    QsMaterial* material = manager.getMaterial(desc);
    ASSERT_NE(material, nullptr);
    auto* shape = new QsShape("shaded", testutil::makeTriangleGeometry("shadedGeometry"));
    shape->addMaterial(material);
    root()->insertChild(shape, Node::APPEND);

    // Without the parent structure the shader lands below the target's folder, and its texture
    // name follows the texture's new place relative to the shader.
    std::filesystem::create_directories(profile.path() / "out/deep");
    frame.answer = IEditorFrame::ANSWER_NO;
    frame.savePath = (profile.path() / "out/deep/scene.i3d").string();
    ASSERT_TRUE(editor->save(QsEditor::SAVE_DIALOG | QsEditor::SAVE_WITH_FILES));
    const std::filesystem::path copied = profile.path() / "out/deep/shaders/shader.xml";
    ASSERT_TRUE(std::filesystem::exists(copied));
    EXPECT_NE(readText(copied).find("defaultFilename=\"../tex/detail.png\""), std::string::npos) << readText(copied);
    EXPECT_EQ(readText(shaderPath), shaderText);
    EXPECT_NE(readText(profile.path() / "out/deep/scene.i3d").find("\"shaders/shader.xml\""), std::string::npos);

    material->release();
    shader->release();
}
} // namespace editor_core_test

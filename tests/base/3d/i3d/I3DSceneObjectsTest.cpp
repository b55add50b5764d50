#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/misc/Entity.h"
#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/navigation/NavigationMeshScenegraphNode.h"
#include "base/3d/animation/particle/ParticleSystem.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveSceneObjects.h"
#include "base/audio/AudioGroups.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EngineServices.h"
#include "base/3d/navigation/DetourNavigationMeshQuery.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace i3d_scene_objects_test
{
// Scene files are read from temporary folders by absolute path.
void ensureNativeFileLoader()
{
    static bool registered = [] {
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        return true;
    }();
    (void)registered;
}

// Loads a scene whose Scene section holds body, from a file in a fresh folder.
class SceneFixture
{
public:
    SceneFixture() { ensureNativeFileLoader(); }

    TransformGroup* load(const std::string& body)
    {
        const std::string path = mDir.file("scene" + std::to_string(mCount++) + ".i3d");
        const std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"t\" version=\"1.6\">\n"
                                 "  <Scene>\n" +
                                 body + "\n  </Scene>\n</i3D>\n";
        testutil::writeFileBytes(path, text);
        int32_t error = -1;
        mRoot.reset(I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
        EXPECT_EQ(error, 0) << body;
        return mRoot.get();
    }
    // The first child of the root, of type T.
    template <typename T>
    T* first(const std::string& body)
    {
        TransformGroup* root = load(body);
        if (!root || root->getNumChildren() == 0)
            return nullptr;
        return static_cast<T*>(root->getChildAt(0));
    }

private:
    testutil::TempDir mDir;
    std::unique_ptr<TransformGroup> mRoot;
    uint32_t mCount = 0;
};

std::string writtenLight(const LightSource& light)
{
    std::string text;
    FileOutputStream out(&text);
    I3DSave::FileTable files;
    I3DSave::writeLightAttributes(out, light, files);
    return text;
}
} // namespace i3d_scene_objects_test

using i3d_scene_objects_test::SceneFixture;
using i3d_scene_objects_test::writtenLight;

TEST(I3DSceneObjectsTest, LightTypeWordsGiveTheirTypes)
{
    struct Case
    {
        const char* attribute;
        uint32_t type;
    };
    const Case cases[] = {
        {"type=\"Ambient\"", LightSource::TYPE_POINT},     {"type=\"point\"", LightSource::TYPE_POINT},
        {"", LightSource::TYPE_POINT},                     {"type=\"directional\"", LightSource::TYPE_DIRECTIONAL},
        {"type=\"Spot\"", LightSource::TYPE_SPOT},         {"type=\"area\"", LightSource::TYPE_POINT},
    };
    SceneFixture scene;
    for (const Case& c : cases)
    {
        LightSource* light = scene.first<LightSource>(std::string("<Light name=\"l\" ") + c.attribute + "/>");
        ASSERT_NE(light, nullptr) << c.attribute;
        EXPECT_TRUE(light->isOfType(EntityType::LightSource));
        EXPECT_EQ(light->getLightType(), c.type) << c.attribute;
    }
}

TEST(I3DSceneObjectsTest, ShadowGroupIsReadOnlyWhenCastShadowMapIsTrueInAnyCase)
{
    SceneFixture scene;
    LightSource* light = scene.first<LightSource>(
        "<Light name=\"l\" type=\"directional\" castShadowMap=\"TRUE\" depthMapBias=\"0.25\" "
        "depthMapResolution=\" 2048xyz\" shadowFarDistance=\"33\" color=\"0.5 0.25 1\"/>");
    ASSERT_NE(light, nullptr);
    EXPECT_NE(light->getLightFlags() & LightSource::LIGHT_CAST_SHADOW_MAP, 0u);
    EXPECT_FLOAT_EQ(light->getDepthMapBias(), 0.25f);
    EXPECT_EQ(light->getDepthMapResolution(), 2048u);
    EXPECT_FLOAT_EQ(light->getShadowFarDistance(), 33.0f);
    EXPECT_FLOAT_EQ(light->getColor().y, 0.25f);

    light = scene.first<LightSource>("<Light name=\"l\" castShadowMap=\"yes\" depthMapBias=\"0.25\"/>");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->getLightFlags() & LightSource::LIGHT_CAST_SHADOW_MAP, 0u);
    EXPECT_FLOAT_EQ(light->getDepthMapBias(), 0.005f);
}

TEST(I3DSceneObjectsTest, SplitDistancesAreExplicitOnlyWhenAllPresentAndRising)
{
    struct Case
    {
        const char* splits;
        bool automatic;
        float parameter;
    };
    const Case cases[] = {
        {"shadowMapSplitDistance0=\"10\" shadowMapSplitDistance1=\"20\"", false, 0.9f},
        {"shadowMapSplitDistance0=\"10\" shadowMapSplitDistance1=\"5\"", true, 0.9f},
        {"shadowMapSplitDistance0=\"10\" shadowMapSplitDistancesParameter=\"0.5\"", true, 0.5f},
    };
    SceneFixture scene;
    for (const Case& c : cases)
    {
        LightSource* light = scene.first<LightSource>(
            std::string("<Light name=\"sun\" type=\"directional\" castShadowMap=\"true\" numShadowMapSplits=\"3\" ") +
            c.splits + "/>");
        ASSERT_NE(light, nullptr) << c.splits;
        EXPECT_EQ(light->getNumShadowMapSplits(), 3u);
        EXPECT_EQ(light->hasAutoSplitDistances(), c.automatic) << c.splits;
        EXPECT_FLOAT_EQ(light->getSplitDistanceParameter(), c.parameter) << c.splits;
        if (!c.automatic)
        {
            EXPECT_FLOAT_EQ(light->getSplitDistance(0), 10.0f);
            EXPECT_FLOAT_EQ(light->getSplitDistance(1), 20.0f);
        }
    }
}

TEST(I3DSceneObjectsTest, SoftShadowDefaultsApplyWhenTheLightSizeIsAbsent)
{
    SceneFixture scene;
    LightSource* spot = scene.first<LightSource>(
        "<Light name=\"s\" type=\"spot\" castShadowMap=\"true\" softShadowsLightDistance=\"3\" "
        "softShadowsDepthBiasFactor=\"9\" isSoftShadow=\"false\"/>");
    ASSERT_NE(spot, nullptr);
    EXPECT_TRUE(spot->isSoftShadow());
    EXPECT_FLOAT_EQ(spot->getSoftShadowLightSize(), 0.01f);
    EXPECT_FLOAT_EQ(spot->getSoftShadowDepthBiasFactor(), 5.0f);
    EXPECT_FLOAT_EQ(spot->getSoftShadowLightDistance(), 15.0f);

    LightSource* explicitSoft = scene.first<LightSource>(
        "<Light name=\"s\" type=\"spot\" castShadowMap=\"true\" softShadowsLightSize=\"0.2\" "
        "softShadowsLightDistance=\"3\" isSoftShadow=\"false\"/>");
    ASSERT_NE(explicitSoft, nullptr);
    EXPECT_FALSE(explicitSoft->isSoftShadow());
    EXPECT_FLOAT_EQ(explicitSoft->getSoftShadowLightSize(), 0.2f);
    EXPECT_FLOAT_EQ(explicitSoft->getSoftShadowLightDistance(), 3.0f);
    EXPECT_FLOAT_EQ(explicitSoft->getSoftShadowDepthBiasFactor(), 1.0f);
}

TEST(I3DSceneObjectsTest, SplitBoxAndSpotValuesAreRead)
{
    SceneFixture scene;
    LightSource* light = scene.first<LightSource>(
        "<Light name=\"l\" type=\"directional\" castShadowMap=\"true\" lastShadowMapSplitBboxMin=\"-1,-2,-3\" "
        "lastShadowMapSplitBboxMax=\"4,5\" coneAngle=\"20\"/>");
    ASSERT_NE(light, nullptr);
    ASSERT_TRUE(light->hasFixedSplitBox());
    EXPECT_FLOAT_EQ(light->getFixedSplitBoxMin().z, -3.0f);
    EXPECT_FLOAT_EQ(light->getFixedSplitBoxMax().y, 5.0f);
    EXPECT_FLOAT_EQ(light->getFixedSplitBoxMax().z, 0.0f);
    // Cone values belong to spot lights only.
    EXPECT_FLOAT_EQ(light->getConeAngle(), 60.0f);

    light = scene.first<LightSource>(
        "<Light name=\"l\" type=\"spot\" coneAngle=\"20\" dropOff=\"2\" range=\"12\" scattering=\"true\" "
        "scatteringIntensity=\"0\"/>");
    ASSERT_NE(light, nullptr);
    EXPECT_FALSE(light->hasFixedSplitBox());
    EXPECT_FLOAT_EQ(light->getConeAngle(), 20.0f);
    EXPECT_FLOAT_EQ(light->getDropOff(), 2.0f);
    EXPECT_FLOAT_EQ(light->getRange(), 12.0f);
    // An intensity of 0 switches scattering off.
    EXPECT_EQ(light->getLightFlags() & LightSource::LIGHT_SCATTERING, 0u);
}

TEST(I3DSceneObjectsTest, ScatteringSunClearsTheBackgroundOnlyWithAnAtmosphere)
{
    EngineServices& services = EngineServices::getInstance();
    HardwareScalability::HardwareSettings& settings = HardwareScalability::getInstance().getSettings();
    const auto savedQuality = settings.m_atmosphereQuality;
    SceneFixture scene;
    const char* sun = "<Light name=\"sun\" type=\"directional\" scattering=\"true\"/>";

    settings.m_atmosphereQuality = HardwareScalability::ATMOSPHERE_QUALITY::OFF;
    services.rendererBackgroundColor[0] = 0.5f;
    scene.load(sun);
    EXPECT_FLOAT_EQ(services.rendererBackgroundColor[0], 0.5f);

    settings.m_atmosphereQuality = HardwareScalability::ATMOSPHERE_QUALITY::HIGH;
    services.rendererBackgroundColor[3] = 0.25f;
    scene.load(sun);
    EXPECT_FLOAT_EQ(services.rendererBackgroundColor[0], 0.0f);
    EXPECT_FLOAT_EQ(services.rendererBackgroundColor[3], 1.0f);
    settings.m_atmosphereQuality = savedQuality;
}

TEST(I3DSceneObjectsTest, LightAttributesReadBackAsWritten)
{
    SceneFixture scene;
    LightSource* light = scene.first<LightSource>(
        "<Light name=\"sun\" type=\"directional\" color=\"1 0.5 0.25\" emitSpecular=\"false\" castShadowMap=\"true\" "
        "depthMapBias=\"0.01\" numShadowMapSplits=\"3\" shadowMapSplitDistance0=\"10\" "
        "shadowMapSplitDistance1=\"40\" softShadowsLightSize=\"0.3\" isSoftShadow=\"false\" "
        "lastShadowMapSplitBboxMin=\"-1,-2,-3\" lastShadowMapSplitBboxMax=\"1,2,3\" range=\"7\" scattering=\"true\" "
        "scatteringIntensity=\"2\"/>");
    ASSERT_NE(light, nullptr);
    const std::string first = writtenLight(*light);
    EXPECT_NE(first.find(" isSoftShadow=\"false\""), std::string::npos) << first;
    EXPECT_NE(first.find(" lastShadowMapSplitBboxMin=\"-1,-2,-3\""), std::string::npos) << first;
    EXPECT_NE(first.find(" scatteringIntensity=\"2\""), std::string::npos) << first;
    EXPECT_NE(first.find(" shadowMapSplitDistance1=\"40\""), std::string::npos) << first;

    LightSource* again = scene.first<LightSource>("<Light name=\"sun\"" + first + "/>");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(writtenLight(*again), first);
    EXPECT_FALSE(again->isSoftShadow());
    EXPECT_EQ(again->getLightFlags() & LightSource::LIGHT_EMIT_SPECULAR, 0u);

    // Soft shadows on: nothing is written for them, and they read back on.
    LightSource* soft = scene.first<LightSource>("<Light name=\"s\" type=\"spot\" castShadowMap=\"true\"/>");
    ASSERT_NE(soft, nullptr);
    const std::string softText = writtenLight(*soft);
    EXPECT_EQ(softText.find("isSoftShadow"), std::string::npos) << softText;
    LightSource* softAgain = scene.first<LightSource>("<Light name=\"s\"" + softText + "/>");
    ASSERT_NE(softAgain, nullptr);
    EXPECT_TRUE(softAgain->isSoftShadow());
    EXPECT_FLOAT_EQ(softAgain->getSoftShadowLightSize(), 0.01f);
}

TEST(I3DSceneObjectsTest, CameraFieldOfViewIsStoredInRadiansAndWrittenInDegrees)
{
    SceneFixture scene;
    Camera* camera = scene.first<Camera>(
        "<Camera name=\"cam\" fov=\"90\" nearClip=\"0.5\" orthographic=\"TRUE\" translation=\"1 2 3\"/>");
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->isOfType(EntityType::Camera));
    EXPECT_NEAR(camera->getFovY(), 1.5707964f, 1e-6f);
    EXPECT_FLOAT_EQ(camera->getNearClip(), 0.5f);
    EXPECT_FLOAT_EQ(camera->getFarClip(), 1000.0f);
    EXPECT_TRUE(camera->isOrthographic());
    EXPECT_FLOAT_EQ(camera->getTranslation().z, 3.0f);

    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeCameraAttributes(out, *camera);
    EXPECT_EQ(text, " fov=\"90\" nearClip=\"0.5\" farClip=\"1000\" orthographic=\"true\" orthographicHeight=\"1\"");
}

TEST(I3DSceneObjectsTest, ElementsWithoutRequiredNameMakeNoNodeAndKeepTheNesting)
{
    SceneFixture scene;
    TransformGroup* root = scene.load("<Camera fov=\"30\"><Light name=\"inner\"/></Camera>"
                                      "<Light><AudioSource/></Light><TransformGroup name=\"after\"/>");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 2u);
    EXPECT_STREQ(root->getChildAt(0)->getName(), "inner");
    EXPECT_STREQ(root->getChildAt(1)->getName(), "after");
}

TEST(I3DSceneObjectsTest, NoteTextWithLineFeedSurvivesWritingAndReading)
{
    SceneFixture scene;
    NoteNode* note = scene.first<NoteNode>("<Note text=\"plain\" color=\"255\" fixedSize=\"0\"/>");
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(note->getName(), "Note");
    EXPECT_EQ(note->getColor(), 255u);
    // "bool": anything but "false" is true.
    EXPECT_TRUE(note->isFixedSize());

    note->setText("first line\nsecond \xC3\xA9 & \"quoted\"");
    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeNoteAttributes(out, *note);
    EXPECT_NE(text.find("first line&amp;#xA;second \xE9 &amp; &quot;quoted&quot;"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" color=\"255\" fixedSize=\"true\""), std::string::npos) << text;

    NoteNode* again = scene.first<NoteNode>("<Note name=\"a&amp;#xA;b\"" + text + "/>");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getText(), "first line\nsecond \xC3\xA9 & \"quoted\"");
    EXPECT_STREQ(again->getName(), "a\nb");
    EXPECT_TRUE(again->isFixedSize());

    // Only line ends come doubly escaped: a text holding a reference keeps it.
    NoteNode* literal = scene.first<NoteNode>("<Note text=\"5 &amp;lt; 6\"/>");
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->getText(), "5 &lt; 6");
    Camera* camera = scene.first<Camera>("<Camera name=\"two&amp;#xA;lines\"/>");
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->getName(), "two\nlines");
}

TEST(I3DSceneObjectsTest, AudioSourceReadsItsSettingsAndWarnsOfMissingFiles)
{
    testutil::CaptureLogSink log;
    SceneFixture scene;
    AudioSource* source = scene.first<AudioSource>(
        "<AudioSource name=\"birds\" fileIds=\"7 8\" range=\"30\" innerRange=\"4\" volume=\"0.5\" loops=\"2\" "
        "audioGroup=\"environment\" color=\"0 1 0\" randomPlayback=\"true\" probabilities=\"0.5 0.5\" "
        "retriggerDelay=\"1 2 3\"/>");
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(log.contains("Warning: AudioSource 'birds' file not found 7.\n"));
    EXPECT_TRUE(log.contains("Warning: AudioSource 'birds' file not found 8.\n"));
    EXPECT_FLOAT_EQ(source->getRange(), 30.0f);
    EXPECT_FLOAT_EQ(source->getInnerRange(), 4.0f);
    EXPECT_FLOAT_EQ(source->getVolume(), 0.5f);
    EXPECT_EQ(source->getLoops(), 2u);
    EXPECT_EQ(source->getAudioGroup(), AudioGroups::getGroupId("ENVIRONMENT"));
    EXPECT_FLOAT_EQ(source->getColor().y, 1.0f);
    // No file was found, so the two probabilities match nothing: ordered playback.
    EXPECT_EQ(source->getSample().getStateFlags() & AudioSourceSample::FLAG_PROBABILITIES, 0u);
    EXPECT_FLOAT_EQ(source->getSample().getMaxRetriggerDelay(), 0.0f);

    AudioSource* plain = scene.first<AudioSource>("<AudioSource name=\"quiet\" audioGroup=\"no such group\"/>");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getAudioGroup(), AudioGroups::getDefaultGroupId());
    EXPECT_FLOAT_EQ(plain->getRange(), 10.0f);
}

TEST(I3DSceneObjectsTest, AudioSourceWritesFileIdsGroupRandomPlaybackAndColour)
{
    const char* files[] = {"sounds/a.ogg", "sounds/b.ogg", "sounds/c.ogg"};
    const float probabilities[] = {0.25f, 0.5f, 0.25f};
    AudioSource random("r", files, 3, 20.0f, 2.0f, 0.75f, 1, probabilities, 1.0f, 3.0f,
                       AudioGroups::getGroupId("RADIO"), Streamable::MODE_SYNCHRONOUS);
    random.setColor(Vector3(0.0f, 0.5f, 1.0f));
    I3DSave::FileTable table;
    uint32_t counter = 1;
    I3DSave::registerFile(table, "sounds/a.ogg", 2, false, counter);
    I3DSave::registerFile(table, "sounds/c.ogg", 2, false, counter);

    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeAudioSourceAttributes(out, random, table);
    EXPECT_EQ(text, " fileIds=\"1 0 2\" range=\"20\" innerRange=\"2\" volume=\"0.75\" loops=\"1\" audioGroup=\"RADIO\" "
                    "randomPlayback=\"true\" probabilities=\"0.25 0.5 0.25\" retriggerDelay=\"1 3\" color=\"0 0.5 1\"");

    AudioSource empty("e", static_cast<const char* const*>(nullptr), 0, 10.0f, 1.0f, 1.0f, 0, nullptr, 0.0f, 0.0f,
                      AudioGroups::getDefaultGroupId(), Streamable::MODE_SYNCHRONOUS);
    std::string emptyText;
    FileOutputStream emptyOut(&emptyText);
    I3DSave::writeAudioSourceAttributes(emptyOut, empty, table);
    EXPECT_EQ(emptyText, " fileIds=\"\" range=\"10\" innerRange=\"1\" volume=\"1\" loops=\"0\"");
}

namespace i3d_scene_objects_test
{
// A file with a Shapes and Dynamics section before the Scene section.
std::string fullDocument(const std::string& sections, const std::string& sceneBody)
{
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"t\" version=\"1.6\">\n" + sections +
           "  <Scene>\n" + sceneBody + "\n  </Scene>\n</i3D>\n";
}

const char* const kNavigationShapes =
    "  <Shapes>\n"
    "    <NavigationMesh name=\"nav\" shapeId=\"4\" cellSize=\"0.5\" cellHeight=\"0.25\" gridMinBound=\"0 0 0\" "
    "gridMaxBound=\"4 1 2\" vertices=\"6\" nodes=\"2\" edges=\"8\">\n"
    "      <Vertices><v p=\"0 0 0\"/><v p=\"2 0 0\"/><v p=\"2 0 2\"/><v p=\"0 0 2\"/><v p=\"4 0 0\"/>"
    "<v p=\"4 0 2\"/></Vertices>\n"
    "      <Nodes><Node vi=\"0 3 2 1\" ci=\"-1 -1 1 -1\"/><Node vi=\"1 2 5 4\" ci=\"0 -1 -1 -1\"/></Nodes>\n"
    "    </NavigationMesh>\n"
    "  </Shapes>\n";

const char* const kDynamics = "  <Dynamics>\n"
                              "    <ParticleSystem name=\"smoke\" dynamicId=\"3\" rate=\"5\"/>\n"
                              "  </Dynamics>\n";
} // namespace i3d_scene_objects_test

class I3DSceneObjectsFileTest : public ::testing::Test
{
protected:
    void SetUp() override { i3d_scene_objects_test::ensureNativeFileLoader(); }

    TransformGroup* load(const std::string& text)
    {
        const std::string path = mDir.file("full" + std::to_string(mCount++) + ".i3d");
        testutil::writeFileBytes(path, text);
        int32_t error = -1;
        mRoot.reset(I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
        EXPECT_EQ(error, 0);
        return mRoot.get();
    }

    testutil::TempDir mDir;
    std::unique_ptr<TransformGroup> mRoot;
    uint32_t mCount = 0;
};

TEST_F(I3DSceneObjectsFileTest, NavigationMeshNodeTakesItsMeshAndPathFindingQuery)
{
    using i3d_scene_objects_test::fullDocument;
    TransformGroup* root = load(fullDocument(
        i3d_scene_objects_test::kNavigationShapes,
        "<NavigationMesh name=\"walk\" shapeId=\"4\" scale=\"2 1 2\" nodeId=\"5\"/>"
        "<NavigationMesh name=\"unknown\" shapeId=\"9\"><TransformGroup name=\"inside\"/></NavigationMesh>"
        "<NavigationMesh shapeId=\"4\"/>"));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 2u);
    auto* node = static_cast<NavigationMeshScenegraphNode*>(root->getChildAt(0));
    ASSERT_TRUE(node->isOfType(EntityType::NavigationMeshScenegraphNode));
    ASSERT_NE(node->getNavigationMesh(), nullptr);
    EXPECT_EQ(node->getNavigationMesh()->getNumNodes(), 2u);
    // Two 2 x 2 squares, scaled by 2 in x and z.
    EXPECT_FLOAT_EQ(node->getArea(), 32.0f);
    ASSERT_NE(node->getQuery(), nullptr);
    NavigationPathRequest request;
    request.start = Vector3(0.5f, 0.0f, 1.0f);
    request.end = Vector3(3.5f, 0.0f, 1.0f);
    std::unique_ptr<NavigationMeshPath> path(node->getQuery()->findPath(request));
    EXPECT_EQ(path->failed, 0u);
    ASSERT_GE(path->numPoints, 2u);
    EXPECT_NEAR(path->points[path->numPoints - 1].x, 3.5f, 0.05f);
    // The element whose mesh is unknown made no node; its child went to the root.
    EXPECT_STREQ(root->getChildAt(1)->getName(), "inside");

    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeNavigationMeshNodeAttributes(out, 4);
    I3DSave::writeNavigationMeshNodeAttributes(out, 0);
    EXPECT_EQ(text, " shapeId=\"4\"");
}

TEST_F(I3DSceneObjectsFileTest, DynamicCopiesItsParticleSystemOrWarnsOfAnUnknownId)
{
    using i3d_scene_objects_test::fullDocument;
    testutil::CaptureLogSink log;
    TransformGroup* root = load(fullDocument(
        i3d_scene_objects_test::kDynamics,
        "<TransformGroup name=\"emitter\" nodeId=\"7\"/>"
        "<Dynamic name=\"chimney\" dynamicId=\"3\" castsShadows=\"true\" receiveShadows=\"yes\" materialIds=\"12\" "
        "emitterShapeNodeId=\"7\" nodeId=\"8\"/>"
        "<Dynamic name=\"ghost\" dynamicId=\"99\"><TransformGroup name=\"orphan\"/></Dynamic>"
        "<Dynamic dynamicId=\"3\"/>"));
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.contains("Warning: 'ghost' dynamic with id 99 not found.\n"));
    EXPECT_TRUE(log.contains("Warning: Material id 12 not found in dynamic 'chimney'.\n"));
    ASSERT_EQ(root->getNumChildren(), 3u);
    auto* copy = static_cast<QsShape*>(root->getChildAt(1));
    EXPECT_STREQ(copy->getName(), "chimney");
    ASSERT_TRUE(copy->isOfType(EntityType::QsShape));
    ASSERT_NE(copy->getGeometry(), nullptr);
    ASSERT_TRUE(copy->getGeometry()->isOfType(EntityType::ParticleSystem));
    EXPECT_EQ(copy->getShapeFlags() & (QsShape::SHAPE_CASTS_SHADOWS | QsShape::SHAPE_RECEIVES_SHADOWS),
              QsShape::SHAPE_CASTS_SHADOWS);
    ParticleSystemDesc desc;
    static_cast<ParticleSystem*>(copy->getGeometry())->getDesc(desc);
    EXPECT_FLOAT_EQ(desc.rate, 5.0f);
    // The emitter id names a transform group, not a shape: no emitter.
    EXPECT_EQ(desc.emitterShape, nullptr);
    EXPECT_STREQ(root->getChildAt(2)->getName(), "orphan");
}

namespace i3d_scene_objects_test
{
// The Scene section of a saved file with the node ids (entity ids, new on every load) removed.
std::string sceneSectionWithoutNodeIds(const std::string& file)
{
    const size_t begin = file.find("  <Scene>");
    const size_t end = file.find("  </Scene>");
    std::string scene = file.substr(begin, end - begin);
    for (size_t at = scene.find(" nodeId=\""); at != std::string::npos; at = scene.find(" nodeId=\""))
        scene.erase(at, scene.find('"', at + 9) + 1 - at);
    return scene;
}

std::vector<ScenegraphNode*> childrenOf(TransformGroup* root)
{
    std::vector<ScenegraphNode*> roots;
    for (uint32_t i = 0; i < root->getNumChildren(); ++i)
        roots.push_back(static_cast<ScenegraphNode*>(root->getChildAt(i)));
    return roots;
}
} // namespace i3d_scene_objects_test

TEST_F(I3DSceneObjectsFileTest, SceneObjectsLoadSaveAndReloadToTheSameTreeAndAttributes)
{
    using i3d_scene_objects_test::fullDocument;
    TransformGroup* root = load(fullDocument(
        std::string("  <Files>\n    <File fileId=\"1\" filename=\"sounds/a.ogg\"/>\n"
                    "    <File fileId=\"2\" filename=\"sounds/b.ogg\"/>\n"
                    "    <File fileId=\"3\" filename=\"lights/cone.ies\"/>\n  </Files>\n") +
            i3d_scene_objects_test::kNavigationShapes + i3d_scene_objects_test::kDynamics,
        "<Camera name=\"cam\" fov=\"90\" farClip=\"500\" translation=\"1 2 3\" nodeId=\"1\">"
        "<Note name=\"first&amp;#xA;note\" text=\"a&amp;#xA;b &#x20AC;\" color=\"65280\" fixedSize=\"true\"/></Camera>"
        "<Light name=\"sun\" type=\"directional\" castShadowMap=\"true\" numShadowMapSplits=\"3\" "
        "shadowMapSplitDistance0=\"10\" shadowMapSplitDistance1=\"50\" isSoftShadow=\"false\" "
        "softShadowsLightSize=\"0.2\" scattering=\"true\" scatteringIntensity=\"3\" clipDistance=\"300\"/>"
        "<Light name=\"spot\" type=\"spot\" coneAngle=\"30\" castShadowMap=\"true\" iesProfileFileId=\"3\" "
        "lastShadowMapSplitBboxMin=\"1,2,3\" lastShadowMapSplitBboxMax=\"4,5,6\" scattering=\"true\" "
        "scatteringConeAngle=\"20\"/>"
        "<AudioSource name=\"birds\" fileIds=\"2 1\" randomPlayback=\"true\" probabilities=\"0.75 0.25\" "
        "retriggerDelay=\"2 4\" range=\"20\" volume=\"0.5\" loops=\"3\" audioGroup=\"GUI\" color=\"0 0 1\"/>"
        "<TransformGroup name=\"group\"><Light name=\"bulb\" range=\"5\" color=\"1 0 0\"/></TransformGroup>"
        "<NavigationMesh name=\"walk\" shapeId=\"4\" translation=\"0 1 0\"/>"
        "<Dynamic name=\"chimney\" dynamicId=\"3\" translation=\"0 5 0\"/>"));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 7u);

    const std::string firstPath = mDir.file("first.i3d");
    ASSERT_TRUE(I3DSave::saveI3D(i3d_scene_objects_test::childrenOf(root), "t", "Vantor Editor 64bit", "1.0",
                                 firstPath.c_str(), nullptr, nullptr, false, true, nullptr));
    const std::string firstFile = testutil::readFileBytes(firstPath);
    EXPECT_NE(firstFile.find("<Camera name=\"cam\" translation=\"1 2 3\""), std::string::npos) << firstFile;
    EXPECT_NE(firstFile.find(" fov=\"90\" nearClip=\"0.1\" farClip=\"500\""), std::string::npos) << firstFile;
    EXPECT_NE(firstFile.find("<Note name=\"first&amp;#xA;note\""), std::string::npos) << firstFile;
    EXPECT_NE(firstFile.find(" text=\"a&amp;#xA;b &#x20AC;\""), std::string::npos) << firstFile;
    EXPECT_NE(firstFile.find(" isSoftShadow=\"false\""), std::string::npos) << firstFile;
    EXPECT_NE(firstFile.find(" audioGroup=\"GUI\""), std::string::npos) << firstFile;
    EXPECT_NE(firstFile.find("<NavigationMesh name=\"walk\" translation=\"0 1 0\""), std::string::npos) << firstFile;

    const std::string secondPath = mDir.file("second.i3d");
    std::unique_ptr<TransformGroup> reloaded;
    {
        int32_t error = -1;
        reloaded.reset(I3DLoad::loadFile(firstPath.c_str(), false, false, nullptr, false, nullptr, &error));
        ASSERT_EQ(error, 0);
    }
    ASSERT_NE(reloaded, nullptr);
    ASSERT_EQ(reloaded->getNumChildren(), 7u);
    auto* camera = static_cast<Camera*>(reloaded->getChildAt(0));
    EXPECT_NEAR(camera->getFovY(), 1.5707964f, 1e-6f);
    auto* note = static_cast<NoteNode*>(camera->getChildAt(0));
    EXPECT_EQ(note->getText(), "a\nb \xE2\x82\xAC");
    EXPECT_STREQ(note->getName(), "first\nnote");
    auto* sun = static_cast<LightSource*>(reloaded->getChildAt(1));
    EXPECT_FALSE(sun->isSoftShadow());
    EXPECT_FALSE(sun->hasAutoSplitDistances());
    EXPECT_FLOAT_EQ(sun->getSplitDistance(1), 50.0f);
    EXPECT_FLOAT_EQ(sun->getScatteringIntensity(), 3.0f);
    EXPECT_FLOAT_EQ(sun->getClipDistance(), 300.0f);
    auto* spot = static_cast<LightSource*>(reloaded->getChildAt(2));
    EXPECT_EQ(spot->getIESProfileFile(), static_cast<LightSource*>(root->getChildAt(2))->getIESProfileFile());
    EXPECT_NE(spot->getIESProfileFile().find("lights/cone.ies"), std::string::npos);
    auto* birds = static_cast<AudioSource*>(reloaded->getChildAt(3));
    ASSERT_EQ(birds->getSample().getNumElements(), 2u);
    EXPECT_NE(birds->getSample().getElements()[0].fileName.find("sounds/b.ogg"), std::string::npos);
    EXPECT_FLOAT_EQ(birds->getSample().getElements()[0].probability, 0.75f);
    EXPECT_NE(birds->getSample().getStateFlags() & AudioSourceSample::FLAG_PROBABILITIES, 0u);
    EXPECT_FLOAT_EQ(birds->getSample().getMaxRetriggerDelay(), 4.0f);

    auto* walk = static_cast<NavigationMeshScenegraphNode*>(reloaded->getChildAt(5));
    ASSERT_TRUE(walk->isOfType(EntityType::NavigationMeshScenegraphNode));
    ASSERT_NE(walk->getNavigationMesh(), nullptr);
    EXPECT_EQ(walk->getNavigationMesh()->getNumNodes(), 2u);
    EXPECT_FLOAT_EQ(walk->getArea(), 8.0f);
    auto* chimney = static_cast<QsShape*>(reloaded->getChildAt(6));
    ASSERT_TRUE(chimney->isOfType(EntityType::QsShape));
    ASSERT_NE(chimney->getGeometry(), nullptr);
    EXPECT_TRUE(chimney->getGeometry()->isOfType(EntityType::ParticleSystem));

    const std::string againPath = mDir.file("again.i3d");
    ASSERT_TRUE(I3DSave::saveI3D(i3d_scene_objects_test::childrenOf(root), "t", "Vantor Editor 64bit", "1.0",
                                 againPath.c_str(), nullptr, nullptr, false, true, nullptr));
    ASSERT_TRUE(I3DSave::saveI3D(i3d_scene_objects_test::childrenOf(reloaded.get()), "t", "Vantor Editor 64bit",
                                 "1.0", secondPath.c_str(), nullptr, nullptr, false, true, nullptr));
    EXPECT_EQ(i3d_scene_objects_test::sceneSectionWithoutNodeIds(testutil::readFileBytes(secondPath)),
              i3d_scene_objects_test::sceneSectionWithoutNodeIds(testutil::readFileBytes(againPath)));
}

TEST_F(I3DSceneObjectsFileTest, NavigationMeshNodesShareOneShapeIdPerMesh)
{
    using i3d_scene_objects_test::fullDocument;
    TransformGroup* root = load(fullDocument(i3d_scene_objects_test::kNavigationShapes,
                                             "<NavigationMesh name=\"a\" shapeId=\"4\"/>"
                                             "<NavigationMesh name=\"b\" shapeId=\"4\"/>"));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 2u);

    I3DSave::SaveTables tables;
    I3DSave::gatherNode(root, tables, ~uint64_t(0));
    // Gathering twice adds nothing.
    I3DSave::gatherNavigationMeshNode(static_cast<ScenegraphNode*>(root->getChildAt(0)), tables);
    ASSERT_EQ(tables.navigationMeshes.size(), 2u);
    EXPECT_EQ(tables.navigationMeshes[0].second, tables.navigationMeshes[1].second);

    std::string shapes;
    FileOutputStream out(&shapes);
    std::unordered_set<uint32_t> written;
    std::vector<I3DSave::ExternalShapeRecord> records;
    I3DSave::saveNavigationMeshShapes(tables, false, written, records, out);
    EXPECT_EQ(written.size(), 1u);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(shapes.find("<NavigationMesh name=\"a\" shapeId=\"" + std::to_string(tables.navigationMeshes[0].second)),
              4u)
        << shapes;
    EXPECT_EQ(shapes.find("name=\"b\""), std::string::npos) << shapes;

    std::string none;
    FileOutputStream noneOut(&none);
    I3DSave::saveNavigationMeshShapes(tables, true, written, records, noneOut);
    EXPECT_TRUE(records.empty());
    std::unordered_set<uint32_t> fresh;
    I3DSave::saveNavigationMeshShapes(tables, true, fresh, records, noneOut);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, 3u);
    EXPECT_TRUE(none.empty());
}

TEST_F(I3DSceneObjectsFileTest, NavigationMeshNodeSurvivesABinarySave)
{
    using i3d_scene_objects_test::fullDocument;
    TransformGroup* root = load(fullDocument(i3d_scene_objects_test::kNavigationShapes,
                                             "<NavigationMesh name=\"walk\" shapeId=\"4\"/>"));
    ASSERT_NE(root, nullptr);
    const std::string path = mDir.file("binary.i3d");
    ASSERT_TRUE(I3DSave::saveI3D(i3d_scene_objects_test::childrenOf(root), "t", "Vantor Editor 64bit", "1.0",
                                 path.c_str(), nullptr, nullptr, true, true, nullptr));
    EXPECT_EQ(testutil::readFileBytes(path).find("<Vertices>"), std::string::npos);
    int32_t error = -1;
    std::unique_ptr<TransformGroup> reloaded(
        I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
    ASSERT_EQ(error, 0);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_EQ(reloaded->getNumChildren(), 1u);
    auto* walk = static_cast<NavigationMeshScenegraphNode*>(reloaded->getChildAt(0));
    ASSERT_TRUE(walk->isOfType(EntityType::NavigationMeshScenegraphNode));
    ASSERT_NE(walk->getNavigationMesh(), nullptr);
    EXPECT_FLOAT_EQ(walk->getArea(), 8.0f);
}

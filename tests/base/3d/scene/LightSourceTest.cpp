#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>
#include <string>

#include "base/3d/scene/CullingWorld.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/lighting/MergedShadow.h"
#include "base/3d/scene/SceneChangeQueues.h"
#include "base/3d/lighting/SpotShadowProjection.h"
#include "base/misc/MathUtil.h"
#include "base/3d/vulkan/IESProfile.h"
#include "base/misc/ResourceManager.h"
#include "engine/app/EngineManager.h"
#include "support/CaptureLogSink.h"

namespace light_source_test
{
LightSource* makeLight(const char* name, uint32_t type, float range = 10.0f, float coneAngle = 60.0f,
                       float dropOff = 2.0f, uint32_t splits = 1, float farDistance = 80.0f, float lambda = 0.9f,
                       float scatteringConeAngle = 30.0f)
{
    return new LightSource(name, type, Vector3(1.0f, 0.5f, 0.25f), 1, 1, 1, 0.001f, 2.0f, 0.03f, 1024, range,
                           coneAngle, dropOff, farDistance, 30.0f, splits, lambda, 0, 1.0f, scatteringConeAngle);
}

// A render root with the lights' culling world around it.
class LightScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CullingWorld::getLightWorld().setPropertiesWithClipDistances(-2025, -400, -2025, 2025, 400, 2025, 64, 150, 400);
        root = std::make_unique<TransformGroup>("root");
        EngineManager::getInstance().setRenderRoot(root.get());
        CullingWorld::processChangeQueues();
    }
    void TearDown() override
    {
        EngineManager::getInstance().setRenderRoot(nullptr);
        root.reset();
        CullingWorld::processChangeQueues();
    }
    LightSource* addLight(LightSource* light, TransformGroup* parent = nullptr)
    {
        (parent != nullptr ? parent : root.get())->insertChild(light, Node::APPEND);
        return light;
    }
    size_t queued() const { return SceneChangeQueues::getInstance().getNumQueued(SceneChangeQueues::LIGHTS); }

    std::unique_ptr<TransformGroup> root;
};
} // namespace light_source_test

using LightSourceScene = light_source_test::LightScene;

TEST(LightSource, ConstructionClampsAndDerivesTheConeAndSplits)
{
    std::unique_ptr<LightSource> spot(light_source_test::makeLight("spot", LightSource::TYPE_SPOT, 10.0f, 200.0f));
    EXPECT_EQ(spot->getConeAngle(), 179.0f);
    EXPECT_TRUE(spot->isOfType(EntityType::LightSource | EntityType::TransformGroup));
    EXPECT_EQ(spot->getLightFlags(), 0x1u | 0x2u | 0x4u | 0x8u);
    EXPECT_EQ(spot->getScatteringColor(), spot->getColor());
    // Spot lights get their own soft-shadow defaults.
    EXPECT_FLOAT_EQ(spot->getSoftShadowLightSize(), 0.01f);
    EXPECT_FLOAT_EQ(spot->getSoftShadowDepthBiasFactor(), 5.0f);
    EXPECT_FALSE(spot->hasFlags(ScenegraphNode::FLAG_QUEUED)); // detached: only marked changed
    EXPECT_TRUE(spot->hasFlags(ScenegraphNode::FLAG_CHANGED));

    // Directional with 4 splits, far 80, lambda 0.9: three blended splits, the rest at far.
    std::unique_ptr<LightSource> sun(
        light_source_test::makeLight("sun", LightSource::TYPE_DIRECTIONAL, 10.0f, 60.0f, 2.0f, 4, 80.0f, 0.9f));
    EXPECT_EQ(sun->getNumShadowMapSplits(), 4u);
    EXPECT_FLOAT_EQ(sun->getSoftShadowLightSize(), 0.5f);
    for (uint32_t i = 1; i < 4; ++i)
    {
        float t = i / 4.0f;
        float uniform = 0.15f + (80.0f - 0.15f) * t;
        float logarithmic = 0.15f * std::pow(80.0f / 0.15f, t);
        EXPECT_NEAR(sun->getSplitDistance(i - 1), (logarithmic - uniform) * 0.9f + uniform, 1e-3f) << i;
    }
    for (uint32_t i = 3; i < 8; ++i)
        EXPECT_EQ(sun->getSplitDistance(i), 80.0f) << i;
    EXPECT_LT(sun->getSplitDistance(0), sun->getSplitDistance(1));

    // A point light keeps the computed distances but reports one split.
    std::unique_ptr<LightSource> point(
        light_source_test::makeLight("point", LightSource::TYPE_POINT, 10.0f, 60.0f, 2.0f, 4, 80.0f, 0.9f));
    EXPECT_EQ(point->getNumShadowMapSplits(), 1u);
    EXPECT_FLOAT_EQ(point->getSplitDistance(0), sun->getSplitDistance(0));
    EXPECT_EQ(point->getSplitDistance(3), 80.0f);

    // Explicit split distances are taken only while the automatic flag is off.
    sun->setSplitDistance(0, 5.0f);
    EXPECT_NE(sun->getSplitDistance(0), 5.0f);
    sun->setAutoSplitDistances(false);
    sun->setSplitDistance(0, 5.0f);
    EXPECT_EQ(sun->getSplitDistance(0), 5.0f);
}

TEST(LightSource, ConeDropOffAndScatteringRules)
{
    std::unique_ptr<LightSource> light(light_source_test::makeLight("spot", LightSource::TYPE_SPOT));
    struct DropOff
    {
        float given;
        float stored;
    };
    for (DropOff c : {DropOff{7.0f, 5.0f}, DropOff{-1.0f, 0.0f}, DropOff{2.5f, 2.5f}})
    {
        light->setDropOff(c.given);
        EXPECT_EQ(light->getDropOff(), c.stored);
    }
    // Drop-off 0: inner cone equals the cone; 5: inner cone 0.
    light->setDropOff(0.0f);
    EXPECT_NEAR(light->getInnerConeAngle(), 60.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_NEAR(light->getCosHalfInnerConeAngle(), light->getCosHalfConeAngle(), 1e-6f);
    light->setDropOff(5.0f);
    EXPECT_NEAR(light->getInnerConeAngle(), 0.0f, 1e-6f);
    EXPECT_NEAR(light->getCosHalfConeAngle(), std::cos(30.0f * 3.14159265f / 180.0f), 1e-6f);

    struct Scattering
    {
        float cone;
        float given;
        float stored;
    };
    for (Scattering c : {Scattering{60.0f, 120.0f, 60.0f}, Scattering{150.0f, 120.0f, 90.0f},
                         Scattering{60.0f, -10.0f, 0.0f}})
    {
        light->setConeAngle(c.cone);
        light->setScatteringConeAngle(c.given);
        EXPECT_EQ(light->getScatteringConeAngle(), c.stored) << c.cone << " " << c.given;
        EXPECT_NEAR(light->getCosHalfScatteringConeAngle(), std::cos(c.stored * 3.14159265f / 360.0f), 1e-6f);
    }
}

TEST_F(LightSourceScene, SpotBoundsAfterTheQueueDrainsAndRepeatedChangesQueueOnce)
{
    LightSource* light = addLight(light_source_test::makeLight("spot", LightSource::TYPE_SPOT, 10.0f, 60.0f));
    light->setTranslation(Vector3(100.0f, 5.0f, 50.0f));
    light->setRange(10.0f);
    light->setConeAngle(60.0f);
    light->setDropOff(1.0f);
    EXPECT_EQ(queued(), 1u);
    CullingWorld::processChangeQueues();
    EXPECT_EQ(queued(), 0u);
    EXPECT_FALSE(light->hasFlags(ScenegraphNode::FLAG_QUEUED));
    EXPECT_FALSE(light->hasFlags(ScenegraphNode::FLAG_CHANGED));

    const BoundingSphere& sphere = light->getWorldBoundingSphere();
    float expected = 10.0f * 0.5f / std::cos(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(sphere.mRadius, 5.7735f, 1e-3f);
    EXPECT_NEAR(sphere.mRadius, expected, 1e-5f);
    // Along the light's negative z axis from its position.
    EXPECT_NEAR(sphere.mCentre.x, 100.0f, 1e-4f);
    EXPECT_NEAR(sphere.mCentre.y, 5.0f, 1e-4f);
    EXPECT_NEAR(sphere.mCentre.z, 50.0f - expected, 1e-4f);

    ASSERT_TRUE(light->hasFlags(ScenegraphNode::FLAG_IN_CULLING_WORLD));
    const CullingWorld::Item* item = CullingWorld::getLightWorld().findItem(light->getCullingHandle());
    ASSERT_NE(item, nullptr);
    EXPECT_NEAR(item->radius, expected, 1e-5f);
    EXPECT_NEAR(item->reference[2], 50.0f - expected, 1e-4f);

    // A wide cone: radius sin(theta/2) * range, centre cos(theta/2) * range ahead.
    light->setConeAngle(120.0f);
    CullingWorld::processChangeQueues();
    EXPECT_NEAR(light->getWorldBoundingSphere().mRadius, std::sin(60.0f * 3.14159265f / 180.0f) * 10.0f, 1e-4f);
    EXPECT_NEAR(light->getWorldBoundingSphere().mCentre.z, 50.0f - 5.0f, 1e-4f);
}

TEST_F(LightSourceScene, HidingRemovesAndDestroyingLeavesQueueAndWorld)
{
    CullingWorld& world = CullingWorld::getLightWorld();
    uint32_t before = world.getItemCount();
    LightSource* point = addLight(light_source_test::makeLight("point", LightSource::TYPE_POINT, 25.0f));
    CullingWorld::processChangeQueues();
    EXPECT_EQ(world.getItemCount(), before + 1);
    EXPECT_FLOAT_EQ(point->getWorldBoundingSphere().mRadius, 25.0f);

    point->setVisibility(false);
    EXPECT_EQ(queued(), 1u); // still registered, so it is queued to leave
    CullingWorld::processChangeQueues();
    EXPECT_FALSE(point->hasFlags(ScenegraphNode::FLAG_IN_CULLING_WORLD));
    EXPECT_EQ(world.getItemCount(), before);

    // Hidden and unregistered: a change only marks it.
    point->setRange(30.0f);
    EXPECT_EQ(queued(), 0u);
    EXPECT_TRUE(point->hasFlags(ScenegraphNode::FLAG_CHANGED));

    point->setVisibility(true);
    CullingWorld::processChangeQueues();
    EXPECT_EQ(world.getItemCount(), before + 1);
    EXPECT_FLOAT_EQ(point->getWorldBoundingSphere().mRadius, 30.0f);

    // A light that is no longer dynamic leaves the world at the next drain.
    point->setLightFlags(point->getLightFlags() & ~LightSource::LIGHT_DYNAMIC);
    CullingWorld::processChangeQueues();
    EXPECT_EQ(world.getItemCount(), before);
    point->setLightFlags(point->getLightFlags() | LightSource::LIGHT_DYNAMIC);
    CullingWorld::processChangeQueues();
    EXPECT_EQ(world.getItemCount(), before + 1);

    // Destroyed while queued and registered: out of both at once.
    point->setRange(31.0f);
    EXPECT_EQ(queued(), 1u);
    delete point;
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(world.getItemCount(), before);
    CullingWorld::processChangeQueues();
}

TEST_F(LightSourceScene, LightsBelowALODGroupUseItsDistances)
{
    const float distances[3] = {0.0f, 40.0f, 90.0f};
    LODTransformGroup* lod = new LODTransformGroup("lod", distances, 3, false);
    root->insertChild(lod, Node::APPEND);
    lod->setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    LightSource* near = addLight(light_source_test::makeLight("near", LightSource::TYPE_POINT), lod);
    LightSource* far = addLight(light_source_test::makeLight("far", LightSource::TYPE_POINT), lod);
    far->setTranslation(Vector3(0.0f, 3.0f, 0.0f));
    CullingWorld::processChangeQueues();
    EXPECT_EQ(near->getLODGroup(), lod);
    EXPECT_EQ(far->getLODIndex(), 1u);
    const CullingWorld::Item* a = CullingWorld::getLightWorld().findItem(near->getCullingHandle());
    const CullingWorld::Item* b = CullingWorld::getLightWorld().findItem(far->getCullingHandle());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(a->maxDistance, 40.0f);
    EXPECT_EQ(a->minDistance, -3.4028235e38f);
    EXPECT_FLOAT_EQ(b->minDistance, 40.0f);
    // Level 2's distance limits level 1 only when a third level exists.
    EXPECT_FLOAT_EQ(b->maxDistance, far->getEffectiveClipDistance());
    EXPECT_FLOAT_EQ(b->reference[0], 10.0f); // the group's position, not the light's
    EXPECT_EQ(b->margin, 0.0f);

    // Moved out of the group: the cached group is dropped, so deleting the group leaves no dangling
    // pointer behind.
    root->insertChild(far, Node::APPEND);
    delete lod;
    CullingWorld::processChangeQueues();
    EXPECT_EQ(far->getLODGroup(), nullptr);
    const CullingWorld::Item* moved = CullingWorld::getLightWorld().findItem(far->getCullingHandle());
    ASSERT_NE(moved, nullptr);
    EXPECT_FLOAT_EQ(moved->reference[1], 3.0f);
}

TEST(SpotShadowProjection, ViewLooksDownTheLightAndWidensTheCone)
{
    Matrix4x4 world;
    world.setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    Matrix4x4 view;
    Matrix4x4 projection;
    computeSpotShadowViewProjection(world, 508, 60.0f, 20.0f, false, view, projection);
    // The light's position maps to the view origin, a point ahead of it onto the -z axis.
    Vector3 origin = view.transformPoint(Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(origin.length(), 0.0f, 1e-5f);
    Vector3 ahead = view.transformPoint(Vector3(1.0f, 2.0f, -7.0f));
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.z, -10.0f, 1e-4f);

    Matrix4x4 expected;
    float fov = 2.0f * std::atan(std::tan(30.0f * 3.14159265f / 180.0f) * 512.0f / 508.0f);
    Matrix4x4::setPerspective(fov, 0.2f, 20.0f, false, expected);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(projection.m[r][c], expected.m[r][c], 1e-5f) << r << c;
}

TEST(SpotShadowProjection, EveryDirectionGetsAUsableView)
{
    // Rotations that point the light along -z, straight down, straight up, along +-x and obliquely.
    const Vector3 rotations[] = {Vector3(0, 0, 0),        Vector3(-1.5707964f, 0, 0), Vector3(1.5707964f, 0, 0),
                                 Vector3(0, 1.5707964f, 0), Vector3(0, -1.5707964f, 0), Vector3(-0.6f, 0.8f, 0.3f)};
    for (const Vector3& rotation : rotations)
    {
        Matrix4x4 world;
        Matrix4x4::compose(world, rotation, Vector3(1.0f, 1.0f, 1.0f), Vector3(5.0f, 6.0f, 7.0f));
        Matrix4x4 view;
        Matrix4x4 projection;
        computeSpotShadowViewProjection(world, 1024, 45.0f, 30.0f, true, view, projection);
        Vector3 direction = -world.getRow(2);
        Vector3 ahead = view.transformPoint(world.getTranslation() + direction * 12.0f);
        EXPECT_NEAR(ahead.x, 0.0f, 1e-4f) << rotation.x << " " << rotation.y;
        EXPECT_NEAR(ahead.y, 0.0f, 1e-4f) << rotation.x << " " << rotation.y;
        EXPECT_NEAR(ahead.z, -12.0f, 1e-4f) << rotation.x << " " << rotation.y;
        // The view basis stays orthonormal.
        EXPECT_NEAR(view.getRow(0).length(), 1.0f, 1e-5f);
        EXPECT_NEAR(view.getRow(0).dot(view.getRow(1)), 0.0f, 1e-5f);
    }
}

TEST(MergedShadow, MergeSharesOneRecordAndSplitRemovesIt)
{
    std::unique_ptr<LightSource> a(light_source_test::makeLight("a", LightSource::TYPE_SPOT));
    std::unique_ptr<LightSource> b(light_source_test::makeLight("b", LightSource::TYPE_SPOT));
    std::unique_ptr<LightSource> c(light_source_test::makeLight("c", LightSource::TYPE_SPOT));
    LightSource* others[] = {b.get()};
    a->mergeLightShadows(others, 1);
    MergedShadow* record = a->getMergedShadow();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(b->getMergedShadow(), record);
    EXPECT_EQ(record->getMembers().size(), 2u);
    EXPECT_TRUE(record->isActive());
    EXPECT_FLOAT_EQ(record->getDepthMapBias(), 0.0012f);
    EXPECT_FLOAT_EQ(record->getSlopeScaleBias(), 1.5f);
    EXPECT_FLOAT_EQ(record->getSlopeClamp(), 0.02f);
    EXPECT_FLOAT_EQ(record->getLightSize(), 0.00025f);
    EXPECT_EQ(record->getNearPlaneOffset(), 0.0f);
    EXPECT_EQ(record->getResolution(), 512u);
    EXPECT_EQ(record->getSettingsLightId(), 0u);

    // A light without a record joins the other's; two recorded lights stay as they are.
    LightSource* joinFrom[] = {a.get()};
    c->mergeLightShadows(joinFrom, 1);
    EXPECT_EQ(c->getMergedShadow(), record);
    EXPECT_EQ(record->getMembers().size(), 3u);
    c->mergeLightShadows(joinFrom, 1);
    EXPECT_EQ(record->getMembers().size(), 3u);

    c->splitLightShadow();
    EXPECT_EQ(c->getMergedShadow(), nullptr);
    EXPECT_EQ(record->getMembers().size(), 2u);
    b->splitLightShadow();
    EXPECT_EQ(a->getMergedShadow(), nullptr);
    EXPECT_EQ(b->getMergedShadow(), nullptr);

    // Destroying a member of a pair dissolves the record too.
    a->mergeLightShadows(others, 1);
    ASSERT_NE(b->getMergedShadow(), nullptr);
    a.reset();
    EXPECT_EQ(b->getMergedShadow(), nullptr);
}

TEST_F(LightSourceScene, SettingsLightGivesTheViewAndIsHiddenOnce)
{
    LightSource* a = addLight(light_source_test::makeLight("a", LightSource::TYPE_SPOT));
    LightSource* b = addLight(light_source_test::makeLight("b", LightSource::TYPE_SPOT));
    LightSource* settings = addLight(light_source_test::makeLight("settings", LightSource::TYPE_SPOT, 10.0f, 150.0f));
    LightSource* others[] = {b};
    a->mergeLightShadows(others, 1);
    MergedShadow* record = a->getMergedShadow();
    ASSERT_NE(record, nullptr);

    TransformGroup notALight("group");
    EXPECT_FALSE(record->setSettingsLight(&notALight));
    EXPECT_EQ(record->getSettingsLightId(), 0u);
    ASSERT_TRUE(record->setSettingsLight(settings));
    settings->setTranslation(Vector3(4.0f, 5.0f, 6.0f));

    MergedShadow::ShadowView view;
    record->getShadowView(view);
    ASSERT_NE(view.viewMatrix, nullptr);
    EXPECT_EQ(view.projectionMatrix, nullptr);
    EXPECT_EQ(view.viewMatrix->getTranslation(), Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(view.fieldOfView, 125.0f);
    EXPECT_EQ(view.slopeScaleBias, 1.5f);
    EXPECT_EQ(view.resolution, 1024u);
    EXPECT_FLOAT_EQ(view.depthBias, 0.001f);
    EXPECT_FALSE(settings->getVisibility());

    struct Cones : MergedShadow::DebugDrawContext
    {
        bool isLineDrawingEnabled() const override { return true; }
        void addLine(const Vector3&, const Vector3&, const Vector3&) override { ++lines; }
        void drawLightCone(const Matrix4x4&, float range, float coneAngle, float, uint32_t type) override
        {
            drawnRange = range;
            drawnCone = coneAngle;
            drawnType = type;
        }
        int lines = 0;
        float drawnRange = 0.0f;
        float drawnCone = 0.0f;
        uint32_t drawnType = 99;
    } context;
    record->drawDebug(context);
    EXPECT_EQ(context.lines, 0);
    EXPECT_EQ(context.drawnRange, 10.0f);
    EXPECT_NEAR(context.drawnCone, 150.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_EQ(context.drawnType, uint32_t(LightSource::TYPE_SPOT));

    // A destroyed settings light is no longer found.
    delete settings;
    EXPECT_EQ(record->getSettingsLight(), nullptr);
}

TEST_F(LightSourceScene, ComputedViewContainsEveryMemberFrustum)
{
    LightSource* a = addLight(light_source_test::makeLight("a", LightSource::TYPE_SPOT, 10.0f, 40.0f));
    LightSource* b = addLight(light_source_test::makeLight("b", LightSource::TYPE_SPOT, 10.0f, 40.0f));
    // Both look straight down, two units apart.
    a->setRotation(Vector3(-1.5707964f, 0.0f, 0.0f));
    b->setRotation(Vector3(-1.5707964f, 0.0f, 0.0f));
    a->setTranslation(Vector3(-1.0f, 10.0f, 0.0f));
    b->setTranslation(Vector3(1.0f, 10.0f, 0.0f));
    LightSource* others[] = {b};
    a->mergeLightShadows(others, 1);

    MergedShadow::ShadowView view;
    a->getMergedShadow()->getShadowView(view);
    ASSERT_NE(view.projectionMatrix, nullptr);
    EXPECT_TRUE(view.isSpot);
    EXPECT_EQ(view.resolution, 512u);
    EXPECT_GT(view.fieldOfView, 40.0f);
    EXPECT_LE(view.fieldOfView, 125.0f);
    EXPECT_GT(view.farDistance, 10.0f);
    // The view looks down like its members.
    EXPECT_NEAR(view.viewMatrix->getRow(2).y, 1.0f, 1e-4f);

    // Points well inside each member's cone lie inside the merged frustum.
    for (LightSource* light : {a, b})
    {
        Vector3 corners[8];
        light->getShadowFrustumCorners(corners);
        Vector3 centre;
        for (const Vector3& corner : corners)
            centre += corner;
        centre *= 0.125f;
        EXPECT_TRUE(view.frustum.containsPoint(centre)) << light->getName();
        Vector3 underLight = light->getWorldTranslation() - Vector3(0.0f, 8.0f, 0.0f);
        EXPECT_TRUE(view.frustum.containsPoint(underLight)) << light->getName();
    }
    EXPECT_FALSE(view.frustum.containsPoint(Vector3(0.0f, 30.0f, 0.0f)));

    // The debug drawing shows the twelve edges of the same body, only while lines are enabled.
    struct Lines : MergedShadow::DebugDrawContext
    {
        bool isLineDrawingEnabled() const override { return enabled; }
        void addLine(const Vector3& from, const Vector3& to, const Vector3&) override { lines.push_back({from, to}); }
        void drawLightCone(const Matrix4x4&, float, float, float, uint32_t) override { ++cones; }
        bool enabled = false;
        std::vector<std::pair<Vector3, Vector3>> lines;
        int cones = 0;
    } context;
    a->getMergedShadow()->drawDebug(context);
    EXPECT_TRUE(context.lines.empty());
    context.enabled = true;
    a->getMergedShadow()->drawDebug(context);
    ASSERT_EQ(context.lines.size(), 12u);
    EXPECT_EQ(context.lines[0].first, view.corners[0]);
    EXPECT_EQ(context.lines[2].second, view.corners[4]);
    EXPECT_EQ(context.cones, 0);
}

namespace light_source_test
{
// A profile that loads without the renderer's atlas, so the light's reference handling can be seen.
class LoadedProfile : public IESProfile
{
public:
    using IESProfile::IESProfile;
    bool beginLoad(bool) override
    {
        mPrepared = true;
        return true;
    }
    bool stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*) override
    {
        setStreamingState(STATE_LOADED);
        return true;
    }
};

class ProfileLoader : public ResourceLoader
{
public:
    using ResourceLoader::ResourceLoader;
    Resource* create(const char* name, const ResourceDesc*) override
    {
        // Names starting with "bad" fail like a profile whose file cannot be used.
        if (std::string(name).rfind("bad", 0) == 0)
            return new IESProfile(name, mTypeId);
        return new LoadedProfile(name, mTypeId);
    }
};
} // namespace light_source_test

TEST(LightSource, IESProfileIsOneCountedResourcePerLight)
{
    // The engine start registers the profile loader; this program has none.
    gResourceManager.registerLoader(new light_source_test::ProfileLoader(Resource::TYPE_IES_PROFILE));
    std::unique_ptr<LightSource> a(light_source_test::makeLight("a", LightSource::TYPE_SPOT));
    std::unique_ptr<LightSource> b(light_source_test::makeLight("b", LightSource::TYPE_SPOT));
    a->setIESProfile("lights/spot.ies");
    IESProfile* profile = a->getIESProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->getTypeId(), Resource::TYPE_IES_PROFILE);
    EXPECT_EQ(a->getIESProfileFile(), "lights/spot.ies");
    b->setIESProfile("lights/spot.ies");
    EXPECT_EQ(b->getIESProfile(), profile); // one cached resource, one reference per light
    EXPECT_EQ(profile->getRefCount(), 2);
    a->setIESProfile("lights/spot.ies"); // same name: nothing happens
    EXPECT_EQ(profile->getRefCount(), 2);
    a->setIESProfile("");
    EXPECT_EQ(a->getIESProfile(), nullptr);
    EXPECT_EQ(a->getIESProfileFile(), "");
    EXPECT_EQ(profile->getRefCount(), 1);

    // A profile that fails to load leaves the light without one but keeps the name.
    testutil::CaptureLogSink log;
    a->setIESProfile("bad.ies");
    EXPECT_EQ(a->getIESProfile(), nullptr);
    EXPECT_EQ(a->getIESProfileFile(), "bad.ies");
    b.reset(); // the last reference: the cached profile goes
}

TEST_F(LightSourceScene, ComputedViewOfLightsShiningHorizontallyAlongX)
{
    // The light direction has no z component, where the first cross axis (1, 1, c) has no solution.
    LightSource* a = addLight(light_source_test::makeLight("a", LightSource::TYPE_SPOT, 10.0f, 40.0f));
    LightSource* b = addLight(light_source_test::makeLight("b", LightSource::TYPE_SPOT, 10.0f, 40.0f));
    a->setRotation(Vector3(0.0f, 1.5707964f, 0.0f));
    b->setRotation(Vector3(0.0f, 1.5707964f, 0.0f));
    b->setTranslation(Vector3(0.0f, 0.0f, 2.0f));
    LightSource* others[] = {b};
    a->mergeLightShadows(others, 1);
    MergedShadow::ShadowView view;
    a->getMergedShadow()->getShadowView(view);
    ASSERT_NE(view.projectionMatrix, nullptr);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(view.projectionMatrix->m[r][c])) << r << c;
    EXPECT_TRUE(std::isfinite(view.fieldOfView));
    Vector3 direction = -ScenegraphNode::getWorldMatrix(a).getRow(2);
    EXPECT_TRUE(view.frustum.containsPoint(a->getWorldTranslation() + direction * 6.0f));
}

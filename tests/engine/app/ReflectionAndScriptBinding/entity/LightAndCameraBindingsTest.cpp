#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/lighting/MergedShadow.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/QsShape.h"
#include "base/misc/EntityManager.h"
#include "SceneScriptTest.h"

namespace light_and_camera_bindings_test
{
using testutil::CaptureLogSink;
using testutil::expectNear;

constexpr double RADIANS_PER_DEGREE = 0.017453294;

class LightAndCameraBindingsTest : public testutil::SceneScriptTest
{
protected:
    template <typename T>
    T* node(const std::string& global)
    {
        return static_cast<T*>(EntityManager::getInstance().getEntity(uint32_t(std::stoul(eval(global)))));
    }
    QsShape* shape(const std::string& global)
    {
        QsShape* made = new QsShape(global.c_str(), nullptr);
        run(global + " = " + std::to_string(made->getId()));
        return made;
    }
};
}

using namespace light_and_camera_bindings_test;

TEST_F(LightAndCameraBindingsTest, CreateLightSourceRefusesAnUnknownTypeAndSetsTheDefaults)
{
    EXPECT_EQ(eval("createLightSource('x', 3, 1, 1, 1, 10)"), "0");
    std::vector<std::string> errors = lines(CaptureLogSink::Channel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error: Invalid value '3' for LightType.\n");
    EXPECT_EQ(eval("createLightSource('x', -1, 1, 1, 1, 10)"), "0");

    make("spot", "createLightSource('spot', 2, 1, 0.5, 0.25, 10)");
    make("sun", "createLightSource('sun', 0, 1, 1, 1, 10)");
    EXPECT_EQ(eval("getLightType(spot)"), "2");
    expectNear(numbers("getLightColor(spot)"), {1, 0.5, 0.25});
    EXPECT_EQ(eval("getLightRange(spot)"), "10");
    expectNear(numbers("getLightSoftShadowSize(spot)"), {0.01});
    EXPECT_EQ(eval("getLightSoftShadowDepthBiasFactor(spot)"), "5");
    EXPECT_EQ(eval("getLightSoftShadowSize(sun)"), "0.5");
    EXPECT_EQ(eval("getLightSoftShadowDepthBiasFactor(sun)"), "1");
    EXPECT_EQ(eval("getLightSoftShadowDistance(spot)"), "15");
    EXPECT_EQ(eval("getLightDropOff(spot)"), "5");
    expectNear(numbers("getLightConeAngle(spot)"), {60 * RADIANS_PER_DEGREE});
    EXPECT_EQ(eval("getLightScatteringConeAngle(spot)"), "60");
    EXPECT_EQ(eval("getLightScatteringIntensity(spot)"), "1");
    EXPECT_EQ(eval("getLightCastingShadowMap(spot)"), "false");
    EXPECT_EQ(eval("getLightUseLightScattering(spot)"), "false");
    EXPECT_EQ(eval("getLightIESProfile(spot)"), "");
    expectNear(numbers("getLightConeAngleFromIESProfile(spot)"), {180 * RADIANS_PER_DEGREE});
    LightSource* sun = node<LightSource>("sun");
    EXPECT_EQ(sun->getNumShadowMapSplits(), 3u);
    EXPECT_EQ(node<LightSource>("spot")->getNumShadowMapSplits(), 1u);
    EXPECT_EQ(sun->getLightFlags(), 0x7u);
    EXPECT_EQ(sun->getDepthMapResolution(), 2048u);
}

TEST_F(LightAndCameraBindingsTest, ConeScatteringAndShadowSettings)
{
    make("l", "createLightSource('l', 2, 1, 1, 1, 10)");
    run("setLightScatteringConeAngle(l, 80)");
    EXPECT_EQ(eval("getLightScatteringConeAngle(l)"), "60");
    run("setLightScatteringConeAngle(l, -5)");
    EXPECT_EQ(eval("getLightScatteringConeAngle(l)"), "0");
    run("setLightDropOff(l, 7)");
    EXPECT_EQ(eval("getLightDropOff(l)"), "5");
    run("setLightConeAngle(l, math.pi)");
    expectNear(numbers("getLightConeAngle(l)"), {179 * RADIANS_PER_DEGREE});
    EXPECT_NEAR(node<LightSource>("l")->getConeAngle(), 179.0f, 1e-4);

    run("setLightShadowMap(l, true, 1024) setLightUseLightScattering(l, true)");
    EXPECT_EQ(eval("getLightCastingShadowMap(l)"), "true");
    EXPECT_EQ(eval("getLightUseLightScattering(l)"), "true");
    EXPECT_EQ(node<LightSource>("l")->getDepthMapResolution(), 1024u);
    run("setLightShadowMap(l, false, 512)");
    EXPECT_EQ(eval("getLightCastingShadowMap(l)"), "false");

    run("setLightSoftShadowSize(l, 0)");
    EXPECT_FALSE(node<LightSource>("l")->isSoftShadow());
    run("setLightSoftShadowSize(l, 0.2) setLightSoftShadowDistance(l, 3) setLightSoftShadowDepthBiasFactor(l, 2)");
    EXPECT_TRUE(node<LightSource>("l")->isSoftShadow());
    expectNear(numbers("getLightSoftShadowSize(l), getLightSoftShadowDistance(l), "
                       "getLightSoftShadowDepthBiasFactor(l)"),
               {0.2, 3, 2});
    run("setLightShadowPriority(l, 4) setLightRange(l, 20) setLightColor(l, 0, 1, 0) "
        "setLightScatteringIntensity(l, 2)");
    expectNear(numbers("getLightShadowPriority(l), getLightRange(l), getLightScatteringIntensity(l)"), {4, 20, 2});
    expectNear(numbers("getLightColor(l)"), {0, 1, 0});
}

TEST_F(LightAndCameraBindingsTest, ScatteringDirectionFollowsTheNodeWhenZero)
{
    make("l", "createLightSource('l', 1, 1, 1, 1, 10)");
    expectNear(numbers("getLightScatteringDirection(l)"), {0, 0, 1});
    run("setRotation(l, 0, math.pi / 2, 0)");
    expectNear(numbers("getLightScatteringDirection(l)"), {1, 0, 0});
    run("setLightScatteringDirection(l, 0, 3, 4)");
    expectNear(numbers("getLightScatteringDirection(l)"), {0, 0.6, 0.8});
    run("setLightScatteringDirection(l, 0, 0, 0)");
    expectNear(numbers("getLightScatteringDirection(l)"), {1, 0, 0});
    run("setLightScatteringColor(l, 0.5, 0.25, 1)");
    const Vector3& colour = node<LightSource>("l")->getScatteringColor();
    EXPECT_FLOAT_EQ(colour.y, 0.25f);
}

TEST_F(LightAndCameraBindingsTest, MergeLightShadowsTakesLightsUpToTheFirstNil)
{
    make("a", "createLightSource('a', 2, 1, 1, 1, 10)");
    make("b", "createLightSource('b', 2, 1, 1, 1, 10)");
    make("c", "createLightSource('c', 2, 1, 1, 1, 10)");
    run("mergeLightShadows(a, b, nil, c)");
    EXPECT_EQ(eval("hasMergedShadow(a), hasMergedShadow(b), hasMergedShadow(c)"), "true, true, false");
    EXPECT_EQ(node<LightSource>("a")->getMergedShadow(), node<LightSource>("b")->getMergedShadow());

    // One id that names no light stops the whole merge.
    mLog.clear();
    run("mergeLightShadows(c, a, 999999)");
    EXPECT_EQ(eval("hasMergedShadow(c)"), "false");
    EXPECT_TRUE(logged("Unknown entity id 999999 for 'lightSource1' in method 'mergeLightShadows'."));
    run("mergeLightShadows(c, a)");
    EXPECT_EQ(eval("hasMergedShadow(c)"), "true");
    EXPECT_EQ(node<LightSource>("c")->getMergedShadow()->getMembers().size(), 3u);

    run("splitLightShadow(c)");
    EXPECT_EQ(eval("hasMergedShadow(c), hasMergedShadow(a)"), "false, true");
    run("splitLightShadow(b)");
    EXPECT_EQ(eval("hasMergedShadow(a), hasMergedShadow(b)"), "false, false");
}

TEST_F(LightAndCameraBindingsTest, MergedShadowSettings)
{
    make("a", "createLightSource('a', 2, 1, 1, 1, 10)");
    make("b", "createLightSource('b', 2, 1, 1, 1, 10)");
    // Without a merged shadow nothing happens.
    run("setMergedShadowActive(a, false) setMergedShadowSettings(a, 1, 2, 3, 4) setMergedShadowSettingsLight(a, b)");
    EXPECT_EQ(eval("isMergedShadowActive(a), getMergedShadowSettingsLight(a)"), "false, 0");

    run("mergeLightShadows(a, b)");
    EXPECT_EQ(eval("isMergedShadowActive(a)"), "true");
    MergedShadow* shadow = node<LightSource>("a")->getMergedShadow();
    run("setMergedShadowSettings(a, 0.5, 'x', nil, 1024)");
    EXPECT_FLOAT_EQ(shadow->getDepthMapBias(), 0.5f);
    EXPECT_FLOAT_EQ(shadow->getSlopeScaleBias(), 1.5f);
    EXPECT_FLOAT_EQ(shadow->getSlopeClamp(), 0.02f);
    EXPECT_EQ(shadow->getResolution(), 1024u);
    run("setMergedShadowLightSize(b, 0.1) setMergedShadowNearPlaneOffset(b, 2) setMergedShadowActive(b, false)");
    EXPECT_FLOAT_EQ(shadow->getLightSize(), 0.1f);
    EXPECT_FLOAT_EQ(shadow->getNearPlaneOffset(), 2.0f);
    EXPECT_EQ(eval("isMergedShadowActive(a)"), "false");

    make("n", "createTransformGroup('n')");
    run("setMergedShadowSettingsLight(a, n)");
    EXPECT_EQ(eval("getMergedShadowSettingsLight(a)"), "0");
    run("setMergedShadowSettingsLight(a, b)");
    EXPECT_EQ(eval("getMergedShadowSettingsLight(a)"), eval("b"));
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(LightAndCameraBindingsTest, IgnoreListHoldsEachShapeOfASubtreeOnce)
{
    make("a", "createLightSource('a', 2, 1, 1, 1, 10)");
    make("b", "createLightSource('b', 2, 1, 1, 1, 10)");
    make("g", "createTransformGroup('g')");
    QsShape* s1 = shape("s1");
    QsShape* s2 = shape("s2");
    QsShape* s3 = shape("s3");
    run("link(g, s1) link(g, s2) link(s2, s3)");
    // Without a merged shadow nothing is listed.
    run("addMergedShadowIgnoreShapes(a, g)");
    run("mergeLightShadows(a, b)");
    MergedShadow* shadow = node<LightSource>("a")->getMergedShadow();
    EXPECT_TRUE(shadow->getIgnoreShapes().empty());

    run("addMergedShadowIgnoreShapes(a, g) addMergedShadowIgnoreShapes(b, g) addMergedShadowIgnoreShapes(a, 999999)");
    ASSERT_EQ(shadow->getIgnoreShapes().size(), 3u);
    EXPECT_EQ(shadow->getIgnoreShapes()[0], s1);
    EXPECT_EQ(shadow->getIgnoreShapes()[1], s2);
    EXPECT_EQ(shadow->getIgnoreShapes()[2], s3);

    // The last entry takes the place of the one removed.
    run("removeMergedShadowIgnoreShapes(a, s1)");
    ASSERT_EQ(shadow->getIgnoreShapes().size(), 2u);
    EXPECT_EQ(shadow->getIgnoreShapes()[0], s3);
    EXPECT_EQ(shadow->getIgnoreShapes()[1], s2);
    run("clearMergedShadowIgnoreShapes(a)");
    EXPECT_TRUE(shadow->getIgnoreShapes().empty());
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(LightAndCameraBindingsTest, CameraSettings)
{
    make("k", "createCamera('k', 1.2, 0.5, 300)");
    expectNear(numbers("getFovY(k), getNearClip(k), getFarClip(k)"), {1.2, 0.5, 300});
    EXPECT_EQ(eval("getProjectionOffset(k)"), "0, 0");
    EXPECT_EQ(eval("getIsOrthographic(k), getOrthographicHeight(k)"), "false, 1");
    run("setFovY(k, 0.8) setNearClip(k, 1) setFarClip(k, 50) setProjectionOffset(k, 0.25, -0.5) "
        "setIsOrthographic(k, true) setOrthographicHeight(k, 20) setFastShadowUpdate(k, true)");
    expectNear(numbers("getFovY(k), getNearClip(k), getFarClip(k)"), {0.8, 1, 50});
    EXPECT_EQ(eval("getProjectionOffset(k)"), "0.25, -0.5");
    EXPECT_EQ(eval("getIsOrthographic(k), getOrthographicHeight(k)"), "true, 20");
    EXPECT_EQ(node<Camera>("k")->getFastShadowUpdate(), 3u);
    run("setFastShadowUpdate(k, false)");
    EXPECT_EQ(node<Camera>("k")->getFastShadowUpdate(), 0u);
}

TEST_F(LightAndCameraBindingsTest, ProjectToCameraMapsTheViewAxisToTheScreenCentre)
{
    make("k", "createCamera('k', 1, 0.5, 100)");
    run("setTranslation(k, 1, 2, 3) setRotation(k, 0, math.pi / 2, 0)");
    // The camera looks along its -z axis, which is world -x here.
    expectNear(numbers("projectToCamera(k, -9, 2, 3, 1.5)"), {0.5, 0.5, 0.525});
    // Depth is 1 at the near plane.
    expectNear(numbers("projectToCamera(k, 0.5, 2, 3, 1.5)"), {0.5, 0.5, 1});
    // Upwards and to the right grow.
    std::vector<double> upRight = numbers("projectToCamera(k, -9, 3, 2, 1.5)");
    ASSERT_EQ(upRight.size(), 3u);
    EXPECT_GT(upRight[0], 0.5);
    EXPECT_GT(upRight[1], 0.5);
    expectNear(numbers("transformToViewSpace(k, -9, 3, 2)"), {1, 1, -10});

    // A projection offset shifts the view window.
    run("setProjectionOffset(k, 0.25, 0)");
    expectNear(numbers("projectToCamera(k, -9, 2, 3, 1.5)"), {0.25, 0.5, 0.525});

    // Orthographic: depth 1 at the near plane, 0.5 at the far plane.
    run("setProjectionOffset(k, 0, 0) setIsOrthographic(k, true) setOrthographicHeight(k, 4)");
    expectNear(numbers("projectToCamera(k, 0.5, 2, 3, 2)"), {0.5, 0.5, 1});
    expectNear(numbers("projectToCamera(k, -99, 3, 3, 2)"), {0.5, 0.75, 0.5});
}

TEST_F(LightAndCameraBindingsTest, AimCameraMovesTowardsTheTargetAndBackAlongItsAxis)
{
    make("k", "createCamera('k', 1, 0.5, 100)");
    // Without weight only the distance along the camera's z axis applies.
    run("aimCamera(k, 10, 0, 0, 5, 0, 1)");
    expectNear(numbers("getWorldTranslation(k)"), {0, 0, 5});
    // A target at the camera: only the distance.
    run("setTranslation(k, 1, 1, 1) aimCamera(k, 1, 1, 1, 2, 0.5, 1)");
    expectNear(numbers("getWorldTranslation(k)"), {1, 1, 3});
    // Half the way to the target with weight 0.5 and bias 1, then the distance.
    run("setTranslation(k, 0, 0, 0) aimCamera(k, 10, 0, 0, 0, 0.5, 1)");
    expectNear(numbers("getWorldTranslation(k)"), {5, 0, 0}, 1e-5);
    // The orientation stays.
    run("setRotation(k, 0, 0.5, 0) aimCamera(k, 5, 0, 0, 3, 0, 0)");
    expectNear(numbers("getWorldTranslation(k)"), {5 + 3 * std::sin(0.5), 0, 3 * std::cos(0.5)}, 1e-5);
    expectNear(numbers("getRotation(k)"), {0, 0.5, 0}, 1e-5);
}

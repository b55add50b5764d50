#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/scene/VisibilityConditionRegistry.h"
#include "base/misc/EntityManager.h"
#include "engine/app/EngineManager.h"
#include "SceneScriptTest.h"

namespace node_state_bindings_test
{
using testutil::expectNear;

class NodeStateBindingsTest : public testutil::SceneScriptTest
{
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        HardwareScalability::HardwareSettings& settings = EngineManager::getInstance().getHardwareScalability().getSettings();
        mViewDistanceCoeff = settings.m_viewDistanceCoeff;
        mLODDistanceCoeff = settings.m_LODDistanceCoeff;
    }
    void TearDown() override
    {
        HardwareScalability::HardwareSettings& settings = EngineManager::getInstance().getHardwareScalability().getSettings();
        settings.m_viewDistanceCoeff = mViewDistanceCoeff;
        settings.m_LODDistanceCoeff = mLODDistanceCoeff;
        EngineManager::getInstance().setCurrentMinuteOfDay(0);
        SceneScriptTest::TearDown();
    }

    static TransformGroup* group(const std::string& id)
    {
        return static_cast<TransformGroup*>(EntityManager::getInstance().getEntity(uint32_t(std::stoul(id))));
    }
    // A shape without geometry, unlinked, in the script global of that name.
    QsShape* shape(const std::string& global)
    {
        QsShape* made = new QsShape(global.c_str(), nullptr);
        run(global + " = " + std::to_string(made->getId()));
        return made;
    }

    float mViewDistanceCoeff = 0.0f;
    float mLODDistanceCoeff = 0.0f;
};
}

using namespace node_state_bindings_test;

TEST_F(NodeStateBindingsTest, ClipDistancesOutsideALevelOfDetailGroup)
{
    make("p", "createTransformGroup('p')");
    QsShape* s = shape("s");
    group(eval("p"))->insertChild(s, Node::APPEND);
    run("setClipDistance(s, 500) setClipDistance(p, 300) setMinClipDistance(p, 2)");
    EXPECT_EQ(eval("getClipDistance(s)"), "500");
    EXPECT_EQ(eval("getMinClipDistance(p)"), "2");
    expectNear(numbers("getClipDistancesWithLOD(s)"), {2, 300});
    run("setMinClipDistance(p, 0)");
    expectNear(numbers("getClipDistancesWithLOD(s)"), {0, 300});
    EngineManager::getInstance().getHardwareScalability().getSettings().m_viewDistanceCoeff = 2.0f;
    EngineManager::getInstance().getHardwareScalability().getSettings().m_LODDistanceCoeff = 5.0f;
    expectNear(numbers("getEffectiveClipDistancesWithLOD(s)"), {0, 600});
    // Plain groups take the same route.
    expectNear(numbers("getEffectiveClipDistancesWithLOD(p)"), {0, 600});
    EXPECT_EQ(eval("getLODTransformGroup(s)"), "0");
}

TEST_F(NodeStateBindingsTest, ClipDistancesOfTheLevelsOfALevelOfDetailGroup)
{
    const float distances[3] = {0.0f, 50.0f, 100.0f};
    LODTransformGroup* lod = new LODTransformGroup("lod", distances, 3, false);
    QsShape* levels[3];
    for (int i = 0; i < 3; ++i)
    {
        TransformGroup* level = new TransformGroup("level");
        lod->insertChild(level, Node::APPEND);
        levels[i] = new QsShape("s", nullptr);
        level->insertChild(levels[i], Node::APPEND);
    }
    run("lod = " + std::to_string(lod->getId()) + " s0 = " + std::to_string(levels[0]->getId()) +
        " s1 = " + std::to_string(levels[1]->getId()) + " s2 = " + std::to_string(levels[2]->getId()));
    run("setClipDistance(lod, 400)");
    std::vector<double> levelZero = numbers("getClipDistancesWithLOD(s0)");
    ASSERT_EQ(levelZero.size(), 2u);
    EXPECT_EQ(levelZero[0], double(-FLT_MAX));
    EXPECT_EQ(levelZero[1], 50.0);
    expectNear(numbers("getClipDistancesWithLOD(s1)"), {50, 100});
    // The last level reaches to the clip distance.
    expectNear(numbers("getClipDistancesWithLOD(s2)"), {100, 400});
    EXPECT_EQ(eval("getLODTransformGroup(s1)"), std::to_string(lod->getId()));
    EXPECT_EQ(eval("getIsLODTransformGroup(lod)"), "true");
    EXPECT_EQ(eval("getIsLODTransformGroup(s1)"), "false");

    EngineManager::getInstance().getHardwareScalability().getSettings().m_viewDistanceCoeff = 7.0f;
    EngineManager::getInstance().getHardwareScalability().getSettings().m_LODDistanceCoeff = 1.5f;
    expectNear(numbers("getEffectiveClipDistancesWithLOD(s1)"), {75, 150});
    std::vector<double> first = numbers("getEffectiveClipDistancesWithLOD(s0)");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(std::isinf(first[0]) && first[0] < 0);
}

TEST_F(NodeStateBindingsTest, OnlyBoundedNodesCanBeInTheCameraFrustum)
{
    make("n", "createTransformGroup('n')");
    make("k", "createCamera('k', 1, 0.1, 100)");
    // A plain group is answered without looking at the camera.
    EXPECT_EQ(eval("getIsInCameraFrustum(n, 999999, 1)"), "false");
    EXPECT_EQ(mLog.all(), "");
    EXPECT_EQ(eval("getIsInCameraFrustum(n, k, 1)"), "false");

    QsShape* s = shape("s");
    s->setFixedLocalSphere(Vector3(), 1.0f);
    run("setTranslation(k, 0, 0, 10) setTranslation(s, 0, 0, 0)");
    EXPECT_EQ(eval("getIsInCameraFrustum(s, k, 1.5)"), "true");
    run("setTranslation(s, 0, 0, 20)");
    EXPECT_EQ(eval("getIsInCameraFrustum(s, k, 1.5)"), "false");
    run("setTranslation(s, 0, 0, -85)");
    EXPECT_EQ(eval("getIsInCameraFrustum(s, k, 1.5)"), "true");
    // Beyond the far clip distance.
    run("setTranslation(s, 0, 0, -200)");
    EXPECT_EQ(eval("getIsInCameraFrustum(s, k, 1.5)"), "false");
    run("setTranslation(s, 0, 0, 0)");
    mLog.clear();
    EXPECT_EQ(eval("getIsInCameraFrustum(s, n, 1.5)"), "false");
    EXPECT_TRUE(logged("passed as parameter 'cameraId' in method 'getIsInCameraFrustum' has wrong type."));

    // A light is tested by its range.
    make("l", "createLightSource('l', 1, 1, 1, 1, 2)");
    run("setTranslation(l, 5, 0, 0)");
    EXPECT_EQ(eval("getIsInCameraFrustum(l, k, 1)"), "true");
    run("setTranslation(l, 0, 0, 30)");
    EXPECT_EQ(eval("getIsInCameraFrustum(l, k, 1)"), "false");
}

TEST_F(NodeStateBindingsTest, ObjectMaskReadsZeroUntilSet)
{
    make("n", "createTransformGroup('n')");
    EXPECT_EQ(eval("getObjectMask(n)"), "0");
    run("setObjectMask(n, 16)");
    EXPECT_EQ(eval("getObjectMask(n)"), "16");
    run("setObjectMask(n, 0)");
    EXPECT_EQ(eval("getObjectMask(n)"), "0");
}

TEST_F(NodeStateBindingsTest, AVisibilityConditionSetBackToItsDefaultsIsRemoved)
{
    make("n", "createTransformGroup('n')");
    EXPECT_EQ(eval("getVisibilityConditionMinuteOfDay(n)"), "0, 0, false");
    EXPECT_EQ(eval("getVisibilityConditionVisibleShaderParameter(n)"), "1, false");
    EXPECT_EQ(eval("getVisibilityConditionEntityState(n)"), "true");
    size_t records = VisibilityConditionRegistry::getInstance().getNumRecords();

    // At minute 50 a range from 100 to 200 hides the node.
    EngineManager::getInstance().setCurrentMinuteOfDay(50);
    run("setVisibilityConditionMinuteOfDay(n, 100, 200)");
    EXPECT_EQ(eval("getVisibilityConditionMinuteOfDay(n)"), "100, 200, true");
    EXPECT_EQ(eval("getVisibilityConditionEntityState(n)"), "false");
    EXPECT_EQ(VisibilityConditionRegistry::getInstance().getNumRecords(), records + 1);

    run("setVisibilityConditionMinuteOfDay(n, 0, 0)");
    EXPECT_EQ(eval("getVisibilityConditionEntityState(n)"), "true");
    EXPECT_EQ(eval("getVisibilityConditionMinuteOfDay(n)"), "0, 0, true");
    EXPECT_EQ(VisibilityConditionRegistry::getInstance().getNumRecords(), records);

    // Minutes and days keep their low 16 bits.
    run("setVisibilityConditionMinuteOfDay(n, 70000, 3)");
    EXPECT_EQ(eval("getVisibilityConditionMinuteOfDay(n)"), "4464, 3, true");
}

TEST_F(NodeStateBindingsTest, EachSetterChangesItsFieldsOnly)
{
    make("n", "createTransformGroup('n')");
    make("c", "createTransformGroup('c')");
    run("link(n, c)");
    run("setVisibilityConditionDayOfYear(n, 10, 20) setVisibilityConditionWeatherMask(n, 3, 4) "
        "setVisibilityConditionViewerSpacialityMask(n, 5, 6) setVisibilityConditionRenderInvisible(n, true) "
        "setVisibilityConditionVisibleShaderParameter(n, 0.5)");
    EXPECT_EQ(eval("getVisibilityConditionDayOfYear(n)"), "10, 20, true");
    EXPECT_EQ(eval("getVisibilityConditionWeatherMask(n)"), "3, 4, true");
    EXPECT_EQ(eval("getVisibilityConditionViewerSpacialityMask(n)"), "5, 6, true");
    EXPECT_EQ(eval("getVisibilityConditionRenderInvisible(n)"), "true, true");
    EXPECT_EQ(eval("getVisibilityConditionVisibleShaderParameter(n)"), "0.5, true");
    EXPECT_EQ(eval("getVisibilityConditionMinuteOfDay(n)"), "0, 0, true");
    // The child shows its parent's condition as not its own.
    EXPECT_EQ(eval("getVisibilityConditionWeatherMask(c)"), "3, 4, false");
}

TEST_F(NodeStateBindingsTest, NodesWithOneConditionShareOneRecord)
{
    make("a", "createTransformGroup('a')");
    make("b", "createTransformGroup('b')");
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    size_t records = registry.getNumRecords();
    run("setVisibilityConditionWeatherMask(a, 8, 0) setVisibilityConditionWeatherMask(b, 8, 0)");
    EXPECT_EQ(registry.getNumRecords(), records + 1);
    VisibilityCondition value;
    value.weatherRequiredMask = 8;
    VisibilityConditionRecord* record = registry.find(value);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->refCount.load(), 2);
    run("delete(a)");
    EXPECT_EQ(registry.find(value), record);
    EXPECT_EQ(record->refCount.load(), 1);
    run("delete(b)");
    EXPECT_EQ(registry.find(value), nullptr);
    EXPECT_EQ(registry.getNumRecords(), records);
}

TEST_F(NodeStateBindingsTest, ReferenceInfoLockedGroupAndCharacterSet)
{
    std::string n = make("n", "createTransformGroup('n')");
    EXPECT_EQ(eval("getReferenceInfo(n)"), "false, nil, nil");
    ScenegraphNode::setReferenceFile(group(n), "parts/wheel.i3d", 1);
    EXPECT_EQ(eval("getReferenceInfo(n)"), "true, parts/wheel.i3d, true");

    EXPECT_EQ(eval("getIsLockedGroup(n)"), "false");
    run("setLockedGroup(n, true)");
    EXPECT_EQ(eval("getIsLockedGroup(n)"), "true");

    EXPECT_EQ(eval("getAnimCharacterSet(n)"), "0");
    EXPECT_EQ(eval("cloneAnimCharacterSet(n, 999999)"), "false");
    EXPECT_TRUE(logged("Unknown entity id 999999 for 'targetId' in method 'cloneAnimCharacterSet'."));
}

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EntityManager.h"
#include "engine/app/EngineManager.h"
#include "SceneScriptTest.h"

namespace hierarchy_bindings_test
{
using testutil::expectNear;

class HierarchyBindingsTest : public testutil::SceneScriptTest
{
protected:
    TransformGroup* group(const std::string& id)
    {
        return static_cast<TransformGroup*>(EntityManager::getInstance().getEntity(uint32_t(std::stoul(id))));
    }

    // t ("a") at (10, 0, 0) with the child c at (1, 2, 3).
    void makeParentAndChild()
    {
        mT = make("t", "createTransformGroup('a')");
        mC = make("c", "createTransformGroup('c')");
        run("link(t, c) setTranslation(t, 10, 0, 0) setTranslation(c, 1, 2, 3)");
        mLog.clear();
    }

    std::string mT;
    std::string mC;
};
}

using namespace hierarchy_bindings_test;

TEST_F(HierarchyBindingsTest, LinkedChildFollowsItsParent)
{
    makeParentAndChild();
    expectNear(numbers("getWorldTranslation(c)"), {11, 2, 3});
    EXPECT_EQ(eval("getParent(c)"), mT);
    EXPECT_EQ(eval("getParent(t)"), "0");
    EXPECT_EQ(eval("getChildIndex(t)"), "-1");
    EXPECT_EQ(eval("getChildIndex(c)"), "0");
    EXPECT_EQ(eval("getNumOfChildren(t)"), "1");
    EXPECT_EQ(eval("getChildAt(t, 0)"), mC);
    EXPECT_EQ(eval("getChild(t, 'c')"), mC);
    EXPECT_EQ(eval("getChild(t, 'C')"), "0");
    EXPECT_NEAR(std::stod(eval("calcDistanceFrom(t, c)")), std::sqrt(14.0), 1e-5);
    EXPECT_NEAR(std::stod(eval("calcDistanceSquaredFrom(t, c)")), 14.0, 1e-4);
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(HierarchyBindingsTest, ChildIndexOutOfRangeIsReported)
{
    makeParentAndChild();
    EXPECT_EQ(eval("getChildAt(t, 1)"), "0");
    EXPECT_TRUE(logged("Script error in getChildAt: Index 1 out of range for node 'a' (#children 1)\n"));
    mLog.clear();
    EXPECT_EQ(eval("getChildAt(t, -1)"), "0");
    EXPECT_TRUE(logged("Index 4294967295 out of range for node 'a' (#children 1)"));
}

TEST_F(HierarchyBindingsTest, LinkRefusesCyclesAndInsertsAtTheIndex)
{
    makeParentAndChild();
    run("link(c, t)");
    EXPECT_EQ(eval("getParent(t)"), "0");
    EXPECT_EQ(eval("getParent(c)"), mT);
    EXPECT_TRUE(logged("Error: Can't insert node 'a' below itself.\n"));
    mLog.clear();
    run("link(t, t)");
    EXPECT_EQ(eval("getParent(t)"), "0");
    EXPECT_EQ(mLog.all(), "");

    std::string d = make("d", "createTransformGroup('d')");
    run("link(t, d, 0)");
    EXPECT_EQ(eval("getChildAt(t, 0)"), d);
    // An index at the child count, and a missing one, append.
    run("link(t, d, 2)");
    EXPECT_EQ(eval("getChildAt(t, 1)"), d);
    run("link(t, d, 0.9)");
    EXPECT_EQ(eval("getChildAt(t, 0)"), d);
    run("link(t, d)");
    EXPECT_EQ(eval("getChildAt(t, 1)"), d);
    // The world position follows the new parent.
    expectNear(numbers("getWorldTranslation(d)"), {10, 0, 0});

    run("unlink(d)");
    EXPECT_EQ(eval("getParent(d)"), "0");
    EXPECT_EQ(eval("getNumOfChildren(t)"), "1");
    run("unlink(d)");

    mLog.clear();
    run("link(t, 999999)");
    EXPECT_TRUE(logged("Unknown entity id 999999 for 'childNodeId' in method 'link'."));
    EXPECT_EQ(eval("getNumOfChildren(t)"), "1");
}

TEST_F(HierarchyBindingsTest, CloneCopiesTheSubtreeUnlinkedOrBesideTheSource)
{
    makeParentAndChild();
    run("setUserAttribute(c, 'note', 'String', 'x')");
    std::string copy = eval("clone(c, false)");
    ASSERT_NE(copy, "0");
    ASSERT_NE(copy, mC);
    run("copy = " + copy);
    EXPECT_EQ(eval("getParent(copy)"), "0");
    expectNear(numbers("getTranslation(copy)"), {1, 2, 3});
    EXPECT_EQ(eval("getUserAttribute(copy, 'note')"), "x");
    // The copy joins physics unless a Bool false keeps it out.
    EXPECT_NE(group(copy)->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
    std::string outside = eval("clone(c, false, nil, false)");
    EXPECT_EQ(group(outside)->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);

    std::string sibling = eval("clone(c, true)");
    EXPECT_EQ(eval("getParent(" + sibling + ")"), mT);
    EXPECT_EQ(eval("getNumOfChildren(t)"), "2");
}

TEST_F(HierarchyBindingsTest, CloneCallsOnCreateOnlyWhenAskedWithTrue)
{
    makeParentAndChild();
    run("made = {} function onMade(id) made[#made + 1] = id end "
        "setUserAttribute(c, 'onCreate', 'Callback', 'onMade')");
    run("clone(c, false, 1)");
    EXPECT_EQ(eval("#made"), "0");
    std::string copy = eval("clone(c, false, true)");
    EXPECT_EQ(eval("#made"), "1");
    EXPECT_EQ(eval("made[1]"), copy);
}

TEST_F(HierarchyBindingsTest, VisibilityAndCullOverride)
{
    makeParentAndChild();
    EngineManager::getInstance().setRenderRoot(group(mT));
    EXPECT_EQ(eval("getEffectiveVisibility(c)"), "true");
    run("setVisibility(t, false)");
    EXPECT_EQ(eval("getVisibility(c)"), "true");
    EXPECT_EQ(eval("getVisibility(t)"), "false");
    EXPECT_EQ(eval("getEffectiveVisibility(c)"), "false");
    run("setVisibility(t, true)");
    EXPECT_EQ(eval("getEffectiveVisibility(c)"), "true");

    EXPECT_EQ(eval("getCullOverride(c)"), "false");
    run("setCullOverride(c, true)");
    EXPECT_EQ(eval("getCullOverride(c)"), "true");
    run("setCullOverride(c, false)");
    EXPECT_EQ(eval("getCullOverride(c)"), "false");
    EngineManager::getInstance().setRenderRoot(nullptr);
}

TEST_F(HierarchyBindingsTest, WorldRotationAndQuaternionsOfTheWorldMatrix)
{
    makeParentAndChild();
    run("setRotation(t, 0, math.pi / 2, 0)");
    // Pitch at 90 degrees: the fallback branch gives z = 0.
    expectNear(numbers("getWorldRotation(c)"), {0, M_PI / 2, 0});
    run("setRotation(t, 0, 0, 0) setScale(t, 3, 3, 3) setRotation(c, 0.3, 0, 0)");
    expectNear(numbers("getWorldRotation(c)"), {0.3, 0, 0}, 1e-5);
    expectNear(numbers("getWorldQuaternion(c)"), {std::sin(0.15), 0, 0, std::cos(0.15)}, 1e-5);
    expectNear(numbers("getQuaternion(c)"), {std::sin(0.15), 0, 0, std::cos(0.15)}, 1e-6);
}

TEST_F(HierarchyBindingsTest, MethodsRefuseEntitiesOfAnotherClass)
{
    make("n", "createTransformGroup('n')");
    // A plain Node is no transform group: transform methods refuse it, hierarchy methods take it.
    Node* plain = new Node("plain", true);
    run("p = " + std::to_string(plain->getId()));
    EXPECT_EQ(eval("select('#', getTranslation(p))"), "0");
    EXPECT_TRUE(logged("Entity 'plain' for 'object' has invalid type in method 'getTranslation'."));
    EXPECT_EQ(eval("getNumOfChildren(p)"), "0");
    run("link(p, n)");
    EXPECT_EQ(eval("getParent(n)"), std::to_string(plain->getId()));
}

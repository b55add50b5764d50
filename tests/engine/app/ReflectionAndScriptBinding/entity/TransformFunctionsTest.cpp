#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EntityManager.h"
#include "SceneScriptTest.h"

namespace transform_functions_test
{
using testutil::CaptureLogSink;
using testutil::expectNear;

constexpr double PI = 3.14159265358979323846;

class TransformFunctionsTest : public testutil::SceneScriptTest
{
protected:
    TransformGroup* group(const std::string& id)
    {
        return static_cast<TransformGroup*>(EntityManager::getInstance().getEntity(uint32_t(std::stoul(id))));
    }
};
}

using namespace transform_functions_test;

TEST_F(TransformFunctionsTest, RotationAndTranslationMapPointsAndDirectionsToWorld)
{
    make("n", "createTransformGroup('n')");
    run("setRotation(n, 0, 0, math.pi / 2)");
    expectNear(numbers("localDirectionToWorld(n, 1, 0, 0)"), {0, 1, 0});
    run("setTranslation(n, 5, 0, 0)");
    expectNear(numbers("localToWorld(n, 1, 0, 0)"), {5, 1, 0});
    expectNear(numbers("worldToLocal(n, 5, 1, 0)"), {1, 0, 0});
    expectNear(numbers("worldDirectionToLocal(n, 0, 1, 0)"), {1, 0, 0});
    // Directions are not normalised.
    expectNear(numbers("localDirectionToWorld(n, 2, 0, 0)"), {0, 2, 0});
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(TransformFunctionsTest, WorldTranslationUnderARotatedParentIsStoredInTheParentsSpace)
{
    make("p", "createTransformGroup('p')");
    make("c", "createTransformGroup('c')");
    run("link(p, c) setRotation(p, 0, math.pi / 2, 0) setTranslation(p, 3, 0, 0)");
    run("setWorldTranslation(c, 1, 0, 0)");
    expectNear(numbers("localToWorld(c, 0, 0, 0)"), {1, 0, 0}, 1e-5);
    expectNear(numbers("getTranslation(c)"), {0, 0, -2}, 1e-5);
    expectNear(numbers("getWorldTranslation(c)"), {1, 0, 0}, 1e-5);

    // Without the parent's translation the stored translation is the Part's (0, 0, 1).
    run("setTranslation(p, 0, 0, 0) setWorldTranslation(c, 1, 0, 0)");
    expectNear(numbers("getTranslation(c)"), {0, 0, 1});
}

TEST_F(TransformFunctionsTest, LocalToLocalUsesTheLocalMatrixForTheParentAndWorldSpaceForAnUnknownTarget)
{
    make("p", "createTransformGroup('p')");
    make("c", "createTransformGroup('c')");
    make("o", "createTransformGroup('o')");
    run("link(p, c) setTranslation(p, 10, 0, 0) setTranslation(c, 1, 2, 3) setRotation(c, 0, 0, math.pi / 2)");
    expectNear(numbers("localToLocal(c, p, 0, 0, 0)"), {1, 2, 3});
    expectNear(numbers("localToLocal(c, p, 1, 0, 0)"), {1, 3, 3});
    expectNear(numbers("localDirectionToLocal(c, p, 1, 0, 0)"), {0, 1, 0});
    expectNear(numbers("localRotationToLocal(c, p, 0, 0, 0)"), {0, 0, PI / 2});

    // Another node's space: through both world matrices.
    run("setTranslation(o, 0, 5, 0)");
    expectNear(numbers("localToLocal(c, o, 0, 0, 0)"), {11, -3, 3});

    mLog.clear();
    expectNear(numbers("localToLocal(c, 999999, 1, 0, 0)"), {11, 3, 3});
    EXPECT_TRUE(logged("Unknown entity id 999999 for 'targetTransformId' in method 'localToLocal'."));
}

TEST_F(TransformFunctionsTest, WorldRotationWithoutParentReadsBackAndIsBroughtIntoRange)
{
    make("n", "createTransformGroup('n')");
    run("setWorldRotation(n, 0.1, 0.2, 0.3)");
    expectNear(numbers("getRotation(n)"), {0.1, 0.2, 0.3});
    expectNear(numbers("getWorldRotation(n)"), {0.1, 0.2, 0.3});

    // y beyond pi/2 comes back as the same rotation with y inside the range.
    run("setWorldRotation(n, 0, 2.5, 0)");
    std::vector<double> r = numbers("getRotation(n)");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_LE(std::fabs(r[1]), PI / 2 + 1e-6);
    expectNear(numbers("localDirectionToWorld(n, 0, 0, 1)"), {std::sin(2.5), 0, std::cos(2.5)});

    // Under a rotated parent the world rotation is what the node shows in the world.
    make("p", "createTransformGroup('p')");
    run("link(p, n) setRotation(p, 0, 0, 1) setWorldRotation(n, 0.1, 0.2, 0.3)");
    expectNear(numbers("getWorldRotation(n)"), {0.1, 0.2, 0.3}, 1e-5);
}

TEST_F(TransformFunctionsTest, QuaternionsSetTheSameRotationLocallyAndInWorldSpace)
{
    make("p", "createTransformGroup('p')");
    make("c", "createTransformGroup('c')");
    run("link(p, c) setRotation(p, 0, math.pi / 2, 0)");
    // A quarter turn about z, given in world space.
    const std::string q = std::to_string(std::sin(PI / 4)) + ", " + std::to_string(std::cos(PI / 4));
    run("setWorldQuaternion(c, 0, 0, " + q + ")");
    expectNear(numbers("localDirectionToWorld(c, 1, 0, 0)"), {0, 1, 0}, 1e-5);
    run("setQuaternion(c, 0, 0, " + q + ")");
    expectNear(numbers("getRotation(c)"), {0, 0, PI / 2}, 1e-5);
    expectNear(numbers("getQuaternion(c)"), {0, 0, std::sin(PI / 4), std::cos(PI / 4)}, 1e-5);
}

TEST_F(TransformFunctionsTest, SetDirectionBuildsAnUnscaledBasisAndFallsBackToTheCurrentAxes)
{
    make("n", "createTransformGroup('n')");
    run("setScale(n, 2, 2, 2) setTranslation(n, 1, 2, 3) setDirection(n, 0, 0, 1, 0, 1, 0)");
    expectNear(numbers("getRotation(n)"), {0, 0, 0});
    expectNear(numbers("getScale(n)"), {1, 1, 1});
    expectNear(numbers("getTranslation(n)"), {1, 2, 3});

    // Up along the direction: the node's current y axis stands in for up.
    run("setRotation(n, 0.5, 0, 0) setDirection(n, 0, 1, 0, 0, 1, 0)");
    expectNear(numbers("localDirectionToWorld(n, 1, 0, 0)"), {-1, 0, 0});
    expectNear(numbers("localDirectionToWorld(n, 0, 1, 0)"), {0, 0, 1});
    expectNear(numbers("localDirectionToWorld(n, 0, 0, 1)"), {0, 1, 0});

    // And when that is parallel too, its x axis.
    run("setRotation(n, 0, 0, 0) setDirection(n, 0, 1, 0, 0, 1, 0)");
    expectNear(numbers("localDirectionToWorld(n, 1, 0, 0)"), {1, 0, 0});
    expectNear(numbers("localDirectionToWorld(n, 0, 1, 0)"), {0, 0, -1});

    // A component setter after a matrix setter keeps the new direction.
    run("setDirection(n, 1, 0, 0, 0, 1, 0) setTranslation(n, 0, 0, 0)");
    expectNear(numbers("localDirectionToWorld(n, 0, 0, 1)"), {1, 0, 0});
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(TransformFunctionsTest, WorldDirectionIsTakenIntoTheParentsSpace)
{
    make("p", "createTransformGroup('p')");
    make("c", "createTransformGroup('c')");
    run("link(p, c) setRotation(p, 0, math.pi / 2, 0) setWorldDirection(c, 0, 0, 1, 0, 1, 0)");
    expectNear(numbers("localDirectionToWorld(c, 0, 0, 1)"), {0, 0, 1});
    expectNear(numbers("localDirectionToWorld(c, 0, 1, 0)"), {0, 1, 0});
}

TEST_F(TransformFunctionsTest, RotateAboutLocalAxisTurnsInTheNodesOwnSpace)
{
    make("n", "createTransformGroup('n')");
    run("setTranslation(n, 1, 2, 3) setRotation(n, 0, 0.7, 0)");
    std::vector<double> before = numbers("localDirectionToWorld(n, 1, 0, 0)");
    run("rotateAboutLocalAxis(n, math.pi, 0, 0, 0)");
    expectNear(numbers("localDirectionToWorld(n, 1, 0, 0)"), before);
    expectNear(numbers("getTranslation(n)"), {1, 2, 3});
    expectNear(numbers("getRotation(n)"), {0, 0.7, 0}, 1e-5);

    // A quarter turn about the local z axis (not normalised): local x goes to local y.
    run("setRotation(n, 0, 0, 0) rotateAboutLocalAxis(n, math.pi / 2, 0, 0, 5)");
    expectNear(numbers("localDirectionToWorld(n, 1, 0, 0)"), {0, 1, 0});
    expectNear(numbers("getTranslation(n)"), {1, 2, 3});
}

TEST_F(TransformFunctionsTest, RotationConversionsKeepTheScaleOfTheMatrices)
{
    make("n", "createTransformGroup('n')");
    run("setRotation(n, 0, 0.5, 0)");
    expectNear(numbers("localRotationToWorld(n, 0, 0, 0)"), {0, 0.5, 0});
    expectNear(numbers("worldRotationToLocal(n, 0, 0.5, 0)"), {0, 0, 0});
    run("setScale(n, 2, 2, 2)");
    double s = std::sin(0.5);
    expectNear(numbers("localRotationToWorld(n, 0, 0, 0)"), {0, std::atan2(2 * s, std::sqrt(1 - 4 * s * s)), 0}, 1e-5);
}

TEST_F(TransformFunctionsTest, SingularMatricesCountAsTheIdentityAndWorldSettersLeaveTheNode)
{
    make("p", "createTransformGroup('p')");
    make("c", "createTransformGroup('c')");
    run("link(p, c) setTranslation(c, 1, 2, 3) setRotation(c, 0.1, 0, 0) setScale(p, 0, 1, 1)");
    expectNear(numbers("worldToLocal(c, 4, 5, 6)"), {4, 5, 6});
    expectNear(numbers("worldDirectionToLocal(c, 4, 5, 6)"), {4, 5, 6});
    run("setWorldTranslation(c, 7, 8, 9) setWorldRotation(c, 1, 1, 1) setWorldDirection(c, 1, 0, 0, 0, 1, 0)");
    expectNear(numbers("getTranslation(c)"), {1, 2, 3});
    expectNear(numbers("getRotation(c)"), {0.1, 0, 0});
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(TransformFunctionsTest, ANaNArgumentIsReportedAndTheTransformStaysAsItWas)
{
    make("n", "createTransformGroup('n')");
    run("setTranslation(n, 4, 5, 6)");
    mLog.clear();
    run("setTranslation(n, 0/0, 1, 2)");
    std::vector<std::string> plain = lines(CaptureLogSink::Channel::Print);
    ASSERT_EQ(plain.size(), 1u) << mLog.all();
    EXPECT_EQ(plain[0].rfind("Validity check failed in TransformGroup_setTranslation: \n  ", 0), 0u) << plain[0];
    EXPECT_NE(plain[0].find("): !MathUtil::isNaN(pArgs->arg[0].f)"), std::string::npos) << plain[0];
    EXPECT_TRUE(logged("Script error: Argument is a NaN\n"));
    expectNear(numbers("getTranslation(n)"), {4, 5, 6});
}

struct CheckCase
{
    const char* call;
    const char* adapter;
    const char* condition;
    const char* scriptError;
};

TEST_F(TransformFunctionsTest, EveryCheckedArgumentIsTestedAndEverySetterRefuses)
{
    const CheckCase cases[] = {
        {"setRotation(n, 1, math.huge, 2)", "TransformGroup_setRotation", "MathUtil::isFinite(pArgs->arg[1].f)",
         "Argument is an infinity"},
        {"setScale(n, 1, 1, -math.huge)", "TransformGroup_setScale", "MathUtil::isFinite(pArgs->arg[2].f)",
         "Argument is an infinity"},
        {"setWorldTranslation(n, 0/0, 0, 0)", "TransformGroup_setWorldTranslation",
         "!MathUtil::isNaN(pArgs->arg[0].f)", "Argument is a NaN"},
        {"setWorldRotation(n, 0, 0, 0/0)", "TransformGroup_setWorldRotation", "!MathUtil::isNaN(pArgs->arg[2].f)",
         "Argument is a NaN"},
        {"setQuaternion(n, 0, 0/0, 0, 1)", "TransformGroup_setQuaternion", "!MathUtil::isNaN(pArgs->arg[1].f)",
         "Argument is a NaN"},
        {"setWorldQuaternion(n, 0/0, 0, 0, 1)", "TransformGroup_setWorldQuaternion",
         "!MathUtil::isNaN(pArgs->arg[0].f)", "Argument is a NaN"},
        {"rotateAboutLocalAxis(n, 0/0, 0, 1, 0)", "TransformGroup_rotateAboutLocalAxis",
         "!MathUtil::isNaN(pArgs->arg[0].f)", "Argument is a NaN"},
        {"setDirection(n, 0, 0, 1, 0, 0/0, 0)", "TransformGroup_setDirection", "!MathUtil::isNaN(pArgs->arg[4].f)",
         "Argument is a NaN"},
        {"setDirection(n, 0, 0, 0, 0, 1, 0)", "TransformGroup_setDirection", "direction.calcMagnitude() > 0.0001f",
         "Direction is zero"},
        {"setWorldDirection(n, 0, 0, 1, 0, 0, 0)", "TransformGroup_setWorldDirection", "up.calcMagnitude() > 0.0001f",
         "Up is zero"},
        {"localToLocal(n, 0, 1, math.huge, 2)", "TransformGroup_localToLocal", "MathUtil::isFinite(pArgs->arg[2].f)",
         "Argument is an infinity"},
    };
    make("n", "createTransformGroup('n')");
    run("setTranslation(n, 1, 2, 3) setRotation(n, 0.1, 0.2, 0.3)");
    for (const CheckCase& c : cases)
    {
        mLog.clear();
        run(c.call);
        EXPECT_TRUE(logged(std::string("Validity check failed in ") + c.adapter + ": ")) << c.call;
        EXPECT_TRUE(logged(c.condition)) << c.call;
        EXPECT_TRUE(logged(std::string("Script error: ") + c.scriptError + "\n")) << c.call;
        expectNear(numbers("getTranslation(n)"), {1, 2, 3});
        expectNear(numbers("getRotation(n)"), {0.1, 0.2, 0.3}, 1e-5);
        expectNear(numbers("getScale(n)"), {1, 1, 1});
    }
    // The two length checks of a direction carry the check's message after the header.
    mLog.clear();
    run("setDirection(n, 0, 0, 0, 0, 0, 0)");
    EXPECT_TRUE(logged("Validity check failed in TransformGroup_setDirection: Direction is zero\n  "));
    EXPECT_TRUE(logged("Validity check failed in TransformGroup_setDirection: Up is zero\n  "));
}

TEST_F(TransformFunctionsTest, ANonFiniteQuaternionWIsRefusedWithoutMessage)
{
    make("n", "createTransformGroup('n')");
    run("setRotation(n, 0.1, 0.2, 0.3)");
    mLog.clear();
    run("setQuaternion(n, 0, 0, 0, 0/0) setWorldQuaternion(n, 0, 0, 0, math.huge)");
    EXPECT_EQ(mLog.all(), "");
    expectNear(numbers("getRotation(n)"), {0.1, 0.2, 0.3}, 1e-5);
}

TEST_F(TransformFunctionsTest, ScalingADynamicBodyIsReportedButApplied)
{
    std::string id = make("n", "createTransformGroup('n')");
    group(id)->getPhysicsObject()->setFlags(PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC);
    run("setScale(n, 1, 1, 1)");
    EXPECT_EQ(mLog.all(), "");
    run("setScale(n, 2, 2, 2)");
    EXPECT_TRUE(logged("Script error in setScale: Scale is not allowed for dynamic objects.\n"));
    expectNear(numbers("getScale(n)"), {2, 2, 2});

    // A static body scales silently.
    mLog.clear();
    group(id)->getPhysicsObject()->setFlags(PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_STATIC);
    run("setScale(n, 3, 3, 3)");
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(TransformFunctionsTest, ShapesLightsAndCamerasAreTransformGroupsToo)
{
    make("l", "createLightSource('l', 1, 1, 1, 1, 10)");
    make("k", "createCamera('k', 1, 0.1, 100)");
    run("setTranslation(l, 1, 2, 3) setTranslation(k, 4, 5, 6)");
    expectNear(numbers("getWorldTranslation(l)"), {1, 2, 3});
    expectNear(numbers("getWorldTranslation(k)"), {4, 5, 6});
}

// Spline shapes from scripts: made from edit points, evaluated in world space, searched, edited and
// given per-point attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/ReflectionAndScriptBinding/entity/SceneScriptTest.h"

namespace spline_functions_test
{
class SplineScriptTest : public testutil::SceneScriptTest
{
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        make("g", "createTransformGroup('g')");
    }
};

const char* const EDIT_POINT_ERROR = "At least two edit points must be passed to the createSplineFromEditPoints function.";
}

using spline_functions_test::SplineScriptTest;
using testutil::expectNear;

TEST_F(SplineScriptTest, LinearSplineFromTwoEditPoints)
{
    std::string s = make("s", "createSplineFromEditPoints(g, {0, 0, 0, 10, 0, 0}, true, false)");
    ASSERT_NE(s, "0");
    EXPECT_EQ(eval("getParent(s) == g, getName(s), getIsSplineClosed(s), getSplineNumOfCV(s)"),
              "true, spline, false, 2");
    expectNear(numbers("getSplineLength(s)"), {10.0}, 1e-5);
    expectNear(numbers("getSplinePosition(s, 0.5)"), {5.0, 0.0, 0.0}, 1e-5);
    expectNear(numbers("getSplineDirection(s, 0.3)"), {1.0, 0.0, 0.0}, 1e-5);
    expectNear(numbers("getSplineCurvature(s, 0.3)"), {0.0});
    expectNear(numbers("getTimeAtSplineCV(s, 1), getTimeAtSplineCV(s, 2)"), {1.0, 0.0}, 1e-6);
    EXPECT_EQ(eval("getHasClassId(s, ClassIds.SHAPE), getHasClassId(s, ClassIds.TRANSFORM_GROUP), "
                   "getHasClassId(g, ClassIds.SHAPE)"),
              "true, true, false");
}

TEST_F(SplineScriptTest, EditPointCountsThatAreNotTriplesOfAtLeastTwoAreRefused)
{
    for (const char* points : {"{0, 0, 0, 10, 0}", "{0, 0, 0, 10, 0, 0, 1}", "{}"})
    {
        mLog.clear();
        EXPECT_EQ(eval(std::string("createSplineFromEditPoints(g, ") + points + ")"), "0") << points;
        EXPECT_TRUE(logged(spline_functions_test::EDIT_POINT_ERROR)) << points;
    }
    EXPECT_EQ(eval("getNumOfChildren(g)"), "0");
    mLog.clear();
    EXPECT_EQ(eval("createSplineFromEditPoints(999999, {0, 0, 0, 1, 0, 0})"), "0");
    EXPECT_TRUE(logged("Unknown entity id 999999 for 'parentId' in method 'createSplineFromEditPoints'."));
}

TEST_F(SplineScriptTest, ClosedCubicSplinePassesThroughItsEditPointsInWorldSpace)
{
    run("setTranslation(g, 1, 2, 3)");
    make("s", "createSplineFromEditPoints(g, {0, 0, 0, 10, 0, 0, 10, 0, 10, 0, 0, 10}, false, true)");
    EXPECT_EQ(eval("getIsSplineClosed(s), getSplineNumOfCV(s)"), "true, 4");
    const std::vector<std::vector<double>> expected = {{1, 2, 3}, {11, 2, 3}, {11, 2, 13}, {1, 2, 13}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        std::string index = std::to_string(i);
        expectNear(numbers("getSplineEP(s, " + index + ")"), expected[i], 1e-3);
        // The curve itself passes there, at the control point's time.
        expectNear(numbers("getSplinePosition(s, getTimeAtSplineCV(s, " + index + "))"), expected[i], 1e-3);
    }
    EXPECT_EQ(eval("getSplineEP(s, 4)"), "nil, nil, nil");
    EXPECT_EQ(eval("getSplineCV(s, 4)"), "nil, nil, nil");
    // The closest point to a point beside the first edge lies on it.
    std::vector<double> closest = numbers("getClosestSplinePosition(s, 6, 2, 1, 0)");
    ASSERT_EQ(closest.size(), 4u);
    EXPECT_NEAR(closest[1], 2.0, 1e-3);
    EXPECT_LT(closest[2], 3.5);
}

TEST_F(SplineScriptTest, EditingPointsAndOutOfRangeIndices)
{
    make("s", "createSplineFromEditPoints(g, {0, 0, 0, 5, 0, 0, 10, 0, 0}, false, false)");
    std::vector<double> before = numbers("getSplineCV(s, 0), getSplineCV(s, 1), getSplineCV(s, 2), getSplineLength(s)");
    // An index equal to the count (or negative) changes nothing.
    run("setSplineCV(s, 3, 100, 100, 100) setSplineCV(s, -1, 100, 100, 100) setSplineEP(s, 3, 1, 1, 1)");
    expectNear(numbers("getSplineCV(s, 0), getSplineCV(s, 1), getSplineCV(s, 2), getSplineLength(s)"), before);

    run("setSplineEP(s, 1, 5, 4, 0)");
    expectNear(numbers("getSplineEP(s, 1)"), {5.0, 4.0, 0.0}, 1e-3);
    expectNear(numbers("getSplineEP(s, 0)"), {0.0, 0.0, 0.0}, 1e-3);
    expectNear(numbers("getSplineEP(s, 2)"), {10.0, 0.0, 0.0}, 1e-3);

    run("setSplineCV(s, 2, 20, 0, 0)");
    expectNear(numbers("getSplineCV(s, 2)"), {20.0, 0.0, 0.0}, 1e-5);
}

TEST_F(SplineScriptTest, PointAtDistanceFromAWorldPoint)
{
    make("s", "createSplineFromEditPoints(g, {0, 0, 0, 10, 0, 0}, true)");
    EXPECT_EQ(eval("(getSplinePointAtDistanceToWorldPoint(s, 0, 0, 0, 4))"), "true");
    expectNear(numbers("select(2, getSplinePointAtDistanceToWorldPoint(s, 0, 0, 0, 4))"), {4.0, 0.0, 0.0, 0.4}, 1e-3);
    // A tolerance of 0 cannot be met exactly; the search still ends with the best point.
    expectNear(numbers("select(2, getSplinePointAtDistanceToWorldPoint(s, 0, 3, 0, 5, 0, true, 0))"),
               {4.0, 0.0, 0.0, 0.4}, 1e-4);
    EXPECT_EQ(eval("getSplinePointAtDistanceToWorldPoint(s, 0, 0, 0, 4, 1, true)"), "false, 0, 0, 0, 0");
    EXPECT_EQ(eval("getSplinePointAtDistanceToWorldPoint(s, 0, 0, 0, 50)"), "false, 0, 0, 0, 0");
    // Backward from the end finds the crossing nearest to it.
    expectNear(numbers("select(2, getSplinePointAtDistanceToWorldPoint(s, 5, 0, 0, 2, 1, false))"),
               {7.0, 0.0, 0.0, 0.7}, 1e-3);
}

TEST_F(SplineScriptTest, AttributesPerControlPoint)
{
    make("s", "createSplineFromEditPoints(g, {0, 0, 0, 10, 0, 0}, true)");
    EXPECT_EQ(eval("addSplineAttribute(s, 'speed'), addSplineAttribute(s, 'width'), addSplineAttribute(s, 'speed')"),
              "0, 1, 0");
    EXPECT_EQ(eval("getSplineAttributeIndex(s, 'Speed'), getSplineAttributeIndex(s, 'width'), "
                   "getNumSplineAttributes(s), getSplineAttributeName(s, 1), getSplineAttributeName(s, 2)"),
              "-1, 1, 2, width, ");
    run("setSplineAttributeAtCV(s, 0, 1, 8) setSplineAttributeAtCV(s, 0, 2, 99) setSplineAttributeAtCV(s, 5, 0, 99)");
    expectNear(numbers("getSplineAttributeAtCV(s, 0, 1), getSplineAttributeAtCV(s, 0, 0), "
                       "getSplineAttributeAtCV(s, 0, 2), getSplineAttribute(s, 0, 0.5), getSplineAttribute(s, 7, 0.5)"),
               {8.0, 0.0, 0.0, 4.0, 0.0}, 1e-5);
    run("removeSplineAttribute(s, 0) removeSplineAttribute(s, 9)");
    EXPECT_EQ(eval("getNumSplineAttributes(s), getSplineAttributeName(s, 0)"), "1, width");
}

TEST_F(SplineScriptTest, FunctionsOnOtherEntitiesAnswerTheirDefaults)
{
    mLog.clear();
    EXPECT_EQ(eval("getClosestSplinePosition(g, 7, 8, 9, 0)"), "0, 0, 0, 7");
    EXPECT_TRUE(logged("in method 'getClosestSplinePosition'"));
    EXPECT_EQ(eval("getSplineLength(g), getSplineNumOfCV(g), getIsSplineClosed(g)"), "0, 0, false");
    EXPECT_EQ(eval("getLocalClosestSplinePosition(g, 0.25, 1, 0, 0, 0, 0)"), "0, 0, 0, 0.25");
    EXPECT_EQ(eval("getSplinePositionWithDistance(g, 0.5, 1, true, 0)"), "0, 0, 0, 0.5");
    EXPECT_EQ(eval("getSplinePosition(999999, 0)"), "nil, nil, nil");
    EXPECT_TRUE(logged("Unknown entity id 999999 for 'shapeId' in method 'getSplinePosition'."));
}

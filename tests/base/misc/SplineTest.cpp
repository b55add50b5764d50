#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/misc/CubicSpline.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/Matrix4x4.h"

namespace spline_test
{
void expectNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* what = "")
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

Vector3 at(const Spline& spline, float globalT)
{
    Vector3 position;
    Vector3 tangent;
    spline.evaluate(globalT, position, tangent);
    return position;
}

// A gently curving open road of five points.
const float ROAD[15] = {0, 0, 0, 10, 0, 2, 20, 1, 0, 30, 0, -3, 40, 0, 0};
}

TEST(LinearSpline, LengthsEvaluationAndParameters)
{
    LinearSpline closed(1);
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    closed.setControlPoints(3, triangle);
    EXPECT_NEAR(closed.getTotalLength(), 2.0f + std::sqrt(2.0f), 1e-6f);
    spline_test::expectNear(spline_test::at(closed, 1.0f), Vector3(0, 0, 0), 1e-6f);
    spline_test::expectNear(spline_test::at(closed, 1.0f / (2.0f + std::sqrt(2.0f))), Vector3(1, 0, 0), 1e-6f);
    // Halfway along the closing segment, and wrapped from below 0.
    const float closingMiddle = (2.0f + 0.5f * std::sqrt(2.0f)) / (2.0f + std::sqrt(2.0f));
    spline_test::expectNear(spline_test::at(closed, closingMiddle), Vector3(0.5f, 0.5f, 0), 1e-5f);
    spline_test::expectNear(spline_test::at(closed, closingMiddle - 1.0f), Vector3(0.5f, 0.5f, 0), 1e-5f);
    EXPECT_NEAR(closed.getLengthAt(2, 0.5f), closingMiddle, 1e-6f);

    LinearSpline open(0);
    const float line[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    open.setControlPoints(3, line);
    EXPECT_FLOAT_EQ(open.getLengthAt(0, 0.5f), 0.25f);
    spline_test::expectNear(spline_test::at(open, 1.5f), Vector3(2, 0, 0), 0.0f); // clamped
    Vector3 position;
    EXPECT_FLOAT_EQ(open.moveAlongByDistance(0.25f, 1.0f, true, 0.0f, position), 0.75f);
    spline_test::expectNear(position, Vector3(1.5f, 0, 0), 1e-6f);

    LinearSpline empty(0);
    spline_test::expectNear(spline_test::at(empty, 0.5f), Vector3(), 0.0f);
    EXPECT_EQ(empty.getTotalLength(), 0.0f);
}

TEST(LinearSpline, ClosestPointsCoverTheClosingSegment)
{
    LinearSpline closed(1);
    const float square[12] = {0, 0, 0, 4, 0, 0, 4, 0, 4, 0, 0, 4};
    closed.setControlPoints(4, square);
    Vector3 position;
    // The closing segment runs from (0,0,4) back to the start.
    EXPECT_NEAR(closed.getClosestPoint(Vector3(-1, 0, 1), 0.0f, position), 15.0f / 16.0f, 1e-6f);
    spline_test::expectNear(position, Vector3(0, 0, 1), 1e-6f);

    // Near search around the seam, and within one segment.
    EXPECT_NEAR(closed.getClosestPointNear(0.0f, 0.2f, Vector3(-1, 0, 1), 0.0f, position), 15.0f / 16.0f, 1e-6f);
    spline_test::expectNear(position, Vector3(0, 0, 1), 1e-6f);
    EXPECT_NEAR(closed.getClosestPointNear(0.1f, 0.1f, Vector3(1.9f, 3, 0), 0.0f, position), 0.11875f, 1e-6f);
    spline_test::expectNear(position, Vector3(1.9f, 0, 0), 1e-5f);
    // A window that ends before the true closest point stops at its end.
    EXPECT_NEAR(closed.getClosestPointNear(0.1f, 0.1f, Vector3(4, 0, 2), 0.0f, position), 0.15f, 1e-6f);
    spline_test::expectNear(position, Vector3(2.4f, 0, 0), 1e-5f);
}

TEST(Spline, AttributesByIndexAndName)
{
    LinearSpline spline(0);
    const float line[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    spline.setControlPoints(3, line);
    const uint32_t width = spline.addAttribute("width");
    EXPECT_EQ(spline.addAttribute("Width"), width + 1); // names are case-sensitive
    const float widths[3] = {1, 3, 5};
    spline.setAttributeValues(width, widths, 3);
    EXPECT_EQ(spline.addAttribute("width"), width);
    EXPECT_EQ(spline.getAttributeValueAtPoint(width, 1), 3.0f); // unchanged by the second add
    EXPECT_FLOAT_EQ(spline.getAttributeValueByName("width", 0.75f), 4.0f);
    EXPECT_EQ(spline.getAttributeValueByName("missing", 0.5f), 0.0f);
    EXPECT_STREQ(spline.getAttributeName(1), "Width");
    EXPECT_STREQ(spline.getAttributeName(9), "");

    const float wrongCount[2] = {7, 7};
    spline.setAttributeValues(width, wrongCount, 2);
    EXPECT_EQ(spline.getAttributeValueAtPoint(width, 0), 1.0f);
    spline.setAttributeValueByName("width", 2, 9.0f);
    EXPECT_EQ(spline.getAttributeValueAtPointByName("width", 2), 9.0f);
    spline.setAttributeValue(width, 0, true, 2.0f); // a polyline does not refit: stored as given
    EXPECT_EQ(spline.getAttributeValueAtPoint(width, 0), 2.0f);

    // Inserting copies the following point's value, or the preceding one's at the end.
    spline.insertControlPoint(1, Vector3(0.5f, 0, 0));
    spline.insertControlPoint(4, Vector3(3, 0, 0));
    spline.update();
    const float expected[5] = {2, 3, 3, 9, 9};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(spline.getAttributeValueAtPoint(width, i), expected[i]) << i;
    spline.removeControlPoint(1);
    spline.update();
    EXPECT_EQ(spline.getAttributeValueAtPoint(width, 1), 3.0f);
    EXPECT_EQ(spline.getNumControlPoints(), 4u);

    spline.removeAttribute("width");
    EXPECT_EQ(spline.getNumAttributes(), 1u);
    EXPECT_STREQ(spline.getAttributeName(0), "Width");
    EXPECT_EQ(spline.clone()->getNumAttributes(), 0u); // a polyline's clone has no attributes
}

TEST(Spline, NewPointCountResizesAttributeColumns)
{
    for (const bool cubic : {false, true})
    {
        std::unique_ptr<Spline> spline;
        if (cubic)
            spline = std::make_unique<CubicSpline>(0);
        else
            spline = std::make_unique<LinearSpline>(0);
        const float two[6] = {0, 0, 0, 2, 0, 0};
        spline->setControlPoints(2, two);
        const uint32_t speed = spline->addAttribute("speed");
        const float speeds[2] = {4, 6};
        spline->setAttributeValues(speed, speeds, 2);

        const float five[15] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
        spline->setControlPoints(5, five);
        const float expected[5] = {4, 6, 6, 6, 6};
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(spline->getAttributeValueAtPoint(speed, i), expected[i]) << cubic << " " << i;
        EXPECT_NEAR(spline->getAttributeValue(speed, 1.0f), 6.0f, 1e-5f) << cubic;
        // The new layout takes values for the new count.
        const float fiveSpeeds[5] = {1, 2, 3, 4, 5};
        spline->setAttributeValues(speed, fiveSpeeds, 5);
        EXPECT_NEAR(spline->getAttributeValue(speed, 0.5f), 3.0f, 1e-5f) << cubic;
    }
}

TEST(Spline, SetControlPointRefitsOnlyInterpolatingSplines)
{
    LinearSpline polyline(0);
    const float line[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    polyline.setControlPoints(3, line);
    Vector3 point;
    polyline.setControlPoint(1, true, Vector3(1, 5, 0));
    polyline.getControlPoint(1, point);
    EXPECT_EQ(point, Vector3(1, 0, 0));
    polyline.setControlPoint(1, false, Vector3(1, 5, 0));
    polyline.getControlPoint(1, point);
    EXPECT_EQ(point, Vector3(1, 5, 0));

    for (const int32_t closed : {0, 1})
    {
        CubicSpline spline(closed);
        spline.setControlPoints(5, spline_test::ROAD);
        std::vector<Vector3> before;
        for (uint32_t i = 0; i < 5; ++i)
            before.push_back(spline_test::at(spline, spline.getCumulativeLength(i) / spline.getTotalLength()));
        const Vector3 target(20, 6, 1);
        const uint32_t edited = closed ? 0 : 2; // a closed spline refits its end points too
        spline.setControlPoint(edited, true, target);
        for (uint32_t i = 0; i < 5; ++i)
        {
            const Vector3 now = spline_test::at(spline, spline.getCumulativeLength(i) / spline.getTotalLength());
            spline_test::expectNear(now, i == edited ? target : before[i], 0.05f, closed ? "closed" : "open");
        }
        // The control point itself moved past the target so that the curve reaches it.
        Vector3 control;
        spline.getControlPoint(edited, control);
        EXPECT_GT(control.y, target.y);
    }
}

TEST(Spline, AttributeRefitPassesThroughTheValue)
{
    CubicSpline spline(0);
    spline.setControlPoints(5, spline_test::ROAD);
    const uint32_t width = spline.addAttribute("width");
    const float widths[5] = {2, 2, 2, 2, 2};
    spline.setAttributeValues(width, widths, 5);
    spline.setAttributeValue(width, 2, true, 5.0f);
    for (uint32_t i = 0; i < 5; ++i)
    {
        const float globalT = spline.getCumulativeLength(i) / spline.getTotalLength();
        EXPECT_NEAR(spline.getAttributeValue(width, globalT), i == 2 ? 5.0f : 2.0f, 1e-4f) << i;
    }
    EXPECT_GT(spline.getAttributeValueAtPoint(width, 2), 5.0f); // the stored value overshoots
}

TEST(Spline, FailedRefitKeepsThePoints)
{
    CubicSpline spline(0);
    spline.setControlPoints(5, spline_test::ROAD);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    spline.setControlPoint(2, true, Vector3(nan, 0, 0));
    for (uint32_t i = 0; i < 5; ++i)
    {
        Vector3 point;
        spline.getControlPoint(i, point);
        EXPECT_EQ(point, Vector3(spline_test::ROAD[3 * i], spline_test::ROAD[3 * i + 1], spline_test::ROAD[3 * i + 2])) << i;
    }
    float values[3] = {1, nan, 3};
    float out[3] = {-1, -1, -1};
    EXPECT_FALSE(MathUtil::fitCubicSplineControlValues(3, values, out, 0));
    EXPECT_EQ(out[0], -1.0f);
    // Four points open: solved control values reproduce the data at the points.
    const float data[4] = {0, 1, 0, 2};
    float fitted[4];
    ASSERT_TRUE(MathUtil::fitCubicSplineControlValues(4, data, fitted, 0));
    EXPECT_NEAR((fitted[0] + 4 * fitted[1] + fitted[2]) / 6.0f, 1.0f, 1e-5f);
    EXPECT_NEAR(fitted[3], 2.0f, 1e-6f);
}

TEST(CubicSpline, StraightTwoPointSpline)
{
    CubicSpline spline(0);
    const float points[6] = {0, 0, 0, 2, 0, 0};
    spline.setControlPoints(2, points);
    EXPECT_NEAR(spline.getTotalLength(), 2.0f, 1e-5f);
    spline_test::expectNear(spline_test::at(spline, 0.5f), Vector3(1, 0, 0), 1e-5f);
    spline_test::expectNear(spline_test::at(spline, 0.0f), Vector3(0, 0, 0), 1e-6f);
    spline_test::expectNear(spline_test::at(spline, 1.0f), Vector3(2, 0, 0), 1e-5f);

    const uint32_t attribute = spline.addAttribute("width");
    const float widths[2] = {1, 3};
    spline.setAttributeValues(attribute, widths, 2);
    EXPECT_NEAR(spline.getAttributeValue(attribute, 0.5f), 2.0f, 1e-5f);

    // Beyond the spline's reach: the input parameter and the start position.
    Vector3 position;
    EXPECT_EQ(spline.moveAlongByDistance(0.25f, 10.0f, true, 0.01f, position), 0.25f);
    spline_test::expectNear(position, Vector3(0.5f, 0, 0), 1e-5f);
    EXPECT_NEAR(spline.moveAlongByDistance(0.25f, 1.0f, true, 0.001f, position), 0.75f, 1e-4f);

    float minimum, maximum, minT, maxT;
    spline.getSegmentExtent(minimum, maximum, minT, maxT, 0, 1);
    EXPECT_EQ(minimum, 0.0f);
    EXPECT_EQ(maximum, 0.0f);
    EXPECT_EQ(minT, 0.0f);
    EXPECT_EQ(maxT, 0.0f);
    spline.getSegmentExtent(minimum, maximum, minT, maxT, 0, 0);
    EXPECT_NEAR(minimum, 0.0f, 1e-6f);
    EXPECT_NEAR(maximum, 2.0f, 1e-6f);
    EXPECT_EQ(maxT, 1.0f);
}

TEST(CubicSpline, FindSegmentWrapsOrClamps)
{
    const float square[12] = {0, 0, 0, 4, 0, 0, 4, 0, 4, 0, 0, 4};
    CubicSpline open(0);
    open.setControlPoints(4, square);
    CubicSpline closed(1);
    closed.setControlPoints(4, square);
    uint32_t segment = 99;
    float t = -1.0f;
    open.findSegment(-0.2f, segment, t);
    EXPECT_EQ(segment, 0u);
    EXPECT_EQ(t, 0.0f);
    open.findSegment(1.5f, segment, t);
    EXPECT_EQ(segment, 2u);
    EXPECT_NEAR(t, 1.0f, 1e-5f);
    // The closed square has four equal segments: -0.2 wraps to 0.8, a fifth into the last one.
    closed.findSegment(-0.2f, segment, t);
    EXPECT_EQ(segment, 3u);
    EXPECT_NEAR(closed.getLengthAt(segment, t), 0.8f, 1e-4f);
    // The local parameter follows arc length, not the curve parameter: more than 0.2 here.
    EXPECT_GT(t, 0.2f);

    CubicSpline road(0);
    road.setControlPoints(5, spline_test::ROAD);
    for (uint32_t segment = 0; segment < 4; ++segment)
        EXPECT_NEAR(road.getLengthAt(segment, 1.0f), road.getCumulativeLength(segment + 1) / road.getTotalLength(), 1e-6f);
}

TEST(CubicSpline, ClosestPointSearches)
{
    CubicSpline spline(0);
    spline.setControlPoints(5, spline_test::ROAD);
    // Sample points on the curve, pushed off it along y: the search finds the curve point again.
    for (const float globalT : {0.1f, 0.37f, 0.62f, 0.9f})
    {
        Vector3 onCurve;
        Vector3 tangent;
        spline.evaluate(globalT, onCurve, tangent);
        Vector3 side = tangent.cross(Vector3(0, 0, 1));
        side.normalize();
        const Vector3 query = onCurve + side * 0.5f;
        Vector3 found;
        EXPECT_NEAR(spline.getClosestPoint(query, 0.0f, found), globalT, 2e-3f);
        spline_test::expectNear(found, onCurve, 0.05f, "closest");
        EXPECT_NEAR(spline.getClosestPointNear(globalT + 0.02f, 0.1f, query, 0.001f, found), globalT, 2e-3f);
    }
    // A good-enough radius larger than the spline stops at the first segment with a candidate.
    Vector3 found;
    EXPECT_LT(spline.getClosestPoint(Vector3(20, 1, 10), 1000.0f, found), 0.25f);
    EXPECT_GT(spline.getClosestPoint(Vector3(20, 1, 10), 0.0f, found), 0.25f);
    EXPECT_NEAR(spline.getClosestPoint(Vector3(45, 0, 0), 0.0f, found), 1.0f, 1e-6f); // the end point
    spline_test::expectNear(found, Vector3(40, 0, 0), 1e-4f);

    // Horizontal search ignores height.
    const float point2D[2] = {20, 0};
    float bestT = -1.0f;
    const float distanceSq = spline.getClosestPointInRangeXZ(bestT, 1, 0.0f, 1.0f, 1e-4f, point2D);
    Vector3 position;
    Vector3 tangent;
    spline.evaluateSegment(1, bestT, position, tangent);
    EXPECT_NEAR(position.x, 20.0f, 0.05f);
    EXPECT_NEAR(distanceSq, position.z * position.z + (position.x - 20) * (position.x - 20), 1e-4f);
}

TEST(CubicSpline, CurvatureOfACircleLikeLoop)
{
    // A closed regular 16-gon of radius 10: the curve is nearly a circle of radius ~9.9.
    std::vector<float> points;
    for (uint32_t i = 0; i < 16; ++i)
    {
        const float angle = static_cast<float>(i) * 6.2831853f / 16.0f;
        points.insert(points.end(), {10.0f * std::cos(angle), 0.0f, 10.0f * std::sin(angle)});
    }
    CubicSpline loop(1);
    loop.setControlPoints(16, points.data());
    Vector3 position, tangent, curvature;
    loop.getCurvature(0.3f, position, tangent, curvature);
    EXPECT_NEAR(curvature.length(), 1.0f / position.length(), 0.01f);
    EXPECT_NEAR(loop.getTotalLength(), 6.2831853f * position.length(), 0.2f);

    // The clone keeps points and attributes.
    const uint32_t a = loop.addAttribute("bank");
    std::vector<float> banks(16, 0.5f);
    loop.setAttributeValues(a, banks.data(), 16);
    auto copy = loop.clone();
    ASSERT_EQ(copy->getNumAttributes(), 1u);
    EXPECT_NEAR(copy->getAttributeValue(0, 0.7f), 0.5f, 1e-6f);
    EXPECT_TRUE(copy->isClosed());
    spline_test::expectNear(spline_test::at(*copy, 0.3f), position, 1e-6f);
}

TEST(Spline, TransformedControlPoints)
{
    CubicSpline spline(0);
    Matrix4x4 m;
    Matrix4x4::compose(m, Vector3(0, 1.5707964f, 0), Vector3(1, 1, 1), Vector3(0, 0, 5));
    const float points[6] = {0, 0, 0, 2, 0, 0};
    spline.setControlPointsTransformed(2, points, m);
    Vector3 end;
    spline.getControlPoint(1, end);
    spline_test::expectNear(end, m.transformPoint(Vector3(2, 0, 0)), 1e-6f);
    EXPECT_NEAR(spline.getTotalLength(), 2.0f, 1e-5f);
}

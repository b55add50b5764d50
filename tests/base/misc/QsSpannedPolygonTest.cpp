// Span building of 2D polygons and their row-by-row scan conversion, checked against hand-worked
// spans and against a brute-force even-odd test of every cell.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/misc/QsSpannedPolygon.h"
#include "base/misc/Vector3.h"

namespace
{
using Span = QsSpannedPolygon::Span;
using Interval = QsSpannedPolygon::Interval;

QsSpannedPolygon makePolygon(const std::vector<float>& xy)
{
    return QsSpannedPolygon::createFromPoints(xy.data(), static_cast<uint32_t>(xy.size() / 2));
}

QsSpannedPolygon buildPolygon(const std::vector<float>& xy)
{
    QsSpannedPolygon light = makePolygon(xy);
    return QsSpannedPolygon(&light);
}

std::vector<float> pointsOf(const QsSpannedPolygon& polygon)
{
    std::vector<float> out;
    for (uint32_t i = 0; i < polygon.getNumPoints(); ++i)
    {
        out.push_back(polygon.getPoint(i).x);
        out.push_back(polygon.getPoint(i).y);
    }
    return out;
}

void expectSpans(const QsSpannedPolygon& polygon, const std::vector<Span>& expected)
{
    const auto& spans = polygon.getSpans();
    ASSERT_EQ(spans.size(), expected.size());
    for (uint32_t i = 0; i < spans.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(spans[i].y0, expected[i].y0);
        EXPECT_FLOAT_EQ(spans[i].x0Left, expected[i].x0Left);
        EXPECT_FLOAT_EQ(spans[i].x0Right, expected[i].x0Right);
        EXPECT_FLOAT_EQ(spans[i].y1, expected[i].y1);
        EXPECT_FLOAT_EQ(spans[i].x1Left, expected[i].x1Left);
        EXPECT_FLOAT_EQ(spans[i].x1Right, expected[i].x1Right);
    }
}

// Every row's intervals, as text ("0:[0,4) 1:[0,2)[4,6)").
std::string scanRows(const QsSpannedPolygon& polygon, float low, float high, float scale, int32_t columns,
                     int32_t rows)
{
    QsSpannedPolygon::ScanState state;
    QsSpannedPolygon::setScaled(state, polygon, low, high, scale, scale, columns, rows);
    std::string out;
    for (int32_t r = state.rowStart; r < state.rowEnd; ++r)
    {
        QsSpannedPolygon::advanceToRow(state, r);
        out += (out.empty() ? "" : " ") + std::to_string(r) + ":";
        for (const Interval& interval : state.rowIntervals)
            out += "[" + std::to_string(interval.start) + "," + std::to_string(interval.end) + ")";
    }
    QsSpannedPolygon::freeScanStorage(state);
    return out;
}

// Even-odd test of a point against the polygon's outline.
bool insideEvenOdd(const std::vector<float>& xy, double px, double py)
{
    bool inside = false;
    size_t n = xy.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
    {
        double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
        if ((yi > py) != (yj > py) && px < xi + (xj - xi) * (py - yi) / (yj - yi))
            inside = !inside;
    }
    return inside;
}

double distanceToOutline(const std::vector<float>& xy, double px, double py)
{
    double best = 1e30;
    size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; ++i)
    {
        size_t j = (i + 1) % n;
        double ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * j], by = xy[2 * j + 1];
        double dx = bx - ax, dy = by - ay;
        double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        best = std::min(best, std::hypot(px - (ax + t * dx), py - (ay + t * dy)));
    }
    return best;
}

TEST(QsSpannedPolygon, SquareIsOneSpan)
{
    QsSpannedPolygon polygon = buildPolygon({0, 0, 1, 0, 1, 1, 0, 1});
    expectSpans(polygon, {{0, 0, 1, 1, 0, 1}});
    EXPECT_EQ(polygon.getNumPoints(), 4u);
}

TEST(QsSpannedPolygon, TriangleGetsAPointAtTheMiddleHeight)
{
    QsSpannedPolygon polygon = buildPolygon({0, 0, 2, 1, 0, 2});
    EXPECT_EQ(pointsOf(polygon), (std::vector<float>{0, 0, 2, 1, 0, 2, 0, 1}));
    expectSpans(polygon, {{0, 0, 0, 1, 0, 2}, {1, 0, 2, 2, 0, 0}});
}

TEST(QsSpannedPolygon, RowPointsFollowTheEdgeDirection)
{
    // Vertices at heights 1 and 2 split the vertical edges; the points follow each edge's direction.
    QsSpannedPolygon down = makePolygon({0, 0, 0, 3, 2, 2, 3, 1});
    down.insertPointsAtEveryRow();
    EXPECT_EQ(pointsOf(down), (std::vector<float>{0, 0, 0, 1, 0, 2, 0, 3, 2, 2, 3, 1}));

    QsSpannedPolygon up = makePolygon({0, 3, 0, 0, 3, 1, 2, 2});
    up.insertPointsAtEveryRow();
    EXPECT_EQ(pointsOf(up), (std::vector<float>{0, 3, 0, 2, 0, 1, 0, 0, 3, 1, 2, 2}));
}

TEST(QsSpannedPolygon, BowTieIsSplitAtItsCrossing)
{
    QsSpannedPolygon polygon = buildPolygon({0, 0, 1, 1, 1, 0, 0, 1});
    std::vector<float> points = pointsOf(polygon);
    int crossings = 0;
    for (size_t i = 0; i < points.size(); i += 2)
        crossings += (points[i] == 0.5f && points[i + 1] == 0.5f) ? 1 : 0;
    EXPECT_EQ(crossings, 2);
    // The even-odd interior is the left and the right triangle, each split at the crossing's height.
    expectSpans(polygon, {{0, 0, 0, 0.5f, 0, 0.5f},
                          {0, 1, 1, 0.5f, 0.5f, 1},
                          {0.5f, 0, 0.5f, 1, 0, 0},
                          {0.5f, 0.5f, 1, 1, 1, 1}});
}

TEST(QsSpannedPolygon, DegenerateAndEmptyPolygons)
{
    QsSpannedPolygon light;
    QsSpannedPolygon empty(&light);
    EXPECT_TRUE(empty.getSpans().empty());
    EXPECT_EQ(scanRows(empty, 0.5f, 0.5f, 1, 8, 8), "");
    QsSpannedPolygon::ScanState state;
    QsSpannedPolygon::setScaled(state, empty, 0.5f, 0.5f, 1, 1, 8, 8);
    EXPECT_EQ(state.columnStart + state.columnEnd + state.rowStart + state.rowEnd, 0);

    // Two points: one line-shaped span from the upper point to the lower.
    QsSpannedPolygon line = buildPolygon({3, 5, 1, 2});
    expectSpans(line, {{2, 1, 1, 5, 3, 3}});
}

TEST(QsSpannedPolygon, TranslateThereAndBackRestoresEverything)
{
    QsSpannedPolygon light = makePolygon({0, 0, 4, 1, 3, 5, 1, 3});
    std::vector<float> values = {0, 1, 2, 3, 4, 5, 6, 7};
    light.addAttributePlanes(values.data());
    QsSpannedPolygon polygon(&light);
    auto planeValues = [&] {
        std::vector<float> out;
        for (uint32_t i = 0; i < polygon.getNumPoints(); ++i)
            for (const auto& plane : polygon.getAttributePlanes())
                out.push_back(plane.a * polygon.getPoint(i).x + plane.b * polygon.getPoint(i).y + plane.c);
        return out;
    };
    std::vector<float> before = pointsOf(polygon);
    std::vector<float> valuesBefore = planeValues();
    std::vector<Span> spansBefore(polygon.getSpans().begin(), polygon.getSpans().end());
    polygon.translate(1, 2);
    polygon.translate(-1, -2);
    std::vector<float> after = pointsOf(polygon);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], before[i], 1e-5) << i;
    expectSpans(polygon, spansBefore);
    std::vector<float> valuesAfter = planeValues();
    ASSERT_EQ(valuesAfter.size(), 2 * polygon.getNumPoints());
    for (size_t i = 0; i < valuesAfter.size(); ++i)
        EXPECT_NEAR(valuesAfter[i], valuesBefore[i], 1e-4) << i;
}

TEST(QsSpannedPolygon, AttributePlanesFitLinearValues)
{
    QsSpannedPolygon polygon = makePolygon({0, 0, 4, 0, 4, 2, 0, 2});
    std::vector<float> values;
    for (uint32_t i = 0; i < 4; ++i)
    {
        float x = polygon.getPoint(i).x, y = polygon.getPoint(i).y;
        values.push_back(2 * x - y + 1);
        values.push_back(0.25f * y);
    }
    EXPECT_EQ(polygon.addAttributePlanes(values.data()), 0u);
    ASSERT_EQ(polygon.getAttributePlanes().size(), 2u);
    const auto& u = polygon.getAttributePlanes()[0];
    EXPECT_NEAR(u.a, 2, 1e-4);
    EXPECT_NEAR(u.b, -1, 1e-4);
    EXPECT_NEAR(u.c, 1, 1e-4);
    const auto& v = polygon.getAttributePlanes()[1];
    EXPECT_NEAR(v.a, 0, 1e-4);
    EXPECT_NEAR(v.b, 0.25, 1e-4);
    EXPECT_NEAR(v.c, 0, 1e-4);

    // Cell units: the planes give the same value at a cell position as at the world position.
    QsSpannedPolygon built(&polygon);
    QsSpannedPolygon::ScanState state;
    QsSpannedPolygon::setScaled(state, built, 0.5f, 0.5f, 4, 2, 64, 64);
    const auto& scaled = state.attributePlanes[0];
    EXPECT_NEAR(scaled.a * 8 + scaled.b * 2 + scaled.c, 2 * 2 - 1 + 1, 1e-4);
}

TEST(QsSpannedPolygon, PointsFromSpaceProjectIntoTheirPlane)
{
    // A 4 x 2 rectangle tilted out of the ground plane keeps its shape in the projection.
    std::vector<float> p = {0, 0, 0, 4, 0, 4, 4, 2, 4, 0, 2, 0};
    Vector3 origin, u, v;
    QsSpannedPolygon polygon = QsSpannedPolygon::createFromPoints3D(p.data(), 4, origin, u, v);
    EXPECT_NEAR(origin.x, 2, 1e-5);
    EXPECT_NEAR(origin.y, 1, 1e-5);
    EXPECT_NEAR(origin.z, 2, 1e-5);
    EXPECT_NEAR(u.length(), 1, 1e-5);
    EXPECT_NEAR(v.length(), 1, 1e-5);
    EXPECT_NEAR(std::fabs(u.dot(v)), 0, 1e-5);
    EXPECT_NEAR(polygon.getMaxX() - polygon.getMinX(), std::sqrt(32.0f), 1e-4);
    EXPECT_NEAR(polygon.getMaxY() - polygon.getMinY(), std::sqrt(4.0f), 1e-4);
}

TEST(QsSpannedPolygonScan, SquareCoversItsCellsUnderBothRules)
{
    QsSpannedPolygon square = buildPolygon({0, 0, 1, 0, 1, 1, 0, 1});
    // Cell centres; then every cell overlapping the square (cell 4 only touches its edge).
    EXPECT_EQ(scanRows(square, 0.5f, 0.5f, 4, 16, 16), "0:[0,4) 1:[0,4) 2:[0,4) 3:[0,4)");
    EXPECT_EQ(scanRows(square, 0.0f, 1.0f, 4, 16, 16), "0:[0,4) 1:[0,4) 2:[0,4) 3:[0,4)");
    // A widened cell interval also takes the cells next to the edges.
    EXPECT_EQ(scanRows(square, -0.5f, 1.5f, 4, 16, 16), "0:[0,5) 1:[0,5) 2:[0,5) 3:[0,5) 4:[0,5)");
}

TEST(QsSpannedPolygonScan, ConcavePolygonRowsMatchTheCoverageRule)
{
    // A U: the notch between x = 2 and 4 is open from y = 2 downward.
    QsSpannedPolygon u = buildPolygon({0, 0, 6, 0, 6, 6, 4, 6, 4, 2, 2, 2, 2, 6, 0, 6});
    EXPECT_EQ(scanRows(u, 0.5f, 0.5f, 1, 8, 8), "0:[0,6) 1:[0,6) 2:[0,2)[4,6) 3:[0,2)[4,6) 4:[0,2)[4,6) 5:[0,2)[4,6)");
    EXPECT_EQ(scanRows(u, 0.0f, 1.0f, 1, 8, 8), "0:[0,6) 1:[0,6) 2:[0,2)[4,6) 3:[0,2)[4,6) 4:[0,2)[4,6) 5:[0,2)[4,6)");
    // Clamped to a narrower grid.
    EXPECT_EQ(scanRows(u, 0.5f, 0.5f, 1, 5, 3), "0:[0,5) 1:[0,5) 2:[0,2)[4,5)");

    // A notch from the top: the two spans of the first band meet at x = 2 and join.
    QsSpannedPolygon v = buildPolygon({0, 0, 2, 1, 4, 0, 4, 2, 0, 2});
    EXPECT_EQ(scanRows(v, 0.0f, 1.0f, 1, 8, 8), "0:[0,4) 1:[0,4)");
}

TEST(QsSpannedPolygonScan, CellCentresMatchABruteForceEvenOddTest)
{
    const std::vector<std::vector<float>> shapes = {
        // concave star
        {16, 1, 19.3f, 11.2f, 30.1f, 11.7f, 21.4f, 18.1f, 24.6f, 29.3f, 16, 22.6f, 7.3f, 29.1f, 10.7f, 18.3f,
         1.9f, 11.4f, 12.6f, 11.3f},
        // self-intersecting bow-tie and a pentagram (even-odd leaves its centre open)
        {2.2f, 3.1f, 28.7f, 27.9f, 29.3f, 2.6f, 1.7f, 29.2f},
        {16.1f, 2.3f, 24.7f, 28.8f, 2.6f, 12.2f, 29.4f, 12.1f, 7.2f, 28.6f},
        // comb with horizontal edges and a collinear point
        {1.3f, 1.3f, 9.3f, 1.3f, 20.3f, 1.3f, 30.3f, 1.3f, 30.3f, 20.7f, 24.3f, 8.7f, 18.3f, 20.7f, 12.3f, 8.7f,
         6.3f, 20.7f, 1.3f, 20.7f},
        // partly outside the grid
        {-5.3f, -4.1f, 40.2f, 10.3f, 12.1f, 45.7f},
    };
    // Random outlines cross themselves many times: every band has many edges and crossings.
    std::vector<std::vector<float>> allShapes = shapes;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(0.37f, 31.63f);
    for (int n : {12, 40})
    {
        std::vector<float> xy;
        for (int i = 0; i < 2 * n; ++i)
            xy.push_back(coordinate(random));
        allShapes.push_back(xy);
    }
    const int32_t size = 32;
    for (size_t s = 0; s < allShapes.size(); ++s)
    {
        SCOPED_TRACE(s);
        const std::vector<float>& xy = allShapes[s];
        QsSpannedPolygon polygon = buildPolygon((xy));
        QsSpannedPolygon::ScanState state;
        QsSpannedPolygon::setScaled(state, polygon, 0.5f, 0.5f, 1, 1, size, size);
        std::vector<std::vector<bool>> covered(size, std::vector<bool>(size, false));
        for (int32_t r = state.rowStart; r < state.rowEnd; ++r)
        {
            QsSpannedPolygon::advanceToRow(state, r);
            int32_t previousEnd = -1;
            for (const Interval& interval : state.rowIntervals)
            {
                ASSERT_GT(interval.start, previousEnd) << "row " << r << ": intervals sorted, apart";
                ASSERT_LT(interval.start, interval.end);
                ASSERT_GE(interval.start, 0);
                ASSERT_LE(interval.end, size);
                for (int32_t c = interval.start; c < interval.end; ++c)
                    covered[r][c] = true;
                previousEnd = interval.end;
            }
        }
        int checked = 0;
        for (int32_t r = 0; r < size; ++r)
        {
            for (int32_t c = 0; c < size; ++c)
            {
                double px = c + 0.5, py = r + 0.5;
                if (distanceToOutline(xy, px, py) < 1e-3)
                    continue;  // on the outline the rule is a matter of float rounding
                ++checked;
                EXPECT_EQ(covered[r][c], insideEvenOdd(xy, px, py)) << "cell " << c << ", row " << r;
            }
        }
        EXPECT_GT(checked, 900);
    }
}

TEST(QsSpannedPolygonScan, PolygonBesideTheGridCoversNothing)
{
    QsSpannedPolygon right = buildPolygon({20, 1, 24, 1, 24, 5, 20, 5});
    QsSpannedPolygon::ScanState state;
    QsSpannedPolygon::setScaled(state, right, 0.5f, 0.5f, 1, 1, 16, 16);
    EXPECT_EQ(state.columnStart, 16);
    EXPECT_EQ(state.columnEnd, 16);
    for (int32_t r = state.rowStart; r < state.rowEnd; ++r)
    {
        QsSpannedPolygon::advanceToRow(state, r);
        EXPECT_TRUE(state.rowIntervals.empty()) << r;
    }
}
}

#include <gtest/gtest.h>

#include <vector>

#include "base/misc/SplineSurface.h"

namespace spline_surface_test
{
// columns x rows grid with point (row r, column c) = (10 c, r * c, 10 r).
SplineSurface makeGrid(uint32_t columns, uint32_t rows)
{
    std::vector<float> points;
    for (uint32_t r = 0; r < rows; ++r)
    {
        for (uint32_t c = 0; c < columns; ++c)
            points.insert(points.end(), {10.0f * static_cast<float>(c), static_cast<float>(r * c), 10.0f * static_cast<float>(r)});
    }
    SplineSurface surface;
    surface.setControlPoints(columns, rows, points.data());
    return surface;
}
}

TEST(SplineSurface, EvaluatesAsOneBezierPatch)
{
    SplineSurface square;
    const float points[12] = {0, 0, 0, 2, 1, 0, 0, 3, 2, 2, 4, 2};
    square.setControlPoints(2, 2, points);
    Vector3 out;
    square.evaluate(0.5f, 0.5f, out);
    EXPECT_EQ(out, Vector3(1.0f, 2.0f, 1.0f)); // the average of the four points

    SplineSurface grid = spline_surface_test::makeGrid(3, 3);
    grid.evaluate(0.0f, 0.0f, out);
    EXPECT_EQ(out, Vector3(0, 0, 0));
    grid.evaluate(1.0f, 1.0f, out);
    EXPECT_EQ(out, Vector3(20, 4, 20));
    grid.evaluate(1.0f, 0.5f, out); // last row's own curve: (B(2,j,0.5)) = 1/4, 1/2, 1/4
    EXPECT_FLOAT_EQ(out.y, 0.5f * 2.0f + 0.25f * 4.0f);

    SplineSurface empty;
    empty.evaluate(0.5f, 0.5f, out);
    EXPECT_EQ(out, Vector3());
}

TEST(SplineSurface, InsertAndRemoveRowsAndColumns)
{
    SplineSurface grid = spline_surface_test::makeGrid(4, 3);
    Vector3 p;

    grid.insertRowOrColumn(3, false); // after the last column (x = 30)
    EXPECT_EQ(grid.getNumColumns(), 5u);
    grid.getControlPoint(4, 1, p);
    EXPECT_EQ(p, Vector3(30.5f, 3, 10));

    grid.insertRowOrColumn(5, true); // flat 5 lies in row 1: the midpoint of rows 1 and 2
    EXPECT_EQ(grid.getNumRows(), 4u);
    grid.getControlPoint(2, 2, p);
    EXPECT_EQ(p, Vector3(20, 3, 15));
    grid.getControlPoint(2, 3, p);
    EXPECT_EQ(p, Vector3(20, 4, 20));

    SplineSurface small = spline_surface_test::makeGrid(4, 2);
    small.removeRowOrColumn(7, false); // flat 7 on 4 columns: column 3
    EXPECT_EQ(small.getNumColumns(), 3u);
    small.getControlPoint(2, 1, p);
    EXPECT_EQ(p, Vector3(20, 2, 10));
    small.removeRowOrColumn(4, true); // row 1
    EXPECT_EQ(small.getNumRows(), 1u);
    EXPECT_EQ(small.getPoints().size(), 9u);
}

TEST(SplineSurface, SnapshotsUndoRemovals)
{
    for (const bool isRow : {true, false})
    {
        SplineSurface grid = spline_surface_test::makeGrid(4, 4);
        const std::vector<float> original = grid.getPoints();
        // Flat indices 0 and 1 share row 0; 9 lies in row 2 and column 1.
        const std::vector<uint32_t> picked = {0, 1, 9};
        auto snapshot = grid.collectRowsOrColumns(picked, isRow);
        ASSERT_EQ(snapshot->lines.size(), isRow ? 2u : 2u);
        EXPECT_EQ(snapshot->lines.count(isRow ? 2u : 1u), 1u);

        grid.removeRowsOrColumns(*snapshot);
        EXPECT_EQ(isRow ? grid.getNumRows() : grid.getNumColumns(), 2u);
        Vector3 p;
        grid.getControlPoint(isRow ? 0u : 1u, isRow ? 1u : 0u, p);
        EXPECT_EQ(p, isRow ? Vector3(0, 0, 30) : Vector3(30, 0, 0)); // row 3 / column 3 moved down

        grid.insertRowsOrColumns(*snapshot);
        EXPECT_EQ(grid.getNumRows(), 4u);
        EXPECT_EQ(grid.getNumColumns(), 4u);
        EXPECT_EQ(grid.getPoints(), original);
    }
}

#include "base/misc/SplineSurface.h"

#include "base/misc/IndexedTriangleSet.h"

#include <cmath>
#include <cstring>

namespace spline_surface_detail
{
// n! in single precision (the patch's weights come out of these, so its size limit follows them).
float factorial(uint32_t n)
{
    float result = 1.0f;
    for (uint32_t i = 2; i <= n; ++i)
        result *= static_cast<float>(i);
    return result;
}

// Bernstein weight n! / (i! (n - i)!) (1 - t)^(n - i) t^i.
float bernstein(uint32_t n, uint32_t i, float t)
{
    const float binomial = factorial(n) / (factorial(i) * factorial(n - i));
    const double powers = std::pow(1.0 - static_cast<double>(t), static_cast<double>(n - i)) *
                          std::pow(static_cast<double>(t), static_cast<double>(i));
    return static_cast<float>(binomial * powers);
}
}

void SplineSurface::setControlPoints(uint32_t columns, uint32_t rows, const float* points)
{
    mColumns = columns;
    mRows = rows;
    mPoints.assign(points, points + 3 * static_cast<size_t>(columns) * rows);
}

void SplineSurface::getControlPoint(uint32_t column, uint32_t row, Vector3& out) const
{
    out = column < mColumns && row < mRows ? point(row, column) : Vector3();
}

void SplineSurface::evaluate(float a, float b, Vector3& out) const
{
    out = Vector3();
    if (mRows == 0 || mColumns == 0)
        return;
    std::vector<float> columnWeights(mColumns);
    for (uint32_t j = 0; j < mColumns; ++j)
        columnWeights[j] = spline_surface_detail::bernstein(mColumns - 1, j, b);
    for (uint32_t i = 0; i < mRows; ++i)
    {
        const float rowWeight = spline_surface_detail::bernstein(mRows - 1, i, a);
        for (uint32_t j = 0; j < mColumns; ++j)
            out += point(i, j) * (rowWeight * columnWeights[j]);
    }
}

void SplineSurface::insertLine(uint32_t at, bool isRow, const std::vector<Vector3>& line)
{
    const uint32_t newColumns = isRow ? mColumns : mColumns + 1;
    const uint32_t newRows = isRow ? mRows + 1 : mRows;
    std::vector<float> grown(3 * static_cast<size_t>(newColumns) * newRows);
    for (uint32_t r = 0; r < newRows; ++r)
    {
        for (uint32_t c = 0; c < newColumns; ++c)
        {
            Vector3 p;
            if (isRow)
                p = r == at ? line[c] : point(r < at ? r : r - 1, c);
            else
                p = c == at ? line[r] : point(r, c < at ? c : c - 1);
            float* out = &grown[3 * (static_cast<size_t>(r) * newColumns + c)];
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
        }
    }
    mPoints = std::move(grown);
    mColumns = newColumns;
    mRows = newRows;
}

void SplineSurface::removeLine(uint32_t at, bool isRow)
{
    const uint32_t newColumns = isRow ? mColumns : mColumns - 1;
    const uint32_t newRows = isRow ? mRows - 1 : mRows;
    std::vector<float> shrunk;
    shrunk.reserve(3 * static_cast<size_t>(newColumns) * newRows);
    for (uint32_t r = 0; r < mRows; ++r)
    {
        for (uint32_t c = 0; c < mColumns; ++c)
        {
            if ((isRow && r == at) || (!isRow && c == at))
                continue;
            const Vector3 p = point(r, c);
            shrunk.insert(shrunk.end(), {p.x, p.y, p.z});
        }
    }
    mPoints = std::move(shrunk);
    mColumns = newColumns;
    mRows = newRows;
}

void SplineSurface::insertRowOrColumn(uint32_t flatIndex, bool isRow)
{
    if (mColumns == 0 || mRows == 0)
        return;
    std::vector<Vector3> line;
    if (isRow)
    {
        const uint32_t r = flatIndex / mColumns;
        if (r >= mRows)
            return;
        for (uint32_t c = 0; c < mColumns; ++c)
            line.push_back(r + 1 < mRows ? (point(r, c) + point(r + 1, c)) * 0.5f : point(r, c) + Vector3(0.0f, 0.0f, 0.5f));
        insertLine(r + 1, true, line);
    }
    else
    {
        const uint32_t c = flatIndex % mColumns;
        for (uint32_t r = 0; r < mRows; ++r)
            line.push_back(c + 1 < mColumns ? (point(r, c) + point(r, c + 1)) * 0.5f : point(r, c) + Vector3(0.5f, 0.0f, 0.0f));
        insertLine(c + 1, false, line);
    }
}

void SplineSurface::removeRowOrColumn(uint32_t flatIndex, bool isRow)
{
    if (mColumns == 0 || mRows == 0)
        return;
    if (isRow)
    {
        const uint32_t r = flatIndex / mColumns;
        if (r < mRows)
            removeLine(r, true);
    }
    else
    {
        removeLine(flatIndex % mColumns, false);
    }
}

std::unique_ptr<SplineSurface::RowsOrColumns> SplineSurface::collectRowsOrColumns(const std::vector<uint32_t>& flatIndices,
                                                                                  bool isRow) const
{
    auto snapshot = std::make_unique<RowsOrColumns>();
    snapshot->isRow = isRow;
    if (mColumns == 0)
        return snapshot;
    for (const uint32_t flatIndex : flatIndices)
    {
        const uint32_t at = isRow ? flatIndex / mColumns : flatIndex % mColumns;
        if ((isRow && at >= mRows) || snapshot->lines.count(at) != 0)
            continue;
        std::vector<Vector3>& line = snapshot->lines[at];
        const uint32_t length = isRow ? mColumns : mRows;
        for (uint32_t k = 0; k < length; ++k)
            line.push_back(isRow ? point(at, k) : point(k, at));
    }
    return snapshot;
}

void SplineSurface::insertRowsOrColumns(const RowsOrColumns& snapshot)
{
    for (const auto& [at, line] : snapshot.lines)
    {
        // A line of another length belongs to another grid; putting it in would shear this one.
        const uint32_t length = snapshot.isRow ? mColumns : mRows;
        const uint32_t limit = snapshot.isRow ? mRows : mColumns;
        if ((line.size() != length && limit > 0) || at > limit)
            continue;
        if (limit == 0)
        {
            // Back from no lines at all: the line alone fixes the other dimension.
            if (snapshot.isRow)
                mColumns = static_cast<uint32_t>(line.size());
            else
                mRows = static_cast<uint32_t>(line.size());
        }
        insertLine(at, snapshot.isRow, line);
    }
}

void SplineSurface::removeRowsOrColumns(const RowsOrColumns& snapshot)
{
    uint32_t removed = 0;
    for (const auto& entry : snapshot.lines)
    {
        const uint32_t at = entry.first - removed;
        if (at >= (snapshot.isRow ? mRows : mColumns))
            continue;
        removeLine(at, snapshot.isRow);
        ++removed;
    }
}

std::unique_ptr<IndexedTriangleSet> SplineSurface::tessellate() const
{
    const uint32_t columns = 16 * mColumns;
    const uint32_t rows = 16 * mRows;
    const uint32_t rowLength = columns + 1;
    const uint32_t vertexCount = rowLength * (rows + 1);
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(vertexCount, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0 | TriangleSet::ATTR_COLOR);
    // A grid without rows or columns keeps its single vertex at the origin.
    const float du = columns != 0 ? 1.0f / static_cast<float>(columns) : 0.0f;
    const float dv = rows != 0 ? 1.0f / static_cast<float>(rows) : 0.0f;
    for (uint32_t r = 0; r <= rows; ++r)
    {
        const float v = static_cast<float>(r) * dv;
        for (uint32_t c = 0; c <= columns; ++c)
        {
            const float u = static_cast<float>(c) * du;
            const size_t index = static_cast<size_t>(r) * rowLength + c;
            Vector3 p, p1, p2;
            evaluate(u, v, p);
            evaluate(u + du, v, p1);
            evaluate(u, v + dv, p2);
            Vector3 normal = (p1 - p).cross(p2 - p);
            if (normal.lengthSquared() > 0.0f)
                normal = normal * (1.0f / normal.length());
            for (int k = 0; k < 3; ++k)
            {
                set->mPositions[3 * index + k] = p[k];
                set->mNormals[3 * index + k] = normal[k];
            }
            set->mUvs[0][2 * index] = 0.0f;
            set->mUvs[0][2 * index + 1] = 0.0f;
            set->mColors[4 * index] = 255.0f;
            set->mColors[4 * index + 1] = 0.0f;
            set->mColors[4 * index + 2] = 0.0f;
            set->mColors[4 * index + 3] = 1.0f;
        }
    }
    const uint32_t indexCount = 6 * columns * rows;
    set->allocateIndices(indexCount);
    uint32_t at = 0;
    for (uint32_t r = 0; r < rows; ++r)
    {
        for (uint32_t c = 0; c < columns; ++c)
        {
            const uint32_t a = r * rowLength + c;
            const uint32_t cell[6] = {a, a + 1, a + rowLength, a + rowLength, a + 1, a + rowLength + 1};
            for (uint32_t value : cell)
                set->setIndex(value, at++);
        }
    }
    set->allocateSubsets(1);
    const float density = set->computeUvDensity(0, 0, indexCount);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, vertexCount, 0, indexCount, density, 0.0f, 0.0f,
                                                                    0.0f));
    return set;
}

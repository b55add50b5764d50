#pragma once
// A smooth surface over a rectangular grid of control points: one tensor-product Bernstein (Bezier)
// patch over the whole grid, so every point influences the whole surface. The surface geometry node
// samples it into a mesh; the editor inserts and removes rows and columns and undoes those edits
// with snapshots. Edits address points by flat index (row * columns + column). The factorials are
// single precision, so grids stay within 35 points in either direction.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/misc/Vector3.h"

class IndexedTriangleSet;

class SplineSurface
{
public:
    // Copies of whole rows (isRow) or columns, keyed by their index, for undo.
    struct RowsOrColumns
    {
        bool isRow = true;
        std::map<uint32_t, std::vector<Vector3>> lines;
    };

    SplineSurface() = default;
    virtual ~SplineSurface() = default;

    // points holds columns x rows points (x, y, z), row-major.
    void setControlPoints(uint32_t columns, uint32_t rows, const float* points);
    // (0, 0, 0) outside the grid.
    void getControlPoint(uint32_t column, uint32_t row, Vector3& out) const;
    // a runs across the rows, b across the columns, both 0 to 1. No rows gives (0, 0, 0).
    void evaluate(float a, float b, Vector3& out) const;

    // A mesh of (16 x columns + 1) x (16 x rows + 1) vertices (normals, UV set 0, colours) with two
    // triangles per grid cell and one subset over everything; owned by the caller.
    std::unique_ptr<IndexedTriangleSet> tessellate() const;

    // Adds a row after flatIndex's row (or a column after its column): the midpoint of it and the
    // next one, or after the last a copy moved by +0.5 in z (rows) or x (columns).
    void insertRowOrColumn(uint32_t flatIndex, bool isRow);
    void removeRowOrColumn(uint32_t flatIndex, bool isRow);
    // Snapshot of the rows or columns the flat indices fall in, each once.
    std::unique_ptr<RowsOrColumns> collectRowsOrColumns(const std::vector<uint32_t>& flatIndices, bool isRow) const;
    // Puts the recorded lines back at their indices, in ascending order (undoes removeRowsOrColumns).
    void insertRowsOrColumns(const RowsOrColumns& snapshot);
    // Removes the recorded lines; all indices refer to the grid before the first removal.
    void removeRowsOrColumns(const RowsOrColumns& snapshot);

    uint32_t getNumColumns() const { return mColumns; }
    uint32_t getNumRows() const { return mRows; }
    const std::vector<float>& getPoints() const { return mPoints; }

private:
    Vector3 point(uint32_t row, uint32_t column) const
    {
        const size_t at = 3 * (static_cast<size_t>(row) * mColumns + column);
        return Vector3(mPoints[at], mPoints[at + 1], mPoints[at + 2]);
    }
    void insertLine(uint32_t at, bool isRow, const std::vector<Vector3>& line);
    void removeLine(uint32_t at, bool isRow);

    std::vector<float> mPoints; // rows x columns points, row-major
    uint32_t mColumns = 0;
    uint32_t mRows = 0;
};

#pragma once
// The boundary representation of a triangle mesh, the working form of the geometry operations
// (cutting split shapes, convex parts, simplification). This holds its point list: one contiguous
// array of records that begin with the position. Points are addressed with 16-bit indices in which
// 0xFFFF means none, so a representation holds at most 65535 points; callers keep to that.
#include <cstdint>
#include <vector>

#include "base/misc/Vector3.h"

struct BrepPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // First vertex of the point's vertex list; 0xFFFF for none.
    uint16_t firstVertex = 0xFFFF;
};

class Brep
{
public:
    static constexpr uint16_t NONE = 0xFFFF;

    Brep() = default;

    // Appends a point without a vertex and returns its index.
    uint16_t addPoint(const Vector3& position);

    uint32_t getNumPoints() const { return static_cast<uint32_t>(mPoints.size()); }
    const BrepPoint* getPoints() const { return mPoints.data(); }
    const BrepPoint& getPoint(uint32_t index) const { return mPoints[index]; }

private:
    std::vector<BrepPoint> mPoints;
};

struct Matrix4x4;

namespace MathUtil
{
// Oriented box around the vertex positions of brep: rows 0 to 2 of outMatrix are the box axes, row 3
// its centre, plus the half extents. Enclosing, not always the tightest.
void computeOrientedBoundingBox(const Brep& brep, Matrix4x4& outMatrix, float outHalfExtents[3]);
}

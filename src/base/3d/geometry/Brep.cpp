#include "base/3d/geometry/Brep.h"

#include <utility>

#include "base/misc/Matrix4x4.h"
#include "base/misc/PointSet.h"

uint16_t Brep::addPoint(const Vector3& position)
{
    BrepPoint point;
    point.x = position.x;
    point.y = position.y;
    point.z = position.z;
    mPoints.push_back(point);
    return static_cast<uint16_t>(mPoints.size() - 1);
}

void MathUtil::computeOrientedBoundingBox(const Brep& brep, Matrix4x4& outMatrix, float outHalfExtents[3])
{
    // The count is the full 32-bit size of the point list: a narrower count would leave points out
    // of the box.
    const uint32_t count = brep.getNumPoints();
    PointSet set;
    set.coords.resize(3 * static_cast<size_t>(count));
    const BrepPoint* points = brep.getPoints();
    for (uint32_t i = 0; i < count; ++i)
    {
        float* p = set.getPoint(i);
        p[0] = points[i].x;
        p[1] = points[i].y;
        p[2] = points[i].z;
    }
    computeOrientedBoundingBox(std::move(set), outMatrix, outHalfExtents);
}

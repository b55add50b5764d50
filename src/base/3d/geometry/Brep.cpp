#include "base/3d/geometry/Brep.h"

uint16_t Brep::addPoint(const Vector3& position)
{
    BrepPoint point;
    point.x = position.x;
    point.y = position.y;
    point.z = position.z;
    mPoints.push_back(point);
    return static_cast<uint16_t>(mPoints.size() - 1);
}

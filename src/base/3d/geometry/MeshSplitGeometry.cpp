#include "base/3d/geometry/MeshSplitGeometry.h"

Geometry* MeshSplitGeometry::createFromGeometry(const char*, const IndexedTriangleSet*, int32_t)
{
    return nullptr;
}

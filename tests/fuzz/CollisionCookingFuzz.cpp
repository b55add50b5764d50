// Fuzz target of the cooked collision data that scene files carry: any bytes as a triangle block.
// A block that reads becomes a shape whose hierarchy is walked by a box query over all of it and by
// a ray, so that node and leaf indices the reader let through are followed; the connectivity map is
// looked up for every triangle the query reports.
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include <cstddef>
#include <cstdint>

#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/Bt2PhysicsUtil.h"
#include "base/3d/physics/BtTriangleInfoMap.h"

namespace collision_cooking_fuzz
{
struct Visitor : btTriangleCallback
{
    const BtTriangleInfoMap* map = nullptr;
    int found = 0;
    void processTriangle(btVector3*, int partId, int triangleIndex) override
    {
        found += map->find(partId, triangleIndex) != nullptr ? 1 : 0;
    }
};
} // namespace collision_cooking_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    Bt2PhysicsMeshInterface* mesh = nullptr;
    btOptimizedBvh* bvh = nullptr;
    BtTriangleInfoMap* map = nullptr;
    if (!Bt2PhysicsSerialization::deserializeTriangleMesh(data, static_cast<uint32_t>(size), mesh, bvh, map))
        return 0;
    btBvhTriangleMeshShape* shape = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, bvh, map);
    collision_cooking_fuzz::Visitor visitor;
    visitor.map = map;
    shape->processAllTriangles(&visitor, btVector3(-1e30f, -1e30f, -1e30f), btVector3(1e30f, 1e30f, 1e30f));
    shape->performRaycast(&visitor, btVector3(-100.0f, 1.0f, 0.5f), btVector3(100.0f, -1.0f, 0.5f));
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(shape);
    return 0;
}

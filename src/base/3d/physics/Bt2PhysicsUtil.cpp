#include "base/3d/physics/Bt2PhysicsUtil.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>

#include <new>

#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/BtTriangleInfoMap.h"

btBvhTriangleMeshShape* Bt2PhysicsUtil::createBvhTriangleMeshShape(Bt2PhysicsMeshInterface* mesh, btOptimizedBvh* bvh,
                                                                   BtTriangleInfoMap* map)
{
    void* memory = btAlignedAlloc(sizeof(btBvhTriangleMeshShape), 16);
    auto* shape = new (memory) btBvhTriangleMeshShape(mesh, true, bvh == nullptr);
    if (bvh)
    {
        const btVector3 scaling = shape->getLocalScaling();
        if ((scaling - btVector3(1, 1, 1)).length2() > SIMD_EPSILON)
        {
            mesh->setScaling(btVector3(1, 1, 1));
            shape->recalcLocalAabb();
        }
        shape->setOptimizedBvh(bvh);
    }
    if (map)
        shape->setTriangleInfoMap(map);
    else
        Bt2PhysicsSerialization::generateInternalEdgeInfo(shape, new BtTriangleInfoMap());
    return shape;
}

void Bt2PhysicsUtil::destroyBvhTriangleMeshShape(btBvhTriangleMeshShape* shape)
{
    if (!shape)
        return;
    btTriangleInfoMap* map = shape->getTriangleInfoMap();
    btOptimizedBvh* bvh = shape->getOwnsBvh() ? nullptr : shape->getOptimizedBvh();
    btStridingMeshInterface* mesh = shape->getMeshInterface();
    shape->~btBvhTriangleMeshShape();
    btAlignedFree(shape);
    delete map;
    if (bvh)
    {
        bvh->~btOptimizedBvh();
        btAlignedFree(bvh);
    }
    delete mesh;
}

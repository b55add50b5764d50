// The context's services around the terrain body: the detail-height layer, its invalidation and
// the ray distance that script helpers ask for.
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/TerrainCollisionData.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/misc/Entity.h"

namespace bt2_scenegraph_terrain_detail
{
Bt2HeightfieldTerrainShape* terrainShapeOf(ScenegraphNode* node)
{
    if (node == nullptr || (node->getTypeMask() & EntityType::RawTransformGroup) == 0)
        return nullptr;
    auto* object = dynamic_cast<Bt2PhysicsRBObject*>(static_cast<RawTransformGroup*>(node)->getPhysicsObject());
    if (object == nullptr || object->getBody() == nullptr)
        return nullptr;
    btCollisionShape* shape = object->getBody()->getCollisionShape();
    if (shape == nullptr || shape->getShapeType() != CUSTOM_CONCAVE_SHAPE_TYPE)
        return nullptr;
    return static_cast<Bt2HeightfieldTerrainShape*>(shape);
}
} // namespace bt2_scenegraph_terrain_detail

void Bt2ScenegraphPhysicsContext::setTerrainDetailLayer(ScenegraphNode* node,
                                                        const PhysicsCommand::SetTerrainDetailLayer& layer)
{
    using namespace bt2_scenegraph_terrain_detail;
    Bt2HeightfieldTerrainShape* shape = terrainShapeOf(node);
    if (shape == nullptr)
        return;
    TerrainCollisionData* data = shape->getCollisionData();
    const bool install = layer.release == 0 && layer.grid != nullptr;
    data->setLevel1Grid(install ? layer.grid : nullptr, layer.gridWidth, layer.gridHeight,
                        layer.heightScale * (1.0f / 255.0f));
    Bt2HeightfieldTerrainShape::Filter detail;
    detail.mask = layer.detailFilterMask;
    detail.group = layer.detailFilterGroup;
    Bt2HeightfieldTerrainShape::Filter displacement;
    displacement.mask = layer.displacementFilterMask;
    displacement.group = layer.displacementFilterGroup;
    shape->setFilters(detail, displacement);
}

void Bt2ScenegraphPhysicsContext::invalidateTerrainDetailRegion(
    ScenegraphNode* node, const PhysicsCommand::InvalidateTerrainDetailRegion& region)
{
    using namespace bt2_scenegraph_terrain_detail;
    Bt2HeightfieldTerrainShape* shape = terrainShapeOf(node);
    if (shape == nullptr)
        return;
    shape->getCollisionData()->markDirtyAll(1, region.x0, region.z0, region.x1, region.z1);
}

float Bt2ScenegraphPhysicsContext::getRayDistance(const Vector3& origin, const Vector3& direction, float length,
                                                  int32_t collisionMask)
{
    const btVector3 from(origin.x, origin.y, origin.z);
    const btVector3 to = from + btVector3(direction.x, direction.y, direction.z) * length;
    btCollisionWorld::ClosestRayResultCallback callback(from, to);
    callback.m_collisionFilterGroup = -1;
    callback.m_collisionFilterMask = collisionMask;
    mWorld->rayTest(from, to, callback);
    if (!callback.hasHit())
        return length;
    return callback.m_closestHitFraction * length;
}

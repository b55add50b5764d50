#pragma once
// Fills a rectangle of a bit-vector map laid over a whole terrain by probing the physics scene
// above each texel. The tip collision map marks where objects stand on the ground (2 where an
// object carries a positive "collisionHeight" user attribute, 1 for other objects and next to set
// bits of an optional info layer); the placement collision map marks with 1 where objects or a set
// info-layer bit leave no room for placing things.
#include <cstdint>

#include "base/3d/physics/PhysicsReports.h"

class Bt2ScenegraphPhysicsContext;
class DensityMap;
class TerrainTransformGroup;

namespace TerrainCollisionMapUtil
{
class PhysicsEntityReport : public IPhysicsEntityReport
{
public:
    // 0: stop at the first object with a positive collision height; 1: stop at the first object;
    // other values never stop.
    explicit PhysicsEntityReport(uint32_t stopRule) : mStopRule(stopRule) {}
    bool onEntity(uint32_t entityId, int32_t subShapeIndex, const btCollisionObject* collisionObject,
                  bool isLast) override;

    bool hit() const { return mHit != 0; }
    float getCollisionHeight() const { return mCollisionHeight; }

private:
    uint32_t mStopRule;
    uint8_t mHit = 0;
    float mCollisionHeight = 0.0f;
};

// x1 and z1 are exclusive and clamped to the map. The info layer (by name, may be null) and its
// channel add set bits; the probes use the collision mask on the given physics context.
void generateTipCollisionMap(Bt2ScenegraphPhysicsContext& context, DensityMap& map, TerrainTransformGroup& terrain,
                             const char* infoLayerName, uint32_t infoLayerChannel, uint32_t collisionMask, uint32_t x0,
                             uint32_t z0, uint32_t x1, uint32_t z1);
void generatePlacementCollisionMap(Bt2ScenegraphPhysicsContext& context, DensityMap& map,
                                   TerrainTransformGroup& terrain, const char* infoLayerName,
                                   uint32_t infoLayerChannel, uint32_t collisionMask, uint32_t x0, uint32_t z0,
                                   uint32_t x1, uint32_t z1);
}

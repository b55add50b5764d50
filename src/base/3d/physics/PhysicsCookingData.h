#pragma once
// The physics cooking record of a geometry: the cooked blobs a scene file carried for it, until the
// shape cache turns them into shapes, and afterwards the adopted shapes (one cache reference each).
// The geometry owns the record; dropping it frees what is still raw and gives the adopted shapes
// back to the cache that took them.
#include <cstdint>

class Bt2PhysicsColShapeCache;

struct PhysicsCookingData
{
    PhysicsCookingData() = default;
    // Frees each raw buffer (size not 0, malloc'd) and releases each adopted shape (size 0,
    // pointer set) through shapeCache.
    ~PhysicsCookingData();
    PhysicsCookingData(const PhysicsCookingData&) = delete;
    PhysicsCookingData& operator=(const PhysicsCookingData&) = delete;

    // Raw convex cooking data while convexDataSize is not 0; after adoption the cached convex shape.
    void* convexData = nullptr;
    uint32_t convexDataSize = 0;
    // Raw triangle cooking data, or after adoption the cached triangle-mesh shape.
    void* triangleData = nullptr;
    uint32_t triangleDataSize = 0;
    // The cache of the adopted shapes; null before adoption.
    Bt2PhysicsColShapeCache* shapeCache = nullptr;
};

#pragma once
// Collision data cooked when a scene was saved and carried in its shapes file, so that loading the
// scene spares the physics layer the cooking: a convex hull (for moving bodies) and a triangle-mesh
// bounding-volume hierarchy (for static ones). Each slot is a byte copy; an empty slot was not
// cooked.
#include <cstdint>
#include <vector>

struct CookedCollisionData
{
    // Blob kind bits in shapes files.
    static constexpr uint32_t BLOB_CONVEX = 0x2;
    // Three floats the blob carries before its size.
    static constexpr uint32_t BLOB_HAS_SCALE = 0x4;
    // The kinds a writer gives its blobs.
    static constexpr uint32_t BLOB_KIND_HIERARCHY = 1;
    static constexpr uint32_t BLOB_KIND_CONVEX = 2;

    std::vector<uint8_t> convexData;
    std::vector<uint8_t> hierarchyData;

    bool isEmpty() const { return convexData.empty() && hierarchyData.empty(); }
};

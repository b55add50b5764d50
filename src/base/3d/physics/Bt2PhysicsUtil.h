#pragma once
// Collision cooking over Bullet: triangle-mesh shapes with their bounding-volume hierarchy and
// internal-edge map, the byte blocks that carry a cooked hierarchy ("tm", version 3) or convex hull
// ("cm", version 4) in saved scenes, and the hull computation behind the latter. Bullet types are only
// forward-declared here.
#include <cstdint>
#include <vector>

class Bt2PhysicsMeshInterface;
class IndexedTriangleSet;
class btBvhTriangleMeshShape;
class btOptimizedBvh;
class btVector3;
struct btTriangleInfoMap;
struct Vector3;

class Bt2PhysicsUtil
{
public:
    // The records behind the user pointer of the layer's Bullet objects (Bt2PhysicsUserData.h).
    class UserDataBaseClass;
    class PhysicsUserData;
    class TransformUserData;
    class CompoundUserData;
    class LightJointUserData;

    static constexpr uint16_t TRIANGLE_COOKING_MAGIC = 0x6D74; // "tm"
    static constexpr uint16_t TRIANGLE_COOKING_VERSION = 3;
    static constexpr uint16_t CONVEX_COOKING_MAGIC = 0x6D63; // "cm"
    static constexpr uint16_t CONVEX_COOKING_VERSION = 4;
    static constexpr uint32_t CONVEX_COOKING_HEADER_SIZE = 64;
    // Hierarchies are built over 16-bit indices.
    static constexpr uint32_t MAX_TRIANGLE_MESH_VERTICES = 0x10000;

    // A quantised, compressed triangle-mesh shape over mesh. Without bvh the shape builds and owns
    // one; a given bvh is used without ownership. Without map an internal-edge map is generated.
    // Free with destroyBvhTriangleMeshShape.
    static btBvhTriangleMeshShape* createBvhTriangleMeshShape(Bt2PhysicsMeshInterface* mesh, btOptimizedBvh* bvh,
                                                              btTriangleInfoMap* map);
    // Deletes the shape with its map, its hierarchy when the shape does not own it, and the mesh.
    static void destroyBvhTriangleMeshShape(btBvhTriangleMeshShape* shape);

    // The triangle cooking block of shape over mesh: the mesh, the quantised hierarchy and the
    // internal-edge map. False when the shape has no hierarchy.
    static bool serializeBvh(const btBvhTriangleMeshShape& shape, const Bt2PhysicsMeshInterface& mesh,
                             std::vector<uint8_t>& data);
    // The inverse: a new mesh (not welded), hierarchy and map owned by the caller, or false (nothing
    // created) for a block that is short, of another magic or version, or cut before its stored size.
    static bool readTriangleCookingData(const uint8_t* data, uint32_t size, Bt2PhysicsMeshInterface*& mesh,
                                        btOptimizedBvh*& bvh, btTriangleInfoMap*& map);

    // The convex hull of count points (3 floats each). Points closer than sqrt(0.001) to a kept
    // one are dropped; volume, centre and inertia per unit mass (row by row) come from the hull, the
    // hull points from the hull shrunk by 0.04 (at most 0.2 of its size), and margin is that shrink
    // (at least 4e-5). hullPoints is allocated with btAlignedAlloc; the caller frees it with
    // btAlignedFree. False when the hull has fewer than 4 points.
    static bool computeConvexHullData(uint32_t count, const float* points, uint32_t& hullCount,
                                      btVector3*& hullPoints, float& margin, float& volume, float centre[3],
                                      float inertia[9]);
    // The convex cooking block of the set's positions times scale: 16 words (the magic and version,
    // the hull point count, margin, volume, centre, inertia) and 12 bytes per hull point. False for
    // fewer than 3 vertices, no positions, or a degenerate hull.
    static bool cookConvexHullData(const IndexedTriangleSet& set, const Vector3& scale, std::vector<uint8_t>& out);
};

#pragma once
// Helpers of the physics layer over Bullet: the user-data records of its objects and the
// triangle-mesh shapes with their bounding-volume hierarchy and connectivity map (the cooked blocks
// are Bt2PhysicsSerialization's). Bullet types are only forward-declared here.
#include <cstdint>

class Bt2PhysicsMeshInterface;
class btBvhTriangleMeshShape;
class btOptimizedBvh;
struct BtTriangleInfoMap;

class Bt2PhysicsUtil
{
public:
    // The records behind the user pointer of the layer's Bullet objects (Bt2PhysicsUserData.h).
    class UserDataBaseClass;
    class PhysicsUserData;
    class TransformUserData;
    class CompoundUserData;
    class LightJointUserData;
    class TerrainUserData;

    // Hierarchies are built over 16-bit indices.
    static constexpr uint32_t MAX_TRIANGLE_MESH_VERTICES = 0x10000;

    // A quantised, compressed triangle-mesh shape over mesh. Without bvh the shape builds and owns
    // one; a given bvh is used without ownership. Without map a connectivity map is generated. The
    // shape takes the map. Free with destroyBvhTriangleMeshShape.
    static btBvhTriangleMeshShape* createBvhTriangleMeshShape(Bt2PhysicsMeshInterface* mesh, btOptimizedBvh* bvh,
                                                              BtTriangleInfoMap* map);
    // Deletes the shape with its map, its hierarchy when the shape does not own it, and the mesh.
    static void destroyBvhTriangleMeshShape(btBvhTriangleMeshShape* shape);
};

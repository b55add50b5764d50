#pragma once
// The shared collision shapes of the scene context. Every body that shows the same geometry (or
// the same custom convex part) at the same world scale uses one shape, cooked once: triangle meshes
// with their hierarchy for static bodies, convex hulls for moving ones. A scaled instance is a light
// wrapper that shares its base's hierarchy or points and holds one reference of the base.
//
// Shapes are reference counted in their user record; every shape handed out carries one reference
// for the caller, given back with releaseShape. The last release erases the entry and deletes the
// shape. The cache itself runs on the main thread only and has no lock.
#include <cstdint>
#include <map>

#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"

class Geometry;
class ScenegraphNode;
class btCollisionShape;
class btVector3;
struct PhysicsCookingData;
struct Vector3;

class Bt2PhysicsColShapeCache
{
public:
    // The high half of a key's id.
    static constexpr uint64_t KIND_TRIANGLE_MESH = 0;
    static constexpr uint64_t KIND_CONVEX = 1;
    static constexpr uint64_t KIND_CUSTOM_CONVEX = 2;
    static constexpr uint32_t MAX_CUSTOM_PARTS = 40;

    struct ShapeKey
    {
        uint64_t id = 0;
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        float scaleZ = 1.0f;
        uint8_t isConvex = 0;

        bool operator<(const ShapeKey& other) const;
    };

    using ShapeMap = std::map<ShapeKey, btCollisionShape*>;

    // Volume, centre of volume and the inertia per unit mass about the shape's origin, row by row.
    struct ConvexMassProperties
    {
        float volume = 0.0f;
        float centre[3] = {0.0f, 0.0f, 0.0f};
        float inertia[9] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    };

    // The record of a cached triangle-mesh shape or scaled variant.
    class BaseUserData : public Bt2PhysicsUtil::UserDataBaseClass
    {
    public:
        BaseUserData(const char* name, btCollisionShape* base, ShapeMap::iterator entry)
            : UserDataBaseClass(name), base(base), entry(entry)
        {
        }

        uint32_t refCount = 1;
        // The shape a scaled variant wraps (one reference of it); null for a base entry.
        btCollisionShape* base = nullptr;
        ShapeMap::iterator entry;
    };

    // The record of a cached convex point cloud; a base owns its points, a variant shares them.
    class ConvexUserData : public BaseUserData
    {
    public:
        ConvexUserData(const char* name, btCollisionShape* base, ShapeMap::iterator entry, btVector3* points,
                       const ConvexMassProperties& massProperties)
            : BaseUserData(name, base, entry), points(points), massProperties(massProperties)
        {
        }
        ~ConvexUserData() override;

        btVector3* points = nullptr;
        ConvexMassProperties massProperties;
    };

    Bt2PhysicsColShapeCache() = default;
    // Discards the map only; shapes still held stay with their holders.
    ~Bt2PhysicsColShapeCache() = default;
    Bt2PhysicsColShapeCache(const Bt2PhysicsColShapeCache&) = delete;
    Bt2PhysicsColShapeCache& operator=(const Bt2PhysicsColShapeCache&) = delete;

    static uint64_t makeId(uint64_t kind, uint32_t low) { return (kind << 32) | low; }
    // The node's world scale with each component within 1e-5 of 1 snapped to 1.
    static void getNodeScale(ScenegraphNode* node, float scale[3]);

    // Static bodies pass warnWhenCooking; script mesh shapes do not.
    btCollisionShape* getTriangleMeshShape(ScenegraphNode* node, Geometry* geometry, bool warnWhenCooking);
    btCollisionShape* getConvexShape(ScenegraphNode* node, Geometry* geometry);
    btCollisionShape* getCustomConvexShape(ScenegraphNode* node, uint32_t partId, uint32_t pointCount,
                                           const float* points);
    // A compound owned by the caller whose parts carry one reference each, the single part itself
    // for one part, or null.
    btCollisionShape* createCustomCompound(ScenegraphNode* node, Bt2PhysicsRBObject::CollisionDataProvider* provider);
    // Lookup only: the shape at that scale (a scaled variant made from the base when needed), or null.
    btCollisionShape* findShape(uint64_t id, const float scale[3], bool isConvex);
    // Adopts a geometry's cooked data; false when the record belongs to another cache or nothing was
    // adopted.
    bool loadCookingData(PhysicsCookingData& data, Geometry* geometry);
    void releaseShape(btCollisionShape* shape);

    // One reference more on a cached shape; false for a shape the cache does not know.
    static bool addReference(btCollisionShape* shape);
    // The reference count of a cached shape, 0 for others.
    static uint32_t getReferenceCount(const btCollisionShape* shape);
    // The convex mass properties of a cached convex shape, null for others.
    static const ConvexMassProperties* getConvexMassProperties(const btCollisionShape* shape);
    size_t getEntryCount() const { return mShapes.size(); }

private:
    btCollisionShape* lookup(uint64_t id, const float scale[3], bool isConvex);
    btCollisionShape* registerTriangleMeshShape(uint32_t geometryId, btCollisionShape* shape, const char* name);
    btCollisionShape* createScaledTriangleMeshShape(uint64_t id, btCollisionShape* base, const float scale[3]);
    btCollisionShape* createConvexShape(uint64_t id, uint32_t count, btVector3* points16, float margin,
                                        const ConvexMassProperties& massProperties, const char* name);
    btCollisionShape* createConvexShapeFromPackedPoints(uint64_t id, uint32_t count, const float* packed,
                                                        float margin, const ConvexMassProperties& massProperties,
                                                        const char* name);
    btCollisionShape* createScaledConvexShape(uint64_t id, btCollisionShape* base, const float scale[3]);
    // The hull of points as a new base entry, or its scaled variant when scaled.
    btCollisionShape* cookConvex(uint64_t id, uint32_t count, const float* points, const char* name,
                                 const float scale[3]);

    ShapeMap mShapes;
};

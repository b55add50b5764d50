#pragma once
// The stateless toolbox behind every scene query: ray casts with their hit records and reporting,
// overlap tests of a sphere, an axis-aligned cylinder, an oriented box or a convex point cloud
// against the world, single-object overlap tests and the closest distance of a convex shape. The
// operations read the world and never change it; those that run narrow-phase tests use the
// dispatcher the caller gives, so a thread other than the stepping one never touches the world's own.
#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btDiscreteCollisionDetectorInterface.h>

#include <cstdint>
#include <vector>

#include "base/misc/Vector3.h"

class IRaycastReport;
class IPhysicsEntityReport;
class btConvexShape;

class Bt2SceneQueryUtil
{
public:
    static constexpr float NO_HIT_DISTANCE = 3.4028235e38f;

    struct RayHit
    {
        const btCollisionObject* collisionObject = nullptr;
        btVector3 hitNormalWorld{0.0f, 0.0f, 0.0f};
        float hitFraction = 1.0f;
        int32_t shapePart = 0;
        int32_t triangleIndex = 0;
    };
    using RayHits = std::vector<RayHit>;
    using ObjectArray = std::vector<const btCollisionObject*>;

    // --- Ray callbacks ---
    struct ClosestRayResultCallback : btCollisionWorld::RayResultCallback
    {
        bool needsCollision(btBroadphaseProxy* proxy) const override;
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override;

        btVector3 hitNormalWorld{0.0f, 0.0f, 0.0f};
        int32_t shapePart = 0;
        int32_t triangleIndex = 0;
    };

    struct AllHitsRayResultCallback : btCollisionWorld::RayResultCallback
    {
        explicit AllHitsRayResultCallback(RayHits* hits) : hits(hits) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override;
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override;

        RayHits* hits;
    };

    // For rays against one given object.
    struct ClosestSingleRayResultCallback : btCollisionWorld::RayResultCallback
    {
        ClosestSingleRayResultCallback(float* fraction, Vector3* normal) : fraction(fraction), normal(normal) {}
        bool needsCollision(btBroadphaseProxy*) const override { return true; }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override;

        float* fraction;
        Vector3* normal;
    };

    // --- Overlap callbacks ---
    enum class ShapeKind
    {
        Sphere,
        Cylinder,
        Box,
        PointCloud,
    };

    // The callback of an overlap query: the contact part receives the narrow-phase points of the
    // exact test, the broadphase part the proxies of the bounding-box pass. OnEntity flavour (report
    // set): each object found is reported once, in the order found. Array flavour (objects set): the
    // objects are appended, once per box hit or penetrating contact point.
    class ContactResultCallback : public btCollisionWorld::ContactResultCallback, public btBroadphaseAabbCallback
    {
    public:
        ContactResultCallback(ShapeKind kind, btCollisionObject* queryObject, IPhysicsEntityReport* report,
                              ObjectArray* objects)
            : kind(kind), queryObject(queryObject), report(report), objects(objects)
        {
        }

        bool needsCollision(btBroadphaseProxy* proxy) const override;
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int partId0,
                                 int index0, const btCollisionObjectWrapper* wrap1, int partId1, int index1) override;
        bool process(const btBroadphaseProxy* proxy) override;

        // The group, mask and type filter of a query.
        void setFilters(uint32_t collisionMask, bool includeDynamic, bool includeKinematic, bool includeStatic);
        bool passesFilter(const btBroadphaseProxy* proxy) const;
        // Reports or appends one object found (OnEntity: once per run of equal objects).
        void foundObject(const btCollisionObject* object);
        // Whether the query shape touches a proxy's box.
        bool shapeTouchesBox(const btVector3& boxMin, const btVector3& boxMax) const;

        ShapeKind kind;
        btCollisionObject* queryObject;
        const btCollisionObject* lastObject = nullptr;
        IPhysicsEntityReport* report;
        ObjectArray* objects;
        uint32_t count = 0;
        uint32_t typeMask1 = 0;
        uint32_t typeValue1 = 0;
        uint32_t typeMask2 = 0;
        uint32_t typeValue2 = 1;
        bool stop = false;

        // The query shape of the bounding-box pass.
        float centre[3] = {0.0f, 0.0f, 0.0f};
        float radius = 0.0f;
        float height = 0.0f;
        uint32_t axis = 1;
        float basis[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        float halfExtents[3] = {0.0f, 0.0f, 0.0f};
    };

    struct SphereOnEntityContactResultCallback : ContactResultCallback
    {
        SphereOnEntityContactResultCallback(btCollisionObject* object, IPhysicsEntityReport* report)
            : ContactResultCallback(ShapeKind::Sphere, object, report, nullptr)
        {
        }
    };
    struct CylinderOnEntityContactResultCallback : ContactResultCallback
    {
        CylinderOnEntityContactResultCallback(btCollisionObject* object, IPhysicsEntityReport* report)
            : ContactResultCallback(ShapeKind::Cylinder, object, report, nullptr)
        {
        }
    };
    struct OBBOnEntityContactResultCallback : ContactResultCallback
    {
        OBBOnEntityContactResultCallback(btCollisionObject* object, IPhysicsEntityReport* report)
            : ContactResultCallback(ShapeKind::Box, object, report, nullptr)
        {
        }
    };
    struct PointCloudOnEntityContactResultCallback : ContactResultCallback
    {
        PointCloudOnEntityContactResultCallback(btCollisionObject* object, IPhysicsEntityReport* report)
            : ContactResultCallback(ShapeKind::PointCloud, object, report, nullptr)
        {
        }
    };
    struct SphereArrayContactResultCallback : ContactResultCallback
    {
        SphereArrayContactResultCallback(btCollisionObject* object, ObjectArray* objects)
            : ContactResultCallback(ShapeKind::Sphere, object, nullptr, objects)
        {
        }
    };
    struct CylinderArrayContactResultCallback : ContactResultCallback
    {
        CylinderArrayContactResultCallback(btCollisionObject* object, ObjectArray* objects)
            : ContactResultCallback(ShapeKind::Cylinder, object, nullptr, objects)
        {
        }
    };
    struct OBBArrayContactResultCallback : ContactResultCallback
    {
        OBBArrayContactResultCallback(btCollisionObject* object, ObjectArray* objects)
            : ContactResultCallback(ShapeKind::Box, object, nullptr, objects)
        {
        }
    };
    struct PointCloudArrayContactResultCallback : ContactResultCallback
    {
        PointCloudArrayContactResultCallback(btCollisionObject* object, ObjectArray* objects)
            : ContactResultCallback(ShapeKind::PointCloud, object, nullptr, objects)
        {
        }
    };

    // Whether any penetrating contact was seen.
    struct SingleResultCallback : btCollisionWorld::ContactResultCallback
    {
        explicit SingleResultCallback(bool* hit) : hit(hit) {}
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override;
        bool* hit;
    };

    // The closest points of a convex shape and another shape.
    struct DistanceResult : btDiscreteCollisionDetectorInterface::Result
    {
        void setShapeIdentifiersA(int, int) override {}
        void setShapeIdentifiersB(int, int) override {}
        void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override;

        float distance = NO_HIT_DISTANCE;
        btVector3 normalOnBInWorld{0.0f, 0.0f, 0.0f};
        btVector3 pointInWorld{0.0f, 0.0f, 0.0f};
    };

    // --- Operations ---
    // Appends the ray's hits (the nearest alone with closestHitOnly) in the order Bullet finds them.
    static void raycast(btCollisionWorld* world, RayHits& hits, const Vector3& origin, const Vector3& direction,
                        float length, bool closestHitOnly, uint32_t collisionMask);
    // Sorts hits (made by raycast with the same ray) and hands the reportable ones to report, nearest
    // first. Returns the count of detailed hits reported.
    static uint32_t reportRayHits(RayHits& hits, const Vector3& origin, const Vector3& direction,
                                  IRaycastReport* report, float length, bool reportDetails, bool reportNoHit);

    static uint32_t overlapSphere(btCollisionWorld* world, btDispatcher* dispatcher, ContactResultCallback& callback,
                                  float radius, uint32_t collisionMask, bool includeDynamic, bool includeKinematic,
                                  bool includeStatic, bool exactTest);
    // axis 0 X, 1 Y, 2 Z; any other axis finds nothing.
    static uint32_t overlapCylinder(btCollisionWorld* world, btDispatcher* dispatcher, ContactResultCallback& callback,
                                    float radius, float height, uint32_t axis, uint32_t collisionMask,
                                    bool includeDynamic, bool includeKinematic, bool includeStatic, bool exactTest);
    static uint32_t overlapBox(btCollisionWorld* world, btDispatcher* dispatcher, ContactResultCallback& callback,
                               const Vector3& halfExtents, uint32_t collisionMask, bool includeDynamic,
                               bool includeKinematic, bool includeStatic, bool exactTest);
    static uint32_t overlapConvex(btCollisionWorld* world, btDispatcher* dispatcher, ContactResultCallback& callback,
                                  const Vector3* points, uint32_t pointCount, uint32_t collisionMask,
                                  bool includeDynamic, bool includeKinematic, bool includeStatic);

    static bool testBoxOverlapsObject(btCollisionWorld* world, btDispatcher* dispatcher, const btTransform& transform,
                                      const Vector3& halfExtents, const btCollisionObject* object);
    // points: exactly eight, in the transform's frame.
    static bool testHullOverlapsObject(btCollisionWorld* world, btDispatcher* dispatcher, const btTransform& transform,
                                       const Vector3* points, const btCollisionObject* object);
    static void computeClosestDistance(btCollisionWorld* world, const btTransform& transformA,
                                       const btConvexShape* shapeA, const btTransform& transformB,
                                       const btCollisionShape* shapeB, btDiscreteCollisionDetectorInterface::Result& result);
    // The narrow-phase contact test of two objects through the given dispatcher's overlap algorithms.
    static void contactPairTest(btCollisionWorld* world, const btCollisionObject* objectA,
                                const btCollisionObject* objectB, btCollisionWorld::ContactResultCallback& callback,
                                btDispatcher* dispatcher);

private:
    // The exact path shared by the overlap operations: candidates by the bounding-box pass, then the
    // contact test of each with shape given to the query object.
    static void runExactOverlap(btCollisionWorld* world, btDispatcher* dispatcher, ContactResultCallback& callback,
                                btCollisionShape* shape, const btVector3& aabbMin, const btVector3& aabbMax);
};

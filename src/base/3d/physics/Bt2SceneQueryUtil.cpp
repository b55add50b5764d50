#include "base/3d/physics/Bt2SceneQueryUtil.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>

#include "base/3d/physics/Bt2PhysicsContextManager.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/PhysicsReports.h"
#include "base/misc/MathUtil.h"

namespace bt2_scene_query_detail
{
using UserData = Bt2PhysicsUtil::PhysicsUserData;
using NodeUserData = Bt2PhysicsUtil::TransformUserData;

constexpr int ALL_BITS = -1;
constexpr int QUERY_OBJECT_FLAGS = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE;

const UserData* userDataOf(const btCollisionObject* object)
{
    using namespace bt2_scene_query_detail;
    return static_cast<const UserData*>(static_cast<const Bt2PhysicsUtil::UserDataBaseClass*>(object->getUserPointer()));
}

// The node-bound record of a reportable object, else null.
const NodeUserData* reportableUserData(const btCollisionObject* object)
{
    using namespace bt2_scene_query_detail;
    const auto* base = static_cast<const Bt2PhysicsUtil::UserDataBaseClass*>(object->getUserPointer());
    const auto* data = dynamic_cast<const NodeUserData*>(base);
    return data != nullptr && data->isReportable() ? data : nullptr;
}

int32_t subShapeIndexOf(const NodeUserData* data)
{
    using namespace bt2_scene_query_detail;
    return (data->flags & UserData::FLAG_SUB_SHAPE_INDEX) != 0 ? data->subShapeIndex : -1;
}

btVector3 toBt(const Vector3& v)
{
    using namespace bt2_scene_query_detail;
    return btVector3(v.x, v.y, v.z);
}

Vector3 fromBt(const btVector3& v)
{
    using namespace bt2_scene_query_detail;
    return Vector3(v.x(), v.y(), v.z());
}

bool rayFilterPasses(const btCollisionWorld::RayResultCallback& callback, const btBroadphaseProxy* proxy)
{
    using namespace bt2_scene_query_detail;
    return (proxy->m_collisionFilterGroup & callback.m_collisionFilterMask) != 0 &&
           (callback.m_collisionFilterGroup & proxy->m_collisionFilterMask) != 0;
}

btVector3 worldNormal(const btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace)
{
    using namespace bt2_scene_query_detail;
    if (normalInWorldSpace)
        return result.m_hitNormalLocal;
    return result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
}

// Bullet's manifold result that forwards every point to a contact callback, with the callback's
// threshold and without the manifold's breaking-distance check.
class BridgedManifoldResult : public btManifoldResult
{
public:
    BridgedManifoldResult(const btCollisionObjectWrapper* wrap0, const btCollisionObjectWrapper* wrap1,
                          btCollisionWorld::ContactResultCallback& callback)
        : btManifoldResult(wrap0, wrap1), mCallback(callback)
    {
    }

    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        const bool swapped = m_manifoldPtr != nullptr && m_manifoldPtr->getBody0() != m_body0Wrap->getCollisionObject();
        const btVector3 pointA = pointInWorld + normalOnBInWorld * depth;
        const btCollisionObjectWrapper* wrapA = swapped ? m_body1Wrap : m_body0Wrap;
        const btCollisionObjectWrapper* wrapB = swapped ? m_body0Wrap : m_body1Wrap;
        const btVector3 localA = wrapA->getCollisionObject()->getWorldTransform().invXform(pointA);
        const btVector3 localB = wrapB->getCollisionObject()->getWorldTransform().invXform(pointInWorld);
        btManifoldPoint point(localA, localB, normalOnBInWorld, depth);
        point.m_positionWorldOnA = pointA;
        point.m_positionWorldOnB = pointInWorld;
        if (swapped)
        {
            point.m_partId0 = m_partId1;
            point.m_partId1 = m_partId0;
            point.m_index0 = m_index1;
            point.m_index1 = m_index0;
        }
        else
        {
            point.m_partId0 = m_partId0;
            point.m_partId1 = m_partId1;
            point.m_index0 = m_index0;
            point.m_index1 = m_index1;
        }
        mCallback.addSingleResult(point, wrapA, point.m_partId0, point.m_index0, wrapB, point.m_partId1, point.m_index1);
    }

private:
    btCollisionWorld::ContactResultCallback& mCallback;
};

// A collision object at transform with shape and a broadphase handle of its own (the dispatcher's
// pair checks read both handles); never in the world.
struct QueryObject
{
    QueryObject(btCollisionObject& object, btCollisionShape* shape, int group, int mask) : object(object)
    {
        previousShape = object.getCollisionShape();
        previousFlags = object.getCollisionFlags();
        previousHandle = object.getBroadphaseHandle();
        object.setCollisionShape(shape);
        object.setCollisionFlags(QUERY_OBJECT_FLAGS);
        proxy.m_clientObject = nullptr;
        proxy.m_collisionFilterGroup = group;
        proxy.m_collisionFilterMask = mask;
        object.setBroadphaseHandle(&proxy);
    }
    ~QueryObject()
    {
        object.setBroadphaseHandle(previousHandle);
        object.setCollisionShape(previousShape);
        object.setCollisionFlags(previousFlags);
    }
    QueryObject(const QueryObject&) = delete;
    QueryObject& operator=(const QueryObject&) = delete;

    btCollisionObject& object;
    btBroadphaseProxy proxy;
    btCollisionShape* previousShape = nullptr;
    btBroadphaseProxy* previousHandle = nullptr;
    int previousFlags = 0;
};

// A point cloud's local box is computed with Bullet's default margin, then the margin goes to 0.
void preparePointCloud(btConvexPointCloudShape& shape)
{
    using namespace bt2_scene_query_detail;
    shape.setMargin(0.04f);
    shape.recalcLocalAabb();
    shape.setMargin(0.0f);
}

// The candidates of a bounding-box pass of the OnEntity flavour; reported after the pass.
struct CandidateCollector : btBroadphaseAabbCallback
{
    explicit CandidateCollector(Bt2SceneQueryUtil::ContactResultCallback& callback) : callback(callback) {}
    bool process(const btBroadphaseProxy* proxy) override
    {
        auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (object == nullptr || object == callback.queryObject || !callback.passesFilter(proxy))
            return true;
        btVector3 boxMin, boxMax;
        boxMin = proxy->m_aabbMin;
        boxMax = proxy->m_aabbMax;
        if (callback.kind == Bt2SceneQueryUtil::ShapeKind::PointCloud || callback.shapeTouchesBox(boxMin, boxMax))
            candidates.push_back(object);
        return true;
    }

    Bt2SceneQueryUtil::ContactResultCallback& callback;
    Bt2SceneQueryUtil::ObjectArray candidates;
};
} // namespace bt2_scene_query_detail


// --- Ray callbacks ---

bool Bt2SceneQueryUtil::ClosestRayResultCallback::needsCollision(btBroadphaseProxy* proxy) const
{
    using namespace bt2_scene_query_detail;
    return rayFilterPasses(*this, proxy);
}

btScalar Bt2SceneQueryUtil::ClosestRayResultCallback::addSingleResult(btCollisionWorld::LocalRayResult& result,
                                                                      bool normalInWorldSpace)
{
    using namespace bt2_scene_query_detail;
    m_closestHitFraction = result.m_hitFraction;
    m_collisionObject = result.m_collisionObject;
    hitNormalWorld = worldNormal(result, normalInWorldSpace);
    shapePart = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_shapePart : 0;
    triangleIndex = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : 0;
    return result.m_hitFraction;
}

bool Bt2SceneQueryUtil::AllHitsRayResultCallback::needsCollision(btBroadphaseProxy* proxy) const
{
    using namespace bt2_scene_query_detail;
    return rayFilterPasses(*this, proxy);
}

btScalar Bt2SceneQueryUtil::AllHitsRayResultCallback::addSingleResult(btCollisionWorld::LocalRayResult& result,
                                                                      bool normalInWorldSpace)
{
    using namespace bt2_scene_query_detail;
    RayHit hit;
    hit.collisionObject = result.m_collisionObject;
    hit.hitNormalWorld = worldNormal(result, normalInWorldSpace);
    hit.hitFraction = result.m_hitFraction;
    hit.shapePart = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_shapePart : 0;
    hit.triangleIndex = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : 0;
    hits->push_back(hit);
    m_collisionObject = result.m_collisionObject;
    return m_closestHitFraction;
}

btScalar Bt2SceneQueryUtil::ClosestSingleRayResultCallback::addSingleResult(btCollisionWorld::LocalRayResult& result,
                                                                            bool normalInWorldSpace)
{
    using namespace bt2_scene_query_detail;
    m_closestHitFraction = result.m_hitFraction;
    m_collisionObject = result.m_collisionObject;
    if (fraction != nullptr)
        *fraction = result.m_hitFraction;
    if (normal != nullptr)
        *normal = fromBt(worldNormal(result, normalInWorldSpace));
    return result.m_hitFraction;
}

// --- Overlap callbacks ---

void Bt2SceneQueryUtil::ContactResultCallback::setFilters(uint32_t collisionMask, bool includeDynamic,
                                                          bool includeKinematic, bool includeStatic)
{
    using namespace bt2_scene_query_detail;
    m_collisionFilterGroup = ALL_BITS;
    m_collisionFilterMask = static_cast<int>(collisionMask);
    static constexpr uint32_t table[8][4] = {
        {0, 0, 0, 1}, {1, 1, 0, 1}, {2, 2, 0, 1}, {1, 1, 2, 2},
        {3, 0, 0, 1}, {2, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 1},
    };
    const int index = (includeDynamic ? 4 : 0) + (includeKinematic ? 2 : 0) + (includeStatic ? 1 : 0);
    typeMask1 = table[index][0];
    typeValue1 = table[index][1];
    typeMask2 = table[index][2];
    typeValue2 = table[index][3];
}

bool Bt2SceneQueryUtil::ContactResultCallback::passesFilter(const btBroadphaseProxy* proxy) const
{
    using namespace bt2_scene_query_detail;
    if ((proxy->m_collisionFilterGroup & m_collisionFilterMask) == 0 || proxy->m_collisionFilterMask == 0)
        return false;
    auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object == nullptr)
        return false;
    const auto flags = static_cast<uint32_t>(object->getCollisionFlags());
    return (flags & typeMask1) == typeValue1 || (flags & typeMask2) == typeValue2;
}

bool Bt2SceneQueryUtil::ContactResultCallback::needsCollision(btBroadphaseProxy* proxy) const
{
    using namespace bt2_scene_query_detail;
    return passesFilter(proxy);
}

void Bt2SceneQueryUtil::ContactResultCallback::foundObject(const btCollisionObject* object)
{
    using namespace bt2_scene_query_detail;
    if (report == nullptr)
    {
        if (objects != nullptr)
            objects->push_back(object);
        return;
    }
    if (stop || object == lastObject)
        return;
    lastObject = object;
    const NodeUserData* data = reportableUserData(object);
    if (data == nullptr)
        return;
    ++count;
    if (!report->onEntity(static_cast<uint32_t>(data->entityId), subShapeIndexOf(data), object, false))
        stop = true;
}

btScalar Bt2SceneQueryUtil::ContactResultCallback::addSingleResult(btManifoldPoint& point,
                                                                   const btCollisionObjectWrapper* wrap0, int, int,
                                                                   const btCollisionObjectWrapper* wrap1, int, int)
{
    using namespace bt2_scene_query_detail;
    if (point.getDistance() >= 0.0f)
        return 0.0f;
    const btCollisionObject* object0 = wrap0->getCollisionObject();
    const btCollisionObject* other = object0 == queryObject ? wrap1->getCollisionObject() : object0;
    foundObject(other);
    return 0.0f;
}

bool Bt2SceneQueryUtil::ContactResultCallback::shapeTouchesBox(const btVector3& boxMin, const btVector3& boxMax) const
{
    using namespace bt2_scene_query_detail;
    switch (kind)
    {
    case ShapeKind::Sphere:
    {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            float outside = 0.0f;
            if (centre[i] < boxMin[i])
                outside = boxMin[i] - centre[i];
            else if (centre[i] > boxMax[i])
                outside = centre[i] - boxMax[i];
            if (outside > radius)
                return false;
            sum += outside * outside;
        }
        return sum <= radius * radius;
    }
    case ShapeKind::Cylinder:
    {
        const float lo[3] = {boxMin.x(), boxMin.y(), boxMin.z()};
        const float hi[3] = {boxMax.x(), boxMax.y(), boxMax.z()};
        return MathUtil::testCylinderOverlapsAABB(centre, radius, height, axis, lo, hi);
    }
    case ShapeKind::Box:
    {
        const btVector3 boxCentre = (boxMin + boxMax) * 0.5f;
        const btVector3 boxHalf = (boxMax - boxMin) * 0.5f;
        const float half[3] = {boxHalf.x(), boxHalf.y(), boxHalf.z()};
        return MathUtil::testOBBOverlapsAABB(basis, Vector3(centre[0], centre[1], centre[2]),
                                             Vector3(halfExtents[0], halfExtents[1], halfExtents[2]),
                                             fromBt(boxCentre), half);
    }
    case ShapeKind::PointCloud:
        return true;
    }
    return false;
}

bool Bt2SceneQueryUtil::ContactResultCallback::process(const btBroadphaseProxy* proxy)
{
    using namespace bt2_scene_query_detail;
    auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object == nullptr || object == queryObject)
        return true;
    if (report != nullptr && stop)
        return true;
    if (!passesFilter(proxy) || !shapeTouchesBox(proxy->m_aabbMin, proxy->m_aabbMax))
        return true;
    foundObject(object);
    return true;
}

btScalar Bt2SceneQueryUtil::SingleResultCallback::addSingleResult(btManifoldPoint& point,
                                                                  const btCollisionObjectWrapper*, int, int,
                                                                  const btCollisionObjectWrapper*, int, int)
{
    using namespace bt2_scene_query_detail;
    if (point.getDistance() < 0.0f)
        *hit = true;
    return 0.0f;
}

void Bt2SceneQueryUtil::DistanceResult::addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth)
{
    using namespace bt2_scene_query_detail;
    if (depth < distance)
    {
        normalOnBInWorld = normal;
        pointInWorld = point;
        distance = depth;
    }
}

// --- Rays ---

void Bt2SceneQueryUtil::raycast(btCollisionWorld* world, RayHits& hits, const Vector3& origin,
                                const Vector3& direction, float length, bool closestHitOnly, uint32_t collisionMask)
{
    using namespace bt2_scene_query_detail;
    const btVector3 from = toBt(origin);
    const btVector3 to = from + toBt(direction) * length;
    if (closestHitOnly)
    {
        ClosestRayResultCallback callback;
        callback.m_collisionFilterGroup = ALL_BITS;
        callback.m_collisionFilterMask = static_cast<int>(collisionMask);
        callback.m_flags = 0;
        world->rayTest(from, to, callback);
        if (callback.m_collisionObject != nullptr)
        {
            RayHit hit;
            hit.collisionObject = callback.m_collisionObject;
            hit.hitNormalWorld = callback.hitNormalWorld;
            hit.hitFraction = callback.m_closestHitFraction;
            hit.shapePart = callback.shapePart;
            hit.triangleIndex = callback.triangleIndex;
            hits.push_back(hit);
        }
        return;
    }
    AllHitsRayResultCallback callback(&hits);
    callback.m_collisionFilterGroup = ALL_BITS;
    callback.m_collisionFilterMask = static_cast<int>(collisionMask);
    callback.m_flags = 0;
    world->rayTest(from, to, callback);
}

uint32_t Bt2SceneQueryUtil::reportRayHits(RayHits& hits, const Vector3& origin, const Vector3& direction,
                                          IRaycastReport* report, float length, bool reportDetails, bool reportNoHit)
{
    using namespace bt2_scene_query_detail;
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    if (report == nullptr)
        return 0;
    if (hits.size() > 1)
    {
        // Equal fractions keep the order Bullet found them in.
        std::stable_sort(hits.begin(), hits.end(),
                         [](const RayHit& a, const RayHit& b) { return a.hitFraction < b.hitFraction; });
    }
    // The last-call flag belongs to the last reportable hit.
    size_t lastReportable = hits.size();
    for (size_t i = hits.size(); i-- > 0;)
    {
        if (reportableUserData(hits[i].collisionObject) != nullptr)
        {
            lastReportable = i;
            break;
        }
    }
    if (lastReportable == hits.size())
    {
        if (reportNoHit)
            report->onRaycastHit(nullptr, zero, NO_HIT_DISTANCE, zero, 0, nullptr, true);
        return 0;
    }
    const btVector3 from = toBt(origin);
    const btVector3 to = from + toBt(direction) * length;
    uint32_t count = 0;
    for (size_t i = 0; i <= lastReportable; ++i)
    {
        const RayHit& hit = hits[i];
        const NodeUserData* data = reportableUserData(hit.collisionObject);
        if (data == nullptr)
            continue;
        const float distance = hit.hitFraction * length;
        const bool isLast = i == lastReportable;
        bool more = false;
        if (reportDetails)
        {
            const btVector3 position = from * (1.0f - hit.hitFraction) + to * hit.hitFraction;
            int32_t subShapeIndex = -1;
            if ((data->flags & UserData::FLAG_SUB_SHAPE_INDEX) != 0)
                subShapeIndex = data->subShapeIndex;
            else if ((data->flags & UserData::FLAG_TERRAIN) != 0)
                subShapeIndex = hit.shapePart < 0 ? 1 : 0;
            ScenegraphNode* shapeObject = data->node;
            if ((data->flags & UserData::FLAG_MULTI_NODE) != 0)
            {
                const auto* compound = dynamic_cast<const Bt2PhysicsUtil::CompoundUserData*>(data);
                const auto* compoundShape = static_cast<const btCompoundShape*>(hit.collisionObject->getCollisionShape());
                if (compound != nullptr && compound->entries != nullptr && hit.triangleIndex >= 0 &&
                    hit.collisionObject->getCollisionShape()->getShapeType() == COMPOUND_SHAPE_PROXYTYPE &&
                    hit.triangleIndex < compoundShape->getNumChildShapes())
                {
                    ScenegraphNode* child = compound->entries[hit.triangleIndex].node;
                    if (child != nullptr)
                        shapeObject = child;
                }
            }
            ++count;
            more = report->onRaycastHit(data->node, fromBt(position), distance, fromBt(hit.hitNormalWorld),
                                        subShapeIndex, shapeObject, isLast);
        }
        else
        {
            more = report->onRaycastHit(nullptr, zero, distance, zero, 0, nullptr, isLast);
        }
        if (!more)
            break;
    }
    return count;
}

// --- Overlaps ---

void Bt2SceneQueryUtil::runExactOverlap(btCollisionWorld* world, btDispatcher* dispatcher,
                                        ContactResultCallback& callback, btCollisionShape* shape,
                                        const btVector3& aabbMin, const btVector3& aabbMax)
{
    using namespace bt2_scene_query_detail;
    QueryObject query(*callback.queryObject, shape, callback.m_collisionFilterGroup, callback.m_collisionFilterMask);
    ObjectArray candidates;
    ContactResultCallback gather(callback.kind, callback.queryObject, nullptr, &candidates);
    gather.m_collisionFilterGroup = callback.m_collisionFilterGroup;
    gather.m_collisionFilterMask = callback.m_collisionFilterMask;
    gather.typeMask1 = callback.typeMask1;
    gather.typeValue1 = callback.typeValue1;
    gather.typeMask2 = callback.typeMask2;
    gather.typeValue2 = callback.typeValue2;
    std::copy(std::begin(callback.centre), std::end(callback.centre), gather.centre);
    std::copy(std::begin(callback.basis), std::end(callback.basis), gather.basis);
    std::copy(std::begin(callback.halfExtents), std::end(callback.halfExtents), gather.halfExtents);
    gather.radius = callback.radius;
    gather.height = callback.height;
    gather.axis = callback.axis;
    world->getBroadphase()->aabbTest(aabbMin, aabbMax, gather);
    for (const btCollisionObject* candidate : candidates)
    {
        contactPairTest(world, callback.queryObject, candidate, callback, dispatcher);
        if (callback.stop)
            break;
    }
}

namespace bt2_scene_query_detail
{
// The bounding-box pass without exact test. The OnEntity flavour reports after the walk: a report
// that adds or moves a body would otherwise change the tree being walked.
uint32_t runBoxPass(btCollisionWorld* world, Bt2SceneQueryUtil::ContactResultCallback& callback,
                    const btVector3& aabbMin, const btVector3& aabbMax)
{
    using namespace bt2_scene_query_detail;
    if (callback.report == nullptr)
    {
        world->getBroadphase()->aabbTest(aabbMin, aabbMax, callback);
        return callback.count;
    }
    CandidateCollector collector(callback);
    world->getBroadphase()->aabbTest(aabbMin, aabbMax, collector);
    for (const btCollisionObject* object : collector.candidates)
    {
        if (callback.stop)
            break;
        callback.foundObject(object);
    }
    return callback.count;
}

void storeCentre(Bt2SceneQueryUtil::ContactResultCallback& callback, const btVector3& centre)
{
    using namespace bt2_scene_query_detail;
    callback.centre[0] = centre.x();
    callback.centre[1] = centre.y();
    callback.centre[2] = centre.z();
}
} // namespace bt2_scene_query_detail

uint32_t Bt2SceneQueryUtil::overlapSphere(btCollisionWorld* world, btDispatcher* dispatcher,
                                          ContactResultCallback& callback, float radius, uint32_t collisionMask,
                                          bool includeDynamic, bool includeKinematic, bool includeStatic,
                                          bool exactTest)
{
    using namespace bt2_scene_query_detail;
    callback.setFilters(collisionMask, includeDynamic, includeKinematic, includeStatic);
    const btVector3 centre = callback.queryObject->getWorldTransform().getOrigin();
    storeCentre(callback, centre);
    callback.radius = radius;
    const btVector3 extent(radius, radius, radius);
    if (!exactTest)
        return runBoxPass(world, callback, centre - extent, centre + extent);
    btSphereShape shape(radius);
    runExactOverlap(world, dispatcher, callback, &shape, centre - extent, centre + extent);
    return callback.count;
}

uint32_t Bt2SceneQueryUtil::overlapCylinder(btCollisionWorld* world, btDispatcher* dispatcher,
                                            ContactResultCallback& callback, float radius, float height,
                                            uint32_t axis, uint32_t collisionMask, bool includeDynamic,
                                            bool includeKinematic, bool includeStatic, bool exactTest)
{
    using namespace bt2_scene_query_detail;
    if (axis > 2)
        return 0;
    callback.setFilters(collisionMask, includeDynamic, includeKinematic, includeStatic);
    const btVector3 centre = callback.queryObject->getWorldTransform().getOrigin();
    storeCentre(callback, centre);
    callback.radius = radius;
    callback.height = height;
    callback.axis = axis;
    btVector3 extent(radius, radius, radius);
    extent[static_cast<int>(axis)] = height * 0.5f;
    if (!exactTest)
        return runBoxPass(world, callback, centre - extent, centre + extent);
    btCylinderShape* shape = nullptr;
    if (axis == 0)
        shape = new btCylinderShapeX(btVector3(height * 0.5f, radius, radius));
    else if (axis == 1)
        shape = new btCylinderShape(btVector3(radius, height * 0.5f, radius));
    else
        shape = new btCylinderShapeZ(btVector3(radius, radius, height * 0.5f));
    shape->setMargin(0.0f);
    runExactOverlap(world, dispatcher, callback, shape, centre - extent, centre + extent);
    delete shape;
    return callback.count;
}

uint32_t Bt2SceneQueryUtil::overlapBox(btCollisionWorld* world, btDispatcher* dispatcher,
                                       ContactResultCallback& callback, const Vector3& halfExtents,
                                       uint32_t collisionMask, bool includeDynamic, bool includeKinematic,
                                       bool includeStatic, bool exactTest)
{
    using namespace bt2_scene_query_detail;
    callback.setFilters(collisionMask, includeDynamic, includeKinematic, includeStatic);
    const btTransform& transform = callback.queryObject->getWorldTransform();
    storeCentre(callback, transform.getOrigin());
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            callback.basis[i * 3 + j] = transform.getBasis()[i][j];
    }
    callback.halfExtents[0] = halfExtents.x;
    callback.halfExtents[1] = halfExtents.y;
    callback.halfExtents[2] = halfExtents.z;
    btBoxShape shape(toBt(halfExtents));
    shape.setMargin(0.0f);
    btVector3 aabbMin, aabbMax;
    shape.getAabb(transform, aabbMin, aabbMax);
    if (!exactTest)
        return runBoxPass(world, callback, aabbMin, aabbMax);
    runExactOverlap(world, dispatcher, callback, &shape, aabbMin, aabbMax);
    return callback.count;
}

uint32_t Bt2SceneQueryUtil::overlapConvex(btCollisionWorld* world, btDispatcher* dispatcher,
                                          ContactResultCallback& callback, const Vector3* points, uint32_t pointCount,
                                          uint32_t collisionMask, bool includeDynamic, bool includeKinematic,
                                          bool includeStatic)
{
    using namespace bt2_scene_query_detail;
    callback.setFilters(collisionMask, includeDynamic, includeKinematic, includeStatic);
    if (points == nullptr || pointCount == 0)
        return 0;
    btAlignedObjectArray<btVector3> copy;
    copy.resize(static_cast<int>(pointCount));
    for (uint32_t i = 0; i < pointCount; ++i)
        copy[static_cast<int>(i)] = toBt(points[i]);
    btConvexPointCloudShape shape(&copy[0], static_cast<int>(pointCount), btVector3(1.0f, 1.0f, 1.0f), false);
    preparePointCloud(shape);
    btVector3 aabbMin, aabbMax;
    shape.getNonvirtualAabb(callback.queryObject->getWorldTransform(), aabbMin, aabbMax, 0.0f);
    runExactOverlap(world, dispatcher, callback, &shape, aabbMin, aabbMax);
    return callback.count;
}

// --- Single objects ---

namespace bt2_scene_query_detail
{
bool testShapeOverlapsObject(btCollisionWorld* world, btDispatcher* dispatcher, const btTransform& transform,
                             btCollisionShape* shape, const btCollisionObject* object)
{
    using namespace bt2_scene_query_detail;
    btCollisionObject queryObject;
    queryObject.setWorldTransform(transform);
    QueryObject query(queryObject, shape, ALL_BITS, ALL_BITS);
    btVector3 shapeMin, shapeMax, objectMin, objectMax;
    shape->getAabb(transform, shapeMin, shapeMax);
    object->getCollisionShape()->getAabb(object->getWorldTransform(), objectMin, objectMax);
    if (!TestAabbAgainstAabb2(shapeMin, shapeMax, objectMin, objectMax))
        return false;
    bool hit = false;
    Bt2SceneQueryUtil::SingleResultCallback callback(&hit);
    callback.m_collisionFilterGroup = 1;
    callback.m_collisionFilterMask = ALL_BITS;
    Bt2SceneQueryUtil::contactPairTest(world, &queryObject, object, callback, dispatcher);
    return hit;
}
} // namespace bt2_scene_query_detail

bool Bt2SceneQueryUtil::testBoxOverlapsObject(btCollisionWorld* world, btDispatcher* dispatcher,
                                              const btTransform& transform, const Vector3& halfExtents,
                                              const btCollisionObject* object)
{
    using namespace bt2_scene_query_detail;
    if (object == nullptr || object->getCollisionShape() == nullptr)
        return false;
    btBoxShape shape(toBt(halfExtents));
    shape.setMargin(0.0f);
    return testShapeOverlapsObject(world, dispatcher, transform, &shape, object);
}

bool Bt2SceneQueryUtil::testHullOverlapsObject(btCollisionWorld* world, btDispatcher* dispatcher,
                                               const btTransform& transform, const Vector3* points,
                                               const btCollisionObject* object)
{
    using namespace bt2_scene_query_detail;
    if (object == nullptr || object->getCollisionShape() == nullptr || points == nullptr)
        return false;
    btVector3 copy[8];
    for (int i = 0; i < 8; ++i)
        copy[i] = toBt(points[i]);
    btConvexPointCloudShape shape(copy, 8, btVector3(1.0f, 1.0f, 1.0f), false);
    preparePointCloud(shape);
    return testShapeOverlapsObject(world, dispatcher, transform, &shape, object);
}

void Bt2SceneQueryUtil::computeClosestDistance(btCollisionWorld* world, const btTransform& transformA,
                                               const btConvexShape* shapeA, const btTransform& transformB,
                                               const btCollisionShape* shapeB,
                                               btDiscreteCollisionDetectorInterface::Result& result)
{
    using namespace bt2_scene_query_detail;
    if (shapeA == nullptr || shapeB == nullptr)
        return;
    const int type = shapeB->getShapeType();
    if (type < CONCAVE_SHAPES_START_HERE && shapeB->isConvex())
    {
        btVoronoiSimplexSolver simplex;
        btGjkPairDetector detector(shapeA, static_cast<const btConvexShape*>(shapeB), &simplex, nullptr);
        btGjkPairDetector::ClosestPointInput input;
        input.m_transformA = transformA;
        input.m_transformB = transformB;
        input.m_maximumDistanceSquared = NO_HIT_DISTANCE;
        detector.getClosestPoints(input, result, nullptr, false);
        return;
    }
    if (type == COMPOUND_SHAPE_PROXYTYPE)
    {
        const auto* compound = static_cast<const btCompoundShape*>(shapeB);
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
        {
            computeClosestDistance(world, transformA, shapeA, transformB * compound->getChildTransform(i),
                                   compound->getChildShape(i), result);
        }
    }
}

void Bt2SceneQueryUtil::contactPairTest(btCollisionWorld* world, const btCollisionObject* objectA,
                                        const btCollisionObject* objectB,
                                        btCollisionWorld::ContactResultCallback& callback, btDispatcher* dispatcher)
{
    using namespace bt2_scene_query_detail;
    btCollisionObjectWrapper wrapA(nullptr, objectA->getCollisionShape(), objectA, objectA->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper wrapB(nullptr, objectB->getCollisionShape(), objectB, objectB->getWorldTransform(), -1, -1);
    btCollisionAlgorithm* algorithm = dispatcher->findAlgorithm(
        &wrapA, &wrapB, nullptr, static_cast<ebtDispatcherQueryType>(Bt2PhysicsContextManager::QUERY_OVERLAP));
    if (algorithm == nullptr)
        return;
    BridgedManifoldResult result(&wrapA, &wrapB, callback);
    result.m_closestPointDistanceThreshold = callback.m_closestDistanceThreshold;
    algorithm->processCollision(&wrapA, &wrapB, world->getDispatchInfo(), &result);
    algorithm->~btCollisionAlgorithm();
    dispatcher->freeCollisionAlgorithm(algorithm);
}


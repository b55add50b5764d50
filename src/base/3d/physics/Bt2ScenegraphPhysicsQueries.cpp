// The context's scene queries: synchronous ones on the calling thread, queued ones run after the
// next step and reported there or at the fetch of that step; and the per-thread dispatchers that
// keep narrow-phase memory of different threads apart.
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>

#include <emmintrin.h>

#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2PhysicsCollision.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/PhysicsReports.h"
#include "base/misc/ThreadLocalUtil.h"
#include "base/platform/PlatformThread.h"

namespace bt2_scenegraph_queries_detail
{
using ShapeKind = Bt2SceneQueryUtil::ShapeKind;
using Configuration = Bt2PhysicsContextManager::CollisionConfiguration;
using Dispatcher = Bt2PhysicsContextManager::Bt2CollisionDispatcher;

// A thread without a deleter list (a worker not started through Thread) still frees its pair at
// its end.
struct ThreadDispatchHolder
{
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<Configuration> configuration;
};

thread_local Configuration* tConfiguration = nullptr;
thread_local Dispatcher* tDispatcher = nullptr;
thread_local ThreadDispatchHolder tHolder;

const Bt2PhysicsUtil::TransformUserData* reportableData(const btCollisionObject* object)
{
    const auto* base = static_cast<const Bt2PhysicsUtil::UserDataBaseClass*>(object->getUserPointer());
    const auto* data = dynamic_cast<const Bt2PhysicsUtil::TransformUserData*>(base);
    return data != nullptr && data->isReportable() ? data : nullptr;
}

void closingCall(IPhysicsEntityReport* report)
{
    report->onEntity(static_cast<uint32_t>(-1), 0, nullptr, true);
}

btTransform centreTransform(const Vector3& centre)
{
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(centre.x, centre.y, centre.z));
    return transform;
}
} // namespace bt2_scenegraph_queries_detail

int Bt2ScenegraphPhysicsContext::overlapKindIndex(Bt2SceneQueryUtil::ShapeKind kind)
{
    using namespace bt2_scenegraph_queries_detail;
    switch (kind)
    {
    case ShapeKind::Box:
        return 0;
    case ShapeKind::Sphere:
        return 1;
    case ShapeKind::Cylinder:
        return 2;
    case ShapeKind::PointCloud:
        return 3;
    }
    return 0;
}

btDispatcher* Bt2ScenegraphPhysicsContext::getThreadDispatcher()
{
    using namespace bt2_scenegraph_queries_detail;
    if (platformCurrentThreadId() == getPhysicsThreadId())
        return mWorld->getDispatcher();
    if (tDispatcher == nullptr)
    {
        tConfiguration = new Configuration();
        tDispatcher = new Dispatcher(tConfiguration);
        if (ThreadLocalUtil::hasThreadCell())
        {
            // Newest first: the dispatcher goes before its configuration.
            ThreadLocalUtil::addDeleter(tConfiguration);
            ThreadLocalUtil::addDeleter(tDispatcher);
        }
        else
        {
            tHolder.configuration.reset(tConfiguration);
            tHolder.dispatcher.reset(tDispatcher);
        }
    }
    return tDispatcher;
}

// --- Raycasts ---

uint32_t Bt2ScenegraphPhysicsContext::raycast(const Vector3& origin, const Vector3& direction, IRaycastReport* report,
                                              float length, bool closestHitOnly, uint32_t collisionMask,
                                              bool reportDetails, uint32_t asyncMode)
{
    if (asyncMode == ASYNC_SYNCHRONOUS)
    {
        beginQueryReports();
        Bt2SceneQueryUtil::RayHits hits;
        Bt2SceneQueryUtil::raycast(mWorld, hits, origin, direction, length, closestHitOnly, collisionMask);
        const uint32_t count =
            Bt2SceneQueryUtil::reportRayHits(hits, origin, direction, report, length, reportDetails, false);
        endQueryReports();
        return count;
    }
    auto query = std::make_unique<RaycastQuery>();
    query->origin = origin;
    query->direction = direction;
    query->report.store(report);
    query->length = length;
    query->collisionMask = collisionMask;
    query->closestHitOnly = closestHitOnly;
    query->reportDetails = reportDetails;
    query->deliverOnFetch = asyncMode == ASYNC_DEFERRED;
    mPendingRaycasts.push_back(std::move(query));
    return 0;
}

// --- Overlaps ---

uint32_t Bt2ScenegraphPhysicsContext::runOverlap(OverlapQuery& query, btDispatcher* dispatcher,
                                                 IPhysicsEntityReport* report, Bt2SceneQueryUtil::ObjectArray* objects)
{
    using namespace bt2_scenegraph_queries_detail;
    btCollisionObject queryObject;
    btTransform transform;
    if (query.kind == ShapeKind::Sphere || query.kind == ShapeKind::Cylinder)
        transform = centreTransform(query.transform.getTranslation());
    else
        matrixToTransform(query.transform, transform);
    queryObject.setWorldTransform(transform);
    Bt2SceneQueryUtil::ContactResultCallback callback(query.kind, &queryObject, report, objects);
    switch (query.kind)
    {
    case ShapeKind::Sphere:
        return Bt2SceneQueryUtil::overlapSphere(mWorld, dispatcher, callback, query.radius, query.collisionMask,
                                                query.includeDynamic, query.includeKinematic, query.includeStatic,
                                                query.exactTest);
    case ShapeKind::Cylinder:
        return Bt2SceneQueryUtil::overlapCylinder(mWorld, dispatcher, callback, query.radius, query.height, query.axis,
                                                  query.collisionMask, query.includeDynamic, query.includeKinematic,
                                                  query.includeStatic, query.exactTest);
    case ShapeKind::Box:
        return Bt2SceneQueryUtil::overlapBox(mWorld, dispatcher, callback, query.halfExtents, query.collisionMask,
                                             query.includeDynamic, query.includeKinematic, query.includeStatic,
                                             query.exactTest);
    case ShapeKind::PointCloud:
        return Bt2SceneQueryUtil::overlapConvex(mWorld, dispatcher, callback, query.points.data(),
                                                static_cast<uint32_t>(query.points.size()), query.collisionMask,
                                                query.includeDynamic, query.includeKinematic, query.includeStatic);
    }
    return 0;
}

uint32_t Bt2ScenegraphPhysicsContext::runSynchronousOverlap(OverlapQuery& query, IPhysicsEntityReport* report)
{
    beginQueryReports();
    const uint32_t count = report != nullptr ? runOverlap(query, getThreadDispatcher(), report, nullptr) : 0;
    endQueryReports();
    return count;
}

void Bt2ScenegraphPhysicsContext::queueOverlap(std::unique_ptr<OverlapQuery> query)
{
    mPendingOverlaps[overlapKindIndex(query->kind)].push_back(std::move(query));
}

uint32_t Bt2ScenegraphPhysicsContext::overlapSphere(const Vector3& centre, float radius, IPhysicsEntityReport* report,
                                                    uint32_t collisionMask, bool includeDynamic,
                                                    bool includeKinematic, bool includeStatic, bool exactTest,
                                                    uint32_t asyncMode)
{
    auto query = std::make_unique<OverlapQuery>();
    query->kind = Bt2SceneQueryUtil::ShapeKind::Sphere;
    query->transform.setTranslation(centre);
    query->radius = radius;
    query->collisionMask = collisionMask;
    query->includeDynamic = includeDynamic;
    query->includeKinematic = includeKinematic;
    query->includeStatic = includeStatic;
    query->exactTest = exactTest;
    if (asyncMode == ASYNC_SYNCHRONOUS)
        return runSynchronousOverlap(*query, report);
    query->report.store(report);
    query->deliverOnFetch = asyncMode == ASYNC_DEFERRED;
    queueOverlap(std::move(query));
    return 0;
}

uint32_t Bt2ScenegraphPhysicsContext::overlapCylinder(const Vector3& centre, float radius, float height, uint32_t axis,
                                                      IPhysicsEntityReport* report, uint32_t collisionMask,
                                                      bool includeDynamic, bool includeKinematic, bool includeStatic,
                                                      bool exactTest, uint32_t asyncMode)
{
    auto query = std::make_unique<OverlapQuery>();
    query->kind = Bt2SceneQueryUtil::ShapeKind::Cylinder;
    query->transform.setTranslation(centre);
    query->radius = radius;
    query->height = height;
    query->axis = axis;
    query->collisionMask = collisionMask;
    query->includeDynamic = includeDynamic;
    query->includeKinematic = includeKinematic;
    query->includeStatic = includeStatic;
    query->exactTest = exactTest;
    if (asyncMode == ASYNC_SYNCHRONOUS)
        return runSynchronousOverlap(*query, report);
    query->report.store(report);
    query->deliverOnFetch = asyncMode == ASYNC_DEFERRED;
    queueOverlap(std::move(query));
    return 0;
}

uint32_t Bt2ScenegraphPhysicsContext::overlapBox(const Matrix4x4& transform, const Vector3& halfExtents,
                                                 IPhysicsEntityReport* report, uint32_t collisionMask,
                                                 bool includeDynamic, bool includeKinematic, bool includeStatic,
                                                 bool exactTest, uint32_t asyncMode)
{
    auto query = std::make_unique<OverlapQuery>();
    query->kind = Bt2SceneQueryUtil::ShapeKind::Box;
    query->transform = transform;
    query->halfExtents = halfExtents;
    query->collisionMask = collisionMask;
    query->includeDynamic = includeDynamic;
    query->includeKinematic = includeKinematic;
    query->includeStatic = includeStatic;
    query->exactTest = exactTest;
    if (asyncMode == ASYNC_SYNCHRONOUS)
        return runSynchronousOverlap(*query, report);
    query->report.store(report);
    query->deliverOnFetch = asyncMode == ASYNC_DEFERRED;
    queueOverlap(std::move(query));
    return 0;
}

uint32_t Bt2ScenegraphPhysicsContext::overlapConvex(const Matrix4x4& transform, const Vector3* points,
                                                    uint32_t pointCount, IPhysicsEntityReport* report,
                                                    uint32_t collisionMask, bool includeDynamic, bool includeKinematic,
                                                    bool includeStatic, uint32_t asyncMode)
{
    auto query = std::make_unique<OverlapQuery>();
    query->kind = Bt2SceneQueryUtil::ShapeKind::PointCloud;
    query->transform = transform;
    if (points != nullptr)
        query->points.assign(points, points + pointCount);
    query->collisionMask = collisionMask;
    query->includeDynamic = includeDynamic;
    query->includeKinematic = includeKinematic;
    query->includeStatic = includeStatic;
    query->exactTest = true;
    if (asyncMode == ASYNC_SYNCHRONOUS)
        return runSynchronousOverlap(*query, report);
    query->report.store(report);
    query->deliverOnFetch = asyncMode == ASYNC_DEFERRED;
    queueOverlap(std::move(query));
    return 0;
}

// --- Removal of a report's queries ---

void Bt2ScenegraphPhysicsContext::removeRaycastsOfReport(IRaycastReport* report)
{
    if (report == nullptr)
        return;
    std::erase_if(mPendingRaycasts, [report](const std::unique_ptr<RaycastQuery>& query) {
        return query->report.load() == report;
    });
    bool changed = false;
    for (auto& query : mRaycastsInFlight)
    {
        if (query->report.load() == report)
        {
            query->report.store(nullptr);
            changed = true;
        }
    }
    // The physics thread writes the report it serves before it reads the record's report again;
    // either it sees the null or this thread sees it serving and waits for it to finish.
    while (changed && mRaycastReportBeingServed.load() == report)
        _mm_pause();
}

void Bt2ScenegraphPhysicsContext::removeOverlapsOfReport(int kindIndex, IPhysicsEntityReport* report)
{
    if (report == nullptr)
        return;
    std::erase_if(mPendingOverlaps[kindIndex], [report](const std::unique_ptr<OverlapQuery>& query) {
        return query->report.load() == report;
    });
    bool changed = false;
    for (auto& query : mOverlapsInFlight[kindIndex])
    {
        if (query->report.load() == report)
        {
            query->report.store(nullptr);
            changed = true;
        }
    }
    while (changed && mOverlapReportBeingServed[kindIndex].load() == report)
        _mm_pause();
}

void Bt2ScenegraphPhysicsContext::removeOverlapBoxesOfReport(IPhysicsEntityReport* report)
{
    removeOverlapsOfReport(overlapKindIndex(Bt2SceneQueryUtil::ShapeKind::Box), report);
}

void Bt2ScenegraphPhysicsContext::removeOverlapConvexesOfReport(IPhysicsEntityReport* report)
{
    removeOverlapsOfReport(overlapKindIndex(Bt2SceneQueryUtil::ShapeKind::PointCloud), report);
}

// --- Single objects ---

bool Bt2ScenegraphPhysicsContext::testBoxOverlapsObject(const Matrix4x4& transform, const Vector3& halfExtents,
                                                        const btCollisionObject* object)
{
    btTransform bulletTransform;
    matrixToTransform(transform, bulletTransform);
    return Bt2SceneQueryUtil::testBoxOverlapsObject(mWorld, getThreadDispatcher(), bulletTransform, halfExtents, object);
}

float Bt2ScenegraphPhysicsContext::getDistancePointCloudShape(const Matrix4x4& transform, const Vector3* points,
                                                              const btCollisionObject* object)
{
    if (points == nullptr || object == nullptr || object->getCollisionShape() == nullptr)
        return Bt2SceneQueryUtil::NO_HIT_DISTANCE;
    btVector3 copy[4];
    for (int i = 0; i < 4; ++i)
        copy[i] = btVector3(points[i].x, points[i].y, points[i].z);
    btConvexPointCloudShape shape(copy, 4, btVector3(1.0f, 1.0f, 1.0f), false);
    shape.setMargin(0.0f);
    shape.recalcLocalAabb();
    btTransform bulletTransform;
    matrixToTransform(transform, bulletTransform);
    Bt2SceneQueryUtil::DistanceResult result;
    Bt2SceneQueryUtil::computeClosestDistance(mWorld, bulletTransform, &shape, object->getWorldTransform(),
                                              object->getCollisionShape(), result);
    return result.distance;
}

// --- The query cycle ---

size_t Bt2ScenegraphPhysicsContext::getPendingQueryCount() const
{
    size_t count = mPendingRaycasts.size();
    for (const auto& list : mPendingOverlaps)
        count += list.size();
    return count;
}

void Bt2ScenegraphPhysicsContext::beginQueuedQueries()
{
    for (int kind = 0; kind < OVERLAP_KIND_COUNT; ++kind)
    {
        mOverlapsInFlight[kind].swap(mPendingOverlaps[kind]);
        mPendingOverlaps[kind].clear();
    }
    mRaycastsInFlight.swap(mPendingRaycasts);
    mPendingRaycasts.clear();
    for (auto& list : mOverlapsInFlight)
    {
        for (auto& query : list)
        {
            if (IPhysicsEntityReport* report = query->report.load())
                report->onQueryBegin();
        }
    }
    for (auto& query : mRaycastsInFlight)
    {
        if (IRaycastReport* report = query->report.load())
            report->onQueryBegin();
    }
}

void Bt2ScenegraphPhysicsContext::runQueuedQueries()
{
    using namespace bt2_scenegraph_queries_detail;
    btDispatcher* dispatcher = mWorld->getDispatcher();
    for (int kind = 0; kind < OVERLAP_KIND_COUNT; ++kind)
    {
        for (auto& query : mOverlapsInFlight[kind])
        {
            mOverlapReportBeingServed[kind].store(query->report.load());
            IPhysicsEntityReport* report = query->report.load();
            if (report == nullptr)
                continue;
            if (query->deliverOnFetch)
            {
                runOverlap(*query, dispatcher, nullptr, &query->objects);
            }
            else
            {
                runOverlap(*query, dispatcher, report, nullptr);
                closingCall(report);
            }
        }
        mOverlapReportBeingServed[kind].store(nullptr);
    }
    for (auto& query : mRaycastsInFlight)
    {
        mRaycastReportBeingServed.store(query->report.load());
        IRaycastReport* report = query->report.load();
        if (report == nullptr)
            continue;
        if (query->deliverOnFetch)
        {
            Bt2SceneQueryUtil::raycast(mWorld, query->hits, query->origin, query->direction, query->length,
                                       query->closestHitOnly, query->collisionMask);
        }
        else
        {
            Bt2SceneQueryUtil::RayHits hits;
            Bt2SceneQueryUtil::raycast(mWorld, hits, query->origin, query->direction, query->length,
                                       query->closestHitOnly, query->collisionMask);
            Bt2SceneQueryUtil::reportRayHits(hits, query->origin, query->direction, report, query->length,
                                             query->reportDetails, true);
        }
    }
    mRaycastReportBeingServed.store(nullptr);
}

void Bt2ScenegraphPhysicsContext::deliverQueuedQueries()
{
    using namespace bt2_scenegraph_queries_detail;
    for (auto& list : mOverlapsInFlight)
    {
        for (auto& query : list)
        {
            IPhysicsEntityReport* report = query->report.load();
            if (report == nullptr)
                continue;
            if (!query->deliverOnFetch)
            {
                report->onQueryEnd();
                continue;
            }
            const auto& objects = query->objects;
            // Repeated entries (several contact points of one body) count once.
            size_t last = objects.size();
            for (size_t i = objects.size(); i-- > 0;)
            {
                if ((i == 0 || objects[i] != objects[i - 1]) && reportableData(objects[i]) != nullptr)
                {
                    last = i;
                    break;
                }
            }
            if (last == objects.size())
            {
                closingCall(report);
                continue;
            }
            for (size_t i = 0; i <= last; ++i)
            {
                if (i > 0 && objects[i] == objects[i - 1])
                    continue;
                const Bt2PhysicsUtil::TransformUserData* data = reportableData(objects[i]);
                if (data == nullptr)
                    continue;
                const int32_t subShape =
                    (data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_SUB_SHAPE_INDEX) != 0 ? data->subShapeIndex : -1;
                if (!report->onEntity(static_cast<uint32_t>(data->entityId), subShape, objects[i], i == last))
                    break;
            }
        }
    }
    for (auto& query : mRaycastsInFlight)
    {
        IRaycastReport* report = query->report.load();
        if (report == nullptr)
            continue;
        if (!query->deliverOnFetch)
        {
            report->onQueryEnd();
            continue;
        }
        Bt2SceneQueryUtil::reportRayHits(query->hits, query->origin, query->direction, report, query->length,
                                         query->reportDetails, true);
    }
}

#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2SceneQueryUtil.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/PhysicsReports.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/Matrix4x4.h"
#include "base/platform/PlatformThread.h"

namespace
{
enum class Kind
{
    Dynamic,
    Kinematic,
    Static,
};

// A Bullet body with a user record naming a node; gravity is off in these scenes, so bodies stay.
struct QueryBody
{
    QueryBody(Bt2ScenegraphPhysicsContext& context, std::unique_ptr<btCollisionShape> collisionShape,
              const btVector3& position, Kind kind, uint32_t entityId)
        : context(context), shape(std::move(collisionShape)), node(std::make_unique<TransformGroup>("body"))
    {
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(position);
        const float mass = kind == Kind::Dynamic ? 1.0f : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.get(), inertia);
        info.m_startWorldTransform = transform;
        body = std::make_unique<btRigidBody>(info);
        if (kind == Kind::Kinematic)
        {
            body->setCollisionFlags((body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                    btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        body->setActivationState(DISABLE_DEACTIVATION);
        userData = std::make_unique<Bt2PhysicsUtil::TransformUserData>(node.get(), 0);
        userData->entityId = entityId;
        body->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(userData.get()));
        context.getWorld()->addRigidBody(body.get(), 0xff, 0xff);
    }
    ~QueryBody() { context.getWorld()->removeRigidBody(body.get()); }

    Bt2ScenegraphPhysicsContext& context;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<TransformGroup> node;
    std::unique_ptr<Bt2PhysicsUtil::TransformUserData> userData;
    std::unique_ptr<btRigidBody> body;
};

struct QueryScene
{
    explicit QueryScene(bool threaded = false)
    {
        context.setThreaded(threaded);
        context.getWorld()->setGravity(btVector3(0, 0, 0));
    }
    QueryBody& addBox(const btVector3& position, const btVector3& half, Kind kind = Kind::Static, uint32_t id = 0)
    {
        bodies.push_back(std::make_unique<QueryBody>(context, std::make_unique<btBoxShape>(half), position, kind,
                                                     id != 0 ? id : static_cast<uint32_t>(bodies.size() + 1)));
        context.getWorld()->updateAabbs();
        return *bodies.back();
    }
    QueryBody& addSphere(const btVector3& position, float radius, Kind kind = Kind::Static, uint32_t id = 0)
    {
        bodies.push_back(std::make_unique<QueryBody>(context, std::make_unique<btSphereShape>(radius), position, kind,
                                                     id != 0 ? id : static_cast<uint32_t>(bodies.size() + 1)));
        context.getWorld()->updateAabbs();
        return *bodies.back();
    }

    Bt2ScenegraphPhysicsContext context;
    std::vector<std::unique_ptr<QueryBody>> bodies;
};

struct RayCall
{
    ScenegraphNode* hitObject;
    float distance;
    Vector3 normal;
    bool isLast;
    uint64_t thread;
};

struct RecordingRaycast : IRaycastReport
{
    void onQueryBegin() override { ++begins; }
    void onQueryEnd() override { ++ends; }
    bool onRaycastHit(ScenegraphNode* hitObject, const Vector3&, float distance, const Vector3& normal, int32_t,
                      ScenegraphNode*, bool isLast) override
    {
        calls.push_back(RayCall{hitObject, distance, normal, isLast, platformCurrentThreadId()});
        return wantMore;
    }
    int begins = 0;
    int ends = 0;
    bool wantMore = true;
    std::vector<RayCall> calls;
};

struct EntityCall
{
    uint32_t entityId;
    int32_t subShapeIndex;
    const btCollisionObject* object;
    bool isLast;
};

struct RecordingEntities : IPhysicsEntityReport
{
    void onQueryBegin() override { ++begins; }
    void onQueryEnd() override { ++ends; }
    bool onEntity(uint32_t entityId, int32_t subShapeIndex, const btCollisionObject* object, bool isLast) override
    {
        calls.push_back(EntityCall{entityId, subShapeIndex, object, isLast});
        return true;
    }
    int begins = 0;
    int ends = 0;
    std::vector<EntityCall> calls;
};

const Vector3 X_AXIS(1.0f, 0.0f, 0.0f);

// Unit boxes centred at 2, 4 and 6 on the x axis.
void addThreeBoxes(QueryScene& scene)
{
    for (float x : {6.0f, 2.0f, 4.0f})
        scene.addBox(btVector3(x, 0, 0), btVector3(0.5f, 0.5f, 0.5f));
}

Matrix4x4 rotatedAboutY(float degrees, const Vector3& centre)
{
    const float a = degrees * 3.14159265f / 180.0f;
    Matrix4x4 m;
    m.m[0][0] = std::cos(a);
    m.m[0][2] = -std::sin(a);
    m.m[2][0] = std::sin(a);
    m.m[2][2] = std::cos(a);
    m.setTranslation(centre);
    return m;
}
} // namespace

TEST(Bt2SceneQuery, AllHitsRaycastReportsNearestFirstWithTheLastFlagOnTheFarthest)
{
    QueryScene scene;
    addThreeBoxes(scene);
    RecordingRaycast report;
    const uint32_t count = scene.context.raycast(Vector3(), X_AXIS, &report, 10.0f, false, 0xffffffffu, true, 0);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(report.calls.size(), 3u);
    const float expected[3] = {1.5f, 3.5f, 5.5f};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(report.calls[i].distance, expected[i], 0.01f);
        EXPECT_NE(report.calls[i].hitObject, nullptr);
        EXPECT_EQ(report.calls[i].isLast, i == 2);
        EXPECT_NEAR(report.calls[i].normal.x, -1.0f, 1e-4f);
    }
    EXPECT_EQ(report.begins + report.ends, 0);
}

TEST(Bt2SceneQuery, ClosestHitWithoutDetailsAndEarlyStop)
{
    QueryScene scene;
    addThreeBoxes(scene);

    RecordingRaycast closest;
    EXPECT_EQ(scene.context.raycast(Vector3(), X_AXIS, &closest, 10.0f, true, 0xffffffffu, true, 0), 1u);
    ASSERT_EQ(closest.calls.size(), 1u);
    EXPECT_NEAR(closest.calls[0].distance, 1.5f, 0.01f);
    EXPECT_TRUE(closest.calls[0].isLast);

    RecordingRaycast plain;
    EXPECT_EQ(scene.context.raycast(Vector3(), X_AXIS, &plain, 10.0f, false, 0xffffffffu, false, 0), 0u);
    ASSERT_EQ(plain.calls.size(), 3u);
    for (const RayCall& call : plain.calls)
        EXPECT_EQ(call.hitObject, nullptr);
    EXPECT_NEAR(plain.calls[2].distance, 5.5f, 0.01f);

    RecordingRaycast stopper;
    stopper.wantMore = false;
    scene.context.raycast(Vector3(), X_AXIS, &stopper, 10.0f, false, 0xffffffffu, true, 0);
    EXPECT_EQ(stopper.calls.size(), 1u);

    // A mask that meets no group finds nothing, and a synchronous query makes no no-hit call.
    RecordingRaycast masked;
    EXPECT_EQ(scene.context.raycast(Vector3(), X_AXIS, &masked, 10.0f, false, 0x100u, true, 0), 0u);
    EXPECT_TRUE(masked.calls.empty());
}

TEST(Bt2SceneQuery, LastFlagSkipsAFartherBodyWhoseRemovalWasRequested)
{
    QueryScene scene;
    addThreeBoxes(scene);
    for (auto& body : scene.bodies)
    {
        if (body->body->getWorldTransform().getOrigin().x() > 5.0f)
            body->userData->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_REMOVAL_REQUESTED;
    }
    RecordingRaycast report;
    EXPECT_EQ(scene.context.raycast(Vector3(), X_AXIS, &report, 10.0f, false, 0xffffffffu, true, 0), 2u);
    ASSERT_EQ(report.calls.size(), 2u);
    EXPECT_TRUE(report.calls[1].isLast);
}

TEST(Bt2SceneQuery, RotatedBoxFindsByItsShapeNotItsBoundingBox)
{
    for (bool exact : {false, true})
    {
        QueryScene scene;
        QueryBody& inside = scene.addSphere(btVector3(1.3f, 0, 0), 0.1f, Kind::Static, 11);
        scene.addSphere(btVector3(1.2f, 0, 1.2f), 0.1f, Kind::Static, 12);
        RecordingEntities report;
        const uint32_t count = scene.context.overlapBox(rotatedAboutY(45.0f, Vector3()), Vector3(1, 1, 1), &report,
                                                        0xffffffffu, false, false, false, exact, 0);
        EXPECT_EQ(count, 1u) << "exact " << exact;
        ASSERT_EQ(report.calls.size(), 1u) << "exact " << exact;
        EXPECT_EQ(report.calls[0].entityId, 11u);
        EXPECT_EQ(report.calls[0].object, inside.body.get());
        EXPECT_EQ(report.calls[0].subShapeIndex, -1);
        EXPECT_FALSE(report.calls[0].isLast);
    }
}

TEST(Bt2SceneQuery, IncludeFlagsPickBodyKinds)
{
    struct Case
    {
        bool dynamic, kinematic, isStatic;
        std::vector<uint32_t> found;
    };
    const Case cases[] = {
        {false, false, true, {3}},  {false, true, false, {2}}, {true, false, false, {1}},
        {true, false, true, {1, 3}}, {false, false, false, {1, 2, 3}}, {true, true, true, {1, 2, 3}},
    };
    QueryScene scene;
    scene.addSphere(btVector3(-0.5f, 0, 0), 0.2f, Kind::Dynamic, 1);
    scene.addSphere(btVector3(0.0f, 0, 0), 0.2f, Kind::Kinematic, 2);
    scene.addSphere(btVector3(0.5f, 0, 0), 0.2f, Kind::Static, 3);
    for (const Case& c : cases)
    {
        for (bool exact : {false, true})
        {
            RecordingEntities report;
            scene.context.overlapSphere(Vector3(), 2.0f, &report, 0xffffffffu, c.dynamic, c.kinematic, c.isStatic,
                                        exact, 0);
            std::vector<uint32_t> ids;
            for (const EntityCall& call : report.calls)
                ids.push_back(call.entityId);
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, c.found) << c.dynamic << c.kinematic << c.isStatic << " exact " << exact;
        }
    }
}

TEST(Bt2SceneQuery, ExactOverlapReportsABodyOfManyContactPointsOnce)
{
    QueryScene scene;
    QueryBody& floor = scene.addBox(btVector3(0, -1, 0), btVector3(5, 1, 5));
    Matrix4x4 transform;
    transform.setTranslation(Vector3(0, 0.4f, 0));
    RecordingEntities report;
    EXPECT_EQ(scene.context.overlapBox(transform, Vector3(1, 0.5f, 1), &report, 0xffffffffu, false, false, false,
                                       true, 0),
              1u);
    ASSERT_EQ(report.calls.size(), 1u);
    EXPECT_EQ(report.calls[0].object, floor.body.get());

    // The array flavour lists the body once per penetrating point, consecutively.
    btCollisionObject queryObject;
    btTransform bulletTransform;
    bulletTransform.setIdentity();
    bulletTransform.setOrigin(btVector3(0, 0.4f, 0));
    queryObject.setWorldTransform(bulletTransform);
    Bt2SceneQueryUtil::ObjectArray objects;
    Bt2SceneQueryUtil::OBBArrayContactResultCallback callback(&queryObject, &objects);
    Bt2SceneQueryUtil::overlapBox(scene.context.getWorld(), scene.context.getThreadDispatcher(), callback,
                                  Vector3(1, 0.5f, 1), 0xffffffffu, false, false, false, true);
    EXPECT_GT(objects.size(), 1u);
    for (const btCollisionObject* object : objects)
        EXPECT_EQ(object, floor.body.get());
}

TEST(Bt2SceneQuery, CylinderConvexAndSingleObjectTests)
{
    QueryScene scene;
    QueryBody& near = scene.addSphere(btVector3(0, 1.8f, 0), 0.3f, Kind::Static, 1);
    scene.addSphere(btVector3(1.2f, 0, 0), 0.1f, Kind::Static, 2);
    for (bool exact : {false, true})
    {
        // Upright, radius 1, height 4: (1.2, 0, 0) is outside, (0, 1.8, 0) inside.
        RecordingEntities report;
        scene.context.overlapCylinder(Vector3(), 1.0f, 4.0f, 1, &report, 0xffffffffu, false, false, false, exact, 0);
        ASSERT_EQ(report.calls.size(), 1u);
        EXPECT_EQ(report.calls[0].entityId, 1u);
    }
    const Vector3 corners[8] = {Vector3(-0.5f, 1.5f, -0.5f), Vector3(0.5f, 1.5f, -0.5f), Vector3(-0.5f, 2.5f, -0.5f),
                                Vector3(0.5f, 2.5f, -0.5f), Vector3(-0.5f, 1.5f, 0.5f), Vector3(0.5f, 1.5f, 0.5f),
                                Vector3(-0.5f, 2.5f, 0.5f), Vector3(0.5f, 2.5f, 0.5f)};
    RecordingEntities convex;
    EXPECT_EQ(scene.context.overlapConvex(Matrix4x4(), corners, 8, &convex, 0xffffffffu, false, false, false, 0), 1u);
    Matrix4x4 atNear;
    atNear.setTranslation(Vector3(0, 1.8f, 0));
    EXPECT_TRUE(scene.context.testBoxOverlapsObject(atNear, Vector3(0.2f, 0.2f, 0.2f), near.body.get()));
    Matrix4x4 away;
    away.setTranslation(Vector3(3, 3, 3));
    EXPECT_FALSE(scene.context.testBoxOverlapsObject(away, Vector3(0.2f, 0.2f, 0.2f), near.body.get()));

    const Vector3 square[4] = {Vector3(-0.1f, 0, -0.1f), Vector3(0.1f, 0, -0.1f), Vector3(-0.1f, 0, 0.1f),
                               Vector3(0.1f, 0, 0.1f)};
    EXPECT_NEAR(scene.context.getDistancePointCloudShape(Matrix4x4(), square, near.body.get()), 1.5f, 0.01f);
}

TEST(Bt2SceneQuery, DeferredOverlapThatFindsNothingBeginsThenCloses)
{
    QueryScene scene;
    RecordingEntities report;
    Matrix4x4 transform;
    transform.setTranslation(Vector3(50, 50, 50));
    EXPECT_EQ(scene.context.overlapBox(transform, Vector3(1, 1, 1), &report, 0xffffffffu, false, false, false, false, 1),
              0u);
    scene.context.runSyncPoint(16.666f);
    EXPECT_EQ(report.begins, 1);
    EXPECT_TRUE(report.calls.empty());
    scene.context.runSyncPoint(16.666f);
    ASSERT_EQ(report.calls.size(), 1u);
    EXPECT_EQ(report.calls[0].entityId, static_cast<uint32_t>(-1));
    EXPECT_EQ(report.calls[0].subShapeIndex, 0);
    EXPECT_EQ(report.calls[0].object, nullptr);
    EXPECT_TRUE(report.calls[0].isLast);
    EXPECT_EQ(report.ends, 0);
    scene.context.runSyncPoint(16.666f);
    EXPECT_EQ(report.calls.size(), 1u);
}

TEST(Bt2SceneQuery, DeferredOverlapReportsEachBodyOnceWithTheLastFlag)
{
    QueryScene scene;
    scene.addBox(btVector3(0, -1, 0), btVector3(5, 1, 5), Kind::Static, 7);
    scene.addSphere(btVector3(0, 0.5f, 0), 0.2f, Kind::Static, 8);
    RecordingEntities report;
    Matrix4x4 transform;
    transform.setTranslation(Vector3(0, 0.4f, 0));
    scene.context.overlapBox(transform, Vector3(1, 0.5f, 1), &report, 0xffffffffu, false, false, false, true, 1);
    scene.context.runSyncPoint(16.666f);
    scene.context.runSyncPoint(16.666f);
    ASSERT_EQ(report.calls.size(), 2u);
    EXPECT_NE(report.calls[0].entityId, report.calls[1].entityId);
    EXPECT_FALSE(report.calls[0].isLast);
    EXPECT_TRUE(report.calls[1].isLast);
}

TEST(Bt2SceneQuery, PhysicsThreadRaycastReportsThereAndEndsAtTheNextFetch)
{
    for (uint32_t asyncMode : {2u, 5u})
    {
        QueryScene scene(true);
        addThreeBoxes(scene);
        RecordingRaycast report;
        scene.context.raycast(Vector3(), X_AXIS, &report, 10.0f, true, 0xffffffffu, true, asyncMode);
        scene.context.runSyncPoint(16.666f); // taken over, step running with it
        EXPECT_EQ(report.begins, 1);
        scene.context.fetchResults();
        ASSERT_EQ(report.calls.size(), 1u) << "mode " << asyncMode;
        EXPECT_EQ(report.calls[0].thread, scene.context.getPhysicsThreadId());
        EXPECT_NE(report.calls[0].thread, platformCurrentThreadId());
        EXPECT_NEAR(report.calls[0].distance, 1.5f, 0.01f);
        EXPECT_EQ(report.ends, 1);
    }
}

TEST(Bt2SceneQuery, DeferredRaycastThatMissesMakesOneNoHitCall)
{
    QueryScene scene;
    RecordingRaycast report;
    scene.context.raycast(Vector3(), X_AXIS, &report, 10.0f, false, 0xffffffffu, true, 1);
    scene.context.runSyncPoint(16.666f);
    scene.context.runSyncPoint(16.666f);
    ASSERT_EQ(report.calls.size(), 1u);
    EXPECT_EQ(report.calls[0].hitObject, nullptr);
    EXPECT_EQ(report.calls[0].distance, Bt2SceneQueryUtil::NO_HIT_DISTANCE);
    EXPECT_TRUE(report.calls[0].isLast);
}

TEST(Bt2SceneQuery, RemovedRaycastReportGetsNoCallPendingOrInFlight)
{
    QueryScene scene(true);
    addThreeBoxes(scene);
    RecordingRaycast pending;
    RecordingRaycast inFlight;
    RecordingRaycast kept;
    scene.context.raycast(Vector3(), X_AXIS, &pending, 10.0f, true, 0xffffffffu, true, 1);
    scene.context.raycast(Vector3(), X_AXIS, &kept, 10.0f, true, 0xffffffffu, true, 1);
    scene.context.removeRaycastsOfReport(&pending);
    scene.context.raycast(Vector3(), X_AXIS, &inFlight, 10.0f, true, 0xffffffffu, true, 2);
    scene.context.runSyncPoint(16.666f); // in flight, step out
    scene.context.removeRaycastsOfReport(&inFlight);
    EXPECT_EQ(inFlight.begins, 1);
    scene.context.runSyncPoint(16.666f);
    scene.context.fetchResults();
    EXPECT_TRUE(pending.calls.empty());
    EXPECT_EQ(pending.begins, 0);
    EXPECT_EQ(inFlight.ends, 0);
    // The step may have served it before the removal; never after it returned.
    EXPECT_LE(inFlight.calls.size(), 1u);
    EXPECT_EQ(kept.calls.size(), 1u);
}

TEST(Bt2SceneQuery, RemovedInFlightReportGetsNoCallInline)
{
    // Inline: after a sync point the record is in flight and runs with the next step.
    for (uint32_t asyncMode : {1u, 2u})
    {
        QueryScene scene;
        addThreeBoxes(scene);
        RecordingRaycast report;
        scene.context.raycast(Vector3(), X_AXIS, &report, 10.0f, false, 0xffffffffu, true, asyncMode);
        scene.context.runSyncPoint(16.666f);
        EXPECT_EQ(report.begins, 1);
        scene.context.removeRaycastsOfReport(&report);
        scene.context.runSyncPoint(16.666f);
        scene.context.runSyncPoint(16.666f);
        EXPECT_TRUE(report.calls.empty());
        EXPECT_EQ(report.ends, 0);
    }
}

TEST(Bt2SceneQuery, QueuedTwiceGivesTwoCycles)
{
    QueryScene scene;
    addThreeBoxes(scene);
    RecordingRaycast report;
    scene.context.raycast(Vector3(), X_AXIS, &report, 10.0f, true, 0xffffffffu, true, 2);
    scene.context.raycast(Vector3(), X_AXIS, &report, 10.0f, true, 0xffffffffu, true, 2);
    scene.context.runSyncPoint(16.666f);
    scene.context.runSyncPoint(16.666f);
    scene.context.runSyncPoint(16.666f);
    EXPECT_EQ(report.begins, 2);
    EXPECT_EQ(report.calls.size(), 2u);
    EXPECT_EQ(report.ends, 2);
}

TEST(Bt2SceneQuery, WorkerThreadRaycastDuringAThreadedStepMatchesTheMainThread)
{
    QueryScene scene(true);
    addThreeBoxes(scene);
    RecordingRaycast onMain;
    scene.context.raycast(Vector3(), X_AXIS, &onMain, 10.0f, true, 0xffffffffu, true, 0);
    scene.context.runSyncPoint(16.666f);
    scene.context.runSyncPoint(16.666f); // a step is out now
    RecordingRaycast onWorker;
    RecordingEntities overlapOnWorker;
    std::thread worker([&] {
        scene.context.raycast(Vector3(), X_AXIS, &onWorker, 10.0f, true, 0xffffffffu, true, 0);
        scene.context.overlapSphere(Vector3(2, 0, 0), 0.2f, &overlapOnWorker, 0xffffffffu, false, false, false, true, 0);
    });
    worker.join();
    scene.context.fetchResults();
    ASSERT_EQ(onMain.calls.size(), 1u);
    ASSERT_EQ(onWorker.calls.size(), 1u);
    EXPECT_EQ(onWorker.calls[0].hitObject, onMain.calls[0].hitObject);
    EXPECT_FLOAT_EQ(onWorker.calls[0].distance, onMain.calls[0].distance);
    EXPECT_EQ(overlapOnWorker.calls.size(), 1u);
}

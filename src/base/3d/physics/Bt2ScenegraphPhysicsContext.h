#pragma once
// The scene physics context: the one Bullet world of the engine and the sync point at which the
// main thread meets it once per update. In threaded mode (the default) every step runs on the
// context's own "PhysicsThread" while the main thread goes on with the frame; the next sync point
// waits for the step, delivers its results, applies the changes recorded meanwhile and starts the
// next step. In inline mode (the editor's) the sync point runs the step on the main thread and
// delivers it at once. While a step is out the world belongs to the step, and every change asked
// for on the main thread is recorded and applied at the next sync point.
//
// Nodes enter physics through addToPhysics: outside a step their physics objects are created at
// once; during a step the subtree waits in the pending-add list for the next sync point.
#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btTransform.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/3d/physics/Bt2PhysicsColShapeCache.h"
#include "base/3d/physics/Bt2PhysicsContextManager.h"
#include "base/3d/physics/Bt2SceneQueryUtil.h"
#include "base/3d/physics/Bt2WheelShapes.h"
#include "base/3d/physics/PhysicsCommand.h"
#include "base/misc/Event.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/Thread.h"

class Bt2PhysicsCharacterController;
class Bt2PhysicsJointObject;
class Bt2PhysicsOverlapCallback;
class Bt2PhysicsProfileIterator;
class Bt2PhysicsRBObject;
class Bt2PhysicsStats;
class Bt2World;
class IContactReport;
class IJointBreakReport;
class IPhysicsEntityReport;
class IPhysicsTask;
class IRaycastReport;
class ITriggerReport;
class IWakeUpReport;
class ScenegraphNode;
class btCollisionShape;
class btCompoundShape;
class btRigidBody;
class btTypedConstraint;
class PhysicsObject;
class TerrainCollisionData;
class TerrainTransformGroup;

class Bt2ScenegraphPhysicsContext
{
public:
    class DynamicMotionState;

    // Step times of a fetched step and of the one before any step, in milliseconds.
    static constexpr float DEFAULT_PHYSICS_DT_MS = 16.666f;
    // In inline mode incremental tasks get this much of a frame.
    static constexpr double INLINE_TASK_BUDGET_MS = 5.0;
    static constexpr uint32_t PHYSICS_THREAD_STACK_SIZE = 0x80000;
    static constexpr int32_t PHYSICS_THREAD_PRIORITY = 2;
    // The in-app profiler zones of the sync point.
    static constexpr uint32_t ZONE_DEBUG_RENDERING = 14;
    static constexpr uint32_t ZONE_CREATE_NEW_OBJECTS = 15;
    static constexpr uint32_t ZONE_UPDATE = 16;
    static constexpr uint32_t ZONE_REMOVE_OBJECTS = 17;
    static constexpr uint32_t ZONE_FETCH_RESULTS = 18;
    static constexpr uint32_t ZONE_SIMULATE = 19;

    // What one sync point gives the next step: the frame time (with any extra time, scaled) and
    // the sub-step limit (raised by the sub-steps the extra time buys).
    struct StepRequest
    {
        float timeMs = 0.0f;
        int32_t maxSubSteps = 0;
    };

    // Made by Bt2PhysicsContextManager::getContext; the statistics page is not owned and may be
    // null. Builds the world and starts the physics thread.
    explicit Bt2ScenegraphPhysicsContext(Bt2PhysicsStats* statsPage = nullptr);
    // After a final fetchResults: stops the physics thread, then deletes the world and everything
    // under it. Tasks still held are finished as cancelled; queued commands are dropped and what
    // their payloads own is freed.
    ~Bt2ScenegraphPhysicsContext();
    Bt2ScenegraphPhysicsContext(const Bt2ScenegraphPhysicsContext&) = delete;
    Bt2ScenegraphPhysicsContext& operator=(const Bt2ScenegraphPhysicsContext&) = delete;

    // --- The sync point (main thread) ---
    // One sync point with the frame time in milliseconds: the step request, then in inline mode
    // the step, fetchResults and processCommands, in threaded mode fetchResults, processCommands
    // and the start of the next step.
    void runSyncPoint(float frameTimeMs);
    // The step request of a sync point; takes the extra time (it is spent once).
    StepRequest takeStepRequest(float frameTimeMs);
    // Starts the next step unless one is out, or there is neither time to simulate nor queued work.
    // Inline mode runs it at once.
    void startSimulation(float frameTimeMs, int32_t maxSubSteps);
    // Ends the running step (threaded mode: waits for it) and delivers its results; without a step
    // it only counts the update and reports step times of 0.
    void fetchResults();
    // Applies everything recorded since the last sync point, in the fixed order: tasks taken over,
    // new objects created, moved nodes written back, commands run.
    void processCommands();

    // Set from the start of a step until fetchResults ends it: main-thread changes are recorded.
    bool isSimulating() const { return mSimulating.load(std::memory_order_acquire); }
    bool isThreaded() const { return mThreaded; }
    // Chosen before the first step (the editor switches to inline mode at its start). Ignored while
    // a step is out: the fetch must end the step the way it was started.
    void setThreaded(bool threaded);

    // --- Step settings (scripts) ---
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    float getTimeScale() const { return mTimeScale; }
    void setTimeScale(float timeScale) { mTimeScale = timeScale; }
    float getExtraTime() const { return mExtraTime; }
    void addExtraTime(float milliseconds) { mExtraTime += milliseconds; }
    float getFixedTimeStep() const { return mFixedTimeStep; }
    int32_t getMaxSubSteps() const { return mMaxSubSteps; }
    // Of the last fetched step, in milliseconds.
    float getPhysicsDt() const { return mPhysicsDt; }
    float getPhysicsDtUnclamped() const { return mPhysicsDtUnclamped; }
    uint32_t getSubStepCount() const { return mSubStepCount; }
    // subStepCount x fixedTimeStep in milliseconds.
    float getPhysicsDtNonInterpolated() const;
    uint16_t getUpdateIndex() const { return mUpdateIndex; }
    // Whether the step of that update index has been simulated and fetched.
    bool isPhysicsUpdateIndexSimulated(uint16_t index) const;

    // --- Listeners (not owned; there is no removal) ---
    void addTriggerReport(ITriggerReport* report) { mTriggerReports.push_back(report); }
    void addWakeUpReport(IWakeUpReport* report) { mWakeUpReports.push_back(report); }
    void addContactReport(IContactReport* report) { mContactReports.push_back(report); }
    void setJointBreakReport(IJointBreakReport* report) { mJointBreakReport = report; }
    const std::vector<ITriggerReport*>& getTriggerReports() const { return mTriggerReports; }
    // The trigger-pair bookkeeping, installed as the pair cache's ghost-pair hook.
    Bt2PhysicsOverlapCallback* getOverlapCallback() const { return mOverlapCallback.get(); }
    const std::vector<IWakeUpReport*>& getWakeUpReports() const { return mWakeUpReports; }
    const std::vector<IContactReport*>& getContactReports() const { return mContactReports; }
    IJointBreakReport* getJointBreakReport() const { return mJointBreakReport; }

    // --- Work for the stepping thread (main thread; taken over by the next processCommands) ---
    // A one-shot task runs once after the next step; an incremental one is called until it wants
    // no more, in the stepping thread's spare time. Both are finished on the main thread.
    void addTask(IPhysicsTask* task) { mPendingTasks.push_back(task); }
    void addIncrementalTask(IPhysicsTask* task) { mPendingIncrementalTasks.push_back(task); }
    // The task the stepping thread is running, null between tasks.
    IPhysicsTask* getCurrentTask() const { return mCurrentTask.load(std::memory_order_acquire); }
    IPhysicsTask* getCurrentIncrementalTask() const
    {
        return mCurrentIncrementalTask.load(std::memory_order_acquire);
    }

    // --- Nodes ---
    // Builds the physics of this one node; only outside a running step (else nothing).
    void createPhysicsForNode(ScenegraphNode* node);
    // Outside a step: the physics of the node and of every transform-group descendant that has none
    // yet. During a step: the subtree waits in the pending-add list for the next sync point.
    void addToPhysics(ScenegraphNode* node);
    // Nothing for a node already in the world; else its physics and its children's.
    void addSubtreeNow(ScenegraphNode* node);
    size_t getPendingCount() const { return mPendingNodes.size(); }
    // Takes the subtree out: children first, then each node's object is detached (keepObject, the
    // settings stay) or replaced by a plain object. Queued additions, commands and wheel commands of
    // the subtree are dropped, so that no later sync point reaches a destroyed node.
    void removeFromPhysics(ScenegraphNode* node, bool keepObject = true);

    void createStaticBody(ScenegraphNode* node);
    // The terrain's static heightfield body over a new collision data, which becomes the context's
    // terrain record; the body's record takes over the terrain's height buffer until it goes.
    void createTerrainBody(TerrainTransformGroup* terrain);
    // The collision data of the terrain in physics, null without one.
    TerrainCollisionData* getTerrainCollisionData() const { return mTerrainCollisionData; }
    uint64_t getTerrainNodeId() const { return mTerrainNodeId; }

    // --- Terrain detail layer (main thread; the queued commands 17 and 18 run these) ---
    // Installs or removes the level-1 byte grid of the node's terrain body and sets which filters
    // see levels 1 and 2. A grid the command owns (release set) is freed by the caller afterwards.
    void setTerrainDetailLayer(ScenegraphNode* node, const PhysicsCommand::SetTerrainDetailLayer& layer);
    // Level-1 cells of the rectangle (in the detail grid's vertex coordinates) are rebuilt when next
    // asked for, in every cache.
    void invalidateTerrainDetailRegion(ScenegraphNode* node, const PhysicsCommand::InvalidateTerrainDetailRegion& region);
    // How far the ray gets before it hits something: the closest hit's distance, else length.
    float getRayDistance(const Vector3& origin, const Vector3& direction, float length, int32_t collisionMask);
    // list holds the member shape nodes in child order.
    void createCompoundBody(ScenegraphNode* node, const std::vector<ScenegraphNode*>& list);
    // The first pending-add entry whose node carries object leaves the list.
    void removePending(PhysicsObject* object);
    // The rigid-body objects whose changes wait for the next sync point.
    void addToDirtyList(Bt2PhysicsRBObject* object) { mDirtyObjects.push_back(object); }
    void removeFromDirtyList(Bt2PhysicsRBObject* object);
    size_t getDirtyCount() const { return mDirtyObjects.size(); }
    // Forgets what is queued for the object's node and destroys its body now, or at the next sync
    // point while a step or a synchronous query runs.
    void releaseRigidBody(Bt2PhysicsRBObject* object, bool releaseShape);
    // Takes the body out of the world and deletes it with its user record and motion state.
    void destroyRigidBody(btRigidBody* body, bool releaseShape);
    // Gives a body's shape back: cached shapes to the cache, compounds child by child.
    void releaseCollisionShape(btCollisionShape* shape);
    // When a deferred destruction keeps shape, it now gives the shape back; false when none does.
    bool releaseShapeWithDeferredBody(btCollisionShape* shape);
    size_t getDeferredDestructionCount() const { return mDeferredDestructions.size(); }
    // After a body's node offset changed from oldOffset: the joint frames on the body's side follow.
    void rebaseAttachments(btRigidBody* body, const btTransform& oldOffset);
    // The movable bodies joined to body wake up (a kinematic body moved).
    void wakeJoinedBodies(btRigidBody* body);

    // While a synchronous query reports, body destructions wait.
    void beginQueryReports() { mQueryInProgress.fetch_add(1); }
    void endQueryReports();
    uint32_t getQueryInProgress() const { return mQueryInProgress.load(); }

    // --- Scene queries ---
    // asyncMode 0 runs the query at once on the calling thread and returns the count of detailed hits
    // (raycast) or onEntity calls (overlaps). 1 queues it: run after the next step, reported at the
    // fetch of that step. Any other value queues it to be run and reported on the stepping thread,
    // with onQueryEnd at the fetch. Queued queries return 0.
    static constexpr uint32_t ASYNC_SYNCHRONOUS = 0;
    static constexpr uint32_t ASYNC_DEFERRED = 1;
    static constexpr uint32_t ASYNC_PHYSICS_THREAD = 2;

    uint32_t raycast(const Vector3& origin, const Vector3& direction, IRaycastReport* report, float length,
                     bool closestHitOnly, uint32_t collisionMask, bool reportDetails, uint32_t asyncMode);
    uint32_t overlapSphere(const Vector3& centre, float radius, IPhysicsEntityReport* report, uint32_t collisionMask,
                           bool includeDynamic, bool includeKinematic, bool includeStatic, bool exactTest,
                           uint32_t asyncMode);
    uint32_t overlapCylinder(const Vector3& centre, float radius, float height, uint32_t axis,
                             IPhysicsEntityReport* report, uint32_t collisionMask, bool includeDynamic,
                             bool includeKinematic, bool includeStatic, bool exactTest, uint32_t asyncMode);
    // transform: rows 0 to 2 the box's axes, row 3 its centre.
    uint32_t overlapBox(const Matrix4x4& transform, const Vector3& halfExtents, IPhysicsEntityReport* report,
                        uint32_t collisionMask, bool includeDynamic, bool includeKinematic, bool includeStatic,
                        bool exactTest, uint32_t asyncMode);
    // points in the transform's frame; always an exact test.
    uint32_t overlapConvex(const Matrix4x4& transform, const Vector3* points, uint32_t pointCount,
                           IPhysicsEntityReport* report, uint32_t collisionMask, bool includeDynamic,
                           bool includeKinematic, bool includeStatic, uint32_t asyncMode);
    // Main thread. After the call the report gets no further call for queries of that kind, also when
    // one is running on the physics thread.
    void removeRaycastsOfReport(IRaycastReport* report);
    void removeOverlapBoxesOfReport(IPhysicsEntityReport* report);
    void removeOverlapConvexesOfReport(IPhysicsEntityReport* report);
    bool testBoxOverlapsObject(const Matrix4x4& transform, const Vector3& halfExtents, const btCollisionObject* object);
    // points: exactly four in the transform's frame. 3.4028235e38 when no distance can be found.
    float getDistancePointCloudShape(const Matrix4x4& transform, const Vector3* points, const btCollisionObject* object);
    // The calling thread's dispatcher for narrow-phase queries: the world's own on the physics thread.
    btDispatcher* getThreadDispatcher();
    size_t getPendingQueryCount() const;

    Bt2PhysicsColShapeCache& getShapeCache() { return mShapeCache; }
    // Part ids of custom convex parts, unique in the process.
    uint32_t takePartId() { return mNextPartId.fetch_add(1) + 1; }

    // --- Script joints and scene joints (bookkeeping) ---
    // A script joint: its record and constraint, known by id; the constraint is in the world.
    void registerJoint(uint32_t jointId, btTypedConstraint* constraint, bool breakable);
    // Takes the joint out on behalf of body: now, or at the next sync point during a step.
    void unregisterJoint(uint32_t jointId, btRigidBody* body);
    void destroyJointById(uint32_t jointId);
    bool hasJoint(uint32_t jointId) const { return mJoints.count(jointId) != 0; }
    // A scene joint's constraint leaves the world (during a step at the next sync point).
    void releaseJointObject(Bt2PhysicsJointObject* joint);
    // The scene joints and script joint ids recorded for a body.
    const std::vector<Bt2PhysicsJointObject*>* getJointObjectsOf(btRigidBody* body) const;
    const std::vector<uint32_t>* getJointIdsOf(btRigidBody* body) const;

    // The wheel shape index counter and the wheels of the scene's vehicles.
    Bt2WheelShapes& getWheelShapes() { return mWheelShapes; }

    // --- Character controllers ---
    // The scripts' controllers, known by id (ids start at 1; 0 is never one). Created without
    // physics objects; they are made at the next sync point.
    uint32_t createCharacterController(ScenegraphNode* node, float radius, float height, float stepOffset,
                                       float slopeLimitDegrees, uint64_t extraFilter, float pushStrength);
    // Releases the controller at once; it is deleted at the next sync point. Unknown ids do nothing.
    void removeCharacterController(uint32_t id);
    // Null for an id that is not in the table.
    Bt2PhysicsCharacterController* getCharacterController(uint32_t id) const;
    size_t getCharacterControllerCount() const { return mCharacterControllers.size(); }
    // Adds or removes node's rigid body from the controller's list of objects it never collides
    // with: now, or at the next sync point while a step runs. Nothing without a rigid body.
    void setCharacterControllerPairCollision(Bt2PhysicsCharacterController* controller, ScenegraphNode* node,
                                             bool enable);
    // Every controller alive registers here, the table's and those owned elsewhere (the editor's
    // first-person controller), so that a destroyed body is forgotten as ground by all of them.
    void registerCharacterController(Bt2PhysicsCharacterController* controller);
    void unregisterCharacterController(Bt2PhysicsCharacterController* controller);

    // --- Commands ---
    PhysicsCommandQueue& getCommandQueue() { return mCommandQueue; }
    // A constraint to take out of the world and delete, with the user record behind its user
    // constraint pointer, at the next sync point (after every other change of that sync point).
    void addConstraintToDelete(btTypedConstraint* constraint) { mConstraintsToDelete.push_back(constraint); }
    size_t getConstraintsToDeleteCount() const { return mConstraintsToDelete.size(); }

    // --- Debug drawing settings (the editor switches drawing on at its start) ---
    static constexpr uint32_t DEFAULT_DEBUG_DRAW_MODE = 0x8FB8;
    static constexpr uint32_t DEFAULT_DEBUG_DRAW_NO_DEPTH_MODE = 0x18;
    bool isDebugDrawEnabled() const { return mDebugDrawEnabled; }
    void setDebugDrawEnabled(bool enabled) { mDebugDrawEnabled = enabled; }
    uint32_t getDebugDrawMode() const { return mDebugDrawMode; }
    void setDebugDrawMode(uint32_t mode) { mDebugDrawMode = mode; }
    uint32_t getDebugDrawNoDepthMode() const { return mDebugDrawNoDepthMode; }
    void setDebugDrawNoDepthMode(uint32_t mode) { mDebugDrawNoDepthMode = mode; }
    uint32_t getDebugDrawCollisionFilterGroup() const { return mDebugDrawCollisionFilterGroup; }
    void setDebugDrawCollisionFilterGroup(uint32_t group) { mDebugDrawCollisionFilterGroup = group; }

    // --- The world and the sync bookkeeping ---
    Bt2World* getWorld() const { return mWorld; }
    Bt2PhysicsContextManager::CollisionConfiguration* getCollisionConfiguration() const
    {
        return mCollisionConfiguration;
    }
    uint32_t getSyncCounter() const { return mSyncCounter; }
    // Motion states moved by the running step; walked and emptied by processCommands.
    btAlignedObjectArray<DynamicMotionState*>& getMovedList() { return mMovedList; }
    // Takes a motion state out of the moved list (a body that goes while queued).
    void removeFromMovedList(DynamicMotionState* motionState);
    Bt2PhysicsStats* getStatsPage() const { return mStatsPage; }

    // --- Threads and profiles ---
    // The kernel id of the physics thread.
    uint64_t getPhysicsThreadId() const { return mPhysicsThread.getThreadId(); }
    // The profile view of the physics thread, made by that thread at its start (null before).
    Bt2PhysicsProfileIterator* getPhysicsProfileIterator() const { return mPhysicsProfileIterator.load(); }
    // The profile view of the thread that steps: the physics thread's in threaded mode, else the
    // calling (main) thread's, made on first use.
    Bt2PhysicsProfileIterator* getSteppingProfileIterator();

    // One step with its after-step work, on the stepping thread: the world advanced by stepTime
    // seconds (in fixed sub-steps, at most maxSubSteps), then the one-shot and incremental tasks.
    void simulate(float stepTime, int32_t maxSubSteps);

private:
    struct TaskEntry
    {
        IPhysicsTask* task = nullptr;
        bool done = false;
    };

    static int physicsThreadMain(void* userData, const std::atomic<bool>* stopRequested);

    void createPendingNodes();
    void runDeferredDestructions();
    void removeJointIdFromBody(btRigidBody* body, uint32_t jointId);
    void applyMovedList();
    void deleteRemovedControllers();
    void runCommand(const PhysicsCommand& command);
    // Takes every constraint of the delete list out of the world and deletes it; wakeBodies wakes
    // the movable bodies it held (the sync point), the context's end does not.
    void deleteConstraints(bool wakeBodies);
    void runIncrementalTasks();
    // Finishes and erases the done entries, last to first.
    static void finishDoneTasks(std::vector<TaskEntry>& tasks);
    bool hasWork() const;

    btAlignedObjectArray<DynamicMotionState*> mMovedList;
    uint32_t mSyncCounter = 0;
    Bt2World* mWorld = nullptr;
    Bt2PhysicsContextManager::CollisionConfiguration* mCollisionConfiguration = nullptr;

    bool mEnabled = true;
    float mTimeScale = 1.0f;
    float mFixedTimeStep = 0.0f;
    int32_t mMaxSubSteps = 0;
    float mExtraTime = 0.0f;
    float mPhysicsDt = DEFAULT_PHYSICS_DT_MS;
    float mPendingPhysicsDt = DEFAULT_PHYSICS_DT_MS;
    float mPhysicsDtUnclamped = DEFAULT_PHYSICS_DT_MS;
    float mPendingPhysicsDtUnclamped = DEFAULT_PHYSICS_DT_MS;
    uint32_t mSubStepCount = 0;
    uint32_t mPendingSubStepCount = 0;
    uint16_t mUpdateIndex = 0;
    Bt2PhysicsStats* mStatsPage = nullptr;

    std::vector<ITriggerReport*> mTriggerReports;
    std::unique_ptr<Bt2PhysicsOverlapCallback> mOverlapCallback;
    std::vector<IWakeUpReport*> mWakeUpReports;
    std::vector<IContactReport*> mContactReports;
    IJointBreakReport* mJointBreakReport = nullptr;

    struct DeferredDestruction
    {
        btRigidBody* body = nullptr;
        bool releaseShape = false;
    };

    std::vector<ScenegraphNode*> mPendingNodes;
    std::vector<Bt2PhysicsRBObject*> mDirtyObjects;
    std::vector<DeferredDestruction> mDeferredDestructions;
    std::atomic<uint32_t> mQueryInProgress{0};

    // Queued queries: pending from the call to the next processCommands, then in flight until the
    // processCommands after it. Reports of in-flight records are nulled by the removal operations.
    struct RaycastQuery
    {
        Vector3 origin;
        Vector3 direction;
        std::atomic<IRaycastReport*> report{nullptr};
        float length = 0.0f;
        uint32_t collisionMask = 0;
        bool closestHitOnly = false;
        bool reportDetails = false;
        bool deliverOnFetch = false;
        Bt2SceneQueryUtil::RayHits hits;
    };
    struct OverlapQuery
    {
        Bt2SceneQueryUtil::ShapeKind kind = Bt2SceneQueryUtil::ShapeKind::Sphere;
        std::atomic<IPhysicsEntityReport*> report{nullptr};
        Bt2SceneQueryUtil::ObjectArray objects;
        // Sphere and cylinder: the centre in row 3; box and convex: the whole transform.
        Matrix4x4 transform;
        Vector3 halfExtents;
        float radius = 0.0f;
        float height = 0.0f;
        uint32_t axis = 1;
        std::vector<Vector3> points;
        uint32_t collisionMask = 0;
        bool includeDynamic = false;
        bool includeKinematic = false;
        bool includeStatic = false;
        bool exactTest = false;
        bool deliverOnFetch = false;
    };
    // Kinds in their fixed order: box, sphere, cylinder, convex.
    static constexpr int OVERLAP_KIND_COUNT = 4;
    static int overlapKindIndex(Bt2SceneQueryUtil::ShapeKind kind);

    void queueOverlap(std::unique_ptr<OverlapQuery> query);
    uint32_t runSynchronousOverlap(OverlapQuery& query, IPhysicsEntityReport* report);
    uint32_t runOverlap(OverlapQuery& query, btDispatcher* dispatcher, IPhysicsEntityReport* report,
                        Bt2SceneQueryUtil::ObjectArray* objects);
    void removeOverlapsOfReport(int kindIndex, IPhysicsEntityReport* report);
    // processCommands: pending lists become in flight; onQueryBegin for each.
    void beginQueuedQueries();
    // simulate, after the step: every in-flight query runs.
    void runQueuedQueries();
    // fetchResults: deferred results and onQueryEnd.
    void deliverQueuedQueries();

    std::vector<std::unique_ptr<RaycastQuery>> mPendingRaycasts;
    std::vector<std::unique_ptr<RaycastQuery>> mRaycastsInFlight;
    std::atomic<IRaycastReport*> mRaycastReportBeingServed{nullptr};
    std::vector<std::unique_ptr<OverlapQuery>> mPendingOverlaps[OVERLAP_KIND_COUNT];
    std::vector<std::unique_ptr<OverlapQuery>> mOverlapsInFlight[OVERLAP_KIND_COUNT];
    std::atomic<IPhysicsEntityReport*> mOverlapReportBeingServed[OVERLAP_KIND_COUNT];
    Bt2PhysicsColShapeCache mShapeCache;
    std::atomic<uint32_t> mNextPartId{0};
    std::map<uint32_t, Bt2PhysicsUtil::LightJointUserData*> mJoints;
    std::vector<btTypedConstraint*> mBreakableJoints;
    std::vector<uint32_t> mPendingJointRemovals;
    std::map<btRigidBody*, std::vector<uint32_t>> mBodyJointIds;
    std::map<btRigidBody*, std::vector<Bt2PhysicsJointObject*>> mBodyJointObjects;
    PhysicsCommandQueue mCommandQueue;
    Bt2WheelShapes mWheelShapes;
    uint32_t mCharacterControllerIdCounter = 0;
    std::map<uint32_t, std::unique_ptr<Bt2PhysicsCharacterController>> mCharacterControllers;
    std::vector<uint32_t> mPendingControllerRemovals;
    std::vector<Bt2PhysicsCharacterController*> mLiveControllers;
    std::vector<btTypedConstraint*> mConstraintsToDelete;

    // The terrain record: its collision data (deleted with the terrain body) and node id.
    TerrainCollisionData* mTerrainCollisionData = nullptr;
    uint64_t mTerrainNodeId = 0;
    // Every terrain body's data and node, so that its destruction frees the one and hands the
    // heights back to the other.
    struct TerrainBodyRecord
    {
        TerrainCollisionData* data = nullptr;
        TerrainTransformGroup* node = nullptr;
    };
    std::map<btRigidBody*, TerrainBodyRecord> mTerrainBodies;
    // Data of destroyed terrain bodies whose shape was kept, freed with the shape.
    std::map<btCollisionShape*, TerrainCollisionData*> mOrphanTerrainData;

    bool mDebugDrawEnabled = false;
    uint32_t mDebugDrawMode = DEFAULT_DEBUG_DRAW_MODE;
    uint32_t mDebugDrawNoDepthMode = DEFAULT_DEBUG_DRAW_NO_DEPTH_MODE;
    uint32_t mDebugDrawCollisionFilterGroup = 0xFFFFFFFFu;

    std::atomic<bool> mSimulating{false};
    Thread mPhysicsThread;
    Event mStartEvent;
    Event mDoneEvent;
    float mStepTime = 0.0f;
    int32_t mStepMaxSubSteps = 0;

    std::vector<IPhysicsTask*> mPendingTasks;
    std::vector<TaskEntry> mTasks;
    std::atomic<IPhysicsTask*> mCurrentTask{nullptr};
    std::vector<IPhysicsTask*> mPendingIncrementalTasks;
    std::vector<TaskEntry> mIncrementalTasks;
    std::atomic<IPhysicsTask*> mCurrentIncrementalTask{nullptr};

    std::unique_ptr<Bt2PhysicsProfileIterator> mMainProfileIterator;
    std::atomic<Bt2PhysicsProfileIterator*> mPhysicsProfileIterator{nullptr};
    // Written by the main thread during a step: ends the incremental tasks' share of the thread.
    std::atomic<bool> mMainWaiting{false};
    bool mThreaded = true;
};

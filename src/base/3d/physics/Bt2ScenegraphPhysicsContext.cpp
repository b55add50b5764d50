#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>

#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2PhysicsCharacterController.h"
#include "base/3d/physics/Bt2PhysicsCollision.h"
#include "base/3d/physics/Bt2PhysicsCompound.h"
#include "base/3d/physics/Bt2PhysicsOverlapCallback.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2PhysicsProfiler.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/TerrainCollisionData.h"
#include "base/3d/physics/PhysicsReports.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/io/InAppProfilerManager.h"
#include "base/misc/Entity.h"
#include "base/misc/MathUtil.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"

// Bullet keeps this switch out of its headers; the library exports it.
extern bool gContactCalcArea3Points;

namespace bt2_scenegraph_context_detail
{
constexpr btScalar CONTACT_BREAKING_THRESHOLD = 0.04f;
constexpr int SOLVER_ITERATIONS = 20;
constexpr btScalar SPLIT_IMPULSE_PENETRATION_THRESHOLD = -0.04f;
constexpr int SOLVER_MODE_BITS = SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING |
                                 SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION;

RawTransformGroup* asTransformGroup(ScenegraphNode* node)
{
    if (node == nullptr || (node->getTypeMask() & EntityType::RawTransformGroup) == 0)
        return nullptr;
    return static_cast<RawTransformGroup*>(node);
}

ScenegraphNode* sceneParent(ScenegraphNode* node)
{
    Node* parent = node->getParent();
    if (parent == nullptr || (parent->getTypeMask() & EntityType::ScenegraphNode) == 0)
        return nullptr;
    return static_cast<ScenegraphNode*>(parent);
}

uint32_t physicsFlagsOf(ScenegraphNode* node)
{
    RawTransformGroup* group = asTransformGroup(node);
    if (group == nullptr || group->getPhysicsObject() == nullptr)
        return 0;
    return group->getPhysicsObject()->getFlags();
}

// Every task still held goes back to its owner as cancelled.
void cancelTasks(std::vector<IPhysicsTask*>& tasks)
{
    for (IPhysicsTask* task : tasks)
    {
        if (task != nullptr)
            task->finish(true);
    }
    tasks.clear();
}
} // namespace bt2_scenegraph_context_detail

Bt2ScenegraphPhysicsContext::Bt2ScenegraphPhysicsContext(Bt2PhysicsStats* statsPage) : mStatsPage(statsPage)
{
    using namespace bt2_scenegraph_context_detail;
    // Process-wide Bullet settings, written before the physics thread exists.
    gContactBreakingThreshold = CONTACT_BREAKING_THRESHOLD;
    gContactCalcArea3Points = false;
    gContactAddedCallback = &Bt2PhysicsCompound::frictionVelocityContactCallback;

    Bt2PhysicsContextManager::createWorld(mWorld, mCollisionConfiguration);
    mOverlapCallback = std::make_unique<Bt2PhysicsOverlapCallback>();
    mWorld->getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(mOverlapCallback.get());
    btContactSolverInfo& solverInfo = mWorld->getSolverInfo();
    solverInfo.m_splitImpulsePenetrationThreshold = SPLIT_IMPULSE_PENETRATION_THRESHOLD;
    solverInfo.m_numIterations = SOLVER_ITERATIONS;
    solverInfo.m_solverMode |= SOLVER_MODE_BITS;
    // Hulls with face data (the shape cache's) meet triangles by clipping, which gives a resting box
    // its whole face of contacts in one step; without it a flat landing starts on one point and tips.
    mWorld->getDispatchInfo().m_enableSatConvex = true;

    const PhysicsSettings& settings = PhysicsSettings::getInstance();
    mFixedTimeStep = settings.fixedTimeStep;
    mMaxSubSteps = settings.maxSubSteps;

    mPhysicsThread.start(&Bt2ScenegraphPhysicsContext::physicsThreadMain, this, Thread::NO_AFFINITY, "PhysicsThread",
                         PHYSICS_THREAD_PRIORITY, PHYSICS_THREAD_STACK_SIZE);
}

Bt2ScenegraphPhysicsContext::~Bt2ScenegraphPhysicsContext()
{
    using namespace bt2_scenegraph_context_detail;
    if (mPhysicsThread.isStarted())
    {
        mPhysicsThread.requestStop();
        mStartEvent.signal();
        mPhysicsThread.join();
    }
    delete mPhysicsProfileIterator.exchange(nullptr);
    mMainProfileIterator.reset();

    // Controllers take their ghosts out of the world.
    mPendingControllerRemovals.clear();
    mCharacterControllers.clear();
    // Constraints still waiting for their deletion would outlive the world that holds them.
    deleteConstraints(false);
    runDeferredDestructions();

    // The world first: it hands its objects' proxies and pairs back to the broadphase and the
    // dispatcher, which must still exist.
    btConstraintSolver* solver = mWorld->getConstraintSolver();
    btBroadphaseInterface* broadphase = mWorld->getBroadphase();
    btDispatcher* dispatcher = mWorld->getDispatcher();
    // Motion states that outlive the world must not reach back into this context.
    for (int i = 0; i < mMovedList.size(); ++i)
        mMovedList[i]->moveState &= ~DynamicMotionState::MOVE_QUEUED;
    mMovedList.clear();
    // The world's end hands back every pair; the trigger bookkeeping must not read user records
    // that may already be gone (the nodes of a process at exit).
    broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
    delete mWorld;
    delete solver;
    delete broadphase;
    delete dispatcher;
    delete mCollisionConfiguration;
    // A terrain body that outlives the world no longer collides; its data goes with the world.
    for (auto& entry : mTerrainBodies)
        delete entry.second.data;
    mTerrainBodies.clear();
    for (auto& entry : mOrphanTerrainData)
        delete entry.second;
    mOrphanTerrainData.clear();
    mTerrainCollisionData = nullptr;

    // Dropped unrun, but handed back: reference-counted tasks release themselves in finish.
    cancelTasks(mPendingTasks);
    cancelTasks(mPendingIncrementalTasks);
    for (TaskEntry& entry : mTasks)
    {
        if (entry.task != nullptr)
            entry.task->finish(true);
    }
    mTasks.clear();
    for (TaskEntry& entry : mIncrementalTasks)
    {
        if (entry.task != nullptr)
            entry.task->finish(true);
    }
    mIncrementalTasks.clear();
    mCommandQueue.clear();
}

// --- The physics thread ---

int Bt2ScenegraphPhysicsContext::physicsThreadMain(void* userData, const std::atomic<bool>* stopRequested)
{
    auto* context = static_cast<Bt2ScenegraphPhysicsContext*>(userData);
    context->mPhysicsProfileIterator.store(new Bt2PhysicsProfileIterator(Bt2PhysicsProfiler::getCurrentThreadIndex()));
    for (;;)
    {
        context->mStartEvent.wait();
        if (stopRequested->load())
            return 0;
        context->simulate(context->mStepTime, context->mStepMaxSubSteps);
        context->mStepTime = 0.0f;
        context->mStepMaxSubSteps = 0;
        context->mDoneEvent.signal();
    }
}

// --- The sync point ---

Bt2ScenegraphPhysicsContext::StepRequest Bt2ScenegraphPhysicsContext::takeStepRequest(float frameTimeMs)
{
    StepRequest request;
    request.maxSubSteps = mMaxSubSteps;
    float time = frameTimeMs;
    if (mExtraTime > 0.0f)
    {
        if (mFixedTimeStep > 0.0f)
            request.maxSubSteps += static_cast<int32_t>(0.001f / mFixedTimeStep * mExtraTime + 0.5f);
        time = mExtraTime + frameTimeMs;
        mExtraTime = 0.0f;
    }
    request.timeMs = time * mTimeScale;
    return request;
}

void Bt2ScenegraphPhysicsContext::runSyncPoint(float frameTimeMs)
{
    const StepRequest request = takeStepRequest(frameTimeMs);
    const uint32_t zone = mThreaded ? ZONE_FETCH_RESULTS : ZONE_SIMULATE;
    InAppProfilerManager::beginZone(zone);
    if (!mThreaded)
        startSimulation(request.timeMs, request.maxSubSteps);
    fetchResults();
    InAppProfilerManager::endZone(zone);
    processCommands();
    if (mThreaded)
        startSimulation(request.timeMs, request.maxSubSteps);
}

bool Bt2ScenegraphPhysicsContext::hasWork() const
{
    // Inline mode takes pending work over within the same sync point; threaded mode only runs what
    // processCommands has already handed over.
    if (!mTasks.empty() || !mIncrementalTasks.empty() || !mRaycastsInFlight.empty())
        return true;
    for (const auto& list : mOverlapsInFlight)
    {
        if (!list.empty())
            return true;
    }
    return !mThreaded && !mPendingIncrementalTasks.empty();
}

void Bt2ScenegraphPhysicsContext::startSimulation(float frameTimeMs, int32_t maxSubSteps)
{
    if (isSimulating())
        return;
    const bool advance = frameTimeMs > 0.0f && mEnabled;
    if (!advance && !hasWork())
        return;
    mSimulating.store(true, std::memory_order_release);
    const float seconds = advance ? frameTimeMs * 0.001f : 0.0f;
    if (mThreaded)
    {
        mStepTime = seconds;
        mStepMaxSubSteps = maxSubSteps;
        mStartEvent.signal();
    }
    else
    {
        simulate(seconds, maxSubSteps);
    }
}

void Bt2ScenegraphPhysicsContext::simulate(float stepTime, int32_t maxSubSteps)
{
    if (stepTime > 0.0f)
    {
        // The profile of the stepping thread covers one step, as Bullet's own profiler did.
        Bt2PhysicsProfiler::resetCurrentThread();
        const btScalar before = mWorld->getTimeRemainder();
        const int subSteps = mWorld->stepSimulation(stepTime, maxSubSteps, mFixedTimeStep);
        const int clamped = std::min(subSteps, maxSubSteps);
        mPendingSubStepCount = static_cast<uint32_t>(std::max(clamped, 0));
        mPendingPhysicsDtUnclamped = stepTime * 1000.0f;
        // The frame time less the sub-steps the limit dropped.
        mPendingPhysicsDt =
            (static_cast<float>(clamped) * mFixedTimeStep - before + mWorld->getTimeRemainder()) * 1000.0f;
        if (subSteps > 0)
            mOverlapCallback->recomputeContacts(mWorld->getBroadphase()->getOverlappingPairCache());
        if (mTerrainCollisionData != nullptr)
            mTerrainCollisionData->frameCount.fetch_add(1);
    }
    runQueuedQueries();

    for (TaskEntry& entry : mTasks)
    {
        if (entry.done)
            continue;
        mCurrentTask.store(entry.task, std::memory_order_release);
        if (entry.task != nullptr)
            entry.task->run();
        entry.done = true;
    }
    mCurrentTask.store(nullptr, std::memory_order_release);
    runIncrementalTasks();
}

void Bt2ScenegraphPhysicsContext::runIncrementalTasks()
{
    const uint64_t start = queryPerformanceCounter();
    bool stop = false;
    while (!stop)
    {
        bool wantsMore = false;
        for (TaskEntry& entry : mIncrementalTasks)
        {
            mCurrentIncrementalTask.store(entry.task, std::memory_order_release);
            if (!entry.done && entry.task != nullptr)
            {
                if (entry.task->run())
                    wantsMore = true;
                else
                    entry.done = true;
            }
            // Threaded: the thread's time until the main thread waits for it. Inline: a share of
            // the frame; the call running when it is used up finishes.
            const bool outOfTime = mThreaded ? mMainWaiting.load(std::memory_order_acquire)
                                             : ticksToMilliseconds(queryPerformanceCounter() - start) > INLINE_TASK_BUDGET_MS;
            if (outOfTime)
            {
                stop = true;
                break;
            }
        }
        if (!wantsMore)
            break;
    }
    mCurrentIncrementalTask.store(nullptr, std::memory_order_release);
}

void Bt2ScenegraphPhysicsContext::finishDoneTasks(std::vector<TaskEntry>& tasks)
{
    for (size_t i = tasks.size(); i-- > 0;)
    {
        if (!tasks[i].done)
            continue;
        IPhysicsTask* task = tasks[i].task;
        tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i));
        if (task != nullptr)
            task->finish(false);
    }
}

void Bt2ScenegraphPhysicsContext::fetchResults()
{
    if (!isSimulating())
    {
        ++mUpdateIndex;
        mPhysicsDt = mPendingPhysicsDt = 0.0f;
        mPhysicsDtUnclamped = mPendingPhysicsDtUnclamped = 0.0f;
        mSubStepCount = mPendingSubStepCount = 0;
        return;
    }
    if (mThreaded)
    {
        mMainWaiting.store(true, std::memory_order_release);
        mDoneEvent.wait();
        mMainWaiting.store(false, std::memory_order_release);
    }
    else
    {
        mSimulating.store(false, std::memory_order_release);
    }

    ++mUpdateIndex;
    mPhysicsDt = mPendingPhysicsDt;
    mPhysicsDtUnclamped = mPendingPhysicsDtUnclamped;
    mSubStepCount = mPendingSubStepCount;
    mPendingPhysicsDt = 0.0f;
    mPendingPhysicsDtUnclamped = 0.0f;
    mPendingSubStepCount = 0;

    // The characters move while the physics thread is idle; the table may not change meanwhile.
    if (mPhysicsDtUnclamped > 0.0f)
    {
        for (auto& entry : mCharacterControllers)
            entry.second->applyMoves();
    }

    finishDoneTasks(mTasks);
    finishDoneTasks(mIncrementalTasks);
    Bt2PhysicsContextManager::switchPairTimingAndProfiling();
    // Bodies whose destruction the listeners ask for wait for processCommands of this sync point, so
    // that the objects collected by the step stay valid while they are reported.
    mQueryInProgress.fetch_add(1);
    if (mSubStepCount > 0)
        mOverlapCallback->report(mTriggerReports);
    deliverQueuedQueries();
    mQueryInProgress.fetch_sub(1);
    mSimulating.store(false, std::memory_order_release);
}

void Bt2ScenegraphPhysicsContext::processCommands()
{
    beginQueuedQueries();
    for (IPhysicsTask* task : mPendingTasks)
        mTasks.push_back(TaskEntry{task, false});
    mPendingTasks.clear();
    for (IPhysicsTask* task : mPendingIncrementalTasks)
        mIncrementalTasks.push_back(TaskEntry{task, false});
    mPendingIncrementalTasks.clear();

    InAppProfilerManager::beginZone(ZONE_CREATE_NEW_OBJECTS);
    createPendingNodes();
    InAppProfilerManager::endZone(ZONE_CREATE_NEW_OBJECTS);

    InAppProfilerManager::beginZone(ZONE_UPDATE);
    applyMovedList();
    mCommandQueue.runAll([this](const PhysicsCommand& command) { runCommand(command); });
    // Wheel shapes recorded during the step keep their own list.
    mWheelShapes.applyPending();
    for (auto& entry : mCharacterControllers)
        entry.second->preStep();
    // Changes recorded during the step; an object applied may queue another (a compound member's
    // move reaches its root), which is applied in the same walk.
    for (size_t i = 0; i < mDirtyObjects.size(); ++i)
        mDirtyObjects[i]->applyChanges();
    mDirtyObjects.clear();
    InAppProfilerManager::endZone(ZONE_UPDATE);

    InAppProfilerManager::beginZone(ZONE_REMOVE_OBJECTS);
    deleteRemovedControllers();
    std::vector<uint32_t> removals;
    removals.swap(mPendingJointRemovals);
    for (uint32_t jointId : removals)
        destroyJointById(jointId);
    deleteConstraints(true);
    runDeferredDestructions();
    InAppProfilerManager::endZone(ZONE_REMOVE_OBJECTS);
}

void Bt2ScenegraphPhysicsContext::deleteConstraints(bool wakeBodies)
{
    std::vector<btTypedConstraint*> constraints;
    constraints.swap(mConstraintsToDelete);
    for (btTypedConstraint* constraint : constraints)
    {
        if (constraint == nullptr)
            continue;
        if (wakeBodies)
        {
            // What the constraint held up may fall now.
            for (btRigidBody* body : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()})
            {
                if (body != &btTypedConstraint::getFixedBody() && !body->isStaticOrKinematicObject())
                    body->activate(false);
            }
        }
        mWorld->removeConstraint(constraint);
        // Bullet starts the pointer at -1 (it shares its storage with the user id).
        void* userData = constraint->getUserConstraintPtr();
        if (userData != nullptr && userData != reinterpret_cast<void*>(-1))
            delete static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(userData);
        delete constraint;
    }
}

void Bt2ScenegraphPhysicsContext::applyMovedList()
{
    using namespace bt2_scenegraph_context_detail;
    for (int i = 0; i < mMovedList.size(); ++i)
    {
        DynamicMotionState* state = mMovedList[i];
        btRigidBody* body = state->body;
        if (body != nullptr)
        {
            const btVector3& linear = body->getLinearVelocity();
            const btVector3& angular = body->getAngularVelocity();
            for (int axis = 0; axis < 3; ++axis)
            {
                state->linearVelocity[axis] = linear[axis];
                state->angularVelocity[axis] = angular[axis];
            }
        }
        // A kinematic body follows its node, never the reverse, and never wakes up.
        const auto* userData =
            body != nullptr ? static_cast<const Bt2PhysicsUtil::PhysicsUserData*>(body->getUserPointer()) : nullptr;
        if (body != nullptr && !body->isKinematicObject() && userData != nullptr && !userData->isRemovalRequested() &&
            (userData->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_NODE_BOUND) != 0)
        {
            ScenegraphNode* node = static_cast<const Bt2PhysicsUtil::TransformUserData*>(userData)->node;
            RawTransformGroup* group = asTransformGroup(node);
            if (group != nullptr)
            {
                Matrix4x4 world;
                transformToMatrix(state->worldTransform, world);
                ScenegraphNode* parent = sceneParent(group);
                Matrix4x4 local = world;
                if (parent != nullptr)
                {
                    Matrix4x4 inverseParent;
                    if (!MathUtil::invertAffineMatrix4x4(inverseParent, ScenegraphNode::getWorldMatrix(parent)))
                        inverseParent.setIdentity();
                    Matrix4x4::multiplyAffine(local, inverseParent, world);
                }
                group->setLocalMatrix(local);
                group->updateInherited(ScenegraphNode::INHERIT_WORLD_DIRTY, 1);
                // A body hanging below a joint node is read right away by the joint's frame update.
                if (parent != nullptr && (physicsFlagsOf(parent) & PhysicsObject::FLAG_JOINT) != 0)
                    ScenegraphNode::updateWorldTransform(group);

                if ((physicsFlagsOf(group) & PhysicsObject::FLAG_WAKE_UP_REPORT) != 0)
                {
                    const uint32_t lastMoved = state->moveState >> 1;
                    const uint32_t previous = (mSyncCounter - 1u) & 0x7FFFFFFFu;
                    // Not moved at the previous sync point: it rested and wakes up now.
                    if (lastMoved != previous)
                    {
                        for (IWakeUpReport* report : mWakeUpReports)
                            report->onWakeUp(group);
                    }
                    state->moveState = (mSyncCounter << 1) | (state->moveState & DynamicMotionState::MOVE_QUEUED);
                }
            }
        }
        state->moveState &= ~DynamicMotionState::MOVE_QUEUED;
    }
    // The storage stays for the next step.
    mMovedList.resize(0);
    ++mSyncCounter;
}

void Bt2ScenegraphPhysicsContext::runCommand(const PhysicsCommand& command)
{
    // Codes beyond the table are skipped. A command runs the context's operation of its code on the
    // target; an operation does nothing for a node whose physics does not fit it (any more), and
    // the queue frees what the payload owns afterwards.
    if (command.code > PhysicsCommand::LAST_CODE)
        return;
    if (command.code == PhysicsCommand::CCT_PAIR_COLLISION)
    {
        const auto payload = command.getPayload<PhysicsCommand::CctPairCollision>();
        setCharacterControllerPairCollision(payload.controller, command.target, payload.enable != 0);
    }
    else if (command.code == PhysicsCommand::SET_TERRAIN_DETAIL_LAYER)
    {
        setTerrainDetailLayer(command.target, command.getPayload<PhysicsCommand::SetTerrainDetailLayer>());
    }
    else if (command.code == PhysicsCommand::INVALIDATE_TERRAIN_DETAIL_REGION)
    {
        invalidateTerrainDetailRegion(command.target,
                                      command.getPayload<PhysicsCommand::InvalidateTerrainDetailRegion>());
    }
}

void Bt2ScenegraphPhysicsContext::removeFromMovedList(DynamicMotionState* motionState)
{
    for (int i = 0; i < mMovedList.size(); ++i)
    {
        if (mMovedList[i] != motionState)
            continue;
        // Keeps the order of the others: wake-up reports follow it.
        for (int j = i + 1; j < mMovedList.size(); ++j)
            mMovedList[j - 1] = mMovedList[j];
        mMovedList.pop_back();
        break;
    }
    motionState->moveState &= ~DynamicMotionState::MOVE_QUEUED;
}

void Bt2ScenegraphPhysicsContext::setThreaded(bool threaded)
{
    if (!isSimulating())
        mThreaded = threaded;
}

float Bt2ScenegraphPhysicsContext::getPhysicsDtNonInterpolated() const
{
    return static_cast<float>(mSubStepCount) * mFixedTimeStep * 1000.0f;
}

bool Bt2ScenegraphPhysicsContext::isPhysicsUpdateIndexSimulated(uint16_t index) const
{
    const uint16_t ahead = static_cast<uint16_t>(index + (mThreaded ? 1 : 0) - mUpdateIndex);
    return ahead > 0x7FFF;
}

Bt2PhysicsProfileIterator* Bt2ScenegraphPhysicsContext::getSteppingProfileIterator()
{
    if (mThreaded)
        return mPhysicsProfileIterator.load();
    if (!mMainProfileIterator)
        mMainProfileIterator = std::make_unique<Bt2PhysicsProfileIterator>(Bt2PhysicsProfiler::getCurrentThreadIndex());
    return mMainProfileIterator.get();
}


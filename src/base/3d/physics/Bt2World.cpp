#include "base/3d/physics/Bt2World.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletSoftBody/btDefaultSoftBodySolver.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodySolvers.h>
#include <LinearMath/btIDebugDraw.h>
#include <LinearMath/btQuickprof.h>

#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"
#include "base/3d/physics/Bt2VehicleSolverBase.h"

namespace bt2_world_detail
{
// Sleeping, disabled and fixed-base objects.
bool isInactive(const btCollisionObject* object)
{
    return !object->isActive();
}

// Both movable and at least one of them awake: only then do two bodies share an island.
bool shouldUnite(const btCollisionObject* object0, const btCollisionObject* object1)
{
    if (object0 == nullptr || object1 == nullptr)
        return false;
    if (object0->isStaticOrKinematicObject() || object1->isStaticOrKinematicObject())
        return false;
    return !isInactive(object0) || !isInactive(object1);
}

struct VehicleIslandOrder
{
    bool operator()(const Bt2VehicleSolverBase* a, const Bt2VehicleSolverBase* b) const
    {
        return a->getIslandTag() < b->getIslandTag();
    }
};
} // namespace bt2_world_detail

// --- Solver ---

btScalar Bt2Solver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                 btPersistentManifold** manifoldPtr, int numManifolds,
                                                 btTypedConstraint** constraints, int numConstraints,
                                                 const btContactSolverInfo& infoGlobal, btIDebugDraw* debugDrawer)
{
    btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, numBodies, manifoldPtr, numManifolds, constraints, numConstraints, infoGlobal, debugDrawer);
    mFirstVehicle = 0;
    mVehicleCount = 0;
    if (numBodies <= 0 || mVehicleSolvers == nullptr || mVehicleSolvers->size() == 0)
        return result;
    // The group's bodies come ordered by island tag, and the vehicles were sorted the same way at
    // the start of the step: the group's vehicles are one run of the list.
    const int lowTag = bodies[0]->getIslandTag();
    const int highTag = bodies[numBodies - 1]->getIslandTag();
    btAlignedObjectArray<Bt2VehicleSolverBase*>& vehicles = *mVehicleSolvers;
    int first = 0;
    while (first < vehicles.size())
    {
        const int tag = vehicles[first]->getIslandTag();
        if (tag >= lowTag && tag <= highTag)
            break;
        ++first;
    }
    mFirstVehicle = first;
    for (int i = first; i < vehicles.size(); ++i)
    {
        const int tag = vehicles[i]->getIslandTag();
        if (tag < lowTag || tag > highTag)
            break;
        ++mVehicleCount;
        vehicles[i]->prepareSolve(mWorld, this, infoGlobal);
    }
    return result;
}

btScalar Bt2Solver::solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                         btPersistentManifold** manifoldPtr, int numManifolds,
                                         btTypedConstraint** constraints, int numConstraints,
                                         const btContactSolverInfo& infoGlobal, btIDebugDraw* debugDrawer)
{
    for (int i = 0; i < mVehicleCount; ++i)
        (*mVehicleSolvers)[mFirstVehicle + i]->solveIteration(mWorld, this, infoGlobal.m_timeStep);
    btSequentialImpulseConstraintSolver::solveSingleIteration(iteration, bodies, numBodies, manifoldPtr, numManifolds,
                                                              constraints, numConstraints, infoGlobal, debugDrawer);
    // Never converged: every sub-step runs the full iteration count, so that the result does not
    // depend on a residual threshold.
    return NO_RESIDUAL;
}

void Bt2Solver::solveGroupCacheFriendlySplitImpulseIterations(btCollisionObject**, int, btPersistentManifold**, int,
                                                              btTypedConstraint**, int,
                                                              const btContactSolverInfo& infoGlobal, btIDebugDraw*)
{
    BT_PROFILE("solveGroupCacheFriendlySplitImpulseIterations");
    if (!infoGlobal.m_splitImpulse)
        return;
    for (int iteration = 0; iteration < infoGlobal.m_numIterations; ++iteration)
    {
        for (int i = 0; i < mVehicleCount; ++i)
            (*mVehicleSolvers)[mFirstVehicle + i]->solveSplitImpulse(mWorld, this, infoGlobal.m_timeStep);
        const int count = m_tmpSolverContactConstraintPool.size();
        for (int j = 0; j < count; ++j)
        {
            const btSolverConstraint& constraint = m_tmpSolverContactConstraintPool[m_orderTmpConstraintPool[j]];
            resolveSplitPenetrationImpulse(m_tmpSolverBodyPool[constraint.m_solverBodyIdA],
                                           m_tmpSolverBodyPool[constraint.m_solverBodyIdB], constraint);
        }
    }
}

btScalar Bt2Solver::solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int numBodies,
                                                  const btContactSolverInfo& infoGlobal)
{
    for (int i = 0; i < mVehicleCount; ++i)
        (*mVehicleSolvers)[mFirstVehicle + i]->finishSolve(mWorld, this, infoGlobal.m_timeStep);
    return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyFinish(bodies, numBodies, infoGlobal);
}

// --- World ---

Bt2World::Bt2World(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, Bt2Solver* solver,
                   btCollisionConfiguration* collisionConfiguration)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, collisionConfiguration), mSoftBodySolver(nullptr),
      mSolver(solver)
{
    mSoftBodyWorldInfo.air_density = 1.2f;
    mSoftBodyWorldInfo.water_density = 0.0f;
    mSoftBodyWorldInfo.water_offset = 0.0f;
    mSoftBodyWorldInfo.water_normal = btVector3(0.0f, 0.0f, 0.0f);
    mSoftBodyWorldInfo.m_maxDisplacement = 0.4f;
    mSoftBodyWorldInfo.m_broadphase = broadphase;
    mSoftBodyWorldInfo.m_dispatcher = dispatcher;
    mSoftBodyWorldInfo.m_gravity = btVector3(0.0f, -9.81f, 0.0f);
    mSoftBodyWorldInfo.m_sparsesdf.Initialize(2383, 256 * 1024);
    mSoftBodySolver = new btDefaultSoftBodySolver();
    solver->setWorld(&mVehicleSolvers, this);
}

Bt2World::~Bt2World()
{
    delete mSoftBodySolver;
}

void Bt2World::notifyVehiclesOfRemoval(btCollisionObject* object)
{
    for (int i = 0; i < mVehicleSolvers.size(); ++i)
        mVehicleSolvers[i]->onCollisionObjectRemoved(object, this);
}

void Bt2World::addSoftBody(btSoftBody* body, int collisionFilterGroup, int collisionFilterMask)
{
    mSoftBodies.push_back(body);
    body->setSoftBodySolver(mSoftBodySolver);
    btCollisionWorld::addCollisionObject(body, collisionFilterGroup, collisionFilterMask);
}

void Bt2World::addCollisionObject(btCollisionObject* collisionObject, int collisionFilterGroup,
                                  int collisionFilterMask)
{
    if (btGhostObject* ghost = btGhostObject::upcast(collisionObject))
        mGhostObjects.push_back(ghost);
    btCollisionWorld::addCollisionObject(collisionObject, collisionFilterGroup, collisionFilterMask);
}

void Bt2World::removeCollisionObject(btCollisionObject* collisionObject)
{
    if (btSoftBody* soft = btSoftBody::upcast(collisionObject))
    {
        mSoftBodies.remove(soft);
        btCollisionWorld::removeCollisionObject(collisionObject);
        return;
    }
    if (btRigidBody* body = btRigidBody::upcast(collisionObject))
    {
        removeRigidBody(body);
        return;
    }
    if (btGhostObject* ghost = btGhostObject::upcast(collisionObject))
        mGhostObjects.remove(ghost);
    notifyVehiclesOfRemoval(collisionObject);
    btCollisionWorld::removeCollisionObject(collisionObject);
}

void Bt2World::removeRigidBody(btRigidBody* body)
{
    notifyVehiclesOfRemoval(body);
    m_nonStaticRigidBodies.remove(body);
    btCollisionWorld::removeCollisionObject(body);
}

void Bt2World::updateAabbs()
{
    BT_PROFILE("updateAabbs");
    // Static objects and everything asleep keep their boxes until their owners move them.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        if (!bt2_world_detail::isInactive(m_nonStaticRigidBodies[i]))
            updateSingleAabb(m_nonStaticRigidBodies[i]);
    }
    for (int i = 0; i < mSoftBodies.size(); ++i)
    {
        if (!bt2_world_detail::isInactive(mSoftBodies[i]))
            updateSingleAabb(mSoftBodies[i]);
    }
    for (int i = 0; i < mGhostObjects.size(); ++i)
    {
        if (!bt2_world_detail::isInactive(mGhostObjects[i]))
            updateSingleAabb(mGhostObjects[i]);
    }
}

void Bt2World::debugDrawWorld()
{
    btDiscreteDynamicsWorld::debugDrawWorld();
    btIDebugDraw* drawer = getDebugDrawer();
    if (drawer == nullptr)
        return;
    for (int i = 0; i < mSoftBodies.size(); ++i)
    {
        btSoftBodyHelpers::DrawFrame(mSoftBodies[i], drawer);
        btSoftBodyHelpers::Draw(mSoftBodies[i], drawer, fDrawFlags::Std);
    }
}

void Bt2World::performDiscreteCollisionDetection()
{
    {
        BT_PROFILE("vehicleCollisionDetection");
        for (int i = 0; i < mVehicleSolvers.size(); ++i)
            mVehicleSolvers[i]->updateWheels(this);
    }
    BT_PROFILE("performDiscreteCollisionDetection");
    updateAabbs();
    computeOverlappingPairs();
    {
        BT_PROFILE("dispatchAllCollisionPairs");
        if (m_dispatcher1 != nullptr)
            m_dispatcher1->dispatchAllCollisionPairs(m_broadphasePairCache->getOverlappingPairCache(),
                                                     getDispatchInfo(), m_dispatcher1);
    }
}

void Bt2World::predictUnconstraintMotion(btScalar timeStep)
{
    {
        BT_PROFILE("predictUnconstraintMotion");
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body->isStaticOrKinematicObject())
                continue;
            // Velocities are integrated by the constraint solver.
            body->applyDamping(timeStep);
            body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
        }
    }
    BT_PROFILE("predictUnconstraintMotionSoftBody");
    mSoftBodySolver->predictMotion(timeStep);
}

void Bt2World::calculateSimulationIslands()
{
    BT_PROFILE("calculateSimulationIslands");
    btSimulationIslandManager* islands = getSimulationIslandManager();
    islands->updateActivationState(getCollisionWorld(), getCollisionWorld()->getDispatcher());
    for (int i = 0; i < m_predictiveManifolds.size(); ++i)
    {
        const btPersistentManifold* manifold = m_predictiveManifolds[i];
        const btCollisionObject* object0 = manifold->getBody0();
        const btCollisionObject* object1 = manifold->getBody1();
        if (bt2_world_detail::shouldUnite(object0, object1))
            islands->getUnionFind().unite(object0->getIslandTag(), object1->getIslandTag());
    }
    for (int i = 0; i < m_constraints.size(); ++i)
    {
        const btTypedConstraint* constraint = m_constraints[i];
        if (!constraint->isEnabled())
            continue;
        const btRigidBody* object0 = &constraint->getRigidBodyA();
        const btRigidBody* object1 = &constraint->getRigidBodyB();
        if (bt2_world_detail::shouldUnite(object0, object1))
            islands->getUnionFind().unite(object0->getIslandTag(), object1->getIslandTag());
    }
    for (int i = 0; i < mVehicleSolvers.size(); ++i)
        mVehicleSolvers[i]->uniteIslands(islands);
    islands->storeIslandActivationState(getCollisionWorld());
}

void Bt2World::solveConstraints(btContactSolverInfo& solverInfo)
{
    if (mVehicleSolvers.size() > 1)
        mVehicleSolvers.quickSort(bt2_world_detail::VehicleIslandOrder());
    btDiscreteDynamicsWorld::solveConstraints(solverInfo);
}

void Bt2World::internalSingleStepSimulation(btScalar timeStep)
{
    mSoftBodySolver->optimize(mSoftBodies);
    // The default solver is always ready; the answer has no use here.
    (void)mSoftBodySolver->checkInitialized();
    {
        BT_PROFILE("internalSingleStepSimulation");
        if (m_internalPreTickCallback != nullptr)
            (*m_internalPreTickCallback)(this, timeStep);
        predictUnconstraintMotion(timeStep);
        btDispatcherInfo& dispatchInfo = getDispatchInfo();
        dispatchInfo.m_timeStep = timeStep;
        dispatchInfo.m_stepCount = 0;
        dispatchInfo.m_debugDraw = getDebugDrawer();
        createPredictiveContacts(timeStep);
        performDiscreteCollisionDetection();
        calculateSimulationIslands();
        getSolverInfo().m_timeStep = timeStep;
        solveConstraints(getSolverInfo());
        integrateTransforms(timeStep);
        updateActions(timeStep);
        updateActivationState(timeStep);
        if (m_internalTickCallback != nullptr)
            (*m_internalTickCallback)(this, timeStep);
    }
    BT_PROFILE("solveSoftConstraints");
    if (mSoftBodies.size() > 0)
    {
        btSoftBody::solveClusters(mSoftBodies);
        mSoftBodySolver->solveConstraints(timeStep * mSoftBodySolver->getTimeScale());
        mSoftBodySolver->updateSoftBodies();
    }
}

void Bt2World::saveKinematicState(btScalar timeStep)
{
    // Only the movable bodies can be kinematic; the static ones are not walked.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (!body->isKinematicObject() || body->getActivationState() == ISLAND_SLEEPING)
            continue;
        body->saveKinematicState(timeStep);
        // Published at the sync point: the node drives the body, but scripts read its velocities.
        if (auto* motionState = dynamic_cast<Bt2ScenegraphPhysicsContext::DynamicMotionState*>(body->getMotionState()))
            motionState->markMoved();
    }
}

void Bt2World::rayTest(const btVector3& rayFromWorld, const btVector3& rayToWorld,
                       RayResultCallback& resultCallback) const
{
    Bt2TerrainQueryMaskScope mask(static_cast<uint32_t>(resultCallback.m_collisionFilterMask));
    btDiscreteDynamicsWorld::rayTest(rayFromWorld, rayToWorld, resultCallback);
}

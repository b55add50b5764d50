#pragma once
// The Bullet world of the scene physics context and its constraint solver. The world keeps its own
// lists of soft bodies, ghost objects and vehicles, updates the boxes of awake movable objects only,
// lets two sleeping bodies linked by a constraint stay apart in island building, and calls the
// vehicle hooks at their places in a sub-step. The solver always runs its full iteration count and
// solves the vehicles of an island group together with Bullet's rows.
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletSoftBody/btSoftBody.h>

class Bt2VehicleSolverBase;
class Bt2World;
class btGhostObject;
class btSoftBodySolver;

class Bt2Solver : public btSequentialImpulseConstraintSolver
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    Bt2Solver() = default;
    ~Bt2Solver() override = default;

    // Given by the world that uses this solver.
    void setWorld(btAlignedObjectArray<Bt2VehicleSolverBase*>* vehicleSolvers, Bt2World* world)
    {
        mVehicleSolvers = vehicleSolvers;
        mWorld = world;
    }

    // The vehicles of the island group being solved: [first, first + count) of the world's list.
    int getFirstGroupVehicle() const { return mFirstVehicle; }
    int getGroupVehicleCount() const { return mVehicleCount; }

    // The largest float: the iteration loop never ends early.
    static constexpr btScalar NO_RESIDUAL = 3.4028235e38f;

protected:
    void solveGroupCacheFriendlySplitImpulseIterations(btCollisionObject** bodies, int numBodies,
                                                        btPersistentManifold** manifoldPtr, int numManifolds,
                                                        btTypedConstraint** constraints, int numConstraints,
                                                        const btContactSolverInfo& infoGlobal,
                                                        btIDebugDraw* debugDrawer) override;
    btScalar solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int numBodies,
                                           const btContactSolverInfo& infoGlobal) override;
    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                  btPersistentManifold** manifoldPtr, int numManifolds, btTypedConstraint** constraints,
                                  int numConstraints, const btContactSolverInfo& infoGlobal,
                                  btIDebugDraw* debugDrawer) override;
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifoldPtr,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& infoGlobal, btIDebugDraw* debugDrawer) override;

private:
    btAlignedObjectArray<Bt2VehicleSolverBase*>* mVehicleSolvers = nullptr;
    Bt2World* mWorld = nullptr;
    int mFirstVehicle = 0;
    int mVehicleCount = 0;
};

class Bt2World : public btDiscreteDynamicsWorld
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    Bt2World(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, Bt2Solver* solver,
             btCollisionConfiguration* collisionConfiguration);
    ~Bt2World() override;

    void updateAabbs() override;
    void debugDrawWorld() override;
    void addCollisionObject(btCollisionObject* collisionObject, int collisionFilterGroup = btBroadphaseProxy::StaticFilter,
                            int collisionFilterMask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter) override;
    void removeCollisionObject(btCollisionObject* collisionObject) override;
    void performDiscreteCollisionDetection() override;
    void removeRigidBody(btRigidBody* body) override;
    // As Bullet's, with the callback's filter mask told to the terrain, whose triangle callbacks
    // cannot carry it.
    void rayTest(const btVector3& rayFromWorld, const btVector3& rayToWorld,
                 RayResultCallback& resultCallback) const override;
    void solveConstraints(btContactSolverInfo& solverInfo) override;

    // Appends the soft body to the list and the world, with this world's soft-body solver.
    void addSoftBody(btSoftBody* body, int collisionFilterGroup, int collisionFilterMask);

    // The time carried over to the next step: what the last step could not use of its frame time.
    btScalar getTimeRemainder() const { return m_localTime; }
    void setTimeRemainder(btScalar remainder) { m_localTime = remainder; }

    btAlignedObjectArray<Bt2VehicleSolverBase*>& getVehicleSolvers() { return mVehicleSolvers; }
    btAlignedObjectArray<btGhostObject*>& getGhostObjects() { return mGhostObjects; }
    btAlignedObjectArray<btSoftBody*>& getSoftBodies() { return mSoftBodies; }
    btSoftBodyWorldInfo& getSoftBodyWorldInfo() { return mSoftBodyWorldInfo; }
    btSoftBodySolver* getSoftBodySolver() { return mSoftBodySolver; }
    Bt2Solver* getSolver() { return mSolver; }
    const btAlignedObjectArray<btRigidBody*>& getNonStaticRigidBodies() const { return m_nonStaticRigidBodies; }

protected:
    void predictUnconstraintMotion(btScalar timeStep) override;
    void calculateSimulationIslands() override;
    void internalSingleStepSimulation(btScalar timeStep) override;
    void saveKinematicState(btScalar timeStep) override;

private:
    // Removes the object from the vehicles' wheel contacts.
    void notifyVehiclesOfRemoval(btCollisionObject* object);

    btAlignedObjectArray<Bt2VehicleSolverBase*> mVehicleSolvers;
    btAlignedObjectArray<btGhostObject*> mGhostObjects;
    btAlignedObjectArray<btSoftBody*> mSoftBodies;
    btSoftBodyWorldInfo mSoftBodyWorldInfo;
    btSoftBodySolver* mSoftBodySolver;
    Bt2Solver* mSolver;
};

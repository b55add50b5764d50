#pragma once
// How a vehicle takes part in a physics step. A vehicle is neither a Bullet action nor a Bullet
// constraint: the world calls these hooks for wheel casts, island building and object removal, and
// the constraint solver for its rows, iterations, split impulse and finish, at fixed points of every
// sub-step.
class Bt2Solver;
class Bt2World;
class btCollisionObject;
class btSimulationIslandManager;
struct btContactSolverInfo;

class Bt2VehicleSolverBase
{
public:
    // Forgets every wheel contact that names the object.
    virtual void onCollisionObjectRemoved(btCollisionObject* collisionObject, Bt2World* world) = 0;
    // Joins the vehicle's bodies and what its wheels stand on into one simulation island.
    virtual void uniteIslands(btSimulationIslandManager* islandManager) = 0;
    // The island tag of the vehicle's first link.
    virtual int getIslandTag() const = 0;
    // Casts every wheel.
    virtual void updateWheels(Bt2World* world) = 0;
    // Builds the wheel rows of the island group being solved.
    virtual void prepareSolve(Bt2World* world, Bt2Solver* solver, const btContactSolverInfo& solverInfo) = 0;
    virtual void solveIteration(Bt2World* world, Bt2Solver* solver, float timeStep) = 0;
    // One position iteration of the suspension rows.
    virtual void solveSplitImpulse(Bt2World* world, Bt2Solver* solver, float timeStep) = 0;
    virtual void finishSolve(Bt2World* world, Bt2Solver* solver, float timeStep) = 0;
    virtual ~Bt2VehicleSolverBase() = default;
};

#pragma once
// The scene's physics context and the manager that creates it. Nodes enter physics through
// addToPhysics: outside a running step their physics objects are created at once; while a step runs
// the subtree waits in a queue until the next sync point. Until the simulation itself is in place,
// creating a node's physics puts its physics object into the world and nothing more.
#include <atomic>
#include <mutex>
#include <vector>

#include "base/3d/physics/Bt2WheelShapes.h"

class ScenegraphNode;

class Bt2ScenegraphPhysicsContext
{
public:
    Bt2ScenegraphPhysicsContext() = default;
    Bt2ScenegraphPhysicsContext(const Bt2ScenegraphPhysicsContext&) = delete;
    Bt2ScenegraphPhysicsContext& operator=(const Bt2ScenegraphPhysicsContext&) = delete;

    // Set while a physics step runs on the physics thread.
    bool isSimulating() const { return mSimulating.load(std::memory_order_acquire); }
    void setSimulating(bool simulating) { mSimulating.store(simulating, std::memory_order_release); }

    // Creates the node's physics at once; only outside a running step (else nothing).
    void createPhysicsForNode(ScenegraphNode* node);
    // Outside a step: the physics of the node and of every transform-group descendant that has none
    // yet. During a step: the node waits for the next sync point.
    void addToPhysics(ScenegraphNode* node);
    // The sync point: creates the physics of the queued subtrees. Called when the step has ended.
    void syncPendingNodes();
    size_t getPendingCount();
    // Before a subtree is destroyed: its physics objects leave the world, and its queued additions
    // and wheel commands are dropped, so that no later sync point reaches a destroyed node.
    void removeFromPhysics(ScenegraphNode* node);

    // The wheel shape index counter and the wheels of the scene's vehicles.
    Bt2WheelShapes& getWheelShapes() { return mWheelShapes; }

private:
    void addSubtree(ScenegraphNode* node);

    std::atomic<bool> mSimulating{false};
    std::mutex mPendingMutex;
    std::vector<ScenegraphNode*> mPendingNodes;
    Bt2WheelShapes mWheelShapes;
};

class Bt2PhysicsContextManager
{
public:
    // The scene physics context, created on first use.
    static Bt2ScenegraphPhysicsContext* getContext();
    // Destroys the context at engine shutdown.
    static void shutdown();
};

#pragma once
// The wheels that scripts give to dynamic rigid bodies (script "createWheelShape"): the
// create-wheel-shape command, the context's counter of wheel shape indices, and the wheel setups
// of each body's vehicle. A command is applied at once when no physics step runs and the body is
// in the world; otherwise it waits until the next sync point. Applying keeps the wheel's setup on
// the body's vehicle (a wheel index that exists is set up again); the raycast vehicle that
// simulates the wheels is built from these setups. A node that goes takes its waiting commands
// and its vehicle with it, however it is destroyed.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/3d/scene/ScenegraphNode.h"

// One command record of the physics command queue (code 3).
struct Bt2CreateWheelShapeCommand
{
    static constexpr uint32_t CODE = 3;

    ScenegraphNode* node = nullptr;
    uint32_t code = CODE;
    // In script order: position x, y, z in the body's space, radius, eight wheel parameters, mass.
    float values[13] = {};
    uint32_t words[2] = {};
    uint32_t wheelShapeIndex = 0;
};
static_assert(sizeof(Bt2CreateWheelShapeCommand) == 80, "a physics command record is 80 bytes");

class Bt2WheelShapes : private ScenegraphNode::WorldTransformationDirtyListener
{
public:
    Bt2WheelShapes() = default;
    Bt2WheelShapes(const Bt2WheelShapes&) = delete;
    Bt2WheelShapes& operator=(const Bt2WheelShapes&) = delete;
    // Stops following the nodes that still have commands or wheels.
    ~Bt2WheelShapes() override;

    // New indices start at 1 and never repeat within the context.
    uint32_t allocateIndex() { return ++mIndexCounter; }
    uint32_t getIndexCounter() const { return mIndexCounter; }

    // simulating: a physics step runs now. The body must be a dynamic rigid body in the world or
    // waiting for it; the command is applied at once only when it is in the world and no step runs.
    void submit(const Bt2CreateWheelShapeCommand& command, bool simulating);
    // The sync point: applies the waiting commands in order; a body that has meanwhile left the
    // world (or is no dynamic body any more) drops its command.
    void applyPending();
    size_t getPendingCount() const { return mPending.size(); }

    // Forgets every waiting command and every wheel of the nodes at or below root.
    void removeSubtree(ScenegraphNode* root);

    // The wheel setups of the node's vehicle in the order the wheels were created; null without one.
    const std::vector<Bt2CreateWheelShapeCommand>* findWheels(const ScenegraphNode* node) const;

private:
    void apply(const Bt2CreateWheelShapeCommand& command);
    void follow(ScenegraphNode* node);
    void forget(const ScenegraphNode* node);

    void onNodeReleased(ScenegraphNode* node) override;
    void onWorldTransformationDirty(ScenegraphNode*, uint32_t) override {}

    uint32_t mIndexCounter = 0;
    std::vector<Bt2CreateWheelShapeCommand> mPending;
    std::unordered_map<const ScenegraphNode*, std::vector<Bt2CreateWheelShapeCommand>> mVehicles;
    // The nodes this object listens to: each one with waiting commands or a vehicle.
    std::unordered_set<ScenegraphNode*> mFollowed;
};

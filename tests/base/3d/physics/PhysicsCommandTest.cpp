#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/PhysicsCommand.h"
#include "base/3d/scene/TransformGroup.h"

namespace physics_command_test
{
PhysicsCommand velocityCommand(ScenegraphNode* target, float x)
{
    PhysicsCommand::SetVelocity payload{};
    payload.vector[0] = x;
    payload.isLinear = 1;
    return PhysicsCommand::make(target, PhysicsCommand::SET_VELOCITY, payload);
}

// A motor curve of count points, owned by the command as the script binding makes it.
PhysicsCommand motorCommand(ScenegraphNode* target, uint32_t count)
{
    PhysicsCommand::SetMotorProperties payload{};
    payload.pointCount = count;
    payload.speeds = new float[count];
    payload.torques = new float[count];
    for (uint32_t i = 0; i < count; ++i)
    {
        payload.speeds[i] = static_cast<float>(i);
        payload.torques[i] = 1.0f;
    }
    return PhysicsCommand::make(target, PhysicsCommand::SET_MOTOR_PROPERTIES, payload);
}

PhysicsCommand detailLayerCommand(ScenegraphNode* target, uint8_t* grid, bool release)
{
    PhysicsCommand::SetTerrainDetailLayer payload{};
    payload.grid = grid;
    payload.gridWidth = 5;
    payload.gridHeight = 5;
    payload.release = release ? 1 : 0;
    return PhysicsCommand::make(target, PhysicsCommand::SET_TERRAIN_DETAIL_LAYER, payload);
}
} // namespace physics_command_test

using namespace physics_command_test;

TEST(PhysicsCommandQueue, GrowsBy32AndRunsInRecordingOrder)
{
    TransformGroup node("node");
    PhysicsCommandQueue queue;
    EXPECT_EQ(queue.getCapacity(), 0u);
    for (int i = 0; i < 33; ++i)
    {
        queue.push(velocityCommand(&node, static_cast<float>(i)));
        EXPECT_EQ(queue.getCapacity(), i < 32 ? 32u : 64u);
    }
    std::vector<float> order;
    queue.runAll([&](const PhysicsCommand& command) {
        EXPECT_EQ(command.target, &node);
        order.push_back(command.getPayload<PhysicsCommand::SetVelocity>().vector[0]);
    });
    ASSERT_EQ(order.size(), 33u);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], static_cast<float>(i));
    EXPECT_EQ(queue.getCount(), 0u);
    EXPECT_EQ(queue.getCapacity(), 64u);
}

TEST(PhysicsCommandQueue, SyncPointTakesEveryCommandAndFreesALargeArray)
{
    struct Case
    {
        uint32_t commands;
        uint32_t capacityAfter;
    };
    for (const Case c : {Case{128, 128}, Case{129, 0}, Case{1, 32}, Case{0, 0}})
    {
        SCOPED_TRACE(c.commands);
        TransformGroup node("node");
        Bt2ScenegraphPhysicsContext context;
        context.startSimulation(16.0f, 3);
        ASSERT_TRUE(context.isSimulating());
        for (uint32_t i = 0; i < c.commands; ++i)
            context.getCommandQueue().push(velocityCommand(&node, 1.0f));
        context.runSyncPoint(16.0f);
        EXPECT_EQ(context.getCommandQueue().getCount(), 0u);
        EXPECT_EQ(context.getCommandQueue().getCapacity(), c.capacityAfter);
        context.fetchResults();
    }
}

TEST(PhysicsCommandQueue, CommandsPushedWhileTheQueueRunsWaitForTheNextRun)
{
    TransformGroup node("node");
    PhysicsCommandQueue queue;
    queue.push(velocityCommand(&node, 1.0f));
    int runs = 0;
    queue.runAll([&](const PhysicsCommand&) {
        ++runs;
        queue.push(velocityCommand(&node, 2.0f));
    });
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(queue.getCount(), 1u);
    EXPECT_EQ(queue[0].getPayload<PhysicsCommand::SetVelocity>().vector[0], 2.0f);
}

TEST(PhysicsCommandQueue, UnknownCodesAreSkipped)
{
    Bt2ScenegraphPhysicsContext context;
    context.setThreaded(false);
    PhysicsCommand unknown;
    unknown.target = reinterpret_cast<ScenegraphNode*>(0x10);
    unknown.code = 22;
    std::memset(unknown.payload, 0xAB, sizeof(unknown.payload));
    context.getCommandQueue().push(unknown);
    unknown.code = 0xFFFFFFFFu;
    context.getCommandQueue().push(unknown);
    context.runSyncPoint(16.0f);
    EXPECT_EQ(context.getCommandQueue().getCount(), 0u);
}

TEST(PhysicsCommandQueue, OwnedPayloadsAreFreedWhenRunDroppedOrDestroyed)
{
    TransformGroup node("node");
    uint8_t* kept = new uint8_t[25];
    {
        PhysicsCommandQueue queue;
        queue.push(motorCommand(&node, 4));
        queue.push(detailLayerCommand(&node, new uint8_t[25], true));
        // Without its release flag the grid belongs to whoever installs it, not to the command.
        queue.push(detailLayerCommand(&node, kept, false));
        queue.runAll([](const PhysicsCommand&) {});
        queue.push(motorCommand(&node, 2));
        queue.push(detailLayerCommand(&node, new uint8_t[25], true));
        queue.clear();
        EXPECT_EQ(queue.getCount(), 0u);
        queue.push(motorCommand(&node, 3));
    }
    {
        // A context that goes with commands still queued frees what they own.
        Bt2ScenegraphPhysicsContext context;
        context.getCommandQueue().push(motorCommand(&node, 8));
        context.getCommandQueue().push(detailLayerCommand(nullptr, new uint8_t[25], true));
    }
    PhysicsCommand released = motorCommand(&node, 1);
    released.releaseOwnedPayload();
    released.releaseOwnedPayload();
    EXPECT_EQ(released.getPayload<PhysicsCommand::SetMotorProperties>().speeds, nullptr);
    delete[] kept;
}

TEST(PhysicsCommandQueue, PruningANodeDropsItsCommandsAndTheLinksThatNameIt)
{
    TransformGroup gone("gone");
    TransformGroup other("other");
    PhysicsCommandQueue queue;
    PhysicsCommand::SetPairCollision pair{&gone, 1};
    PhysicsCommand::AddVehicleLink link{&gone};
    PhysicsCommand::AddVehicleLink otherLink{&other};
    queue.push(velocityCommand(&gone, 1.0f));
    queue.push(velocityCommand(&other, 2.0f));
    queue.push(PhysicsCommand::make(&other, PhysicsCommand::SET_PAIR_COLLISION, pair));
    queue.push(motorCommand(&gone, 4));
    queue.push(detailLayerCommand(&gone, new uint8_t[25], true));
    queue.push(PhysicsCommand::make(&other, PhysicsCommand::ADD_VEHICLE_LINK, link));
    queue.push(PhysicsCommand::make(&gone, PhysicsCommand::ADD_VEHICLE_LINK, otherLink));
    queue.push(velocityCommand(&other, 3.0f));

    queue.pruneNode(&gone);
    ASSERT_EQ(queue.getCount(), 3u);
    EXPECT_EQ(queue[0].target, &other);
    EXPECT_EQ(queue[0].getPayload<PhysicsCommand::SetVelocity>().vector[0], 2.0f);
    // The grid still has to be freed: the command stays, without its target.
    EXPECT_EQ(queue[1].code, PhysicsCommand::SET_TERRAIN_DETAIL_LAYER);
    EXPECT_EQ(queue[1].target, nullptr);
    EXPECT_EQ(queue[2].getPayload<PhysicsCommand::SetVelocity>().vector[0], 3.0f);
    queue.pruneNode(nullptr);
    EXPECT_EQ(queue.getCount(), 3u);
}

TEST(PhysicsCommandQueue, RemovingASubtreeFromPhysicsDropsTheCommandsOfItsNodes)
{
    Bt2ScenegraphPhysicsContext context;
    std::unique_ptr<TransformGroup> root(new TransformGroup("root"));
    auto* child = new TransformGroup("child");
    root->insertChild(child, Node::APPEND);
    TransformGroup other("other");
    context.startSimulation(16.0f, 3);
    context.getCommandQueue().push(motorCommand(child, 2));
    context.getCommandQueue().push(velocityCommand(&other, 1.0f));
    context.getCommandQueue().push(velocityCommand(root.get(), 2.0f));
    context.addToPhysics(root.get());
    context.removeFromPhysics(root.get());
    ASSERT_EQ(context.getCommandQueue().getCount(), 1u);
    EXPECT_EQ(context.getCommandQueue()[0].target, &other);
    EXPECT_EQ(context.getPendingCount(), 0u);
    context.fetchResults();
}

#include "base/3d/physics/PhysicsCommand.h"

void PhysicsCommand::releaseOwnedPayload()
{
    if (code == SET_MOTOR_PROPERTIES)
    {
        SetMotorProperties motor = getPayload<SetMotorProperties>();
        delete[] motor.speeds;
        delete[] motor.torques;
        motor.speeds = nullptr;
        motor.torques = nullptr;
        motor.pointCount = 0;
        setPayload(motor);
    }
    else if (code == SET_TERRAIN_DETAIL_LAYER)
    {
        SetTerrainDetailLayer layer = getPayload<SetTerrainDetailLayer>();
        if (layer.release == 0)
            return;
        delete[] layer.grid;
        layer.grid = nullptr;
        setPayload(layer);
    }
}

PhysicsCommandQueue::~PhysicsCommandQueue()
{
    clear();
    delete[] mCommands;
}

void PhysicsCommandQueue::push(const PhysicsCommand& command)
{
    if (mCount >= mCapacity)
    {
        const uint32_t capacity = mCount + GROWTH;
        auto* commands = new PhysicsCommand[capacity];
        for (uint32_t i = 0; i < mCount; ++i)
            commands[i] = mCommands[i];
        delete[] mCommands;
        mCommands = commands;
        mCapacity = capacity;
    }
    mCommands[mCount++] = command;
}

void PhysicsCommandQueue::finishRun(PhysicsCommand* commands, uint32_t count, uint32_t capacity)
{
    // A burst of commands does not keep its large array for the rest of the session; neither is
    // the old array kept when commands run meanwhile pushed into a new one.
    if (count > KEEP_LIMIT || mCommands != nullptr)
    {
        delete[] commands;
        return;
    }
    mCommands = commands;
    mCapacity = capacity;
}

void PhysicsCommandQueue::pruneNode(ScenegraphNode* node)
{
    if (node == nullptr)
        return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < mCount; ++i)
    {
        PhysicsCommand& command = mCommands[i];
        bool drop = command.target == node;
        if (command.code == PhysicsCommand::SET_PAIR_COLLISION &&
            command.getPayload<PhysicsCommand::SetPairCollision>().other == node)
            drop = true;
        if (command.code == PhysicsCommand::ADD_VEHICLE_LINK &&
            command.getPayload<PhysicsCommand::AddVehicleLink>().other == node)
            drop = true;
        if (drop && command.code == PhysicsCommand::SET_TERRAIN_DETAIL_LAYER &&
            command.getPayload<PhysicsCommand::SetTerrainDetailLayer>().release != 0)
        {
            // Its grid is freed when it runs, target or not.
            command.target = nullptr;
            drop = false;
        }
        if (drop)
        {
            command.releaseOwnedPayload();
            continue;
        }
        if (kept != i)
            mCommands[kept] = command;
        ++kept;
    }
    mCount = kept;
}

void PhysicsCommandQueue::clear()
{
    for (uint32_t i = 0; i < mCount; ++i)
        mCommands[i].releaseOwnedPayload();
    mCount = 0;
}

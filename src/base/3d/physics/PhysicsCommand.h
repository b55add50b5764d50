#pragma once
// A change of a scene node's physics asked for while a physics step runs. Nothing may touch the
// Bullet world from the main thread then, so the change is recorded here with its operation code
// and payload and applied by the scene context at the next sync point, in recording order.
#include <cstdint>
#include <cstring>
#include <type_traits>

class Bt2PhysicsCharacterController;
class ScenegraphNode;

struct PhysicsCommand
{
    enum Code : uint32_t
    {
        ADD_FORCE = 0,
        ADD_TORQUE = 1,
        SET_VELOCITY = 2,
        CREATE_WHEEL_SHAPE = 3,
        CONTROL_WHEEL_SHAPE = 4,
        SET_WHEEL_SHAPE_TIRE_FRICTION = 5,
        SET_WHEEL_SHAPE_FORCE_POINT = 6,
        SET_WHEEL_SHAPE_DIRECTION = 7,
        SET_WHEEL_SHAPE_STEERING_CENTER = 8,
        SET_WHEEL_SHAPE_WIDTH = 9,
        SET_WHEEL_SHAPE_AUTO_HOLD_BRAKE_FORCE = 10,
        SET_WHEEL_SHAPE_TERRAIN_DISPLACEMENT = 11,
        ADD_DIFFERENTIAL = 12,
        UPDATE_DIFFERENTIAL = 13,
        REMOVE_ALL_DIFFERENTIALS = 14,
        CONTROL_VEHICLE = 15,
        SET_MOTOR_PROPERTIES = 16,
        SET_TERRAIN_DETAIL_LAYER = 17,
        INVALIDATE_TERRAIN_DETAIL_REGION = 18,
        CCT_PAIR_COLLISION = 19,
        SET_PAIR_COLLISION = 20,
        ADD_VEHICLE_LINK = 21,
    };
    // Codes above this are skipped.
    static constexpr uint32_t LAST_CODE = ADD_VEHICLE_LINK;
    static constexpr uint32_t PAYLOAD_SIZE = 64;

    // Payloads, one per code (code 14 has none). Floats unless marked.
    struct AddForce
    {
        float force[3];
        float position[3];
        uint8_t isLocal;
        uint8_t isImpulse;
    };
    struct AddTorque
    {
        float torque[3];
        uint8_t isImpulse;
    };
    struct SetVelocity
    {
        float vector[3];
        uint8_t isLinear;
    };
    struct CreateWheelShape
    {
        float position[3];
        float radius;
        float suspensionLength;
        float springStiffness;
        float compressionDamping;
        float compressionDampingHigh;
        float compressionSpeedThreshold;
        float reboundDamping;
        float reboundDampingHigh;
        float reboundSpeedThreshold;
        float mass;
        uint32_t collisionGroup;
        uint32_t collisionMask;
        uint32_t wheelShapeIndex;
    };
    struct ControlWheelShape
    {
        uint32_t wheelShapeIndex;
        float motorTorque;
        float brakeTorque;
        float steeringAngle;
        float rotationDamping;
    };
    struct SetWheelShapeTireFriction
    {
        uint32_t wheelShapeIndex;
        float longitudinalStiffness;
        float lateralStiffness;
        float ratedLoad;
        float frictionCoefficient;
    };
    // Codes 6 (force point) and 8 (steering centre): a point in node space.
    struct WheelShapePoint
    {
        uint32_t wheelShapeIndex;
        float point[3];
    };
    struct SetWheelShapeDirection
    {
        uint32_t wheelShapeIndex;
        float direction[3];
        float axle[3];
    };
    struct SetWheelShapeWidth
    {
        uint32_t wheelShapeIndex;
        float halfWidth;
        float axleOffset;
    };
    // Codes 10 (auto-hold brake force) and 11 (terrain displacement).
    struct WheelShapeValue
    {
        uint32_t wheelShapeIndex;
        float value;
    };
    struct AddDifferential
    {
        uint32_t child0;
        uint8_t child0IsWheel;
        uint32_t child1;
        uint8_t child1IsWheel;
        float torqueRatio;
        float slipRatioLimit;
    };
    struct UpdateDifferential
    {
        uint32_t index;
        float torqueRatio;
        float slipRatioLimit;
    };
    struct ControlVehicle
    {
        float throttle;
        float maxDriveSpeed;
        float driveAcceleration;
        float transmissionMinEngineSpeed;
        float transmissionMaxEngineSpeed;
        float engineMaxAcceleration;
        float minRatio;
        float maxRatio;
        float spare;
        float loadTorque;
    };
    // The two arrays (pointCount floats each, made with new[]) belong to the command.
    struct SetMotorProperties
    {
        float engineMinSpeed;
        float engineMaxSpeed;
        float inertia;
        float dampingFullThrottle;
        float dampingZeroThrottleEngaged;
        float dampingZeroThrottleNeutral;
        uint32_t pointCount;
        float* speeds;
        float* torques;
    };
    // The grid (made with new[]) belongs to the command while release is set.
    struct SetTerrainDetailLayer
    {
        uint8_t* grid;
        uint32_t gridWidth;
        uint32_t gridHeight;
        float heightScale;
        uint32_t detailFilterMask;
        uint32_t detailFilterGroup;
        uint32_t displacementFilterMask;
        uint32_t displacementFilterGroup;
        uint8_t release;
    };
    // Terrain grid coordinates.
    struct InvalidateTerrainDetailRegion
    {
        uint32_t x0;
        uint32_t z0;
        uint32_t x1;
        uint32_t z1;
    };
    struct CctPairCollision
    {
        Bt2PhysicsCharacterController* controller;
        uint8_t enable;
    };
    struct SetPairCollision
    {
        ScenegraphNode* other;
        uint8_t enable;
    };
    struct AddVehicleLink
    {
        ScenegraphNode* other;
    };

    template <typename T>
    static PhysicsCommand make(ScenegraphNode* target, uint32_t code, const T& payload)
    {
        PhysicsCommand command;
        command.target = target;
        command.code = code;
        command.setPayload(payload);
        return command;
    }

    template <typename T>
    void setPayload(const T& value)
    {
        static_assert(sizeof(T) <= PAYLOAD_SIZE && std::is_trivially_copyable_v<T>);
        std::memcpy(payload, &value, sizeof(T));
    }
    template <typename T>
    T getPayload() const
    {
        static_assert(sizeof(T) <= PAYLOAD_SIZE && std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, payload, sizeof(T));
        return value;
    }

    // Frees what the payload owns (the motor curve of code 16, the grid of a code 17 command with
    // its release flag) and forgets it, so that a second call frees nothing.
    void releaseOwnedPayload();

    ScenegraphNode* target = nullptr;
    uint32_t code = 0;
    alignas(8) uint8_t payload[PAYLOAD_SIZE] = {};
};

// The recorded node commands of the scene context, run in recording order at the sync point.
class PhysicsCommandQueue
{
public:
    static constexpr uint32_t GROWTH = 32;
    // A sync point that ran more commands than this frees the array instead of keeping it.
    static constexpr uint32_t KEEP_LIMIT = 128;

    PhysicsCommandQueue() = default;
    // Commands still queued are dropped; what their payloads own is freed.
    ~PhysicsCommandQueue();
    PhysicsCommandQueue(const PhysicsCommandQueue&) = delete;
    PhysicsCommandQueue& operator=(const PhysicsCommandQueue&) = delete;

    // Grows by 32 records when full. Main thread only.
    void push(const PhysicsCommand& command);

    // Hands every queued command in order to run, then frees what each payload owns. Afterwards
    // the queue is empty; it keeps its array unless more than 128 commands ran. Commands pushed
    // while it runs wait for the next call.
    template <typename Run>
    void runAll(Run&& run)
    {
        PhysicsCommand* commands = mCommands;
        const uint32_t count = mCount;
        const uint32_t capacity = mCapacity;
        mCommands = nullptr;
        mCount = 0;
        mCapacity = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            run(commands[i]);
            commands[i].releaseOwnedPayload();
        }
        finishRun(commands, count, capacity);
    }

    // Drops the commands of a node whose body goes: those that target it and the pair-collision
    // and vehicle-link commands that name it as the other node. A terrain-layer command that must
    // free its grid stays, without its target. The rest keep their order.
    void pruneNode(ScenegraphNode* node);
    // Drops every command, freeing what their payloads own; the array stays.
    void clear();

    uint32_t getCount() const { return mCount; }
    uint32_t getCapacity() const { return mCapacity; }
    const PhysicsCommand& operator[](uint32_t index) const { return mCommands[index]; }

private:
    void finishRun(PhysicsCommand* commands, uint32_t count, uint32_t capacity);

    PhysicsCommand* mCommands = nullptr;
    uint32_t mCount = 0;
    uint32_t mCapacity = 0;
};

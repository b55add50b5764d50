#pragma once
// The process-wide record through which the scene physics context is reached, and the builder of
// the Bullet world the context steps: collision configuration, dispatcher, pair cache, broadphase,
// solver and world (their classes: Bt2PhysicsCollision.h, Bt2World.h). Also the per-pair collision
// timing that the statistics page asks for, switched over at every fetch of a step's results.
#include <cstdint>
#include <map>
#include <utility>

class Bt2ScenegraphPhysicsContext;
class Bt2World;

class Bt2PhysicsContextManager
{
public:
    class CollisionConfiguration;
    class Bt2CollisionDispatcher;
    class Bt2CollisionPairCallback;
    class Bt2PairCache;
    class Bt2Broadphase;

    // The dispatcher's query for overlap algorithms, beside Bullet's contact (1) and closest-point
    // (2) queries.
    static constexpr int QUERY_OVERLAP = 3;
    // The collision flag a trigger carries when it also reports static objects. Bullet reads the
    // same bit as its friction-anchor flag, which only shapes contact response; triggers have none.
    static constexpr int COLLISION_FLAG_REPORT_STATICS = 0x200;

    // The per-pair narrow-phase timing: keys are the two collision objects, the lower address first;
    // values are microseconds. current is written by the stepping thread during a step, previous
    // holds the last fetched step.
    using PairKey = std::pair<const void*, const void*>;
    using PairTimes = std::map<PairKey, float>;
    struct PairTiming
    {
        bool requested = false;
        bool active = false;
        PairTimes current;
        PairTimes previous;
    };

    // The scene context, created on first use. Main thread only.
    static Bt2ScenegraphPhysicsContext* getContext();
    // The context when one was created, else null (the engine's shut-down must not create one).
    static Bt2ScenegraphPhysicsContext* getExistingContext();
    // Deletes the context at engine shut-down.
    static void shutdown();

    // Builds the world and the objects under it; the caller owns them (the world, then its solver,
    // broadphase, dispatcher and configuration go in that order). Always true.
    static bool createWorld(Bt2World*& world, CollisionConfiguration*& collisionConfiguration);

    static PairTiming& getPairTiming();
    static PairKey makePairKey(const void* object0, const void* object1)
    {
        return object0 < object1 ? PairKey(object0, object1) : PairKey(object1, object0);
    }
    // At every fetch of a step's results, on the main thread after the step has ended: the step
    // just fetched becomes previous, current starts empty, active takes requested, and Bullet's
    // profile hooks build the zone trees while bulletProfiling is set (else they do nothing).
    static void switchPairTimingAndProfiling();
};

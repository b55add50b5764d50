#pragma once
// Trigger bookkeeping. The broadphase's pair cache tells this callback of every pair it creates or
// removes; the pairs that involve a trigger are kept with a bit set of which child rows of the other
// object touch. After each step the bits are read from the contact manifolds Bullet already has;
// at the sync point they are compared with what was reported before, giving entered, stayed and
// left reports. As the pair cache's ghost-pair hook it also keeps ghost objects' own pair lists.
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <cstdint>
#include <vector>

class ITriggerReport;
class btOverlappingPairCache;
class btPersistentManifold;

class Bt2PhysicsOverlapCallback : public btGhostPairCallback
{
public:
    static constexpr uint32_t INITIAL_CAPACITY = 1024;

    Bt2PhysicsOverlapCallback();

    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override;
    void* removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1, btDispatcher* dispatcher) override;
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}

    // After a step, on the stepping thread: the contact bits of every trigger pair.
    void recomputeContacts(btOverlappingPairCache* pairCache);
    // At the sync point, on the main thread: entered, left and stayed reports to the listeners in
    // order, each until one returns true. Listeners may add and remove bodies meanwhile.
    void report(const std::vector<ITriggerReport*>& listeners);

    size_t getCurrentPairCount() const { return mCurrentPairs.size(); }
    size_t getReportedPairCount() const { return mReportedPairs.size(); }
    uint32_t getCapacity() const { return mCapacity; }

private:
    // A pair is known by its two objects and the unique ids their proxies had when it was added:
    // a proxy can be freed and its memory reused while the reported pair still waits for its left
    // report (a ghost re-added with another filter).
    struct PairKey
    {
        const btCollisionObject* trigger = nullptr;
        const btCollisionObject* other = nullptr;
        int triggerId = 0;
        int otherId = 0;

        bool operator==(const PairKey& key) const
        {
            return trigger == key.trigger && other == key.other && triggerId == key.triggerId &&
                   otherId == key.otherId;
        }
    };
    struct CurrentPair
    {
        PairKey key;
        btBroadphaseProxy* triggerProxy = nullptr;
        btBroadphaseProxy* otherProxy = nullptr;
        uint64_t contacts = 0;
        int32_t next = -1;
    };
    struct ReportedPair
    {
        PairKey key;
        uint64_t contacts = 0;
    };

    static PairKey makeKey(btBroadphaseProxy* trigger, btBroadphaseProxy* other);
    uint32_t hashOf(const PairKey& key) const;
    int32_t find(const PairKey& key) const;
    void addPair(btBroadphaseProxy* trigger, btBroadphaseProxy* other);
    void removePair(btBroadphaseProxy* trigger, btBroadphaseProxy* other);
    void rebuildHash();
    // One report of bits for a pair; false when either object's removal was requested meanwhile.
    void send(const std::vector<ITriggerReport*>& listeners, const PairKey& key, uint64_t bits, uint32_t event);

    std::vector<CurrentPair> mCurrentPairs;
    std::vector<ReportedPair> mReportedPairs;
    std::vector<int32_t> mHashTable;
    uint32_t mCapacity = INITIAL_CAPACITY;
    btManifoldArray mManifolds;
};

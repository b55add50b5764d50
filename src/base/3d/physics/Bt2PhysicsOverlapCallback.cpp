#include "base/3d/physics/Bt2PhysicsOverlapCallback.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/PhysicsReports.h"

namespace bt2_overlap_callback_detail
{
using UserData = Bt2PhysicsUtil::PhysicsUserData;
using NodeUserData = Bt2PhysicsUtil::TransformUserData;

const NodeUserData* nodeDataOf(const btCollisionObject* object)
{
    if (object == nullptr)
        return nullptr;
    const auto* base = static_cast<const Bt2PhysicsUtil::UserDataBaseClass*>(object->getUserPointer());
    const auto* data = dynamic_cast<const NodeUserData*>(base);
    return data != nullptr && (data->flags & UserData::FLAG_NODE_BOUND) != 0 ? data : nullptr;
}

const btCollisionObject* objectOf(const btBroadphaseProxy* proxy)
{
    return static_cast<const btCollisionObject*>(proxy->m_clientObject);
}

bool isTriggerData(const NodeUserData* data)
{
    return (data->flags & UserData::FLAG_TRIGGER) != 0;
}

bool removalRequested(const btCollisionObject* object)
{
    const NodeUserData* data = nodeDataOf(object);
    return data == nullptr || data->isRemovalRequested();
}

bool hasChildRows(const NodeUserData* data)
{
    return data != nullptr && (data->flags & UserData::FLAG_MULTI_NODE) != 0;
}

// Bullet's pair-cache hash (Thomas Wang's integer hash).
uint32_t wangHash(uint32_t key)
{
    int32_t k = static_cast<int32_t>(key);
    k += ~(k << 15);
    k ^= (static_cast<uint32_t>(k) >> 10);
    k += (k << 3);
    k ^= (static_cast<uint32_t>(k) >> 6);
    k += ~(k << 11);
    k ^= (static_cast<uint32_t>(k) >> 16);
    return static_cast<uint32_t>(k);
}
} // namespace bt2_overlap_callback_detail

Bt2PhysicsOverlapCallback::Bt2PhysicsOverlapCallback()
{
    mCurrentPairs.reserve(mCapacity);
    mHashTable.assign(mCapacity, -1);
}

Bt2PhysicsOverlapCallback::PairKey Bt2PhysicsOverlapCallback::makeKey(btBroadphaseProxy* trigger,
                                                                      btBroadphaseProxy* other)
{
    using namespace bt2_overlap_callback_detail;
    return PairKey{objectOf(trigger), objectOf(other), trigger->m_uniqueId, other->m_uniqueId};
}

uint32_t Bt2PhysicsOverlapCallback::hashOf(const PairKey& key) const
{
    using namespace bt2_overlap_callback_detail;
    return wangHash(static_cast<uint32_t>(key.triggerId) | (static_cast<uint32_t>(key.otherId) << 16)) &
           (mCapacity - 1);
}

int32_t Bt2PhysicsOverlapCallback::find(const PairKey& key) const
{
    for (int32_t i = mHashTable[hashOf(key)]; i >= 0; i = mCurrentPairs[static_cast<size_t>(i)].next)
    {
        if (mCurrentPairs[static_cast<size_t>(i)].key == key)
            return i;
    }
    return -1;
}

void Bt2PhysicsOverlapCallback::rebuildHash()
{
    mHashTable.assign(mCapacity, -1);
    for (size_t i = 0; i < mCurrentPairs.size(); ++i)
    {
        const uint32_t hash = hashOf(mCurrentPairs[i].key);
        mCurrentPairs[i].next = mHashTable[hash];
        mHashTable[hash] = static_cast<int32_t>(i);
    }
}

void Bt2PhysicsOverlapCallback::addPair(btBroadphaseProxy* trigger, btBroadphaseProxy* other)
{
    const PairKey key = makeKey(trigger, other);
    if (find(key) >= 0)
        return;
    if (mCurrentPairs.size() == mCapacity)
    {
        mCapacity *= 2;
        mCurrentPairs.reserve(mCapacity);
        rebuildHash();
    }
    const uint32_t hash = hashOf(key);
    CurrentPair record;
    record.key = key;
    record.triggerProxy = trigger;
    record.otherProxy = other;
    record.next = mHashTable[hash];
    mCurrentPairs.push_back(record);
    mHashTable[hash] = static_cast<int32_t>(mCurrentPairs.size() - 1);
}

void Bt2PhysicsOverlapCallback::removePair(btBroadphaseProxy* trigger, btBroadphaseProxy* other)
{
    using namespace bt2_overlap_callback_detail;
    const PairKey key = makeKey(trigger, other);
    const int32_t index = find(key);
    if (index >= 0)
    {
        // Unlink it, then move the last record into its place.
        auto unlink = [this](int32_t at) {
            const uint32_t hash = hashOf(mCurrentPairs[static_cast<size_t>(at)].key);
            int32_t* link = &mHashTable[hash];
            while (*link != at)
                link = &mCurrentPairs[static_cast<size_t>(*link)].next;
            *link = mCurrentPairs[static_cast<size_t>(at)].next;
        };
        unlink(index);
        const auto last = static_cast<int32_t>(mCurrentPairs.size() - 1);
        if (index != last)
        {
            unlink(last);
            mCurrentPairs[static_cast<size_t>(index)] = mCurrentPairs[static_cast<size_t>(last)];
            const uint32_t hash = hashOf(mCurrentPairs[static_cast<size_t>(index)].key);
            mCurrentPairs[static_cast<size_t>(index)].next = mHashTable[hash];
            mHashTable[hash] = index;
        }
        mCurrentPairs.pop_back();
    }
    // An object on its way out gets no left report.
    if (removalRequested(key.trigger) || removalRequested(key.other))
    {
        for (size_t i = 0; i < mReportedPairs.size(); ++i)
        {
            if (mReportedPairs[i].key == key)
            {
                mReportedPairs[i] = mReportedPairs.back();
                mReportedPairs.pop_back();
                break;
            }
        }
    }
}

btBroadphasePair* Bt2PhysicsOverlapCallback::addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1)
{
    using namespace bt2_overlap_callback_detail;
    btGhostPairCallback::addOverlappingPair(proxy0, proxy1);
    const NodeUserData* data0 = nodeDataOf(objectOf(proxy0));
    const NodeUserData* data1 = nodeDataOf(objectOf(proxy1));
    if (data0 == nullptr || data1 == nullptr)
        return nullptr;
    if (isTriggerData(data0))
        addPair(proxy0, proxy1);
    if (isTriggerData(data1))
        addPair(proxy1, proxy0);
    return nullptr;
}

void* Bt2PhysicsOverlapCallback::removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1,
                                                       btDispatcher* dispatcher)
{
    using namespace bt2_overlap_callback_detail;
    btGhostPairCallback::removeOverlappingPair(proxy0, proxy1, dispatcher);
    const NodeUserData* data0 = nodeDataOf(objectOf(proxy0));
    const NodeUserData* data1 = nodeDataOf(objectOf(proxy1));
    if (data0 == nullptr || data1 == nullptr)
        return nullptr;
    if (isTriggerData(data0))
        removePair(proxy0, proxy1);
    if (isTriggerData(data1))
        removePair(proxy1, proxy0);
    return nullptr;
}

void Bt2PhysicsOverlapCallback::recomputeContacts(btOverlappingPairCache* pairCache)
{
    using namespace bt2_overlap_callback_detail;
    for (CurrentPair& record : mCurrentPairs)
    {
        record.contacts = 0;
        btBroadphasePair* pair = pairCache->findPair(record.triggerProxy, record.otherProxy);
        if (pair == nullptr || pair->m_algorithm == nullptr)
            continue;
        mManifolds.resize(0);
        pair->m_algorithm->getAllContactManifolds(mManifolds);
        const bool rows = hasChildRows(nodeDataOf(record.key.other));
        for (int m = 0; m < mManifolds.size(); ++m)
        {
            const btPersistentManifold* manifold = mManifolds[m];
            const int points = manifold->getNumContacts();
            if (!rows)
            {
                if (points > 0)
                    record.contacts = 1;
                continue;
            }
            const bool otherFirst = manifold->getBody0() == record.key.other;
            for (int p = 0; p < points; ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                const int child = otherFirst ? point.m_index0 : point.m_index1;
                if (child >= 0)
                    record.contacts |= uint64_t{1} << (child % 64);
            }
        }
    }
    mManifolds.resize(0);
}

void Bt2PhysicsOverlapCallback::send(const std::vector<ITriggerReport*>& listeners, const PairKey& key, uint64_t bits,
                                     uint32_t event)
{
    using namespace bt2_overlap_callback_detail;
    if (removalRequested(key.trigger) || removalRequested(key.other))
        return;
    const NodeUserData* triggerData = nodeDataOf(key.trigger);
    if (event == ITriggerReport::EVENT_STAY && (triggerData->flags & UserData::FLAG_TRIGGER_REPORT_STATICS) == 0)
        return;
    ScenegraphNode* triggerNode = triggerData->node;
    const NodeUserData* otherData = nodeDataOf(key.other);
    ScenegraphNode* otherNode = otherData->node;
    auto deliver = [&listeners, &key](ScenegraphNode* trigger, ScenegraphNode* other, ScenegraphNode* shape,
                                      uint32_t what, int32_t subShape) {
        // By index: a listener may register another. Once a listener has asked for either object's
        // removal (its node may be gone), later listeners must not get the node.
        for (size_t i = 0; i < listeners.size(); ++i)
        {
            if (listeners[i] != nullptr && listeners[i]->onTrigger(trigger, other, shape, what, subShape))
                break;
            if (removalRequested(key.trigger) || removalRequested(key.other))
                break;
        }
    };
    if (hasChildRows(otherData))
    {
        const auto* compound = dynamic_cast<const Bt2PhysicsUtil::CompoundUserData*>(otherData);
        const btCollisionShape* shape = key.other->getCollisionShape();
        const int childCount = shape != nullptr && shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE
                                   ? static_cast<const btCompoundShape*>(shape)->getNumChildShapes()
                                   : 0;
        for (int k = 0; k < 64 && k < childCount; ++k)
        {
            if ((bits & (uint64_t{1} << k)) == 0 || compound == nullptr || compound->entries == nullptr)
                continue;
            ScenegraphNode* childNode = compound->entries[k].node;
            if (childNode == nullptr)
                continue;
            deliver(triggerNode, otherNode, childNode, event, -1);
            if (removalRequested(key.trigger) || removalRequested(key.other))
                return;
        }
        return;
    }
    const int32_t subShape = (otherData->flags & UserData::FLAG_SUB_SHAPE_INDEX) != 0 ? otherData->subShapeIndex : -1;
    deliver(triggerNode, otherNode, otherNode, event, subShape);
}

void Bt2PhysicsOverlapCallback::report(const std::vector<ITriggerReport*>& listeners)
{
    // Listeners may add or remove bodies, which edits both arrays: walk by index and re-read the
    // counts after every call.
    for (size_t i = 0; i < mReportedPairs.size();)
    {
        const PairKey key = mReportedPairs[i].key;
        const uint64_t old = mReportedPairs[i].contacts;
        const int32_t current = find(key);
        const uint64_t now = current >= 0 ? mCurrentPairs[static_cast<size_t>(current)].contacts : 0;
        if (now != 0)
        {
            mReportedPairs[i].contacts = now;
            mCurrentPairs[static_cast<size_t>(current)].contacts = 0;
            if ((now & ~old) != 0)
                send(listeners, key, now & ~old, ITriggerReport::EVENT_ENTER);
            if ((old & ~now) != 0)
                send(listeners, key, old & ~now, ITriggerReport::EVENT_LEAVE);
            if ((now & old) != 0)
                send(listeners, key, now & old, ITriggerReport::EVENT_STAY);
            // A listener's removal may have moved another entry here; this one is done either way.
            if (i < mReportedPairs.size() && mReportedPairs[i].key == key)
                ++i;
            continue;
        }
        mReportedPairs[i] = mReportedPairs.back();
        mReportedPairs.pop_back();
        send(listeners, key, old, ITriggerReport::EVENT_LEAVE);
    }
    if (mReportedPairs.capacity() < mCurrentPairs.size())
        mReportedPairs.reserve(mCapacity);
    for (size_t i = 0; i < mCurrentPairs.size(); ++i)
    {
        const uint64_t contacts = mCurrentPairs[i].contacts;
        if (contacts == 0)
            continue;
        const PairKey key = mCurrentPairs[i].key;
        mCurrentPairs[i].contacts = 0;
        mReportedPairs.push_back(ReportedPair{key, contacts});
        send(listeners, key, contacts, ITriggerReport::EVENT_ENTER);
    }
}

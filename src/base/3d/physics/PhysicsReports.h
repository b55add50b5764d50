#pragma once
// The reports the physics layer delivers on the main thread when it fetches a step's results:
// trigger contacts, bodies waking up, contacts of watched bodies and broken joints; and the work
// other subsystems hand to the physics thread to run after a step.
#include <cstdint>

#include "base/misc/Vector3.h"

class ScenegraphNode;
class btCollisionObject;

class ITriggerReport
{
public:
    // Event bits of a trigger report.
    static constexpr uint32_t EVENT_ENTER = 0x1;
    static constexpr uint32_t EVENT_LEAVE = 0x2;
    static constexpr uint32_t EVENT_STAY = 0x4;

    virtual ~ITriggerReport() = default;
    // eventBits holds one of the event bits. otherShape is the child node of a multi-node compound
    // that touches, else otherNode; either may be null. subShapeIndex is the other object's sub-shape
    // index, -1 for none. True when the report was handled: later listeners do not get it.
    virtual bool onTrigger(ScenegraphNode* triggerNode, ScenegraphNode* otherNode, ScenegraphNode* otherShape,
                           uint32_t eventBits, int32_t subShapeIndex) = 0;
};

class IWakeUpReport
{
public:
    virtual ~IWakeUpReport() = default;
    virtual void onWakeUp(ScenegraphNode* node) = 0;
};

class IContactReport
{
public:
    virtual ~IContactReport() = default;
    virtual void onContact(ScenegraphNode* node, ScenegraphNode* otherNode, uint32_t eventBits, uint32_t reserved,
                           const Vector3& first, const Vector3& second) = 0;
};

class IJointBreakReport
{
public:
    virtual ~IJointBreakReport() = default;
    // True when the joint is to break.
    virtual bool onJointBreak(uint32_t jointIndex, float breakValue) = 0;
};

// Work run on the stepping thread after a physics step (the physics thread, or the main thread in
// inline mode). The context hands a task back through finish on the main thread when it drops it;
// reference-counted tasks release themselves there.
class IPhysicsTask
{
public:
    virtual ~IPhysicsTask() = default;
    // True when the task wants to run again (incremental tasks only; a one-shot task runs once).
    virtual bool run() = 0;
    // cancelled: the task was dropped before it could run to its end.
    virtual void finish(bool cancelled) = 0;
};

// Hits of a scene raycast, nearest first. Queued raycasts are framed by onQueryBegin (at the sync
// point that takes the query) and, when reported on the physics thread, onQueryEnd (at the next
// fetch of results); synchronous ones get neither.
class IRaycastReport
{
public:
    virtual ~IRaycastReport() = default;
    virtual void onQueryBegin() {}
    virtual void onQueryEnd() {}
    // hitObject null: nothing (more) was hit, distance 3.4028235e38. Without details only distance
    // and isLast carry information. True to receive further hits.
    virtual bool onRaycastHit(ScenegraphNode* hitObject, const Vector3& position, float distance, const Vector3& normal,
                              int32_t subShapeIndex, ScenegraphNode* shapeObject, bool isLast) = 0;
};

// Objects found by a scene overlap query, framed as the raycast report's hits.
class IPhysicsEntityReport
{
public:
    virtual ~IPhysicsEntityReport() = default;
    virtual void onQueryBegin() {}
    virtual void onQueryEnd() {}
    // The closing call of a queued query is (-1, 0, null, true): nothing (more) was found. True to
    // receive further objects.
    virtual bool onEntity(uint32_t entityId, int32_t subShapeIndex, const btCollisionObject* collisionObject,
                          bool isLast) = 0;
};

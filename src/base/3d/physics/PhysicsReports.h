#pragma once
// The reports the physics layer delivers on the main thread when it fetches a step's results:
// trigger contacts, bodies waking up, contacts of watched bodies and broken joints.
#include <cstdint>

#include "base/misc/Vector3.h"

class ScenegraphNode;

class ITriggerReport
{
public:
    // Event bits of a trigger report.
    static constexpr uint32_t EVENT_ENTER = 0x1;
    static constexpr uint32_t EVENT_LEAVE = 0x2;
    static constexpr uint32_t EVENT_STAY = 0x4;

    virtual ~ITriggerReport() = default;
    // otherNode and otherShape may be null. True when the trigger had callbacks.
    virtual bool onTrigger(ScenegraphNode* triggerNode, ScenegraphNode* otherNode, ScenegraphNode* otherShape,
                           uint32_t eventBits, uint32_t reportValue) = 0;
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

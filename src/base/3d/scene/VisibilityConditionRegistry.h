#pragma once
// The process-wide set of shared visibility-condition records: one per distinct condition value,
// with its reference count and current result. Counts change atomically; the registry's lock is
// taken to find or create a record, to erase one whose count reached 0, and to evaluate them all.
#include <cstdint>
#include <map>

#include "base/3d/scene/VisibilityCondition.h"
#include "base/misc/CriticalSection.h"

class VisibilityConditionRegistry
{
public:
    static VisibilityConditionRegistry& getInstance();

    // The record of value with one reference taken for the caller; a new record is evaluated with
    // the engine's current environment.
    VisibilityConditionRecord* acquire(const VisibilityCondition& value);
    // Adds a reference to a record the caller already reaches through a reference it holds.
    static void addReference(VisibilityConditionRecord* record);
    // Drops a reference; the record is erased when the count reached 0 and no one took a new
    // reference meanwhile. Null is ignored.
    void release(VisibilityConditionRecord* record);
    // Sets every record's result again when the environment's change counter moved since the last
    // call (the renderer calls it once per frame).
    void reevaluate(const VisibilityEnvironment& environment);
    // Re-evaluation with the engine's current environment.
    void refresh();

    size_t getNumRecords();
    // The record of value without a reference, or null.
    VisibilityConditionRecord* find(const VisibilityCondition& value);

private:
    VisibilityConditionRegistry() = default;
    VisibilityConditionRegistry(const VisibilityConditionRegistry&) = delete;
    VisibilityConditionRegistry& operator=(const VisibilityConditionRegistry&) = delete;

    std::map<VisibilityCondition, VisibilityConditionRecord> mRecords;
    CriticalSection mLock;
    uint32_t mLastEnvironmentCounter = 0;
};

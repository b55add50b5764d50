#include "base/3d/scene/VisibilityCondition.h"

#include <cstring>
#include <tuple>

#include "base/3d/scene/VisibilityConditionRegistry.h"
#include "base/misc/EngineServices.h"

namespace visibility_condition_detail
{
uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

auto conditionKey(const VisibilityCondition& c)
{
    return std::make_tuple(c.minuteOfDayStart, c.minuteOfDayEnd, c.dayOfYearStart, c.dayOfYearEnd,
                           c.weatherRequiredMask, c.weatherPreventMask, c.viewerSpacialityRequiredMask,
                           c.viewerSpacialityPreventMask, c.renderInvisible, floatBits(c.visibleShaderParameter));
}

// Inside [start, end], or for a wrapping range (start >= end) at least start or at most end.
bool inRange(int32_t value, uint32_t start, uint32_t end)
{
    int64_t v = value;
    if (start < end)
        return v >= static_cast<int64_t>(start) && v <= static_cast<int64_t>(end);
    return v >= static_cast<int64_t>(start) || v <= static_cast<int64_t>(end);
}
}

bool VisibilityCondition::isEmpty() const
{
    return *this == VisibilityCondition();
}

bool VisibilityCondition::operator==(const VisibilityCondition& other) const
{
    return visibility_condition_detail::conditionKey(*this) == visibility_condition_detail::conditionKey(other);
}

bool VisibilityCondition::operator<(const VisibilityCondition& other) const
{
    return visibility_condition_detail::conditionKey(*this) < visibility_condition_detail::conditionKey(other);
}

bool VisibilityCondition::evaluate(const VisibilityEnvironment& environment, const VisibilityCondition& condition)
{
    if (environment.weatherMask != 0)
    {
        if ((environment.weatherMask & condition.weatherRequiredMask) != condition.weatherRequiredMask ||
            (environment.weatherMask & condition.weatherPreventMask) != 0)
            return false;
    }
    if (environment.viewerSpacialityMask != 0)
    {
        if ((environment.viewerSpacialityMask & condition.viewerSpacialityRequiredMask) !=
                condition.viewerSpacialityRequiredMask ||
            (environment.viewerSpacialityMask & condition.viewerSpacialityPreventMask) != 0)
            return false;
    }
    if (environment.minuteOfDay > 0 && condition.minuteOfDayStart != 0 && condition.minuteOfDayEnd != 0 &&
        !visibility_condition_detail::inRange(environment.minuteOfDay, condition.minuteOfDayStart,
                                              condition.minuteOfDayEnd))
        return false;
    if (environment.dayOfYear > 0 && condition.dayOfYearStart != 0 && condition.dayOfYearEnd != 0 &&
        !visibility_condition_detail::inRange(environment.dayOfYear, condition.dayOfYearStart,
                                              condition.dayOfYearEnd))
        return false;
    return true;
}

VisibilityConditionRegistry& VisibilityConditionRegistry::getInstance()
{
    static VisibilityConditionRegistry instance;
    return instance;
}

VisibilityConditionRecord* VisibilityConditionRegistry::acquire(const VisibilityCondition& value)
{
    ScopedLock lock(mLock);
    VisibilityConditionRecord& record = mRecords[value];
    // A count of 0 is a new record, or one whose last reference was just dropped by a thread that
    // has not erased it yet: that thread will see the new reference and keep it.
    if (record.refCount.load(std::memory_order_acquire) <= 0)
    {
        record.value = value;
        record.result =
            VisibilityCondition::evaluate(EngineServices::getInstance().visibilityEnvironment, value) ? 1 : 0;
    }
    record.refCount.fetch_add(1, std::memory_order_acq_rel);
    return &record;
}

void VisibilityConditionRegistry::addReference(VisibilityConditionRecord* record)
{
    if (record != nullptr)
        record->refCount.fetch_add(1, std::memory_order_acq_rel);
}

void VisibilityConditionRegistry::release(VisibilityConditionRecord* record)
{
    if (record == nullptr)
        return;
    // The value is read while this reference still keeps the record alive; once the count is
    // dropped another thread may erase and free it.
    VisibilityCondition value = record->value;
    if (record->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    ScopedLock lock(mLock);
    // Looked up again by value: the record may be gone already, or revived by a concurrent acquire,
    // and only a record that nobody holds may be freed.
    auto it = mRecords.find(value);
    if (it != mRecords.end() && it->second.refCount.load(std::memory_order_acquire) <= 0)
        mRecords.erase(it);
}

void VisibilityConditionRegistry::reevaluate(const VisibilityEnvironment& environment)
{
    if (environment.changeCounter == mLastEnvironmentCounter)
        return;
    mLastEnvironmentCounter = environment.changeCounter;
    ScopedLock lock(mLock);
    for (auto& entry : mRecords)
        entry.second.result = VisibilityCondition::evaluate(environment, entry.second.value) ? 1 : 0;
}

void VisibilityConditionRegistry::refresh()
{
    reevaluate(EngineServices::getInstance().visibilityEnvironment);
}

size_t VisibilityConditionRegistry::getNumRecords()
{
    ScopedLock lock(mLock);
    return mRecords.size();
}

VisibilityConditionRecord* VisibilityConditionRegistry::find(const VisibilityCondition& value)
{
    ScopedLock lock(mLock);
    auto it = mRecords.find(value);
    return it != mRecords.end() ? &it->second : nullptr;
}

// Calendar dates and times as formatted text, differences between dates, wall-clock, engine and
// shader time, and sixteen interval timers for measuring short spans. Dates are local time in the
// process's time zone; formats are those of the C library's strftime (glibc has no "%#" flags, so
// such formats print as glibc prints them).
#include <cstdint>
#include <ctime>

#include "base/misc/FrameTimer.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace date_time_functions_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t D = Value::DoubleType;
constexpr int32_t S = Value::StringType;

constexpr size_t DATE_TEXT_SIZE = 64;
constexpr uint32_t NUM_INTERVAL_TIMERS = 16;

// Each date function formats into a buffer of its own, which the push copies.
char dateText[DATE_TEXT_SIZE];
char dateAtText[DATE_TEXT_SIZE];

struct IntervalTimer
{
    bool inUse = false;
    uint64_t start = 0;
};
IntervalTimer intervalTimers[NUM_INTERVAL_TIMERS];

const MethodDeclaration GET_DATE({S}, {S});
const MethodDeclaration GET_DATE_AT({S, I, I, I, I, I, I, I, I}, {S});
const MethodDeclaration GET_DATE_DIFF_SECONDS({I, I, I, I, I, I, I, I, I, I, I, I}, {D});
const MethodDeclaration NO_ARGUMENTS_DOUBLE({}, {D});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration READ_INTERVAL_TIMER({I}, {F});
const MethodDeclaration CLOSE_INTERVAL_TIMER({I}, {});

std::tm fieldsToTm(const Value* fields)
{
    std::tm calendar{};
    calendar.tm_year = fields[0].data.i32 - 1900;
    calendar.tm_mon = fields[1].data.i32 - 1;
    calendar.tm_mday = fields[2].data.i32;
    calendar.tm_hour = fields[3].data.i32;
    calendar.tm_min = fields[4].data.i32;
    calendar.tm_sec = fields[5].data.i32;
    return calendar;
}

// Local time of the fields, converted with the daylight-saving state of that date (not of the
// current moment, which put dates of the other season an hour off). Out-of-range fields are
// normalised (month 13 is January of the next year).
int64_t localTimeFromFields(const Value* fields)
{
    std::tm calendar = fieldsToTm(fields);
    calendar.tm_isdst = -1;
    return int64_t(std::mktime(&calendar));
}

// The fields as a calendar count of seconds, free of any time zone: the difference of two of them
// is the calendar difference (one day is 86,400 seconds, across a daylight-saving change too).
int64_t calendarSecondsFromFields(const Value* fields)
{
    std::tm calendar = fieldsToTm(fields);
    return int64_t(timegm(&calendar));
}

// The text of a time in the format; empty when it does not fit the buffer (or the format yields
// nothing).
const char* formatLocalTime(char* buffer, const char* format, std::time_t time)
{
    std::tm calendar{};
    if (localtime_r(&time, &calendar) == nullptr || std::strftime(buffer, DATE_TEXT_SIZE, format, &calendar) == 0)
        buffer[0] = '\0';
    return buffer;
}

double engineTimeSeconds()
{
    return ticksToMilliseconds(queryPerformanceCounter() - EngineTimeBase::get()) * 0.001;
}

bool isOpenIntervalTimer(uint32_t id)
{
    return id < NUM_INTERVAL_TIMERS && intervalTimers[id].inUse;
}

void reportScriptError(const char* functionName, const char* format, int32_t value)
{
    if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
        system->printScriptError(functionName, format, value);
}
}

void Global_getDate(MethodInvocation* pArgs)
{
    using namespace date_time_functions_detail;
    const char* format = pArgs->arguments[0].data.text != nullptr ? pArgs->arguments[0].data.text : "";
    pArgs->results[0].setString(formatLocalTime(dateText, format, std::time(nullptr)));
}

// Rounding down to a multiple of roundToSeconds (when positive) comes before the offset.
void Global_getDateAt(MethodInvocation* pArgs)
{
    using namespace date_time_functions_detail;
    const char* format = pArgs->arguments[0].data.text != nullptr ? pArgs->arguments[0].data.text : "";
    int64_t time = localTimeFromFields(&pArgs->arguments[1]);
    int64_t roundToSeconds = pArgs->arguments[8].data.i32;
    if (roundToSeconds > 0)
        time -= time % roundToSeconds;
    time += pArgs->arguments[7].data.i32;
    pArgs->results[0].setString(formatLocalTime(dateAtText, format, std::time_t(time)));
}

// First date minus second date in seconds; 0 when either date lies before 1970 or does not convert.
void Global_getDateDiffSeconds(MethodInvocation* pArgs)
{
    using namespace date_time_functions_detail;
    int64_t first = calendarSecondsFromFields(&pArgs->arguments[0]);
    int64_t second = calendarSecondsFromFields(&pArgs->arguments[6]);
    double difference = first < 0 || second < 0 ? 0.0 : std::difftime(std::time_t(first), std::time_t(second));
    pArgs->results[0].setDouble(difference);
}

// Seconds since 1970 as a number that does not wrap in 2038.
void Global_getTime(MethodInvocation* pArgs)
{
    pArgs->results[0].setDouble(double(std::time(nullptr)));
}

void Global_getTimeSec(MethodInvocation* pArgs)
{
    pArgs->results[0].setDouble(date_time_functions_detail::engineTimeSeconds());
}

// The lowest free timer, or -1 with a script error when all sixteen are open.
void Global_openIntervalTimer(MethodInvocation* pArgs)
{
    using namespace date_time_functions_detail;
    for (uint32_t id = 0; id < NUM_INTERVAL_TIMERS; ++id)
    {
        if (!intervalTimers[id].inUse)
        {
            intervalTimers[id].inUse = true;
            intervalTimers[id].start = queryPerformanceCounter();
            pArgs->results[0].setInt(int32_t(id));
            return;
        }
    }
    if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
        system->printScriptError("openIntervalTimer", "No more interval timers");
    pArgs->results[0].setInt(-1);
}

// An invalid or closed timer reports the bad index and answers the engine time in milliseconds.
void Global_readIntervalTimerMs(MethodInvocation* pArgs)
{
    using namespace date_time_functions_detail;
    uint32_t id = pArgs->arguments[0].data.u32;
    if (isOpenIntervalTimer(id))
    {
        double elapsed = ticksToMilliseconds(queryPerformanceCounter() - intervalTimers[id].start);
        pArgs->results[0].setFloat(float(elapsed));
        return;
    }
    reportScriptError("readIntervalTimerMs", "Bad interval timer index %d", pArgs->arguments[0].data.i32);
    pArgs->results[0].setFloat(float(engineTimeSeconds()) * 1000.0f);
}

void Global_closeIntervalTimer(MethodInvocation* pArgs)
{
    using namespace date_time_functions_detail;
    uint32_t id = pArgs->arguments[0].data.u32;
    if (isOpenIntervalTimer(id))
        intervalTimers[id].inUse = false;
    else
        reportScriptError("closeIntervalTimer", "Bad interval timer index %d", pArgs->arguments[0].data.i32);
}

void Global_getShaderTimeSec(MethodInvocation* pArgs)
{
    pArgs->results[0].setDouble(FrameTimer::getShaderClock().getTotalMilliseconds() * 0.001);
}

namespace date_time_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(getDate, GET_DATE),
    SCRIPT_PLAIN_FUNCTION(getDateAt, GET_DATE_AT),
    SCRIPT_PLAIN_FUNCTION(getDateDiffSeconds, GET_DATE_DIFF_SECONDS),
    SCRIPT_PLAIN_FUNCTION(getTime, NO_ARGUMENTS_DOUBLE),
    SCRIPT_PLAIN_FUNCTION(getTimeSec, NO_ARGUMENTS_DOUBLE),
    SCRIPT_PLAIN_FUNCTION(openIntervalTimer, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(readIntervalTimerMs, READ_INTERVAL_TIMER),
    SCRIPT_PLAIN_FUNCTION(closeIntervalTimer, CLOSE_INTERVAL_TIMER),
    SCRIPT_PLAIN_FUNCTION(getShaderTimeSec, NO_ARGUMENTS_DOUBLE),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getDateTimeFunctions()
{
    using namespace date_time_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}

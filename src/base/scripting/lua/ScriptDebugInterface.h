#pragma once
// The two sides of the script debugger. ScriptDebugInterface is what a debugger front end asks of a
// debuggee (the script system, or the proxy that shows a stopped DPU program in front of it);
// ScriptDebugListener receives what a debuggee reports. Lines are 0-based on both (a script line n
// travels as n - 1), except in the memory-tracker events; stack level 0 is the innermost call.
// Event arguments are valid only during the call: a listener copies what it keeps. Events may come
// from several threads (the memory tracker reports from whichever thread allocates).
#include <cstdint>
#include <string>
#include <vector>

#include "base/scripting/lua/ScriptDebugValue.h"

// One call level.
struct ScriptStackFrame
{
    uint32_t kind = 0;            // ScriptDebugValue::LOCATION_*
    char* location = nullptr;     // owned by the sender
    uint32_t line = 0;            // 0-based
    char* functionName = nullptr; // owned by the sender
};

struct ScriptBreakpointRequest
{
    uint32_t id = 0;
    uint8_t isWatch = 0;
    std::string file;
    uint32_t line = 0;
    uint32_t checksum = 0;
    ScriptDebugKey watchPath;
    ScriptDebugKey conditionPath;
    ScriptDebugValue conditionValue;
    // 0 none, 1 equal, 2 not equal, 3 greater, 4 greater or equal, 5 less, 6 less or equal.
    uint32_t conditionKind = 0;
    int32_t hitTarget = 0;
    uint32_t hitKind = 0;
};

struct ScriptListEntry
{
    std::string file;
    uint32_t checksum = 0;
};

class ScriptDebugListener
{
public:
    virtual ~ScriptDebugListener() = default;
    virtual void onDebuggeeKind(uint8_t kind) = 0;
    virtual void onBreak(const char* file, uint32_t line, double runMilliseconds, const char* message,
                         bool hasSource) = 0;
    virtual void onResumed() = 0;
    virtual void onVariables(uint32_t level, const ScriptDebugVariable& result) = 0;
    virtual void onCallStack(uint32_t count, const ScriptStackFrame* frames) = 0;
    virtual void onGlobal(const ScriptDebugVariable& result) = 0;
    virtual void onEvaluated(uint32_t requestId, uint32_t count, const ScriptDebugVariable* results) = 0;
    virtual void onLocalChanged(uint32_t level, const ScriptDebugVariable& variable) = 0;
    virtual void onGlobalChanged(const ScriptDebugVariable& variable) = 0;
    virtual void onSourceText(const char* fileName, const char* text) = 0;
    virtual void onBreakpointMoved(uint32_t id, uint32_t line) = 0;
    virtual void onMemoryName(uint32_t id, const char* text) = 0;
    virtual void onAllocation(uint32_t size, const void* address, uint32_t fileNameId, int32_t line,
                              uint32_t functionNameId) = 0;
    virtual void onReallocation(const void* oldAddress, uint32_t newSize, const void* newAddress) = 0;
    virtual void onMemoryFrameEnd() = 0;
    virtual void onScriptList(const std::vector<ScriptListEntry>& scripts) = 0;
    virtual bool isBusy() = 0;
    virtual void reserved() {}
};

class ScriptDebugInterface
{
public:
    virtual ~ScriptDebugInterface() = default;
    // A null listener detaches; outer is the debuggee shown further out (null when none).
    virtual void setListener(ScriptDebugListener* listener, ScriptDebugInterface* outer) = 0;
    virtual void setHooks(bool debuggerHook, bool memoryTracker, bool fileServer) = 0;
    // Holds the debuggee stopped where it is (no wait loop), so it can be inspected.
    virtual void beginExternalBreak() = 0;
    virtual void endExternalBreak() = 0;
    virtual void stopDebugging() = 0;
    virtual void detach() = 0;
    virtual void addBreakpoint(const ScriptBreakpointRequest& request) = 0;
    virtual void removeBreakpoint(uint32_t id) = 0;
    virtual void reserved1() {}
    virtual void reserved2() {}
    virtual void requestBreak() = 0;
    virtual void resume() = 0;
    virtual void stepInto() = 0;
    virtual void stepOver() = 0;
    virtual void stepOut() = 0;
    virtual void selectLane(int32_t step) = 0;
    virtual void setDisplayMode(uint8_t mode) = 0;
    virtual void requestCallStack() = 0;
    virtual void requestVariables(uint32_t level, const ScriptDebugKey& path) = 0;
    virtual void requestGlobal(const ScriptDebugKey& path) = 0;
    virtual void evaluatePaths(uint32_t requestId, uint32_t count, const ScriptDebugKey* paths, uint32_t level,
                               uint32_t maxDepth) = 0;
    virtual void setLocal(uint32_t level, const ScriptDebugVariable& variable) = 0;
    virtual void setGlobal(const ScriptDebugVariable& variable) = 0;
    virtual void execute(uint32_t requestId, const char* code) = 0;
    virtual void reloadScript(const char* fileName) = 0;
    virtual void requestScriptList() = 0;
    virtual void requestSourceText(const char* fileName) = 0;
};

#pragma once
// The script system: owns the one script state in which all engine and editor scripts run, the
// libraries scripts see, the collector thread that collects script memory while the engine renders
// (the state is lent to it once per frame), the emergency collection when memory grows too fast,
// loading and running chunks, the reporting of script errors with their call stacks, and both
// directions of the binding contract: native functions, tables and script classes registered for
// scripts (their arguments and results travel in MethodInvocation records), and calls from native
// code into script functions.
//
// Threads: the main thread owns the state except between lendStateToCollector and
// reclaimStateFromCollector, when only the collector thread touches it; calling into the system in
// that period is a fatal error of the frame order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/misc/CriticalSection.h"
#include "base/misc/Event.h"
#include "base/misc/Thread.h"
#include "base/scripting/lua/ScriptDebugInterface.h"
#include "base/scripting/lua/Value.h"

struct lua_State;
struct lua_Debug;
typedef int (*lua_CFunction)(lua_State*);
struct MethodInvocation;

// The script system is also the debuggee of the script debugger (ScriptDebugInterface): the
// debugger's requests arrive on its own thread and are served under the system's lock, while a
// stopped script waits on the script thread in the break loop; code sent for execution is queued
// and run by that loop.
class LuauScriptSystem : public ScriptDebugInterface
{
public:
    // Bit of the options word: scripts run in debug mode (table.getn checks for sets).
    static constexpr uint32_t OPTION_SCRIPT_DEBUG = 1u;
    // The script heap's default ceiling in MiB: far above what scripts use (the memory warning comes
    // at 300 MiB), low enough that a script allocating without end fails instead of taking the
    // machine's memory.
    static constexpr uint32_t DEFAULT_MEMORY_LIMIT_MB = 2048u;

    // Destroys the system in the slot, creates the new one there, runs the platform-constant chunks
    // and returns the new system. When the script state cannot be created, "Error: The script state
    // could not be created.\n" is logged, the slot is left empty and null is returned.
    // memoryLimitMB: the script heap's ceiling in MiB (0: none); script code that would pass it fails
    // with the script error "not enough memory" (LuauVM::setMemoryLimit).
    static LuauScriptSystem* create(LuauScriptSystem*& slot, uint32_t options, int32_t optimisationLevel,
                                    uint32_t memoryLimitMB = DEFAULT_MEMORY_LIMIT_MB);
    // Tests only: while set, every allocation of script memory fails (as when memory runs out).
    static void setAllocationFailureForTesting(bool fail);

    // A system whose state could not be created is only fit to be destroyed (create checks that).
    LuauScriptSystem(uint32_t options, int32_t optimisationLevel, uint32_t memoryLimitMB = DEFAULT_MEMORY_LIMIT_MB);
    virtual ~LuauScriptSystem();
    LuauScriptSystem(const LuauScriptSystem&) = delete;
    LuauScriptSystem& operator=(const LuauScriptSystem&) = delete;

    // Memory watch: every 16,384th call, a full collection when usage more than doubled within the
    // frame (above a 64 MiB baseline).
    void checkMemory();
    // The frame code's hand-over of the state to the collector thread and back.
    void lendStateToCollector();
    void reclaimStateFromCollector();

    // Loads a chunk (source text, or a precompiled chunk when allowed) and runs it once; the chunk's
    // results stay on the stack. With an environment name the chunk runs in the global table of
    // that name, shared by every chunk loaded with it.
    bool loadBuffer(lua_State* state, const char* buffer, size_t length, const char* chunkName,
                    const char* environmentName, bool allowBytecode);
    // 0: the chunk function is pushed; positive: load failure, message pushed; -1: compile error
    // (logged), nothing pushed.
    int compileAndLoad(lua_State* state, const char* buffer, size_t length, const char* label);

    // Script errors: logged with the call stack, handed once per process to the crash reporter.
    void printScriptError(const char* functionName, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void reportScriptError(lua_State* state, const char* text);
    void printCallstack(lua_State* state);
    std::string getCallstackText(lua_State* state, int firstLevel);
    // "source (line)" of the script function that called the running native function; the line's
    // text (without indentation) when sourceLine is given.
    std::string getCallerLocation(std::string* sourceLine);
    // Rewrites the chunk position of a message for a text chunk: '[string "x = "]:12: msg' becomes
    // 'x = (12) : msg'.
    static std::string formatLuaError(const char* text);

    // --- Arguments and results of native functions ---
    // Checks the script call's arguments from stack index firstIndex against the declared types and
    // converts them into values (at most 17). Missing trailing arguments declared VoidType arrive
    // as VoidType with data 1 (an explicit nil gives data 0); extra arguments are ignored. On a
    // wrong count or type the warning is logged, whatever earlier arguments allocated is freed, and
    // false is returned: the binding then returns no results.
    bool checkArguments(lua_State* state, int firstIndex, const char* functionName, uint32_t numArguments,
                        const int32_t* types, Value* values);
    // Converts one stack value for the expected type; argumentNumber (from 0) and functionName are
    // for the message.
    static bool convertArgument(LuauScriptSystem* system, lua_State* state, int index, int argumentNumber,
                                const char* functionName, int32_t expectedType, Value& value);
    // Pushes the results in order and returns how many were pushed (0 when the stack cannot grow;
    // owned buffers are freed either way).
    int pushResults(lua_State* state, const char* functionName, uint32_t numResults, Value* results);
    // Pushes exactly one script value and frees the value's owned buffers.
    void pushValue(lua_State* state, Value& value, const char* functionName);
    // Frees what a converted argument holds: element buffers (with their nested values) and
    // references. The value becomes VoidType.
    void releaseArgument(Value& value);

    // --- Registration ---
    // The global of that name becomes the function.
    void registerFunction(lua_CFunction function, const char* name);
    // A script class (or constant table) named name: the global class table, the instance metatable
    // in the registry under the name, and with a factory the class table's field "new".
    void beginTable(const char* name, lua_CFunction factory);
    // Pushes the global table of that name for the registerTable* calls until closeTable.
    void openTable(const char* name);
    void registerTableFunction(lua_CFunction function, const char* name);
    void registerTableInteger(int32_t value, const char* name);
    void registerTableNumber(float value, const char* name);
    void closeTable();
    // Pushes the userdata of a native object of a registered class: the existing one while it
    // lives, else a new one whose destructor runs when it is collected. Returns its stack index.
    int pushScriptObject(lua_State* state, void* object, const char* className, ScriptObjectDestructor destructor);
    // The handle of the script object at the index (a userdata whose metatable is a registered
    // class's); null for any other value.
    static ScriptObjectHandle* toScriptObject(lua_State* state, int index);
    // The display name of a registered native function; null when it was not registered here.
    const char* getFunctionName(lua_CFunction function) const;

    // --- Calls from native code into scripts ---
    // Calls the global function name, the method "m" of the global table "T" for "T.m" (T being
    // self), or with a target the method name of the target's value (self). Parameters come from
    // invocation.arguments, results go to invocation.results. False, silently, when there is no
    // such function; false with the error logged when the script fails. The stack height is kept.
    bool callFunction(const char* name, MethodInvocation& invocation, uint32_t parameterCount, uint32_t resultCount,
                      ScriptReference* target);
    // The same through a referenced function; name is for messages.
    bool callFunctionRef(ScriptReference* functionRef, MethodInvocation& invocation, uint32_t parameterCount,
                         uint32_t resultCount, ScriptReference* targetRef, const char* name);
    // The common core: the function (and self when withSelf) are on the stack; pushes the
    // parameters and makes the protected call with the script error handler (registry reference,
    // 0 for none). Leaves the results on the stack for the caller to drop.
    bool callPrepared(MethodInvocation& invocation, bool withSelf, uint32_t parameterCount, uint32_t resultCount,
                      const char* name, int errorHandlerRef);
    // Drops the registry reference (unless it is stale) and frees the record; null does nothing.
    void releaseReference(ScriptReference* reference);
    // table[key] = value in a referenced table (metamethods apply).
    void setReferencedTableValue(ScriptReference* tableRef, Value& key, Value& value);
    // Whether the reference was made by this system.
    bool isCurrentReference(const ScriptReference* reference) const
    {
        return reference && reference->generation == mGeneration;
    }

    // --- Debug values ---
    // Table address -> index in first-seen order, one map per answer.
    using SeenTables = std::map<const void*, uint32_t>;
    // Table and function keys take registry references, released when the current stop ends.
    void toDebugKey(lua_State* state, int index, ScriptDebugKey& key);
    void toDebugValue(lua_State* state, int index, ScriptDebugValue& value, uint32_t depth, uint32_t maxDepth,
                      SeenTables* seen, bool copyStrings);
    // Key = copy of name; value = the value on top, strings pointing into the VM.
    void makeVariable(lua_State* state, const char* name, ScriptDebugVariable& variable, uint32_t depth,
                      uint32_t maxDepth);
    bool pushDebugKey(lua_State* state, const ScriptDebugKey& key);
    void pushDebugValue(lua_State* state, const ScriptDebugValue& value);
    // Leaves the value the key or path names on top and returns true; false with the stack as it was.
    bool resolvePath(lua_State* state, const ScriptDebugKey& path, uint32_t level, bool allowLocals,
                     bool allowGlobals, bool allowReferences);
    // Kind, 0-based definition line (or -1) and a new text (delete[]) describing where the function
    // at the index comes from; record is lua_getinfo's for it.
    char* functionLocation(lua_State* state, const lua_Debug& record, int index, uint32_t& kind, uint32_t& line);
    // Runs the text as a chunk (never precompiled) and returns the values it leaves as debug values
    // (tables to 20 levels, strings copied; release with ScriptDebugVariable::free(.., true)). The
    // stack is left as it was. False when the chunk fails to load or run.
    bool executeString(const char* text, size_t length, const char* chunkName, const char* environmentName,
                       std::vector<ScriptDebugVariable>& out);
    // Checksum the loader records for a script file's text (FNV-1a, 32 bits, over the bytes as
    // loaded); a breakpoint request must carry the same number.
    static uint32_t computeChecksum(const char* text, size_t length);
    uint32_t getChunkChecksum(const std::string& chunkName) const;

    // --- Script debugger (debuggee side) ---
    void setListener(ScriptDebugListener* listener, ScriptDebugInterface* outer) override;
    void setHooks(bool debuggerHook, bool memoryTracker, bool fileServer) override;
    void beginExternalBreak() override;
    void endExternalBreak() override;
    void stopDebugging() override;
    void detach() override;
    void addBreakpoint(const ScriptBreakpointRequest& request) override;
    void removeBreakpoint(uint32_t id) override;
    void requestBreak() override;
    void resume() override;
    void stepInto() override;
    void stepOver() override;
    void stepOut() override;
    void selectLane(int32_t) override {}
    void setDisplayMode(uint8_t) override {}
    void requestCallStack() override;
    void requestVariables(uint32_t level, const ScriptDebugKey& path) override;
    void requestGlobal(const ScriptDebugKey& path) override;
    void evaluatePaths(uint32_t requestId, uint32_t count, const ScriptDebugKey* paths, uint32_t level,
                       uint32_t maxDepth) override;
    void setLocal(uint32_t level, const ScriptDebugVariable& variable) override;
    void setGlobal(const ScriptDebugVariable& variable) override;
    void execute(uint32_t requestId, const char* code) override;
    void reloadScript(const char* fileName) override;
    void requestScriptList() override;
    void requestSourceText(const char*) override {}

    // The editor's per-frame debugger service: queued reloads, then pending breakpoint changes
    // when no script call is in progress.
    void serviceDebugger();
    // Arms breakpoints of a just-loaded file (with its name) and applies pending requests.
    void applyPendingBreakpoints(const char* fileName);
    void processPendingRemovals();
    void clearBreakpoints();
    // Installs or removes the debug callbacks and single-step from the current state.
    void updateDebugHooks();
    // The script functions debugEnableSingleStep / debugDisableSingleStep.
    void setForceSingleStep(bool enabled);
    bool isPaused() const { return mPaused; }
    ScriptDebugListener* getListener() const { return mListener; }
    // Stack levels of the state (getStackDepth).
    static uint32_t getStackDepth(lua_State* state);

    lua_State* getState() const { return mState; }
    int32_t getGeneration() const { return mGeneration; }
    uint32_t getOptions() const { return mOptions; }
    bool isYielded() const { return mYielded; }
    bool isGcPaused() const { return mGcPaused; }
    void setGcPaused(bool paused) { mGcPaused = paused; }
    uint32_t getFrameBaselineKB() const { return mFrameBaselineKB; }
    int32_t getCallDepth() const { return mCallDepth; }
    CriticalSection& getLock() { return mLock; }
    // 1 while the script debugger steps into the next line.
    int32_t getStepMode() const { return mStepMode; }
    bool isExecutingDebuggerRequest() const { return mExecutingDebuggerRequest; }
    void setExecutingDebuggerRequest(bool executing) { mExecutingDebuggerRequest = executing; }
    // Registry reference of the loaded chunk of that name; 0 when none.
    int getChunkRef(const std::string& chunkName) const;
    const std::string& getCurrentEnvironmentName() const { return mCurrentEnvironmentName; }

    // The system that VM callbacks address (the most recently constructed one).
    static LuauScriptSystem* getCallbackSystem();
    // Registry reference of the script error handler; 0 when none.
    static int getErrorHandlerRef();
    // Script memory in KiB.
    uint32_t getMemoryUsageKB() const;

    // For tests of the memory watch.
    void setFrameBaselineKB(uint32_t baselineKB) { mFrameBaselineKB = baselineKB; }
    void setCheckCounter(uint32_t counter) { mCheckCounter = counter; }

private:
    static void* allocate(void* userData, void* block, size_t oldSize, size_t newSize);
    static int gcThreadEntry(void* userData, const std::atomic<bool>* stopRequested);
    static void onProtectedError(lua_State* state, void* userData);

    static int scriptLoadstring(lua_State* state);
    static int scriptCollectgarbage(lua_State* state);
    static int scriptSetLuaErrorHandler(lua_State* state);
    static int scriptProfilerNoOp(lua_State* state);

    // reportScriptError with the failing function at the given stack level (1 inside the message
    // handler of a protected call, whose own frame is level 0).
    void reportScriptErrorAtLevel(lua_State* state, const char* text, int level);
    // Aborts the process when the state is lent to the collector.
    void guardYielded() const;
    // Logs "object ref is invalid for <purpose>" and hands it to printScriptError.
    void reportInvalidReference(const char* purpose, const char* functionName);
    void recordFunctionName(lua_CFunction function, std::string name);

    struct BreakCondition
    {
        uint32_t id = 0;
        ScriptDebugKey conditionPath;
        ScriptDebugValue conditionValue;
        uint32_t conditionKind = 0;
        int32_t hitTarget = 0;
        uint32_t hitKind = 0;
        int32_t hitCount = 0;
    };
    struct LineBreakpoint
    {
        uint32_t checksum = 0;
        BreakCondition condition;
        bool armed = false;
        // 0-based line the breakpoint landed on when armed (the next line with code).
        int32_t armedLine = -1;
    };
    struct Watch
    {
        BreakCondition condition;
        ScriptDebugKey watchPath;
        ScriptDebugValue lastValue;
    };
    struct ExecuteRequest
    {
        std::string code;
        uint32_t requestId;
    };
    struct ChunkEntry
    {
        int ref = 0;
        uint32_t checksum = 0;
    };

    static void onDebugBreak(lua_State* state, lua_Debug* record);
    static void onDebugStep(lua_State* state, lua_Debug* record);
    static LuauScriptSystem* systemOf(lua_State* state);
    void updateHooksOrDefer();
    // The armed breakpoint that landed on the 0-based line of the file; null when none.
    LineBreakpoint* findArmedBreakpoint(uint32_t line, const char* file);
    // Called when the outermost script call returns: deferred hook updates are applied.
    void afterOutermostCall();
    void breakExecution(lua_State* state, lua_Debug& record, const char* message);
    bool checkBreakCondition(BreakCondition& condition);
    static void releaseCondition(BreakCondition& condition);
    static void fillCondition(BreakCondition& condition, const ScriptBreakpointRequest& request);
    static void releaseWatch(Watch& watch);
    void sendCallStack(lua_State* state);
    void sendVariables(lua_State* state, uint32_t level, const ScriptDebugKey& path);
    void sendGlobal(lua_State* state, const ScriptDebugKey& path);
    void assignVariable(lua_State* state, const ScriptDebugKey& path, const ScriptDebugValue& value, uint32_t level,
                        bool asLocal);
    void runPendingExecutes();
    // The debugger's part of a script error: without an attached debugger the user is offered to
    // connect one; with one, execution stops at the failing script line with the error as message.
    // Errors of code the debugger submitted, and errors met while stopped, are only logged.
    void breakOnScriptError(lua_State* state, const char* text, int level);
    bool findLocalValue(lua_State* state, const ScriptDebugKey& key, uint32_t level);
    void trackAllocation(void* oldBlock, size_t oldSize, void* newBlock, size_t newSize);
    uint32_t memoryNameId(const char* text);
    // Frees the owned buffers of a value that is not pushed.
    static void freeOwnedBuffers(Value& value);

    int32_t mGeneration;
    lua_State* mState = nullptr;
    Thread mGcThread;
    Event mGcWakeEvent;
    Event mGcDoneEvent;
    bool mYielded = false;
    // Whether the last lend started a collection step that reclaim must wait for.
    bool mGcStepStarted = false;
    bool mGcPaused = false;
    uint32_t mFrameBaselineKB = 0;
    uint32_t mCheckCounter = 0;
    uint32_t mOptions;
    int32_t mCallDepth = 0;
    std::map<lua_CFunction, std::string> mFunctionNames;
    std::map<std::string, ChunkEntry> mChunkRefs;
    std::string mCurrentEnvironmentName;
    std::string mCurrentTableName;
    CriticalSection mLock;
    bool mExecutingDebuggerRequest = false;
    int32_t mStepMode = 0;

    // Script debugger state, guarded by mLock.
    ScriptDebugListener* mListener = nullptr;
    std::map<std::pair<uint32_t, std::string>, LineBreakpoint> mBreakpoints;
    std::vector<Watch> mWatches;
    std::vector<ScriptBreakpointRequest> mPendingAdds;
    std::vector<uint32_t> mPendingRemovals;
    uint32_t mStepDepth = 0;
    uint32_t mCurrentDepth = 0;
    int32_t mBreakLine = -1;
    std::atomic<bool> mPaused{false};
    std::atomic<lua_State*> mPausedState{nullptr};
    bool mDebuggerHook = true;
    std::atomic<bool> mMemoryTracker{true};
    bool mForceSingleStep = false;
    // Read without the lock when every outermost call returns.
    std::atomic<bool> mHooksDirty{false};
    std::vector<ExecuteRequest> mExecuteQueue;
    std::vector<std::string> mReloadQueue;
    std::vector<int> mReleaseRefs;
    uint64_t mBreakTime = 0;
    uint64_t mResumeTime = 0;
    // Memory-tracker text ids; the allocating thread extends them without mLock, so they have their
    // own lock.
    std::map<const void*, uint32_t> mMemoryNames;
    uint32_t mMemoryNameCounter = 1;
    CriticalSection mMemoryNamesLock;
    std::atomic<bool> mTrackingListener{false};
};

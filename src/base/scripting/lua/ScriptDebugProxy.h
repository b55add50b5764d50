#pragma once
// The debuggee the remote debugger talks to while a DPU program is stopped. Requests go to the DPU
// debugger that owns the proxy; the script system that was the debuggee before (the outer one) is
// held in its external break and shown one level further out: the call stack is the DPU's frames
// followed by the script's, and a request for a level at or above the number of DPU frames goes to
// the outer system with the level lowered by that number.
//
// Threads: the thread running the DPU program waits in waitInBreak; the debugger thread calls the
// interface operations. The owner's lock serializes both (order: owner's lock, then the script
// system's lock).
#include <cstdint>
#include <string>
#include <vector>

#include "base/scripting/lua/ScriptDebugInterface.h"

class ScriptDebugProxyListener;

class ScriptDebugProxy : public ScriptDebugInterface
{
public:
    struct ProxyFrame
    {
        uint32_t kind = 0;
        std::string location;
        uint32_t line = 0;
        std::string functionName;
    };

    // The DPU debugger's side of the proxy.
    class Interface
    {
    public:
        virtual ~Interface() = default;
        // A re-entrant lock.
        virtual void lock() = 0;
        virtual void unlock() = 0;
        virtual void beginExternalBreak() = 0;
        virtual void endExternalBreak() = 0;
        virtual void setHooks(uint8_t debuggerHook, uint8_t memoryTracker, uint8_t fileServer) = 0;
        virtual void stopDebugging() = 0;
        virtual void detach() = 0;
        virtual void addBreakpoint(const ScriptBreakpointRequest& request) = 0;
        virtual void removeBreakpoint(int32_t id) = 0;
        virtual void requestBreak() = 0;
        virtual void selectLane(int32_t step) = 0;
        virtual bool hasSource() = 0;
        virtual void setDisplayMode(uint8_t mode) = 0;
        // Innermost first.
        virtual void getCallStack(std::vector<ProxyFrame>& frames) = 0;
        virtual void listLocals(int32_t level, std::vector<std::string>& names) = 0;
        virtual void listGlobals(std::vector<std::string>& names) = 0;
        virtual bool readLocal(int32_t level, const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out) = 0;
        virtual bool readGlobal(const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out) = 0;
        virtual bool writeLocal(int32_t level, const ScriptDebugKey* keys, uint32_t count,
                                const ScriptDebugValue& value) = 0;
        virtual bool writeGlobal(const ScriptDebugKey* keys, uint32_t count, const ScriptDebugValue& value) = 0;
        virtual void reloadScript(const char* fileName) = 0;
        virtual void requestScriptList() = 0;
        virtual bool getSourceText(const char* fileName, std::string& text) = 0;
        virtual void execute(uint32_t requestId, const char* code) = 0;
    };

    // Step modes waitInBreak returns.
    static constexpr uint32_t STATE_RUN = 0;
    static constexpr uint32_t STATE_STOPPED = 1;
    static constexpr uint32_t STATE_STEP_INTO = 2;
    static constexpr uint32_t STATE_STEP_OUT = 3;
    static constexpr uint32_t STATE_STEP_OVER = 4;

    explicit ScriptDebugProxy(Interface* owner);
    ~ScriptDebugProxy() override;
    ScriptDebugProxy(const ScriptDebugProxy&) = delete;
    ScriptDebugProxy& operator=(const ScriptDebugProxy&) = delete;

    // Called by the DPU debugger, with its lock held, when its program stops; returns how the
    // program goes on (STATE_RUN or a step mode). Without a listener the program runs on.
    uint32_t waitInBreak();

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
    void selectLane(int32_t step) override;
    void setDisplayMode(uint8_t mode) override;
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
    void requestSourceText(const char* fileName) override;

    uint32_t getState() const { return mState; }
    bool hasListener() const { return mListener != nullptr; }
    // The program ran to its end while a step was pending: the state returns to run and the
    // listener is told that the debuggee resumed.
    void notifyProgramEnd();
    bool isWaiting() const { return mWaiting; }
    uint32_t getDpuFrameCount() const { return mDpuFrameCount; }

private:
    void sendMergedStack(bool withBreak);
    // Reads the value a name or path names (local or global), re-reading a table's entries with the
    // path extended by each entry key so they carry their values one level deep.
    bool readExpanded(bool global, int32_t level, const ScriptDebugKey& path, ScriptDebugValue& out);
    void readEntries(bool global, int32_t level, const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& value);

    Interface* mOwner;
    ScriptDebugListener* mListener = nullptr;
    volatile uint32_t mState = STATE_RUN;
    volatile uint8_t mWaiting = 0;
    uint64_t mResumeTime;
    uint64_t mBreakTime;
    ScriptDebugInterface* mOuter = nullptr;
    ScriptDebugProxyListener* mProxyListener = nullptr;
    uint32_t mDpuFrameCount = 0;
};

// What the proxy gives the outer script system as its listener: keeps its last answers until the
// proxy merges them into its own.
class ScriptDebugProxyListener : public ScriptDebugListener
{
public:
    ScriptDebugProxyListener() = default;
    ~ScriptDebugProxyListener() override;
    ScriptDebugProxyListener(const ScriptDebugProxyListener&) = delete;
    ScriptDebugProxyListener& operator=(const ScriptDebugProxyListener&) = delete;

    void onDebuggeeKind(uint8_t) override {}
    void onBreak(const char*, uint32_t, double, const char*, bool) override {}
    void onResumed() override {}
    void onVariables(uint32_t level, const ScriptDebugVariable& result) override;
    void onCallStack(uint32_t count, const ScriptStackFrame* frames) override;
    void onGlobal(const ScriptDebugVariable& result) override;
    void onEvaluated(uint32_t requestId, uint32_t count, const ScriptDebugVariable* results) override;
    void onLocalChanged(uint32_t level, const ScriptDebugVariable& variable) override;
    void onGlobalChanged(const ScriptDebugVariable& variable) override;
    void onSourceText(const char*, const char*) override {}
    void onBreakpointMoved(uint32_t, uint32_t) override {}
    void onMemoryName(uint32_t, const char*) override {}
    void onAllocation(uint32_t, const void*, uint32_t, int32_t, uint32_t) override {}
    void onReallocation(const void*, uint32_t, const void*) override {}
    void onMemoryFrameEnd() override {}
    void onScriptList(const std::vector<ScriptListEntry>&) override {}
    bool isBusy() override { return false; }

    void clearVariables();
    void replaceVariables(uint32_t count, const ScriptDebugVariable* variables);

    std::vector<ScriptDebugVariable> variables;
    std::vector<ScriptDebugProxy::ProxyFrame> frames;
};

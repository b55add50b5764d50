#pragma once
// Lets the remote script debugger debug DPU programs: break, step through instructions, set
// breakpoints, inspect and change the registers of one selected pixel (a lane of a block of the
// running batch). Breakpoints are opcode patches that live for one batch: the end-run step writes
// every saved opcode back. The proxy it embeds is the debuggee the debugger manager shows in front
// of the script system while a batch runs; every request reaches this object under its lock.
//
// Views: 0 source, 1 mixed, 2 assembly (the program listing). Programs built in this system carry
// no source debug information, so for them only the assembly view has content.
#include <cstdint>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "base/scripting/lua/ScriptDebugProxy.h"

class DPUContext;
class DPUProgram;

class DPU_Debugger : public ScriptDebugProxy::Interface
{
public:
    static constexpr uint32_t VIEW_SOURCE = 0;
    static constexpr uint32_t VIEW_MIXED = 1;
    static constexpr uint32_t VIEW_ASSEMBLY = 2;
    static constexpr uint16_t OPCODE_BREAKPTEXEC = 8;
    static constexpr uint16_t OPCODE_BREAKPT = 10;

    DPU_Debugger();
    ~DPU_Debugger() override;

    // Makes this the context's debugger: the context reads the break request through it.
    void attach(DPUContext& context);

    // Run-loop hooks.
    void beginRun(DPUContext& context);
    void endRun(DPUContext& context);
    void onBreak(DPUContext& context);
    void onProgramEnd(DPUContext& context);
    uint32_t getBlockLimit() const { return mBlockLimit; }
    bool getWatchedPixel(int32_t& x, int32_t& y) const
    {
        x = mWatchPixelX;
        y = mWatchPixelY;
        return mWatchPixelEnabled != 0;
    }
    void setWatchHit(uint32_t block, uint32_t lane);

    // ScriptDebugProxy::Interface.
    void lock() override;
    void unlock() override;
    void beginExternalBreak() override {}
    void endExternalBreak() override {}
    void setHooks(uint8_t, uint8_t, uint8_t) override {}
    void stopDebugging() override {}
    void detach() override {}
    void addBreakpoint(const ScriptBreakpointRequest& request) override;
    void removeBreakpoint(int32_t id) override;
    void requestBreak() override;
    void selectLane(int32_t step) override;
    bool hasSource() override;
    void setDisplayMode(uint8_t mode) override;
    void getCallStack(std::vector<ScriptDebugProxy::ProxyFrame>& frames) override;
    void listLocals(int32_t level, std::vector<std::string>& names) override;
    void listGlobals(std::vector<std::string>& names) override;
    bool readLocal(int32_t level, const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out) override;
    bool readGlobal(const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out) override;
    bool writeLocal(int32_t level, const ScriptDebugKey* keys, uint32_t count, const ScriptDebugValue& value) override;
    bool writeGlobal(const ScriptDebugKey* keys, uint32_t count, const ScriptDebugValue& value) override;
    void reloadScript(const char*) override {}
    void requestScriptList() override {}
    bool getSourceText(const char* fileName, std::string& text) override;
    void execute(uint32_t, const char*) override {}

    // Source ids of the current program's views ("DPU:A@0x" and 16 hex digits for the assembly).
    std::string getSourceId(uint32_t view) const;
    ScriptDebugProxy& getProxy() { return mProxy; }
    DPUContext* getContext() const { return mContext; }
    uint32_t getViewMode() const { return mViewMode; }
    uint32_t getSelectedBlock() const { return mSelectedBlock; }
    uint32_t getSelectedLane() const { return mSelectedLane; }
    const uint8_t* getBreakPosition() const { return mBreakPosition; }
    // Selects an execution unit directly (for tools and tests; the remote side uses selectLane).
    void selectUnit(uint32_t block, uint32_t lane);
    // Applies a debugger command (0 run, 1 stopped, 2 step into, 3 step out, 4 step over) as the
    // end of a break does.
    void applyCommand(uint32_t command);

private:
    struct Breakpoint
    {
        uint8_t* address;
        uint16_t savedOpcode;
        int32_t id;
    };

    static void stepTrace(DPUContext& context, void* user, const uint8_t* previous, const uint8_t* next);
    static void repatchTrace(DPUContext& context, void* user, const uint8_t* previous, const uint8_t* next);
    void stepTest(DPUContext& context, const uint8_t* next);
    void setBreakpointAt(uint8_t* address, int32_t id);
    static void patch(uint8_t* address);
    void restoreAll();
    bool evaluate(const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out);
    bool assign(const ScriptDebugKey* keys, uint32_t count, const ScriptDebugValue& value);
    uint32_t headerLines() const;
    uint32_t instructionIndex(const uint8_t* position) const;

    std::recursive_mutex mLock;
    ScriptDebugProxy mProxy;
    DPUContext* mContext = nullptr;
    uint8_t mDebuggerAttached = 0;
    uint8_t mUnitSelected = 0;
    uint32_t mSelectedBlock = 0;
    uint8_t mSelectedLane = 0;
    const uint8_t* mBreakPosition = nullptr;
    uint8_t mWatchPixelEnabled = 0;
    int32_t mWatchPixelX = 0;
    int32_t mWatchPixelY = 0;
    uint32_t mBlockLimit = 0xFFFFFFFFu;
    uint32_t mViewMode = 0;
    const uint8_t* mStepTarget = nullptr;
    volatile uint8_t mBreakRequested = 0;
    uint8_t* mPendingRepatch = nullptr;
    uint8_t mStepAfterRepatch = 0;
    std::map<const uint8_t*, Breakpoint> mBreakpoints; // key: opcode address + 2
};

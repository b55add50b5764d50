#pragma once
// The engine end of one connection to the remote script debugger. While connected every log line
// goes to the debugger as well (the listener is a log sink), a keep-alive goes out every two
// seconds and one memory-tracker batch every tick; the debugger's commands are read and handled
// on the manager thread (update). With the debugger's file server option on, script and XML
// files are read from the debugger's machine through a file loader ahead of the local ones.
// Every event a debuggee reports becomes a message to the debugger; the listener attaches itself
// to the top of a stack of debuggees (the script system at the bottom, DPU proxies above it).
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/misc/CriticalSection.h"
#include "base/misc/Log.h"
#include "base/scripting/lua/NetworkServiceThread.h"
#include "base/scripting/lua/ScriptDebugInterface.h"

class BitStream;
class RemoteFileChannel;

class TCPDebugListener : public ScriptDebugListener, public ILogSink
{
public:
    static constexpr uint32_t COMMAND_QUEUE = 0;
    static constexpr uint32_t FILE_REPLY_QUEUE = 1;
    static constexpr uint32_t OPTIONS_TIMEOUT_MS = 10000;
    static constexpr uint32_t KEEP_ALIVE_MS = 2000;

    class OurNetworkServiceThread : public TCPDebugUtil::NetworkServiceThread
    {
    public:
        explicit OurNetworkServiceThread(INetSocket* socket) : NetworkServiceThread(socket) {}
    };
    class OurFile;
    class OurFileLoader;

    TCPDebugListener();
    ~TCPDebugListener() override;
    TCPDebugListener(const TCPDebugListener&) = delete;
    TCPDebugListener& operator=(const TCPDebugListener&) = delete;

    void setProfilePath(const char* path);
    // Connects to the debugger (IPv4 address in network order), sends the opening and waits for
    // the debugger's connect options. False, with everything closed, on any failure.
    bool connect(uint32_t address, uint16_t port);
    void disconnect();
    // One tick of the manager thread: a memory batch, the keep-alive, the debugger's commands,
    // and the end of a connection whose both network threads have finished.
    void update();
    void dispatchCommand(BitStream& message);
    bool isConnected();
    bool isStopRequested() const { return mStopRequested; }

    // The debuggee stack; the caller holds the debuggee lock and calls selectDebuggee after a change.
    CriticalSection& getDebuggeeLock() { return mDebuggeeLock; }
    void setRootDebuggee(ScriptDebugInterface* debuggee) { mRootDebuggee = debuggee; }
    void pushDebuggee(ScriptDebugInterface* debuggee) { mPushedDebuggees.push_back(debuggee); }
    void popDebuggee()
    {
        if (!mPushedDebuggees.empty())
            mPushedDebuggees.pop_back();
    }
    // Attaches to the top debuggee; the caller holds the debuggee lock.
    void selectDebuggee();
    ScriptDebugInterface* getCurrentDebuggee() const { return mCurrentDebuggee; }

    // ScriptDebugListener: each event becomes one message.
    void onDebuggeeKind(uint8_t kind) override;
    void onBreak(const char* file, uint32_t line, double runMilliseconds, const char* message, bool hasSource) override;
    void onResumed() override;
    void onVariables(uint32_t level, const ScriptDebugVariable& result) override;
    void onCallStack(uint32_t count, const ScriptStackFrame* frames) override;
    void onGlobal(const ScriptDebugVariable& result) override;
    void onEvaluated(uint32_t requestId, uint32_t count, const ScriptDebugVariable* results) override;
    void onLocalChanged(uint32_t level, const ScriptDebugVariable& variable) override;
    void onGlobalChanged(const ScriptDebugVariable& variable) override;
    void onSourceText(const char* fileName, const char* text) override;
    void onBreakpointMoved(uint32_t id, uint32_t line) override;
    // Memory-tracker records, gathered into batches that update sends one per tick.
    void onMemoryName(uint32_t id, const char* text) override;
    void onAllocation(uint32_t size, const void* address, uint32_t fileNameId, int32_t line,
                      uint32_t functionNameId) override;
    void onReallocation(const void* oldAddress, uint32_t newSize, const void* newAddress) override;
    void onMemoryFrameEnd() override;
    void onScriptList(const std::vector<ScriptListEntry>& scripts) override;
    bool isBusy() override { return false; }

    // ILogSink: every line goes to the debugger as message 42, 43 or 44.
    void print(const char* text, uint32_t length) override;
    void printWarning(const char* text, uint32_t length) override;
    void printError(const char* text, uint32_t length) override;
    bool open() override { return true; }
    void flush() override {}

    bool isDebuggerHook() const { return mDebuggerHook; }
    bool isMemoryTracker() const { return mMemoryTracker; }
    bool isFileServer() const { return mFileServer; }
    bool hasFileLoader() const { return mFileLoader != nullptr; }
    // Tests shorten the keep-alive interval.
    void setKeepAliveInterval(uint32_t milliseconds) { mKeepAliveMs = milliseconds; }

private:
    void applyConnectOptions();
    // Sends under the connection lock, or deletes the message when not connected.
    void send(BitStream* message);
    void sendLogText(uint8_t id, const char* text, uint32_t length);
    // Ends the connection; the caller holds the connection lock on return exactly when it held
    // it on entry.
    void closeConnection(bool lockHeld);
    void removeFileLoader();
    void startMemoryBatch();
    void finishRecord();
    std::string profilePathForSending();
    // Gives a received breakpoint to the current debuggee, or drops it.
    void receiveBreakpoint(BitStream& message);
    // detach (or stopDebugging) on every pushed debuggee in push order, then on the root.
    void detachAll(bool stop);

    CriticalSection mConnectionLock;
    CriticalSection mDebuggeeLock;
    ScriptDebugInterface* mCurrentDebuggee = nullptr;
    ScriptDebugInterface* mRootDebuggee = nullptr;
    std::vector<ScriptDebugInterface*> mPushedDebuggees;
    uint64_t mLastKeepAlive = 0;
    bool mKeepAliveArmed = false;
    uint32_t mKeepAliveMs = KEEP_ALIVE_MS;
    bool mStopRequested = false;
    OurNetworkServiceThread* mNetworkThread = nullptr;
    CriticalSection mProfileLock;
    std::string mProfilePath;
    std::string mReceivedProfilePath;
    OurFileLoader* mFileLoader = nullptr;
    bool mDebuggerHook = true;
    bool mMemoryTracker = true;
    bool mFileServer = false;
    std::vector<ScriptBreakpointRequest> mPendingBreakpoints;
    CriticalSection mBatchLock;
    uint32_t mBatchThreshold;
    BitStream* mMemoryBatch = nullptr;
    std::deque<BitStream*> mFullBatches;
    std::shared_ptr<RemoteFileChannel> mFileChannel;
};

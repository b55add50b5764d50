#pragma once
// The owner of the remote script debugger: the endpoint of the script IDE that the engine connects
// out to, the user profile folder whose script paths travel as "$profile$" paths, the switches
// that forbid or record debugging and the listener told when the debugger asks the game to stop.
// One process-wide object (getInstance). The engine connects out to the debugger; when that
// fails and the caller asks for it, a UDP broadcast looks for a debugger on the local network.
// While connected, a manager thread pumps the connection about 60 times a second.
#include <atomic>
#include <cstdint>
#include <string>

#include "base/misc/CriticalSection.h"

class LuauScriptSystem;
class ScriptDebugInterface;
class TCPDebugListener;
class Thread;

class DebuggerManager
{
public:
    static constexpr uint16_t DEFAULT_PORT = 61407;
    static constexpr const char* DEFAULT_HOST = "localhost";

    // Told when a connection ends because the debugger asked the game to stop.
    class StopDebuggingListener
    {
    public:
        virtual ~StopDebuggingListener() = default;
        virtual void onStopDebugging() = 0;
    };

    // Asks the user whether to connect: true for OK (or Retry), false for Cancel. The program
    // with a user interface sets one; without it no offer is made.
    class ConnectPrompt
    {
    public:
        virtual ~ConnectPrompt() = default;
        virtual bool ask(const char* caption, const char* text, bool retry) = 0;
    };

    static constexpr uint16_t DISCOVERY_PORT = 61408;
    static constexpr uint32_t DISCOVERY_WINDOW_MS = 100;

    static DebuggerManager& getInstance();

    DebuggerManager() = default;
    ~DebuggerManager();
    DebuggerManager(const DebuggerManager&) = delete;
    DebuggerManager& operator=(const DebuggerManager&) = delete;

    // The endpoint "host:port" of the start-up record. Null or empty: "localhost" and 61407. With a
    // ':' the last one splits host and port (the port read like atoi, kept in 16 bits); without
    // one the whole text is the host and the port 61407.
    void setEndpoint(const char* text);
    // Parses an endpoint text as setEndpoint does, without keeping it.
    static void parseEndpoint(const char* text, std::string& host, uint16_t& port);

    // Connects to the debugger; address 0 resolves the host (else an IPv4 address in network
    // order). True when connected. With discoverOnFailure a failed connect looks for a debugger
    // on the network.
    bool start(bool discoverOnFailure, uint32_t address);
    // Ends the connection and joins the manager thread.
    void stop();
    // One discovery window after another while a found debugger refuses the connection.
    bool discoverAndConnect();
    // Offers the user to connect (script errors, breakpoints on the DPU); true when a debugger is
    // connected afterwards. Cancel ends the offer for the run.
    bool askToConnect(const char* caption, const char* text);
    bool isConnected();
    // Where discovery pings go and which local port it binds. The broadcast 255.255.255.255 and
    // port 61408 by default; tests point it at a loopback responder.
    void setDiscoveryTarget(uint32_t address, uint16_t port, uint16_t bindPort);
    void setConnectPrompt(ConnectPrompt* prompt) { mConnectPrompt = prompt; }
    void setOfferConnectOnError(bool offer) { mOfferConnectOnError = offer; }
    bool isDebuggerChangedState() const { return mDebuggerChangedState; }
    void setDebuggerChangedState() { mDebuggerChangedState = true; }

    // The script system debugged at the bottom of the debuggee stack; null detaches it.
    void setRootScriptSystem(LuauScriptSystem* scriptSystem);
    LuauScriptSystem* getRootScriptSystem() const { return mRootScriptSystem; }
    // Debuggees shown in front of the script system (a stopped DPU program); callers pop only
    // what they pushed. Without a connection these do nothing.
    void pushDebuggee(ScriptDebugInterface* debuggee);
    void popDebuggee();

    // The user profile folder; passed on to the current connection under the lock.
    void setProfilePath(const std::string& path);
    const std::string& getProfilePath() const { return mProfilePath; }
    void setStopListener(StopDebuggingListener* listener) { mStopListener = listener; }
    StopDebuggingListener* getStopListener() const { return mStopListener; }

    const std::string& getHost() const { return mHost; }
    uint16_t getPort() const { return mPort; }
    // Sticky: a debugger was connected in this run, or the start-up record asked for debugging.
    bool isDebuggingStarted() const { return mDebuggingStarted; }
    void setDebuggingStarted(bool started) { mDebuggingStarted = started; }
    bool isEnabled() const { return mEnabled; }
    // 0 none, 1 the current game mode forbids debugging.
    void setEnabled(bool enabled, uint32_t restriction)
    {
        mEnabled = enabled;
        mRestriction = restriction;
    }
    CriticalSection& getLock() { return mLock; }

private:
    static int threadMain(void* manager, const std::atomic<bool>* stopRequested);
    void joinManagerThread();

    Thread* mManagerThread = nullptr;
    TCPDebugListener* mListener = nullptr;
    CriticalSection mLock;
    StopDebuggingListener* mStopListener = nullptr;
    LuauScriptSystem* mRootScriptSystem = nullptr;
    std::string mProfilePath;
    uint32_t mRestriction = 0;
    bool mEnabled = true;
    bool mDebuggingStarted = false;
    bool mOfferConnectOnError = false;
    bool mDebuggerChangedState = false;
    ConnectPrompt* mConnectPrompt = nullptr;
    uint32_t mDiscoveryAddress = 0xFFFFFFFFu;
    uint16_t mDiscoveryPort = DISCOVERY_PORT;
    uint16_t mDiscoveryBindPort = DISCOVERY_PORT;
    std::string mHost = DEFAULT_HOST;
    uint16_t mPort = DEFAULT_PORT;
};

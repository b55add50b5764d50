#pragma once
// The owner of the remote script debugger: the endpoint of the script IDE that the engine connects
// out to, the user profile folder whose script paths travel as "$profile$" paths, the switches
// that forbid or record debugging and the listener told when the debugger asks the game to stop.
// One process-wide object (getInstance). The TCP connection with its manager thread and the
// network discovery are not part of this build yet: a start resolves the host and then reports
// that no connection could be made.
#include <cstdint>
#include <string>

#include "base/misc/CriticalSection.h"

class LuauScriptSystem;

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

    static DebuggerManager& getInstance();

    DebuggerManager() = default;
    DebuggerManager(const DebuggerManager&) = delete;
    DebuggerManager& operator=(const DebuggerManager&) = delete;

    // The endpoint "host:port" of the start-up record. Null or empty: "localhost" and 61407. With a
    // ':' the last one splits host and port (the port read like atoi, kept in 16 bits); without
    // one the whole text is the host and the port 61407.
    void setEndpoint(const char* text);
    // Parses an endpoint text as setEndpoint does, without keeping it.
    static void parseEndpoint(const char* text, std::string& host, uint16_t& port);

    // Connects to the debugger; address 0 resolves the host. True when connected.
    bool start(bool discoverOnFailure, uint32_t address);
    // The script system debugged at the bottom of the debuggee stack; null detaches it.
    void setRootScriptSystem(LuauScriptSystem* scriptSystem);
    LuauScriptSystem* getRootScriptSystem() const { return mRootScriptSystem; }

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
    CriticalSection mLock;
    StopDebuggingListener* mStopListener = nullptr;
    LuauScriptSystem* mRootScriptSystem = nullptr;
    std::string mProfilePath;
    uint32_t mRestriction = 0;
    bool mEnabled = true;
    bool mDebuggingStarted = false;
    std::string mHost = DEFAULT_HOST;
    uint16_t mPort = DEFAULT_PORT;
};

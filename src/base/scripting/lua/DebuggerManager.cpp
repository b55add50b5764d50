#include "base/scripting/lua/DebuggerManager.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/misc/Log.h"
#include "base/misc/Thread.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/INetSocket.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/Sleep.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/TCPDebugListener.h"

DebuggerManager& DebuggerManager::getInstance()
{
    static DebuggerManager instance;
    return instance;
}

void DebuggerManager::parseEndpoint(const char* text, std::string& host, uint16_t& port)
{
    if (text == nullptr || text[0] == '\0')
    {
        host = DEFAULT_HOST;
        port = DEFAULT_PORT;
        return;
    }
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr)
    {
        host = text;
        port = DEFAULT_PORT;
        return;
    }
    host.assign(text, colon - text);
    // atoi semantics (leading blanks and sign, leading digits, 0 when none), then the low 16 bits;
    // read in 64 bits so that a long digit run cannot overflow.
    port = static_cast<uint16_t>(std::strtoll(colon + 1, nullptr, 10));
}

void DebuggerManager::setEndpoint(const char* text)
{
    parseEndpoint(text, mHost, mPort);
}

void DebuggerManager::setProfilePath(const std::string& path)
{
    ScopedLock lock(mLock);
    mProfilePath = path;
    if (mListener != nullptr)
        mListener->setProfilePath(path.c_str());
}

void DebuggerManager::setRootScriptSystem(LuauScriptSystem* scriptSystem)
{
    ScopedLock lock(mLock);
    mRootScriptSystem = scriptSystem;
    if (mListener != nullptr)
    {
        ScopedLock debuggees(mListener->getDebuggeeLock());
        mListener->setRootDebuggee(scriptSystem);
        mListener->selectDebuggee();
    }
}

void DebuggerManager::pushDebuggee(ScriptDebugInterface* debuggee)
{
    ScopedLock lock(mLock);
    if (mListener != nullptr)
    {
        ScopedLock debuggees(mListener->getDebuggeeLock());
        mListener->pushDebuggee(debuggee);
        mListener->selectDebuggee();
    }
}

void DebuggerManager::popDebuggee()
{
    ScopedLock lock(mLock);
    if (mListener != nullptr)
    {
        ScopedLock debuggees(mListener->getDebuggeeLock());
        mListener->popDebuggee();
        mListener->selectDebuggee();
    }
}

bool DebuggerManager::start(bool discoverOnFailure, uint32_t address)
{
    Log& log = Log::getInstance();
    if (!mEnabled)
    {
        if (mRestriction == 1)
            log.print("Remote Debugger: Debugging is disabled in the current game mode. Restart game and start "
                      "debugging before entering this game mode.\n");
        else
            log.print("Remote Debugger: Debugging is disabled.\n");
        return false;
    }
    if (mListener != nullptr)
        return false;
    joinManagerThread();
    char endpoint[64];
    if (address == 0)
    {
        std::string host = mHost;
        addrinfo* results = nullptr;
        bool found = false;
        if (getaddrinfo(host.c_str(), nullptr, nullptr, &results) == 0)
        {
            for (addrinfo* entry = results; entry != nullptr; entry = entry->ai_next)
            {
                if (entry->ai_family == AF_INET)
                {
                    address = reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
                    found = true;
                    break;
                }
            }
        }
        if (results != nullptr)
            freeaddrinfo(results);
        if (!found)
        {
            log.print("Remote Debugger: failed to map '%s' to an IP address.\n", host.c_str());
            return false;
        }
        std::snprintf(endpoint, sizeof(endpoint), "(%s:%u)\n", host.c_str(), static_cast<unsigned>(mPort));
    }
    else
    {
        std::snprintf(endpoint, sizeof(endpoint), "(%8.8X:%u)\n", address, static_cast<unsigned>(mPort));
    }
    TCPDebugListener* listener = new TCPDebugListener();
    {
        ScopedLock lock(mLock);
        mListener = listener;
        listener->setProfilePath(mProfilePath.c_str());
    }
    bool connected = listener->connect(address, mPort);
    log.print("Remote Debugger: %s %s\n", connected ? "connected" : "connection failed", endpoint);
    if (connected)
    {
        mDebuggingStarted = true;
        {
            ScopedLock debuggees(listener->getDebuggeeLock());
            listener->setRootDebuggee(mRootScriptSystem);
            listener->selectDebuggee();
        }
        mManagerThread = new Thread();
        mManagerThread->start(&DebuggerManager::threadMain, this, Thread::NO_AFFINITY, "Vantor DebuggerManager", 2,
                              0x80000);
        return true;
    }
    {
        ScopedLock lock(mLock);
        mListener = nullptr;
    }
    delete listener;
    if (discoverOnFailure)
        return discoverAndConnect();
    return false;
}

int DebuggerManager::threadMain(void* userData, const std::atomic<bool>* stopRequested)
{
    (void)stopRequested;
    DebuggerManager* manager = static_cast<DebuggerManager*>(userData);
    TCPDebugListener* listener = manager->mListener;
    while (listener->isConnected())
    {
        listener->update();
        sleepMicroseconds(16667);
    }
    if (listener->isStopRequested() && manager->mStopListener != nullptr)
        manager->mStopListener->onStopDebugging();
    {
        ScopedLock lock(manager->mLock);
        delete manager->mListener;
        manager->mListener = nullptr;
    }
    Log::getInstance().print("Remote Debugger: connection closed\n");
    return 0;
}

void DebuggerManager::joinManagerThread()
{
    if (mManagerThread != nullptr)
    {
        mManagerThread->join();
        delete mManagerThread;
        mManagerThread = nullptr;
    }
}

void DebuggerManager::stop()
{
    {
        ScopedLock lock(mLock);
        if (mListener != nullptr)
            mListener->disconnect();
    }
    joinManagerThread();
    ScopedLock lock(mLock);
    delete mListener;
    mListener = nullptr;
}

DebuggerManager::~DebuggerManager()
{
    stop();
}

bool DebuggerManager::isConnected()
{
    ScopedLock lock(mLock);
    return mListener != nullptr && mListener->isConnected();
}

void DebuggerManager::setDiscoveryTarget(uint32_t address, uint16_t port, uint16_t bindPort)
{
    mDiscoveryAddress = address;
    mDiscoveryPort = port;
    mDiscoveryBindPort = bindPort;
}

namespace debugger_manager_detail
{
uint64_t wholeMilliseconds(uint64_t ticks)
{
    return ticks / (PERFORMANCE_COUNTER_FREQUENCY / 1000);
}

// The state of one discovery attempt: a ping a second to the target until a debugger answers.
struct DiscoveryPinger
{
    const char* name = "Lua debug server";
    uint16_t port = DebuggerManager::DISCOVERY_PORT;
    uint32_t address = 0xFFFFFFFFu;
    INetSocket socket;
    bool ready = false;
    bool found = false;
    uint32_t foundAddress = 0;
    double nextPingSeconds = 0.0;

    bool update()
    {
        Log& log = Log::getInstance();
        double now = static_cast<double>(wholeMilliseconds(queryPerformanceCounter() - EngineTimeBase::get())) * 0.001;
        if (nextPingSeconds <= now)
        {
            if (nextPingSeconds != 0.0)
                log.print("Waiting for %s ...\n", name);
            nextPingSeconds = now + 1.0;
            static const uint8_t ping[5] = {'O', 'H', 'A', 'I', 1};
            // "Would block" counts as sent: the next ping follows in a second.
            if (socket.getKind() != INetSocket::KIND_DATAGRAM || socket.sendTo(ping, sizeof(ping), address, port) == -1)
            {
                log.printError("Error: Failed to send UDP ping\n");
                return false;
            }
        }
        uint8_t answer[5];
        uint32_t fromAddress = 0;
        uint16_t fromPort = 0;
        int32_t received = socket.receiveFrom(answer, sizeof(answer), fromAddress, fromPort);
        if (received == INetSocket::WOULD_BLOCK)
            return true;
        if (received < 0)
        {
            log.printError("Error: Failed to recv UDP ping\n");
            return false;
        }
        if (received == 4 && std::memcmp(answer, "LULZ", 4) == 0)
        {
            in_addr sender = {};
            sender.s_addr = fromAddress;
            log.print("Found '%s' with ip@port %s@%u\n", name, inet_ntoa(sender), static_cast<unsigned>(fromPort));
            found = true;
            foundAddress = fromAddress;
            socket.sendTo("KTHXBAI", 7, address, port);
        }
        return true;
    }
};
} // namespace debugger_manager_detail

bool DebuggerManager::discoverAndConnect()
{
    Log& log = Log::getInstance();
    for (;;)
    {
        debugger_manager_detail::DiscoveryPinger pinger;
        pinger.address = mDiscoveryAddress;
        pinger.port = mDiscoveryPort;
        uint32_t t0 = static_cast<uint32_t>(debugger_manager_detail::wholeMilliseconds(queryPerformanceCounter()));
        if (!pinger.socket.create(INetSocket::KIND_DATAGRAM))
        {
            log.printError("Error: Failed to create UDP socket\n");
            return false;
        }
        if (!pinger.socket.bind(mDiscoveryBindPort))
        {
            log.printError("Error: Failed to bind UDP socket\n");
            return false;
        }
        if (!pinger.socket.setNonBlocking())
        {
            log.printError("Error: Failed to set UDP socket non-blocking\n");
            return false;
        }
        if (!pinger.socket.setBroadcast())
        {
            log.printError("Error: Failed to set UDP socket to broadcast mode\n");
            return false;
        }
        pinger.ready = true;
        pinger.found = false;
        EngineTimeBase::set(queryPerformanceCounter());
        pinger.nextPingSeconds = 0.0;
        while (static_cast<uint32_t>(debugger_manager_detail::wholeMilliseconds(queryPerformanceCounter())) - t0 <=
               DISCOVERY_WINDOW_MS)
        {
            if (!pinger.update())
                return false;
            if (pinger.found)
                break;
            sleepMicroseconds(10000);
        }
        if (!pinger.found)
            return false;
        pinger.socket.close();
        // Anyone on the network can answer a broadcast: the script connection hands over the
        // game's scripts and files, so a found debugger is connected only when the user agrees.
        in_addr foundAddress = {};
        foundAddress.s_addr = pinger.foundAddress;
        std::string question = std::string("A debugger answered from ") + inet_ntoa(foundAddress) +
                               ".\n\nClick OK to connect to Vantor Studio or Cancel to continue";
        if (mConnectPrompt == nullptr || !mConnectPrompt->ask("Vantor Studio Found", question.c_str(), false))
        {
            log.print("Remote Debugger: not connecting to the debugger found at %s\n", inet_ntoa(foundAddress));
            return false;
        }
        if (start(false, pinger.foundAddress))
            return true;
    }
}

bool DebuggerManager::askToConnect(const char* caption, const char* text)
{
    if (mListener != nullptr)
        return true;
    if (!mEnabled || !mOfferConnectOnError || mConnectPrompt == nullptr)
        return false;
    std::string message = std::string(text != nullptr ? text : "") +
                          "\n\nClick OK to connect to Vantor Studio or Cancel to continue";
    if (!mConnectPrompt->ask(caption, message.c_str(), false))
    {
        mOfferConnectOnError = false;
        return false;
    }
    if (start(false, 0))
        return true;
    for (;;)
    {
        std::string failed = "Unable to connect to Vantor Studio on '" + mHost + "'";
        if (!mConnectPrompt->ask("Connection Failed", failed.c_str(), true))
            return false;
        if (start(false, 0))
            return true;
    }
}

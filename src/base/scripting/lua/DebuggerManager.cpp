#include "base/scripting/lua/DebuggerManager.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

#include "base/misc/Log.h"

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
}

void DebuggerManager::setRootScriptSystem(LuauScriptSystem* scriptSystem)
{
    ScopedLock lock(mLock);
    mRootScriptSystem = scriptSystem;
}

bool DebuggerManager::start(bool discoverOnFailure, uint32_t address)
{
    (void)discoverOnFailure;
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
    char endpoint[64];
    if (address == 0)
    {
        addrinfo* results = nullptr;
        bool found = false;
        if (getaddrinfo(mHost.c_str(), nullptr, nullptr, &results) == 0)
        {
            for (addrinfo* entry = results; entry != nullptr; entry = entry->ai_next)
            {
                if (entry->ai_family == AF_INET)
                {
                    found = true;
                    break;
                }
            }
        }
        if (results != nullptr)
            freeaddrinfo(results);
        if (!found)
        {
            log.print("Remote Debugger: failed to map '%s' to an IP address.\n", mHost.c_str());
            return false;
        }
        std::snprintf(endpoint, sizeof(endpoint), "(%s:%u)\n", mHost.c_str(), static_cast<unsigned>(mPort));
    }
    else
    {
        std::snprintf(endpoint, sizeof(endpoint), "(%8.8X:%u)\n", address, static_cast<unsigned>(mPort));
    }
    // Without the TCP listener no connection can be made; the attempt ends as a refused one would.
    log.print("Remote Debugger: %s %s\n", "connection failed", endpoint);
    return false;
}

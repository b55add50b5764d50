#pragma once
// A script system for tests of script callbacks run by the engine (onCreate and the like).
#include <cstring>

#include "base/misc/EngineServices.h"
#include "base/scripting/lua/LuauScriptSystem.h"

#include <lua.hpp>

namespace testutil
{
// Runs `setupSource` in a fresh script system and makes that system the engine's one until restore()
// or destruction; the system is deleted with the helper. Check setupLoaded() before relying on it.
class InstalledScriptSystem
{
public:
    explicit InstalledScriptSystem(const char* setupSource)
    {
        LuauScriptSystem::create(mSystem, 0, 1);
        lua_State* scriptState = mSystem->getState();
        mSetupLoaded = mSystem->loadBuffer(scriptState, setupSource, std::strlen(setupSource), "setup", nullptr, false);
        lua_settop(scriptState, 0);
        mPrevious = EngineServices::getInstance().scriptSystem;
        EngineServices::getInstance().scriptSystem = mSystem;
    }
    ~InstalledScriptSystem()
    {
        restore();
        delete mSystem;
    }
    InstalledScriptSystem(const InstalledScriptSystem&) = delete;
    InstalledScriptSystem& operator=(const InstalledScriptSystem&) = delete;

    bool setupLoaded() const { return mSetupLoaded; }
    LuauScriptSystem* system() const { return mSystem; }
    lua_State* state() const { return mSystem->getState(); }

    // Gives the engine back the script system it had before.
    void restore()
    {
        if (!mInstalled)
            return;
        EngineServices::getInstance().scriptSystem = mPrevious;
        mInstalled = false;
    }

private:
    LuauScriptSystem* mSystem = nullptr;
    LuauScriptSystem* mPrevious = nullptr;
    bool mSetupLoaded = false;
    bool mInstalled = true;
};
} // namespace testutil

// The script system as debuggee: breakpoints, watches, stepping, the break loop, the requests served
// while stopped and the memory tracker.
#include <cstring>
#include <string>

#include "base/misc/Log.h"
#include "base/misc/Resource.h"
#include "base/misc/ResourceManager.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/Sleep.h"
#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"

namespace luau_debugger_detail
{
constexpr uint32_t BREAK_POLL_MICROSECONDS = 100000;
constexpr int BREAK_STACK_ROOM = 32;
constexpr uint32_t STEP_INTO = 1;
constexpr uint32_t STEP_OUT = 2;
constexpr uint32_t STEP_OVER = 3;
const char unknownText[] = "???";

ScriptBreakpointRequest copyRequest(const ScriptBreakpointRequest& request)
{
    ScriptBreakpointRequest copy = request;
    ScriptDebugKey::copy(copy.watchPath);
    ScriptDebugKey::copy(copy.conditionPath);
    ScriptDebugValue::copy(copy.conditionValue);
    return copy;
}

void releaseRequest(ScriptBreakpointRequest& request)
{
    ScriptDebugKey::free(request.watchPath);
    ScriptDebugKey::free(request.conditionPath);
    ScriptDebugValue::free(request.conditionValue, true);
}

bool compareByKind(uint32_t kind, int cmp)
{
    switch (kind)
    {
    case 1:
        return cmp == 0;
    case 2:
        return cmp != 0;
    case 3:
        return cmp > 0;
    case 4:
        return cmp >= 0;
    case 5:
        return cmp < 0;
    case 6:
        return cmp <= 0;
    default:
        return false;
    }
}

char* duplicate(const char* text)
{
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}
}

LuauScriptSystem* LuauScriptSystem::systemOf(lua_State* state)
{
    return static_cast<LuauScriptSystem*>(LuauVM::getAllocatorUserData(state));
}

uint32_t LuauScriptSystem::getStackDepth(lua_State* state)
{
    lua_Debug record;
    uint32_t depth = 0;
    while (lua_getstack(state, int(depth), &record))
        ++depth;
    return depth;
}

// ---------------------------------------------------------------------------------------------
// Hooks and breakpoints

void LuauScriptSystem::updateDebugHooks()
{
    mHooksDirty = false;
    bool hooksOn = mDebuggerHook && mListener;
    bool stepNeeded = hooksOn && (!mBreakpoints.empty() || !mWatches.empty() || !mPendingAdds.empty());
    if (hooksOn)
        LuauVM::setDebugCallbacks(mState, &LuauScriptSystem::onDebugBreak, &LuauScriptSystem::onDebugStep);
    else
        LuauVM::setDebugCallbacks(mState, nullptr, nullptr);
    LuauVM::setSingleStep(mState, stepNeeded || mForceSingleStep);
}

void LuauScriptSystem::updateHooksOrDefer()
{
    if (mCallDepth > 0)
        mHooksDirty = true;
    else
        updateDebugHooks();
}

void LuauScriptSystem::afterOutermostCall()
{
    if (!mHooksDirty.load())
        return;
    ScopedLock lock(mLock);
    if (mHooksDirty)
        updateDebugHooks();
}

void LuauScriptSystem::setForceSingleStep(bool enabled)
{
    ScopedLock lock(mLock);
    mForceSingleStep = enabled;
    updateHooksOrDefer();
}

void LuauScriptSystem::releaseCondition(BreakCondition& condition)
{
    ScriptDebugKey::free(condition.conditionPath);
    ScriptDebugValue::free(condition.conditionValue, true);
    condition.conditionKind = 0;
}

void LuauScriptSystem::fillCondition(BreakCondition& condition, const ScriptBreakpointRequest& request)
{
    condition.id = request.id;
    condition.conditionKind = request.conditionKind;
    if (request.conditionKind != 0)
    {
        condition.conditionValue = request.conditionValue;
        ScriptDebugValue::copy(condition.conditionValue);
        condition.conditionPath = request.conditionPath;
        ScriptDebugKey::copy(condition.conditionPath);
    }
    condition.hitTarget = request.hitTarget;
    condition.hitKind = request.hitKind;
    condition.hitCount = 0;
}

void LuauScriptSystem::releaseWatch(Watch& watch)
{
    releaseCondition(watch.condition);
    ScriptDebugKey::free(watch.watchPath);
    ScriptDebugValue::free(watch.lastValue, true);
}

void LuauScriptSystem::applyPendingBreakpoints(const char* fileName)
{
    ScopedLock lock(mLock);
    lua_State* state = mState;
    lua_checkstack(state, 8);
    int top = lua_gettop(state);
    if (fileName)
    {
        auto chunk = mChunkRefs.find(fileName);
        if (chunk != mChunkRefs.end())
        {
            for (auto& [key, breakpoint] : mBreakpoints)
            {
                if (key.second != fileName)
                    continue;
                if (breakpoint.checksum == chunk->second.checksum && chunk->second.ref > 0)
                {
                    LuauVM::getRef(state, chunk->second.ref);
                    int line = LuauVM::setBreakpoint(state, -1, int(key.first) + 1, true);
                    if (line != int(key.first) + 1 && mListener)
                        mListener->onBreakpointMoved(breakpoint.condition.id, uint32_t(line - 1));
                    lua_settop(state, top);
                    breakpoint.armed = true;
                    breakpoint.armedLine = line - 1;
                }
                else
                    breakpoint.armed = false;
            }
        }
    }

    bool anyTaken = false;
    for (size_t i = mPendingAdds.size(); i-- > 0;)
    {
        ScriptBreakpointRequest& request = mPendingAdds[i];
        BreakCondition* condition = nullptr;
        if (request.isWatch)
        {
            Watch* watch = nullptr;
            for (Watch& existing : mWatches)
                if (existing.condition.id == request.id)
                    watch = &existing;
            if (watch)
                releaseWatch(*watch);
            else
            {
                mWatches.emplace_back();
                watch = &mWatches.back();
            }
            watch->watchPath = request.watchPath;
            ScriptDebugKey::copy(watch->watchPath);
            if (resolvePath(state, watch->watchPath, 0, true, true, true))
                toDebugValue(state, -1, watch->lastValue, 0, 0, nullptr, true);
            lua_settop(state, top);
            condition = &watch->condition;
        }
        else
        {
            auto key = std::make_pair(request.line, request.file);
            auto inserted = mBreakpoints.try_emplace(key);
            LineBreakpoint& breakpoint = inserted.first->second;
            if (inserted.second)
                breakpoint.checksum = request.checksum;
            auto chunk = mChunkRefs.find(request.file);
            if (chunk == mChunkRefs.end() || chunk->second.ref <= 0)
                continue;
            LuauVM::getRef(state, chunk->second.ref);
            if (breakpoint.armed)
                LuauVM::setBreakpoint(state, -1, int(request.line) + 1, false);
            releaseCondition(breakpoint.condition);
            breakpoint.armed = false;
            if (request.checksum == chunk->second.checksum)
            {
                int line = LuauVM::setBreakpoint(state, -1, int(request.line) + 1, true);
                if (line != int(request.line) + 1 && mListener)
                    mListener->onBreakpointMoved(request.id, uint32_t(line - 1));
                breakpoint.armed = true;
                breakpoint.armedLine = line - 1;
            }
            lua_settop(state, top);
            condition = &breakpoint.condition;
        }
        fillCondition(*condition, request);
        luau_debugger_detail::releaseRequest(request);
        mPendingAdds.erase(mPendingAdds.begin() + ptrdiff_t(i));
        anyTaken = true;
    }
    if (anyTaken)
        updateHooksOrDefer();
}

void LuauScriptSystem::clearBreakpoints()
{
    ScopedLock lock(mLock);
    for (Watch& watch : mWatches)
        releaseWatch(watch);
    mWatches.clear();
    for (auto& entry : mBreakpoints)
        mPendingRemovals.push_back(entry.second.condition.id);
    if (mCallDepth == 0)
        processPendingRemovals();
    for (ScriptBreakpointRequest& request : mPendingAdds)
        luau_debugger_detail::releaseRequest(request);
    mPendingAdds.clear();
}

void LuauScriptSystem::processPendingRemovals()
{
    ScopedLock lock(mLock);
    lua_State* state = mState;
    bool erased = false;
    for (uint32_t id : mPendingRemovals)
    {
        auto found = mBreakpoints.begin();
        while (found != mBreakpoints.end() && found->second.condition.id != id)
            ++found;
        if (found == mBreakpoints.end())
        {
            Log::getInstance().printWarning("Failed to remove Lua breakpoint with ID %u.\n", id);
            continue;
        }
        auto chunk = mChunkRefs.find(found->first.second);
        if (chunk != mChunkRefs.end() && chunk->second.ref > 0 && found->second.armed)
        {
            LuauVM::getRef(state, chunk->second.ref);
            LuauVM::setBreakpoint(state, -1, int(found->first.first) + 1, false);
            lua_pop(state, 1);
        }
        releaseCondition(found->second.condition);
        mBreakpoints.erase(found);
        erased = true;
    }
    mPendingRemovals.clear();
    if (erased)
        updateHooksOrDefer();
}

// ---------------------------------------------------------------------------------------------
// Interface operations

void LuauScriptSystem::setListener(ScriptDebugListener* listener, ScriptDebugInterface*)
{
    guardYielded();
    ScopedLock lock(mLock);
    mListener = listener;
    mTrackingListener = listener && mMemoryTracker;
    updateDebugHooks();
    if (listener && mMemoryTracker)
    {
        ScopedLock namesLock(mMemoryNamesLock);
        for (const auto& [text, id] : mMemoryNames)
            listener->onMemoryName(id, static_cast<const char*>(text));
    }
}

void LuauScriptSystem::setHooks(bool debuggerHook, bool memoryTracker, bool)
{
    ScopedLock lock(mLock);
    guardYielded();
    mDebuggerHook = debuggerHook;
    mMemoryTracker = memoryTracker;
    mTrackingListener = mListener && memoryTracker;
    updateDebugHooks();
}

void LuauScriptSystem::beginExternalBreak()
{
    ScopedLock lock(mLock);
    mPausedState = mState;
    mPaused = true;
    mBreakTime = queryPerformanceCounter();
    lua_checkstack(mState, luau_debugger_detail::BREAK_STACK_ROOM);
}

void LuauScriptSystem::endExternalBreak()
{
    ScopedLock lock(mLock);
    mPaused = false;
    mResumeTime = queryPerformanceCounter();
    mPausedState = nullptr;
}

void LuauScriptSystem::stopDebugging()
{
    ScopedLock lock(mLock);
    mListener = nullptr;
    mTrackingListener = false;
    mPaused = false;
    mBreakLine = -1;
    mStepDepth = 0;
    clearBreakpoints();
    updateHooksOrDefer();
}

void LuauScriptSystem::detach()
{
    ScopedLock lock(mLock);
    mListener = nullptr;
    mTrackingListener = false;
    clearBreakpoints();
    updateHooksOrDefer();
    mPaused = false;
    mBreakLine = -1;
    mStepDepth = 0;
}

void LuauScriptSystem::addBreakpoint(const ScriptBreakpointRequest& request)
{
    ScopedLock lock(mLock);
    mPendingAdds.push_back(luau_debugger_detail::copyRequest(request));
    if (mCallDepth > 0)
        mHooksDirty = true;
    else if (mPaused)
    {
        applyPendingBreakpoints(nullptr);
        updateDebugHooks();
    }
}

void LuauScriptSystem::removeBreakpoint(uint32_t id)
{
    ScopedLock lock(mLock);
    for (size_t i = 0; i < mWatches.size(); ++i)
    {
        if (mWatches[i].condition.id == id)
        {
            releaseWatch(mWatches[i]);
            mWatches.erase(mWatches.begin() + ptrdiff_t(i));
            updateDebugHooks();
            return;
        }
    }
    for (size_t i = 0; i < mPendingAdds.size(); ++i)
    {
        if (mPendingAdds[i].id == id)
        {
            luau_debugger_detail::releaseRequest(mPendingAdds[i]);
            mPendingAdds.erase(mPendingAdds.begin() + ptrdiff_t(i));
            updateDebugHooks();
            return;
        }
    }
    mPendingRemovals.push_back(id);
}

void LuauScriptSystem::requestBreak()
{
    ScopedLock lock(mLock);
    mStepMode = int32_t(luau_debugger_detail::STEP_INTO);
    mPaused = false;
    mBreakLine = -1;
    LuauVM::setSingleStep(mState, true);
}

void LuauScriptSystem::resume()
{
    ScopedLock lock(mLock);
    mStepMode = 0;
    mPaused = false;
    mBreakLine = -1;
    updateHooksOrDefer();
}

void LuauScriptSystem::stepInto()
{
    ScopedLock lock(mLock);
    mStepMode = int32_t(luau_debugger_detail::STEP_INTO);
    mPaused = false;
}

void LuauScriptSystem::stepOver()
{
    ScopedLock lock(mLock);
    mStepDepth = mCurrentDepth;
    mStepMode = int32_t(luau_debugger_detail::STEP_OVER);
    mPaused = false;
}

void LuauScriptSystem::stepOut()
{
    ScopedLock lock(mLock);
    mStepDepth = mCurrentDepth;
    mStepMode = int32_t(luau_debugger_detail::STEP_OUT);
    mPaused = false;
}

// ---------------------------------------------------------------------------------------------
// Callbacks and the break loop

LuauScriptSystem::LineBreakpoint* LuauScriptSystem::findArmedBreakpoint(uint32_t line, const char* file)
{
    auto exact = mBreakpoints.find(std::make_pair(line, std::string(file)));
    if (exact != mBreakpoints.end())
        return &exact->second;
    // A breakpoint requested on a line without code is patched into the next line with code and
    // must stop there too.
    for (auto& [key, breakpoint] : mBreakpoints)
        if (breakpoint.armed && breakpoint.armedLine == int32_t(line) && key.second == file)
            return &breakpoint;
    return nullptr;
}

void LuauScriptSystem::onDebugBreak(lua_State* state, lua_Debug* record)
{
    LuauScriptSystem* system = systemOf(state);
    if (!system || system->mPausedState.load())
        return;
    ScopedLock lock(system->mLock);
    lua_Debug info;
    std::memset(&info, 0, sizeof(info));
    if (lua_getstack(state, 0, &info) && lua_getinfo(state, "Sl", &info))
    {
        system->mCurrentDepth = getStackDepth(state);
        LineBreakpoint* breakpoint = system->findArmedBreakpoint(uint32_t(record->currentline - 1), info.short_src);
        if (breakpoint && system->checkBreakCondition(breakpoint->condition))
        {
            system->mStepMode = 0;
            system->breakExecution(state, info, nullptr);
        }
    }
}

void LuauScriptSystem::onDebugStep(lua_State* state, lua_Debug* record)
{
    LuauScriptSystem* system = systemOf(state);
    if (!system || system->mPausedState.load())
        return;
    if (system->mStepMode == 0 && system->mWatches.empty())
        return;
    ScopedLock lock(system->mLock);
    lua_Debug info;
    if (system->mStepMode != 0 && record->currentline != system->mBreakLine)
    {
        uint32_t depth = getStackDepth(state);
        system->mCurrentDepth = depth;
        uint32_t mode = uint32_t(system->mStepMode);
        bool stop = mode == luau_debugger_detail::STEP_INTO ||
                    (mode == luau_debugger_detail::STEP_OVER && depth <= system->mStepDepth) ||
                    (mode == luau_debugger_detail::STEP_OUT && depth < system->mStepDepth);
        std::memset(&info, 0, sizeof(info));
        if (stop && lua_getstack(state, 0, &info) && lua_getinfo(state, "Sl", &info))
            system->breakExecution(state, info, nullptr);
    }
    for (size_t i = 0; i < system->mWatches.size(); ++i)
    {
        ScriptDebugValue current;
        bool resolved = system->resolvePath(state, system->mWatches[i].watchPath, 0, true, true, true);
        if (resolved)
        {
            system->toDebugValue(state, -1, current, 0, 0, nullptr, false);
            lua_pop(state, 1);
        }
        Watch& watch = system->mWatches[i];
        if (ScriptDebugValue::compare(current, watch.lastValue) != 0)
        {
            ScriptDebugValue::free(watch.lastValue, true);
            watch.lastValue = current;
            ScriptDebugValue::copy(watch.lastValue);
            ScriptDebugValue::free(current, false);
            std::memset(&info, 0, sizeof(info));
            if (system->checkBreakCondition(watch.condition) && lua_getstack(state, 0, &info) &&
                lua_getinfo(state, "Sl", &info))
                system->breakExecution(state, info, nullptr);
        }
        else
            ScriptDebugValue::free(current, false);
    }
}

bool LuauScriptSystem::checkBreakCondition(BreakCondition& condition)
{
    if (condition.conditionKind != 0)
    {
        ScriptDebugValue value;
        if (resolvePath(mState, condition.conditionPath, 0, true, true, true))
        {
            toDebugValue(mState, -1, value, 0, 0, nullptr, false);
            lua_pop(mState, 1);
        }
        else if (condition.conditionValue.type != ScriptDebugValue::NIL)
            return false;
        int cmp = ScriptDebugValue::compare(value, condition.conditionValue);
        ScriptDebugValue::free(value, false);
        if (!luau_debugger_detail::compareByKind(condition.conditionKind, cmp))
            return false;
    }
    if (condition.hitKind == 0)
        return true;
    ++condition.hitCount;
    return luau_debugger_detail::compareByKind(condition.hitKind,
                                               condition.hitCount < condition.hitTarget
                                                   ? -1
                                                   : (condition.hitCount > condition.hitTarget ? 1 : 0));
}

void LuauScriptSystem::breakExecution(lua_State* state, lua_Debug& record, const char* message)
{
    // Entered with mLock held once by the caller.
    int32_t savedDepth = mCallDepth;
    mCallDepth = 0;
    // The debugger's requests (served on its thread) must not meet the script heap limit: a failed
    // allocation there meets no protected call. Code it sends is held to the limit again.
    int32_t suspendedLimit = LuauVM::suspendMemoryLimit(state);
    mPaused = true;
    mBreakLine = record.currentline;
    mPausedState = state;
    mBreakTime = queryPerformanceCounter();
    lua_checkstack(state, luau_debugger_detail::BREAK_STACK_ROOM);
    if (mListener)
        mListener->onBreak(record.short_src, uint32_t(record.currentline - 1),
                           ticksToMilliseconds(mBreakTime - mResumeTime), message, true);
    sendCallStack(state);

    mLock.leave();
    while (mPaused)
    {
        runPendingExecutes();
        if (!mPaused)
            break;
        sleepMicroseconds(luau_debugger_detail::BREAK_POLL_MICROSECONDS);
    }
    mLock.enter();

    mResumeTime = queryPerformanceCounter();
    mPausedState = nullptr;
    LuauVM::resumeMemoryLimit(state, suspendedLimit);
    mCallDepth = savedDepth;
    applyPendingBreakpoints(nullptr);
    processPendingRemovals();
    for (int reference : mReleaseRefs)
        LuauVM::unref(state, reference);
    mReleaseRefs.clear();
}

void LuauScriptSystem::breakOnScriptError(lua_State* state, const char* text, int level)
{
    if (mExecutingDebuggerRequest || mPausedState.load())
        return;
    ScopedLock lock(mLock);
    if (!mListener)
    {
        const std::string question = std::string("A Lua error occured:\n\n") + (text ? text : "");
        DebuggerManager::getInstance().askToConnect("Lua Error", question.c_str());
        // Connecting attaches the debugger to the root script system, which need not be this one.
        if (!mListener)
            return;
    }
    mStepMode = 0;
    // The failing frame may be a binding (no line of its own): the debugger shows the script line
    // that called it.
    lua_Debug record;
    bool found = false;
    for (int frame = level; !found; ++frame)
    {
        std::memset(&record, 0, sizeof(record));
        if (!lua_getstack(state, frame, &record) || !lua_getinfo(state, "Sln", &record))
            break;
        found = record.currentline >= 0;
    }
    if (!found)
    {
        std::memset(&record, 0, sizeof(record));
        record.currentline = -1;
    }
    breakExecution(state, record, text);
}

void LuauScriptSystem::serviceDebugger()
{
    {
        ScopedLock lock(mLock);
        for (const std::string& name : mReloadQueue)
        {
            Resource* resource = nullptr;
            {
                ScopedLock resourceLock(gResourceManager.getLock());
                resource = gResourceManager.loadResource(name.c_str(), Resource::TYPE_SCRIPT, nullptr, 1, true, true,
                                                         nullptr);
            }
            if (resource)
            {
                resource->reload();
                resource->release();
            }
        }
        mReloadQueue.clear();
    }
    if (mCallDepth == 0)
    {
        applyPendingBreakpoints(nullptr);
        processPendingRemovals();
    }
}

// ---------------------------------------------------------------------------------------------
// Requests served while stopped

void LuauScriptSystem::sendCallStack(lua_State* state)
{
    guardYielded();
    std::vector<ScriptStackFrame> frames;
    lua_Debug record;
    for (int level = 0;; ++level)
    {
        std::memset(&record, 0, sizeof(record));
        if (!lua_getstack(state, level, &record) || !lua_getinfo(state, "Slnf", &record))
            break;
        ScriptStackFrame frame;
        uint32_t definedLine = 0;
        frame.location = functionLocation(state, record, lua_gettop(state), frame.kind, definedLine);
        frame.line = uint32_t(record.currentline - 1);
        frame.functionName = luau_debugger_detail::duplicate(record.name ? record.name : "<unknown>");
        lua_pop(state, 1);
        frames.push_back(frame);
    }
    if (mListener)
        mListener->onCallStack(uint32_t(frames.size()), frames.empty() ? nullptr : frames.data());
    for (ScriptStackFrame& frame : frames)
    {
        delete[] frame.location;
        delete[] frame.functionName;
    }
}

void LuauScriptSystem::requestCallStack()
{
    ScopedLock lock(mLock);
    if (lua_State* state = mPausedState.load())
        sendCallStack(state);
}

void LuauScriptSystem::sendVariables(lua_State* state, uint32_t level, const ScriptDebugKey& path)
{
    guardYielded();
    ScriptDebugVariable result;
    result.key = path;
    ScriptDebugKey::copy(result.key);
    int top = lua_gettop(state);
    lua_checkstack(state, 8);
    if (path.type == ScriptDebugKey::NONE)
    {
        std::vector<ScriptDebugVariable> entries;
        lua_Debug record;
        if (lua_getstack(state, int(level), &record))
        {
            if (lua_getinfo(state, "uf", &record))
            {
                int function = lua_gettop(state);
                for (int n = 1;; ++n)
                {
                    const char* name = lua_getupvalue(state, function, n);
                    if (!name)
                        break;
                    entries.emplace_back();
                    makeVariable(state, name, entries.back(), 0, 0);
                    lua_pop(state, 1);
                }
                int parameterCount = 0;
                bool isVararg = false;
                if (LuauVM::getParameterInfo(state, int(level), parameterCount, isVararg) && isVararg)
                {
                    lua_newtable(state);
                    for (int k = 1; LuauVM::getArgument(state, int(level), parameterCount + k); ++k)
                        lua_rawseti(state, -2, k);
                    entries.emplace_back();
                    makeVariable(state, "...", entries.back(), 0, 0);
                    lua_pop(state, 1);
                }
                lua_settop(state, top);
            }
            for (int n = 1;; ++n)
            {
                const char* name = lua_getlocal(state, &record, n);
                if (!name)
                    break;
                if (name[0] != '(' && lua_type(state, -1) != LUA_TTHREAD)
                {
                    entries.emplace_back();
                    makeVariable(state, name, entries.back(), 0, 0);
                }
                lua_pop(state, 1);
            }
        }
        result.value.type = ScriptDebugValue::TABLE;
        result.value.table.count = uint32_t(entries.size());
        result.value.table.entries = new ScriptDebugVariable[entries.empty() ? 1 : entries.size()];
        for (size_t i = 0; i < entries.size(); ++i)
            result.value.table.entries[i] = entries[i];
    }
    else if (resolvePath(state, path, level, true, false, false))
        toDebugValue(state, -1, result.value, 0, 1, nullptr, false);
    if (mListener)
        mListener->onVariables(level, result);
    lua_settop(state, top);
    ScriptDebugVariable::free(result, false);
}

void LuauScriptSystem::requestVariables(uint32_t level, const ScriptDebugKey& path)
{
    ScopedLock lock(mLock);
    if (lua_State* state = mPausedState.load())
        sendVariables(state, level, path);
}

void LuauScriptSystem::sendGlobal(lua_State* state, const ScriptDebugKey& path)
{
    guardYielded();
    ScriptDebugVariable result;
    result.key = path;
    ScriptDebugKey::copy(result.key);
    int top = lua_gettop(state);
    if (path.type == ScriptDebugKey::NONE)
        toDebugValue(state, LUA_GLOBALSINDEX, result.value, 0, 1, nullptr, false);
    else if (resolvePath(state, path, 0, false, true, false))
        toDebugValue(state, -1, result.value, 0, 1, nullptr, false);
    if (mListener)
        mListener->onGlobal(result);
    lua_settop(state, top);
    ScriptDebugVariable::free(result, false);
}

void LuauScriptSystem::requestGlobal(const ScriptDebugKey& path)
{
    ScopedLock lock(mLock);
    if (lua_State* state = mPausedState.load())
        sendGlobal(state, path);
}

void LuauScriptSystem::evaluatePaths(uint32_t requestId, uint32_t count, const ScriptDebugKey* paths, uint32_t level,
                                     uint32_t maxDepth)
{
    ScopedLock lock(mLock);
    lua_State* state = mPausedState.load();
    if (!state)
        return;
    guardYielded();
    SeenTables seen;
    std::vector<ScriptDebugVariable> results(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        results[i].key = paths[i];
        ScriptDebugKey::copy(results[i].key);
        int top = lua_gettop(state);
        if (resolvePath(state, paths[i], level, true, true, true))
            toDebugValue(state, -1, results[i].value, 0, maxDepth, &seen, false);
        lua_settop(state, top);
    }
    if (mListener)
        mListener->onEvaluated(requestId, count, results.empty() ? nullptr : results.data());
    for (ScriptDebugVariable& result : results)
        ScriptDebugVariable::free(result, false);
}

void LuauScriptSystem::assignVariable(lua_State* state, const ScriptDebugKey& path, const ScriptDebugValue& value,
                                      uint32_t level, bool asLocal)
{
    const ScriptDebugKey* keys = &path;
    uint32_t count = 1;
    if (path.type == ScriptDebugKey::PATH)
    {
        if (path.count == 0 || !path.elements)
            return;
        keys = path.elements;
        count = path.count;
    }
    if (keys[0].type != ScriptDebugKey::STRING || !keys[0].string)
        return;
    int top = lua_gettop(state);
    lua_checkstack(state, 8);
    if (asLocal)
    {
        lua_Debug record;
        if (!lua_getstack(state, int(level), &record))
            return;
        int found = 0;
        for (int n = 1;; ++n)
        {
            const char* name = lua_getlocal(state, &record, n);
            if (!name)
                break;
            if (name[0] != '(' && std::strcmp(name, keys[0].string) == 0)
            {
                found = n;
                break;
            }
            lua_pop(state, 1);
        }
        if (!found)
        {
            lua_settop(state, top);
            return;
        }
        if (count == 1)
        {
            lua_pop(state, 1);
            pushDebugValue(state, value);
            lua_setlocal(state, &record, found);
            lua_settop(state, top);
            return;
        }
    }
    else
    {
        if (count == 1)
        {
            pushDebugValue(state, value);
            lua_setfield(state, LUA_GLOBALSINDEX, keys[0].string);
            lua_settop(state, top);
            return;
        }
        lua_getfield(state, LUA_GLOBALSINDEX, keys[0].string);
        if (lua_isnil(state, -1))
        {
            lua_settop(state, top);
            return;
        }
    }
    for (uint32_t i = 1; i + 1 < count; ++i)
    {
        if (!lua_istable(state, -1) || !pushDebugKey(state, keys[i]))
        {
            lua_settop(state, top);
            return;
        }
        lua_gettable(state, -2);
        lua_remove(state, -2);
        if (lua_isnil(state, -1))
        {
            lua_settop(state, top);
            return;
        }
    }
    if (lua_istable(state, -1) && pushDebugKey(state, keys[count - 1]))
    {
        pushDebugValue(state, value);
        lua_settable(state, -3);
    }
    lua_settop(state, top);
}

void LuauScriptSystem::setLocal(uint32_t level, const ScriptDebugVariable& variable)
{
    ScopedLock lock(mLock);
    lua_State* state = mPausedState.load();
    if (!state)
        return;
    guardYielded();
    uint32_t type = variable.value.type;
    if (type == ScriptDebugValue::NIL || type == ScriptDebugValue::POINTER || type == ScriptDebugValue::TABLE)
        return;
    assignVariable(state, variable.key, variable.value, level, true);
}

void LuauScriptSystem::setGlobal(const ScriptDebugVariable& variable)
{
    ScopedLock lock(mLock);
    lua_State* state = mPausedState.load();
    if (!state)
        return;
    guardYielded();
    uint32_t type = variable.value.type;
    if (type == ScriptDebugValue::NIL || type == ScriptDebugValue::POINTER || type == ScriptDebugValue::TABLE)
        return;
    assignVariable(state, variable.key, variable.value, 0, false);
}

void LuauScriptSystem::execute(uint32_t requestId, const char* code)
{
    ScopedLock lock(mLock);
    mExecuteQueue.push_back({code ? code : "", requestId});
}

void LuauScriptSystem::runPendingExecutes()
{
    guardYielded();
    std::vector<ExecuteRequest> queue;
    {
        ScopedLock lock(mLock);
        if (mExecuteQueue.empty())
            return;
        queue.swap(mExecuteQueue);
    }
    lua_State* state = mState;
    for (const ExecuteRequest& request : queue)
    {
        mExecutingDebuggerRequest = true;
        int base = lua_gettop(state);
        loadBuffer(state, request.code.c_str(), request.code.size(), nullptr, nullptr, false);
        mExecutingDebuggerRequest = false;
        int resultCount = lua_gettop(state) - base;
        std::vector<ScriptDebugVariable> results(size_t(resultCount > 0 ? resultCount : 0));
        SeenTables seen;
        for (int i = 0; i < resultCount; ++i)
            toDebugValue(state, base + 1 + i, results[size_t(i)].value, 0, 20, &seen, true);
        lua_settop(state, base);
        {
            ScopedLock lock(mLock);
            if (mListener)
                mListener->onEvaluated(request.requestId, uint32_t(results.size()),
                                       results.empty() ? nullptr : results.data());
        }
        for (ScriptDebugVariable& result : results)
            ScriptDebugVariable::free(result, true);
    }
}

void LuauScriptSystem::reloadScript(const char* fileName)
{
    ScopedLock lock(mLock);
    mReloadQueue.push_back(fileName ? fileName : "");
}

void LuauScriptSystem::requestScriptList()
{
    ScopedLock lock(mLock);
    if (!mListener)
        return;
    std::vector<ScriptListEntry> scripts;
    for (const auto& [name, entry] : mChunkRefs)
        scripts.push_back({name, entry.checksum});
    mListener->onScriptList(scripts);
}

// ---------------------------------------------------------------------------------------------
// Memory tracker

uint32_t LuauScriptSystem::memoryNameId(const char* text)
{
    if (!text)
        return 0;
    ScopedLock namesLock(mMemoryNamesLock);
    auto found = mMemoryNames.find(text);
    if (found != mMemoryNames.end())
        return found->second;
    uint32_t id = mMemoryNameCounter++;
    mMemoryNames.emplace(text, id);
    ScriptDebugListener* listener = mListener;
    if (listener && mMemoryTracker)
        listener->onMemoryName(id, text);
    return id;
}

void LuauScriptSystem::trackAllocation(void* oldBlock, size_t oldSize, void* newBlock, size_t newSize)
{
    ScriptDebugListener* listener = mListener;
    if (!listener || !mMemoryTracker)
        return;
    if (oldBlock && oldSize != 0)
    {
        listener->onReallocation(oldBlock, uint32_t(newSize), newBlock);
        return;
    }
    // The allocator runs in the middle of VM instructions (and on the collector thread), where
    // LuaJIT's frames cannot be inspected safely, so new blocks are not attributed to a caller.
    const char* unknown = luau_debugger_detail::unknownText;
    listener->onAllocation(uint32_t(newSize), newBlock, memoryNameId(unknown), 0, memoryNameId(unknown));
}

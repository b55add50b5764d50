#include "base/scripting/lua/ScriptDebugProxy.h"

#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/Sleep.h"

namespace script_debug_proxy_detail
{
constexpr uint32_t WAIT_POLL_MICROSECONDS = 10000;

class OwnerLock
{
public:
    explicit OwnerLock(ScriptDebugProxy::Interface* owner) : mOwner(owner) { mOwner->lock(); }
    ~OwnerLock() { mOwner->unlock(); }
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

private:
    ScriptDebugProxy::Interface* mOwner;
};

// A table value keeps only its count.
void dropEntries(ScriptDebugValue& value)
{
    if (value.type != ScriptDebugValue::TABLE || !value.table.entries)
        return;
    for (uint32_t i = 0; i < value.table.count; ++i)
        ScriptDebugVariable::free(value.table.entries[i], true);
    delete[] value.table.entries;
    value.table.entries = nullptr;
}

std::vector<ScriptDebugKey> keysOf(const ScriptDebugKey& path)
{
    std::vector<ScriptDebugKey> keys;
    if (path.type == ScriptDebugKey::PATH)
        keys.assign(path.elements, path.elements + path.count);
    else
        keys.push_back(path);
    return keys;
}

bool isNameOrPath(const ScriptDebugKey& key)
{
    return key.type == ScriptDebugKey::STRING || key.type == ScriptDebugKey::PATH;
}
}

ScriptDebugProxy::ScriptDebugProxy(Interface* owner) : mOwner(owner)
{
    mResumeTime = queryPerformanceCounter();
    mBreakTime = mResumeTime;
}

ScriptDebugProxy::~ScriptDebugProxy()
{
    if (mOuter)
    {
        mOuter->endExternalBreak();
        mOuter->setListener(nullptr, nullptr);
    }
    delete mProxyListener;
}

uint32_t ScriptDebugProxy::waitInBreak()
{
    // Entered with the owner's lock held.
    if (!mListener)
    {
        mState = STATE_RUN;
        return STATE_RUN;
    }
    mState = STATE_STOPPED;
    mBreakTime = queryPerformanceCounter();
    // Waiting is set before the stop is reported, so that a listener that answers at once (on this
    // thread, through the re-entrant lock) ends the wait instead of having its answer overwritten.
    mWaiting = 1;
    sendMergedStack(true);
    mOwner->unlock();
    while (mWaiting == 1)
        sleepMicroseconds(script_debug_proxy_detail::WAIT_POLL_MICROSECONDS);
    mOwner->lock();
    mResumeTime = queryPerformanceCounter();
    return mState;
}

void ScriptDebugProxy::sendMergedStack(bool withBreak)
{
    std::vector<ProxyFrame> merged;
    mOwner->getCallStack(merged);
    mDpuFrameCount = uint32_t(merged.size());
    if (mOuter && mProxyListener)
    {
        mOuter->requestCallStack();
        merged.insert(merged.end(), mProxyListener->frames.begin(), mProxyListener->frames.end());
        mProxyListener->frames.clear();
    }
    if (!mListener)
        return;
    std::vector<ScriptStackFrame> frames(merged.size());
    for (size_t i = 0; i < merged.size(); ++i)
    {
        frames[i].kind = merged[i].kind;
        frames[i].location = merged[i].location.data();
        frames[i].line = merged[i].line;
        frames[i].functionName = merged[i].functionName.data();
    }
    if (withBreak)
    {
        // With no frame at all the stop is reported without a location.
        const char* file = merged.empty() ? "" : merged[0].location.c_str();
        uint32_t line = merged.empty() ? 0 : merged[0].line;
        mListener->onBreak(file, line, ticksToMilliseconds(mBreakTime - mResumeTime), nullptr, mOwner->hasSource());
    }
    mListener->onCallStack(uint32_t(frames.size()), frames.empty() ? nullptr : frames.data());
}

void ScriptDebugProxy::setListener(ScriptDebugListener* listener, ScriptDebugInterface* outer)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    if (mOuter)
    {
        mOuter->endExternalBreak();
        mOuter->setListener(nullptr, nullptr);
        delete mProxyListener;
        mProxyListener = nullptr;
    }
    mListener = listener;
    mOuter = outer;
    if (mOuter)
    {
        mProxyListener = new ScriptDebugProxyListener();
        mOuter->setListener(mProxyListener, nullptr);
        mOuter->beginExternalBreak();
    }
}

void ScriptDebugProxy::setHooks(bool debuggerHook, bool memoryTracker, bool fileServer)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->setHooks(debuggerHook, memoryTracker, fileServer);
}

void ScriptDebugProxy::beginExternalBreak()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->beginExternalBreak();
}

void ScriptDebugProxy::endExternalBreak()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->endExternalBreak();
}

void ScriptDebugProxy::stopDebugging()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->stopDebugging();
    mListener = nullptr;
    mState = STATE_RUN;
    mWaiting = 0;
}

void ScriptDebugProxy::detach()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->detach();
    mListener = nullptr;
    mState = STATE_RUN;
    mWaiting = 0;
}

void ScriptDebugProxy::addBreakpoint(const ScriptBreakpointRequest& request)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->addBreakpoint(request);
}

void ScriptDebugProxy::removeBreakpoint(uint32_t id)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->removeBreakpoint(int32_t(id));
}

void ScriptDebugProxy::requestBreak()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->requestBreak();
}

void ScriptDebugProxy::notifyProgramEnd()
{
    mState = STATE_RUN;
    if (mListener)
        mListener->onResumed();
}

void ScriptDebugProxy::resume()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mState = STATE_RUN;
    mWaiting = 0;
}

void ScriptDebugProxy::stepInto()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mState = STATE_STEP_INTO;
    mWaiting = 0;
}

void ScriptDebugProxy::stepOver()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mState = STATE_STEP_OVER;
    mWaiting = 0;
}

void ScriptDebugProxy::stepOut()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mState = STATE_STEP_OUT;
    mWaiting = 0;
}

void ScriptDebugProxy::selectLane(int32_t step)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->selectLane(step);
    sendMergedStack(true);
}

void ScriptDebugProxy::setDisplayMode(uint8_t mode)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->setDisplayMode(mode);
    sendMergedStack(true);
}

void ScriptDebugProxy::requestCallStack()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    sendMergedStack(false);
}

void ScriptDebugProxy::readEntries(bool global, int32_t level, const ScriptDebugKey* keys, uint32_t count,
                                   ScriptDebugValue& value)
{
    if (value.type != ScriptDebugValue::TABLE || !value.table.entries)
        return;
    std::vector<ScriptDebugKey> extended(keys, keys + count);
    extended.emplace_back();
    for (uint32_t i = 0; i < value.table.count; ++i)
    {
        ScriptDebugVariable& entry = value.table.entries[i];
        extended.back() = entry.key;
        ScriptDebugValue read;
        bool ok = global ? mOwner->readGlobal(extended.data(), uint32_t(extended.size()), read)
                         : mOwner->readLocal(level, extended.data(), uint32_t(extended.size()), read);
        if (ok)
        {
            script_debug_proxy_detail::dropEntries(read);
            ScriptDebugValue::free(entry.value, true);
            entry.value = read;
        }
    }
}

bool ScriptDebugProxy::readExpanded(bool global, int32_t level, const ScriptDebugKey& path, ScriptDebugValue& out)
{
    std::vector<ScriptDebugKey> keys = script_debug_proxy_detail::keysOf(path);
    bool ok = global ? mOwner->readGlobal(keys.data(), uint32_t(keys.size()), out)
                     : mOwner->readLocal(level, keys.data(), uint32_t(keys.size()), out);
    if (ok)
        readEntries(global, level, keys.data(), uint32_t(keys.size()), out);
    return ok;
}

void ScriptDebugProxy::requestVariables(uint32_t level, const ScriptDebugKey& path)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    if (mOuter && mProxyListener && level >= mDpuFrameCount)
    {
        mOuter->requestVariables(level - mDpuFrameCount, path);
        if (mListener && !mProxyListener->variables.empty())
            mListener->onVariables(level, mProxyListener->variables[0]);
        mProxyListener->clearVariables();
        return;
    }
    if (mState != STATE_STOPPED)
        return;
    ScriptDebugVariable result;
    result.key = path;
    if (path.type == ScriptDebugKey::STRING || path.type == ScriptDebugKey::PATH)
        readExpanded(false, int32_t(level), path, result.value);
    else if (path.type == ScriptDebugKey::NONE)
    {
        std::vector<std::string> names;
        mOwner->listLocals(int32_t(level), names);
        std::vector<ScriptDebugVariable> entries;
        for (const std::string& name : names)
        {
            ScriptDebugKey key = ScriptDebugKey::makeString(name.c_str());
            ScriptDebugValue value;
            if (mOwner->readLocal(int32_t(level), &key, 1, value))
            {
                script_debug_proxy_detail::dropEntries(value);
                entries.push_back({key, value});
            }
            else
                ScriptDebugKey::free(key);
        }
        result.value.type = ScriptDebugValue::TABLE;
        result.value.table.count = uint32_t(entries.size());
        result.value.table.entries = new ScriptDebugVariable[entries.empty() ? 1 : entries.size()];
        for (size_t i = 0; i < entries.size(); ++i)
            result.value.table.entries[i] = entries[i];
    }
    if (mListener)
        mListener->onVariables(level, result);
    ScriptDebugValue::free(result.value, true);
}

void ScriptDebugProxy::requestGlobal(const ScriptDebugKey& path)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    if (mState != STATE_STOPPED)
        return;
    ScriptDebugVariable result;
    result.key = path;
    if (path.type == ScriptDebugKey::STRING || path.type == ScriptDebugKey::PATH)
        readExpanded(true, 0, path, result.value);
    else if (path.type == ScriptDebugKey::NONE)
    {
        std::vector<std::string> names;
        mOwner->listGlobals(names);
        std::vector<ScriptDebugVariable> entries;
        for (const std::string& name : names)
        {
            ScriptDebugKey key = ScriptDebugKey::makeString(name.c_str());
            ScriptDebugValue value;
            if (mOwner->readGlobal(&key, 1, value))
            {
                script_debug_proxy_detail::dropEntries(value);
                entries.push_back({key, value});
            }
            else
                ScriptDebugKey::free(key);
        }
        result.value.type = ScriptDebugValue::TABLE;
        result.value.table.count = uint32_t(entries.size());
        result.value.table.entries = new ScriptDebugVariable[entries.empty() ? 1 : entries.size()];
        for (size_t i = 0; i < entries.size(); ++i)
            result.value.table.entries[i] = entries[i];
    }
    if (mListener)
        mListener->onGlobal(result);
    ScriptDebugValue::free(result.value, true);
}

void ScriptDebugProxy::evaluatePaths(uint32_t requestId, uint32_t count, const ScriptDebugKey* paths, uint32_t level,
                                     uint32_t maxDepth)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    if (mOuter && mProxyListener && level >= mDpuFrameCount)
    {
        mOuter->evaluatePaths(requestId, count, paths, level - mDpuFrameCount, maxDepth);
        if (mListener)
            mListener->onEvaluated(requestId, uint32_t(mProxyListener->variables.size()),
                                   mProxyListener->variables.empty() ? nullptr : mProxyListener->variables.data());
        mProxyListener->clearVariables();
        return;
    }
    if (mState != STATE_STOPPED)
        return;
    std::vector<ScriptDebugVariable> results;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!script_debug_proxy_detail::isNameOrPath(paths[i]))
            continue;
        ScriptDebugVariable result;
        result.key = paths[i];
        if (readExpanded(false, int32_t(level), paths[i], result.value) ||
            readExpanded(true, 0, paths[i], result.value))
            results.push_back(result);
    }
    if (mListener)
        mListener->onEvaluated(requestId, uint32_t(results.size()), results.empty() ? nullptr : results.data());
    for (ScriptDebugVariable& result : results)
        ScriptDebugValue::free(result.value, true);
}

void ScriptDebugProxy::setLocal(uint32_t level, const ScriptDebugVariable& variable)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    if (mOuter && mProxyListener && level >= mDpuFrameCount)
    {
        mOuter->setLocal(level - mDpuFrameCount, variable);
        mProxyListener->clearVariables();
        return;
    }
    if (mState != STATE_STOPPED || !script_debug_proxy_detail::isNameOrPath(variable.key))
        return;
    std::vector<ScriptDebugKey> keys = script_debug_proxy_detail::keysOf(variable.key);
    if (!mOwner->writeLocal(int32_t(level), keys.data(), uint32_t(keys.size()), variable.value))
        return;
    ScriptDebugVariable changed;
    changed.key = variable.key;
    if (mOwner->readLocal(int32_t(level), keys.data(), uint32_t(keys.size()), changed.value))
    {
        script_debug_proxy_detail::dropEntries(changed.value);
        if (mListener)
            mListener->onLocalChanged(level, changed);
        ScriptDebugValue::free(changed.value, true);
    }
}

void ScriptDebugProxy::setGlobal(const ScriptDebugVariable& variable)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    if (mState != STATE_STOPPED || !script_debug_proxy_detail::isNameOrPath(variable.key))
        return;
    std::vector<ScriptDebugKey> keys = script_debug_proxy_detail::keysOf(variable.key);
    if (!mOwner->writeGlobal(keys.data(), uint32_t(keys.size()), variable.value))
        return;
    ScriptDebugVariable changed;
    changed.key = variable.key;
    if (mOwner->readGlobal(keys.data(), uint32_t(keys.size()), changed.value))
    {
        script_debug_proxy_detail::dropEntries(changed.value);
        if (mListener)
            mListener->onGlobalChanged(changed);
        ScriptDebugValue::free(changed.value, true);
    }
}

void ScriptDebugProxy::execute(uint32_t requestId, const char* code)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->execute(requestId, code);
}

void ScriptDebugProxy::reloadScript(const char* fileName)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->reloadScript(fileName);
}

void ScriptDebugProxy::requestScriptList()
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    mOwner->requestScriptList();
}

void ScriptDebugProxy::requestSourceText(const char* fileName)
{
    script_debug_proxy_detail::OwnerLock lock(mOwner);
    std::string text;
    if (mOwner->getSourceText(fileName, text) && mListener)
        mListener->onSourceText(fileName, text.c_str());
}

ScriptDebugProxyListener::~ScriptDebugProxyListener()
{
    clearVariables();
}

void ScriptDebugProxyListener::clearVariables()
{
    for (ScriptDebugVariable& variable : variables)
        ScriptDebugVariable::free(variable, true);
    variables.clear();
}

void ScriptDebugProxyListener::replaceVariables(uint32_t count, const ScriptDebugVariable* source)
{
    clearVariables();
    for (uint32_t i = 0; i < count; ++i)
    {
        variables.push_back(source[i]);
        ScriptDebugVariable::copy(variables.back());
    }
}

void ScriptDebugProxyListener::onVariables(uint32_t, const ScriptDebugVariable& result)
{
    replaceVariables(1, &result);
}

void ScriptDebugProxyListener::onGlobal(const ScriptDebugVariable& result)
{
    replaceVariables(1, &result);
}

void ScriptDebugProxyListener::onLocalChanged(uint32_t, const ScriptDebugVariable& variable)
{
    replaceVariables(1, &variable);
}

void ScriptDebugProxyListener::onGlobalChanged(const ScriptDebugVariable& variable)
{
    replaceVariables(1, &variable);
}

void ScriptDebugProxyListener::onEvaluated(uint32_t, uint32_t count, const ScriptDebugVariable* results)
{
    replaceVariables(count, results);
}

void ScriptDebugProxyListener::onCallStack(uint32_t count, const ScriptStackFrame* source)
{
    frames.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptDebugProxy::ProxyFrame frame;
        frame.kind = source[i].kind;
        frame.location = source[i].location ? source[i].location : "";
        frame.line = source[i].line;
        frame.functionName = source[i].functionName ? source[i].functionName : "";
        frames.push_back(frame);
    }
}

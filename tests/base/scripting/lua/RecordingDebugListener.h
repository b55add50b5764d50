#pragma once
// A debug listener that records every event as a line of text (and keeps copies of the values), and
// can react to a stop or an evaluation on the script thread, the way a remote debugger would.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/scripting/lua/ScriptDebugInterface.h"

namespace script_debug_test
{
class RecordingDebugListener : public ScriptDebugListener
{
public:
    ~RecordingDebugListener() override
    {
        for (ScriptDebugVariable& variable : variables)
            ScriptDebugVariable::free(variable, true);
    }

    void onDebuggeeKind(uint8_t kind) override { add("kind " + std::to_string(kind)); }
    void onBreak(const char* file, uint32_t line, double, const char* message, bool) override
    {
        add("break " + std::string(file) + ":" + std::to_string(line) + (message ? " " + std::string(message) : ""));
        breakLines.push_back(line);
        ++breakCount;
        pendingStop = true;
    }
    void onResumed() override { add("resumed"); }
    void onVariables(uint32_t level, const ScriptDebugVariable& result) override
    {
        add("variables " + std::to_string(level));
        keep(1, &result);
    }
    void onCallStack(uint32_t count, const ScriptStackFrame* frames) override
    {
        std::string text = "stack";
        stack.clear();
        for (uint32_t i = 0; i < count; ++i)
        {
            text += " " + std::string(frames[i].location) + ":" + std::to_string(int32_t(frames[i].line));
            stack.push_back(std::string(frames[i].functionName));
        }
        add(text);
        if (pendingStop)
        {
            pendingStop = false;
            if (onStop)
                onStop(*this);
        }
    }
    void onGlobal(const ScriptDebugVariable& result) override
    {
        add("global");
        keep(1, &result);
    }
    void onEvaluated(uint32_t requestId, uint32_t count, const ScriptDebugVariable* results) override
    {
        add("evaluated " + std::to_string(requestId) + " " + std::to_string(count));
        keep(count, results);
        if (onEvaluatedReaction)
            onEvaluatedReaction(*this);
    }
    void onLocalChanged(uint32_t level, const ScriptDebugVariable& variable) override
    {
        add("local changed " + std::to_string(level));
        keep(1, &variable);
    }
    void onGlobalChanged(const ScriptDebugVariable& variable) override
    {
        add("global changed");
        keep(1, &variable);
    }
    void onSourceText(const char* fileName, const char* text) override
    {
        add("source " + std::string(fileName) + " " + text);
    }
    void onBreakpointMoved(uint32_t id, uint32_t line) override
    {
        add("moved " + std::to_string(id) + " " + std::to_string(line));
    }
    void onMemoryName(uint32_t, const char*) override {}
    void onAllocation(uint32_t, const void*, uint32_t, int32_t, uint32_t) override {}
    void onReallocation(const void*, uint32_t, const void*) override {}
    void onMemoryFrameEnd() override {}
    void onScriptList(const std::vector<ScriptListEntry>& scripts) override
    {
        std::string text = "scripts";
        for (const ScriptListEntry& entry : scripts)
            text += " " + entry.file;
        add(text);
    }
    bool isBusy() override { return false; }

    // Events whose text starts with the prefix.
    std::vector<std::string> eventsStartingWith(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> guard(mMutex);
        std::vector<std::string> found;
        for (const std::string& event : events)
            if (event.compare(0, prefix.size(), prefix) == 0)
                found.push_back(event);
        return found;
    }

    std::vector<std::string> events;
    std::vector<uint32_t> breakLines;
    std::vector<std::string> stack;
    // Deep copies of the values of the last variables / global / evaluated / changed event.
    std::vector<ScriptDebugVariable> variables;
    std::atomic<int> breakCount{0};
    std::function<void(RecordingDebugListener&)> onStop;
    std::function<void(RecordingDebugListener&)> onEvaluatedReaction;

private:
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        events.push_back(text);
    }
    void keep(uint32_t count, const ScriptDebugVariable* values)
    {
        for (ScriptDebugVariable& variable : variables)
            ScriptDebugVariable::free(variable, true);
        variables.clear();
        for (uint32_t i = 0; i < count; ++i)
        {
            variables.push_back(values[i]);
            ScriptDebugVariable::copy(variables.back());
        }
    }

    bool pendingStop = false;
    mutable std::mutex mMutex;
};
}

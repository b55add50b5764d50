#pragma once
// An engine started without a render device (so the whole script API is registered), with a log
// sink that captures every line, and helpers that run script text and show its results as text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/ScriptDebugValue.h"
#include "engine/app/EngineManager.h"
#include "support/CaptureLogSink.h"

namespace testutil
{
class EngineScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mUserFolder = (std::filesystem::temp_directory_path() /
                       ("vantor-script-api-" + std::to_string(getpid()) + "-" + std::to_string(mSerial++)))
                          .generic_string() +
                      "/";
        std::filesystem::create_directories(mUserFolder);
        EngineInitParams params;
        params.applicationName = "Vantor script API test";
        params.userFolder = mUserFolder.c_str();
        params.installFolder = mUserFolder.c_str();
        params.quiet = true;
        params.useDirectStorage = false;
        ASSERT_TRUE(EngineManager::getInstance().start(params));
        // Files of the test folder open through the file layer.
        mFileLoader = std::make_unique<NativeFileLoader>(0, mUserFolder.c_str());
        FileManager::getInstance().addFileLoader(mFileLoader.get());
        mLog.clear();
    }

    void TearDown() override
    {
        EngineManager::getInstance().shutdown();
        if (mFileLoader)
            FileManager::getInstance().removeFileLoader(mFileLoader.get());
        mFileLoader.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mUserFolder, ignored);
        restoreTimeZone();
    }

    static LuauScriptSystem* scripts() { return EngineManager::getInstance().getScriptSystem(); }

    // Runs the text as a chunk; its returned values as text: numbers as %.17g, strings as they are,
    // booleans, nil, and "<table>" / "<function>" / "<userdata>" for the rest. "<failed>" when the
    // chunk does not load or raises an error.
    std::vector<std::string> run(const std::string& text)
    {
        std::vector<ScriptDebugVariable> values;
        bool ok = scripts()->executeString(text.c_str(), text.size(), "test", nullptr, values);
        std::vector<std::string> out;
        for (ScriptDebugVariable& variable : values)
        {
            out.push_back(show(variable.value));
            ScriptDebugVariable::free(variable, true);
        }
        if (!ok)
            out.assign(1, "<failed>");
        return out;
    }

    // The single value of a one-value chunk ("return x"), or all values joined with ", ".
    std::string eval(const std::string& expression)
    {
        std::vector<std::string> values = run("return " + expression);
        std::string joined;
        for (size_t i = 0; i < values.size(); ++i)
            joined += (i ? ", " : "") + values[i];
        return joined;
    }

    static std::string show(const ScriptDebugValue& value)
    {
        switch (value.type)
        {
        case ScriptDebugValue::NIL:
            return "nil";
        case ScriptDebugValue::NUMBER:
        {
            char text[64];
            std::snprintf(text, sizeof(text), "%.17g", value.number);
            return text;
        }
        case ScriptDebugValue::BOOLEAN:
            return value.boolean ? "true" : "false";
        case ScriptDebugValue::STRING:
            return value.string ? value.string : "";
        case ScriptDebugValue::TABLE:
        case ScriptDebugValue::TABLE_REF:
            return "<table>";
        case ScriptDebugValue::FUNCTION:
            return "<function>";
        default:
            return "<userdata>";
        }
    }

    // The lines of one channel, as the sinks received them.
    std::vector<std::string> lines(CaptureLogSink::Channel channel) const
    {
        std::vector<std::string> out;
        for (const CaptureLogSink::Entry& entry : mLog.entries())
            if (entry.channel == channel)
                out.push_back(entry.text);
        return out;
    }
    bool logged(const std::string& text) const { return mLog.contains(text); }

    void setTimeZone(const char* zone)
    {
        if (!mZoneSaved)
        {
            const char* previous = std::getenv("TZ");
            mHadZone = previous != nullptr;
            mSavedZone = previous != nullptr ? previous : "";
            mZoneSaved = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    void restoreTimeZone()
    {
        if (!mZoneSaved)
            return;
        if (mHadZone)
            setenv("TZ", mSavedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        mZoneSaved = false;
    }

    CaptureLogSink mLog;
    std::string mUserFolder;
    std::unique_ptr<NativeFileLoader> mFileLoader;
    static inline int mSerial = 0;
    bool mZoneSaved = false;
    bool mHadZone = false;
    std::string mSavedZone;
};
}

#include "base/scripting/lua/Script.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EngineServices.h"
#include "base/misc/ResourceManager.h"
#include "base/misc/StreamingManager.h"
#include "base/scripting/lua/ScriptTestFixture.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace script_resource_test
{
// Script files in a temporary folder served by the file manager, and the current script system
// set for the streaming code.
class ScriptResourceTest : public script_test::ScriptSystemTest
{
protected:
    void SetUp() override
    {
        script_test::ScriptSystemTest::SetUp();
        mLoader = new NativeFileLoader(2, mDir.file("").c_str());
        FileManager::getInstance().addFileLoader(mLoader);
        gResourceManager.registerLoader(
            new GenericResourceDescLoader<Script, Script::ScriptDesc>(Resource::TYPE_SCRIPT));
        EngineServices::getInstance().scriptSystem = mSystem;
    }
    void TearDown() override
    {
        EngineServices::getInstance().scriptSystem = nullptr;
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
        script_test::ScriptSystemTest::TearDown();
    }

    void write(const char* name, const std::string& bytes)
    {
        ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / name, bytes));
    }

    Resource* load(const std::string& name, const char* environment = nullptr)
    {
        Script::ScriptDesc desc(environment ? environment : "");
        ScopedLock lock(gResourceManager.getLock());
        return gResourceManager.loadResource(name.c_str(), Resource::TYPE_SCRIPT, &desc,
                                             Streamable::MODE_SYNCHRONOUS, true, true, nullptr);
    }

    // Resource names are unique per test so that the process-wide cache never hands back an older one.
    std::string unique(const char* name)
    {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + name;
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader = nullptr;
};
}

using script_resource_test::ScriptResourceTest;

TEST_F(ScriptResourceTest, AScriptRunsOnceInItsEnvironmentAndAgainOnReload)
{
    const std::string name = unique("env.lua");
    write(name.c_str(), "runs = (runs or 0) + 1 return 'left on the stack'");
    int top = lua_gettop(mState);
    Resource* script = load(name, "envS");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->getStreamingState(), Streamable::STATE_LOADED);
    EXPECT_EQ(static_cast<Script*>(script)->getEnvironmentName(), "envS");
    EXPECT_EQ(lua_gettop(mState), top);
    EXPECT_EQ(eval("envS.runs"), "1");
    EXPECT_TRUE(script->reload());
    EXPECT_EQ(eval("envS.runs"), "2");
    EXPECT_EQ(eval("rawget(_G, 'runs')"), "nil");
    EXPECT_GT(mSystem->getChunkRef(name), 0);
    script->release();
}

TEST_F(ScriptResourceTest, ThePrecompiledNameIsTriedFirstAndRefusedFromPlainFiles)
{
    const std::string base = unique("pre");
    write((base + ".lua").c_str(), "sourceRan = true");
    write((base + ".l64").c_str(), std::string("\x01\x05\x06", 3));
    testutil::CaptureLogSink log;
    Resource* script = load(base + ".lua");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->getStreamingState(), Streamable::STATE_LOADED);
    EXPECT_TRUE(log.contains("Warning: Script loading failed '" + base +
                             ".lua', script is not allowed to be compiled.\n"));
    EXPECT_EQ(eval("sourceRan"), "nil");
    script->release();
}

TEST_F(ScriptResourceTest, NamesWithoutExtensionOpenUnchangedAndMissingFilesFail)
{
    const std::string plain = unique("noext");
    write(plain.c_str(), "noExtensionRan = true");
    write((plain + ".l64").c_str(), "error('must not run')");
    Resource* script = load(plain);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(eval("noExtensionRan"), "true");
    script->release();

    // A dot in a folder name is no extension: "<folder>.l64" beside the folder is not the script.
    const std::string folder = unique("dotted.dir");
    std::filesystem::create_directories(mDir.path() / folder);
    write((folder + "/script").c_str(), "dottedRan = true");
    write((unique("dotted") + ".l64").c_str(), "error('must not run')");
    script = load(folder + "/script");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(eval("dottedRan"), "true");
    script->release();

    testutil::CaptureLogSink log;
    EXPECT_EQ(load(unique("missing.lua")), nullptr);
    EXPECT_TRUE(log.contains("Error: Can't load resource '" + unique("missing.lua") + "'.\n"));
}

TEST_F(ScriptResourceTest, AScriptThatFailsToRunIsStillLoaded)
{
    const std::string name = unique("fails.lua");
    write(name.c_str(), "partial = 1\nerror('stop here')\npartial = 2");
    testutil::CaptureLogSink log;
    Resource* script = load(name);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->getStreamingState(), Streamable::STATE_LOADED);
    EXPECT_EQ(eval("partial"), "1");
    EXPECT_TRUE(log.contains("Error: " + name + ":2: stop here\n"));
    script->release();
}

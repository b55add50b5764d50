#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <lua.hpp>
#include <string>

#include "base/3d/densitymap/SaveHelper.h"
#include "base/3d/i3d/I3DStreamingManager.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/EntityManager.h"
#include "base/misc/Resource.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/ReflectionAndScriptBinding/DomXMLFileEntity.h"
#include "engine/app/ReflectionAndScriptBinding/FileEntity.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptingSaveCallback.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptingStreamingCallback.h"
#include "engine/app/ReflectionAndScriptBinding/TextureEntity.h"
#include "support/EngineScriptFixture.h"

namespace script_callbacks_test
{
using testutil::EngineScriptTest;

// A registry reference to the global's value, as a table or function argument would make one.
ScriptReference* referenceTo(LuauScriptSystem* system, const char* globalName)
{
    lua_State* state = system->getState();
    lua_getglobal(state, globalName);
    return new ScriptReference{luaL_ref(state, LUA_REGISTRYINDEX), system->getGeneration()};
}

// Registry entries that hold a table or function, as references keep them.
int countRegistryValues(lua_State* state)
{
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, LUA_REGISTRYINDEX) != 0)
    {
        // Released slots keep a number (the free-list link); held ones a table or function.
        if (lua_type(state, -2) == LUA_TNUMBER && lua_type(state, -1) != LUA_TNUMBER)
            ++count;
        lua_pop(state, 1);
    }
    return count;
}

class CountedResource : public Resource
{
public:
    explicit CountedResource(bool* deleted) : Resource("counted", Resource::TYPE_TEXTURE), mDeleted(deleted) {}
    ~CountedResource() override { *mDeleted = true; }
    bool beginLoad(bool) override { return true; }
    bool stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*) override { return true; }
    void deleteThis() override { delete this; }

private:
    bool* mDeleted;
};

const char* const STREAM_TARGET = "T = {}\n"
                                  "function T:f(nodeId, failedReason, args)\n"
                                  "  calledOn = self; gotNode = nodeId; gotReason = failedReason; gotArgs = args\n"
                                  "end\n"
                                  "A = {tag = 'args'}\n";
}

using namespace script_callbacks_test;

TEST_F(EngineScriptTest, StreamedLoadCallsTheTargetsMethodWithNodeReasonAndArguments)
{
    ASSERT_TRUE(run(STREAM_TARGET).empty());
    std::string path = mUserFolder + "streamed.i3d";
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"streamed\" version=\"1.6\">\n"
                           "  <Scene>\n    <TransformGroup name=\"loaded\"/>\n  </Scene>\n</i3D>\n";
    auto* callback = new ScriptingStreamingCallback("f", referenceTo(scripts(), "T"), referenceTo(scripts(), "A"));
    EXPECT_STREQ(callback->getName(), "ScriptingStreamingCallback");
    I3DStreamingManager& streaming = I3DStreamingManager::getInstance();
    uint32_t request = streaming.addI3DLoadTask(path.c_str(), false, false, nullptr, false, callback, false, true);
    streaming.waitI3DLoadTask(request);
    EXPECT_FALSE(streaming.hasI3DLoadTask(request));

    EXPECT_EQ(run("return calledOn == T, gotReason, gotArgs == A, gotArgs.tag"),
              (std::vector<std::string>{"true", "0", "true", "args"}));
    std::vector<std::string> node = run("return gotNode");
    ASSERT_EQ(node.size(), 1u);
    uint32_t nodeId = uint32_t(std::stoul(node[0]));
    Entity* root = EntityManager::getInstance().getEntity(nodeId);
    ASSERT_NE(root, nullptr);
    // The root belongs to the script now; this one drops it.
    delete root;
}

TEST_F(EngineScriptTest, FailedLoadCallsWithNodeZeroAndWithoutArguments)
{
    ASSERT_TRUE(run("function loaded(nodeId, failedReason, ...) gotNode = nodeId; gotReason = failedReason;"
                    " extra = select('#', ...) end")
                    .empty());
    auto* callback = new ScriptingStreamingCallback("loaded", nullptr, nullptr);
    std::string path = mUserFolder + "missing.i3d";
    I3DStreamingManager& streaming = I3DStreamingManager::getInstance();
    uint32_t request = streaming.addI3DLoadTask(path.c_str(), false, false, nullptr, false, callback, false, true);
    streaming.waitI3DLoadTask(request);
    EXPECT_EQ(run("return gotNode, gotReason, extra"), (std::vector<std::string>{"0", "2", "0"}));
}

TEST_F(EngineScriptTest, StreamingCallbackReleasesItsReferencesAndCapturesSplitShapeIds)
{
    ASSERT_TRUE(run(STREAM_TARGET).empty());
    lua_State* state = scripts()->getState();
    int before = countRegistryValues(state);
    SplitShapeFileIds::getCurrent() = {4, 9};
    {
        ScriptingStreamingCallback callback("f", referenceTo(scripts(), "T"), referenceTo(scripts(), "A"));
        SplitShapeFileIds::getCurrent() = {-1, -1};
        EXPECT_EQ(callback.getSplitShapeFileIds()->nextFileId, 4);
        EXPECT_EQ(callback.getSplitShapeFileIds()->loadingFileId, 9);
        EXPECT_EQ(countRegistryValues(state), before + 2);
    }
    EXPECT_EQ(countRegistryValues(state), before);
}

TEST_F(EngineScriptTest, SaveWithNothingPreparedReportsFailureAtOnce)
{
    ASSERT_TRUE(run("S = {} function S:done(success) saved = success; savedOn = self end").empty());
    lua_State* state = scripts()->getState();
    int before = countRegistryValues(state);
    auto* record = new ScriptingSaveCallback{"done", referenceTo(scripts(), "S")};
    SaveHelper::startSave(nullptr, &onScriptingSaveFinished, record);
    EXPECT_EQ(run("return saved, savedOn == S"), (std::vector<std::string>{"false", "true"}));
    EXPECT_EQ(countRegistryValues(state), before);
}

TEST_F(EngineScriptTest, EntityWrappersCarryTheirClassBitAndOwnWhatTheyWrap)
{
    auto xml = std::make_unique<DomXMLFileEntity>("config");
    EXPECT_EQ(EntityManager::getInstance().getEntity(xml->getId()), xml.get());
    EXPECT_TRUE(xml->isOfType(uint64_t(1) << 47));
    EXPECT_STREQ(xml->getName(), "config");
    EXPECT_TRUE(xml->getFile().create((mUserFolder + "c.xml").c_str(), "root"));
    uint32_t xmlId = xml->getId();
    xml.reset();
    EXPECT_EQ(EntityManager::getInstance().getEntity(xmlId), nullptr);

    std::string path = mUserFolder + "written.bin";
    File* file = FileManager::getInstance().openFile(path.c_str(), 1, false);
    ASSERT_NE(file, nullptr);
    auto fileEntity = std::make_unique<FileEntity>(path.c_str(), file);
    EXPECT_TRUE(fileEntity->isOfType(uint64_t(1) << 44));
    EXPECT_STREQ(fileEntity->getName(), path.c_str());
    EXPECT_EQ(fileEntity->getFile()->write("abc", 3), 3u);
    // Deleting the entity closes the file, which then holds what was written.
    fileEntity.reset();
    std::ifstream written(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "abc");

    bool deleted = false;
    auto* texture = new CountedResource(&deleted);
    texture->addRef();
    texture->addRef();
    auto textureEntity = std::make_unique<TextureEntity>("tex.png", texture);
    EXPECT_TRUE(textureEntity->isOfType(uint64_t(1) << 45));
    // Another holder keeps the texture alive past the entity; the last one frees it.
    textureEntity.reset();
    EXPECT_FALSE(deleted);
    texture->release();
    EXPECT_TRUE(deleted);
}

#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <string>

#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/io/IInputFocusTarget.h"
#include "base/platform/MouseCaptureHook.h"
#include "base/platform/SdlMouseCapture.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/LuauVM.h"
#include "engine/app/EngineManager.h"
#include "support/CaptureLogSink.h"
#include "support/TestRenderDevice.h"

namespace engine_runtime_services_test
{
// A physics object that counts the changes pushed to the simulation.
class CountingPhysicsObject : public PhysicsObject
{
public:
    explicit CountingPhysicsObject(uint32_t flags) : PhysicsObject(flags) {}
    void markDirty(uint32_t changeBits) override
    {
        ++dirtyCount;
        lastChange = changeBits;
    }
    int dirtyCount = 0;
    uint32_t lastChange = 0;
};

// A script system installed in the engine manager, and trigger nodes.
class EngineRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LuauScriptSystem::create(mScripts, 0, 1);
        engine().setScriptSystem(mScripts);
        ASSERT_TRUE(run("calls = ''\n"
                        "function onTrig(a, b, enter, leave, stay, shape, value)\n"
                        "  calls = calls .. string.format('[%d %d %s %s %s %d %d]', a, b, tostring(enter),\n"
                        "    tostring(leave), tostring(stay), shape, value) end\n"
                        "function byRef(a) calls = calls .. 'ref' .. a .. ';' end\n"
                        "function notifyWindowGainedFocus() calls = calls .. 'gained;' end\n"
                        "function notifyWindowLostFocus() calls = calls .. 'lost;' end\n"
                        "function onBreak(j, v) return v > 1 end\n"
                        "function onBreakNumber(j, v) return 0 end\n"));
    }
    void TearDown() override
    {
        engine().removeAllTriggers(mTrigger.getId());
        engine().removeAllTriggers(mOther.getId());
        engine().setScriptSystem(nullptr);
        delete mScripts;
    }

    static EngineManager& engine() { return EngineManager::getInstance(); }

    bool run(const char* source)
    {
        lua_State* state = mScripts->getState();
        int top = lua_gettop(state);
        bool ok = mScripts->loadBuffer(state, source, std::strlen(source), "test", nullptr, false);
        lua_settop(state, top);
        return ok;
    }
    std::string calls()
    {
        lua_State* state = mScripts->getState();
        lua_getglobal(state, "calls");
        std::string text = lua_tostring(state, -1) != nullptr ? lua_tostring(state, -1) : "";
        lua_pop(state, 1);
        run("calls = ''");
        return text;
    }
    ScriptReference* referenceTo(const char* globalName)
    {
        lua_State* state = mScripts->getState();
        lua_getglobal(state, globalName);
        auto* reference = new ScriptReference{LuauVM::ref(state, -1), mScripts->getGeneration()};
        lua_pop(state, 1);
        return reference;
    }
    // A trigger body: rigid body and trigger bits.
    static CountingPhysicsObject* makeTrigger(TransformGroup& node)
    {
        auto* physics = new CountingPhysicsObject(PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_TRIGGER);
        node.setPhysicsObject(physics);
        return physics;
    }

    LuauScriptSystem* mScripts = nullptr;
    TransformGroup mTrigger{"trigger"};
    TransformGroup mOther{"other"};
};

TEST_F(EngineRuntimeTest, OnlyPhysicsTriggersTakeCallbacks)
{
    testutil::CaptureLogSink log;
    EXPECT_EQ(engine().addTrigger(&mTrigger, nullptr, "onTrig", nullptr, false), 0u);
    mTrigger.setPhysicsObject(new PhysicsObject(PhysicsObject::FLAG_TRIGGER));
    EXPECT_EQ(engine().addTrigger(&mTrigger, nullptr, "onTrig", nullptr, false), 0u);
    EXPECT_EQ(log.all(), "Warning (physics): Add trigger callback failed, object trigger is not a physics trigger.\n"
                         "Warning (physics): Add trigger callback failed, object trigger is not a physics trigger.\n");
    EXPECT_EQ(engine().getNumTriggers(mTrigger.getId()), 0u);
}

TEST_F(EngineRuntimeTest, SecondCallbackByNameIsRefusedAndIdsAreNeverReused)
{
    makeTrigger(mTrigger);
    makeTrigger(mOther);
    testutil::CaptureLogSink log;
    uint32_t first = engine().addTrigger(&mTrigger, nullptr, "onTrig", nullptr, false);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(engine().addTrigger(&mTrigger, nullptr, "otherName", nullptr, false), 0u);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].channel, testutil::CaptureLogSink::Channel::Warning);
    EXPECT_EQ(entries[0].text, "Warning (physics): Adding duplicate function name trigger callback for trigger. "
                               "Second addition is ignored.\n");

    // A callback with a function reference is accepted beside it.
    uint32_t byReference = engine().addTrigger(&mTrigger, referenceTo("byRef"), "byRef", nullptr, false);
    EXPECT_GT(byReference, first);
    uint32_t onOther = engine().addTrigger(&mOther, nullptr, "onTrig", nullptr, false);
    EXPECT_GT(onOther, byReference);
    EXPECT_TRUE(engine().removeTrigger(&mOther, onOther));
    EXPECT_FALSE(engine().removeTrigger(&mOther, onOther));
    uint32_t again = engine().addTrigger(&mOther, nullptr, "onTrig", nullptr, false);
    EXPECT_GT(again, onOther);
    EXPECT_EQ(engine().getNumTriggers(mTrigger.getId()), 2u);
}

TEST_F(EngineRuntimeTest, StayReportsReachOnlyStayCallbacks)
{
    CountingPhysicsObject* physics = makeTrigger(mTrigger);
    engine().addTrigger(&mTrigger, nullptr, "onTrig", nullptr, false);
    EXPECT_EQ(physics->getFlags() & PhysicsObject::FLAG_TRIGGER_STAY, 0u);
    uint32_t stay = engine().addTrigger(&mTrigger, referenceTo("onTrig"), "onTrig", nullptr, true);
    EXPECT_NE(physics->getFlags() & PhysicsObject::FLAG_TRIGGER_STAY, 0u);
    EXPECT_EQ(physics->lastChange, PhysicsObject::FLAG_TRIGGER_STAY);

    EXPECT_TRUE(engine().onTrigger(&mTrigger, &mOther, nullptr, ITriggerReport::EVENT_ENTER, 9));
    std::string ids = std::to_string(mTrigger.getId()) + " " + std::to_string(mOther.getId());
    std::string enter = "[" + ids + " true false false 0 9]";
    EXPECT_EQ(calls(), enter + enter);
    EXPECT_TRUE(engine().onTrigger(&mTrigger, &mOther, nullptr, ITriggerReport::EVENT_STAY, 1));
    EXPECT_EQ(calls(), "[" + ids + " false false true 0 1]");
    EXPECT_FALSE(engine().onTrigger(&mOther, &mTrigger, nullptr, ITriggerReport::EVENT_ENTER, 0));

    // Removing the last stay callback clears the stay bit; removing all leaves it.
    int pushes = physics->dirtyCount;
    EXPECT_TRUE(engine().removeTrigger(&mTrigger, stay));
    EXPECT_EQ(physics->getFlags() & PhysicsObject::FLAG_TRIGGER_STAY, 0u);
    EXPECT_EQ(physics->dirtyCount, pushes + 1);
    engine().addTrigger(&mTrigger, referenceTo("onTrig"), "onTrig", nullptr, true);
    EXPECT_TRUE(engine().removeAllTriggers(mTrigger.getId()));
    EXPECT_FALSE(engine().removeAllTriggers(mTrigger.getId()));
    EXPECT_NE(physics->getFlags() & PhysicsObject::FLAG_TRIGGER_STAY, 0u);
}

TEST_F(EngineRuntimeTest, DestroyedTriggerDropsItsCallbacks)
{
    testutil::CaptureLogSink log;
    uint32_t id = 0;
    {
        TransformGroup node("doomed");
        makeTrigger(node);
        id = node.getId();
        engine().addTrigger(&node, nullptr, "onTrig", nullptr, false);
    }
    EXPECT_EQ(engine().getNumTriggers(id), 0u);
    EXPECT_EQ(log.all(), "Warning: Deleting object 'doomed' before all triggers are removed.\n");
}

TEST_F(EngineRuntimeTest, JointBreakResultIsTheScriptsBool)
{
    engine().addJointBreakReport(3, "onBreak", nullptr);
    engine().addJointBreakReport(4, "onBreakNumber", nullptr);
    EXPECT_TRUE(engine().onJointBreak(3, 2.0f));
    EXPECT_FALSE(engine().onJointBreak(3, 0.5f));
    EXPECT_FALSE(engine().onJointBreak(4, 2.0f));
    EXPECT_FALSE(engine().onJointBreak(5, 2.0f));
    engine().removeJointBreakReport(3);
    EXPECT_FALSE(engine().onJointBreak(3, 2.0f));
    engine().removeJointBreakReport(4);
}

class RecordingHook : public MouseCaptureHook
{
public:
    void onFocusChanged(bool release, uint32_t, uint32_t) override { requests += release ? 'R' : 'C'; }
    std::string requests;
};

class RecordingInput : public IInputFocusTarget
{
public:
    void setFocusLost(bool lost) override { states += lost ? 'L' : 'G'; }
    std::string states;
};

TEST_F(EngineRuntimeTest, FocusChangesReachHookInputAndScripts)
{
    // No hook and no input object: only the scripts hear of it.
    engine().onWindowFocusChanged(2, 0, 0);
    EXPECT_EQ(calls(), "gained;");

    RecordingHook hook;
    RecordingInput input;
    engine().setMouseCaptureHook(&hook);
    engine().setInputFocusTarget(&input);
    engine().onWindowFocusChanged(2, 0, 0);
    engine().onWindowFocusChanged(2, 0, 0);
    engine().onWindowFocusChanged(1, 0, 0);
    hook.forcedRelease = true;
    engine().onWindowFocusChanged(2, 0, 0);
    engine().setMouseCaptureHook(&engine().getSdlMouseCapture());
    engine().setInputFocusTarget(nullptr);
    // The hook hears only changes; the input object every report.
    EXPECT_EQ(hook.requests, "CRR");
    EXPECT_EQ(input.states, "GGLG");
    EXPECT_EQ(calls(), "gained;gained;lost;gained;");
}

std::string gSdlCalls;

TEST_F(EngineRuntimeTest, TheEngineCapturesTheMouseThroughSdlUntilAnotherHookIsSet)
{
    platform::SdlMouseCalls saved = platform::sdlMouseCalls();
    platform::sdlMouseCalls().setRelativeMouseMode = [](bool enabled) {
        gSdlCalls += enabled ? "rel1;" : "rel0;";
        return -1;
    };
    platform::sdlMouseCalls().showCursor = [](int toggle) {
        gSdlCalls += "show" + std::to_string(toggle) + ";";
        return toggle;
    };
    gSdlCalls.clear();

    SdlMouseCapture& capture = engine().getSdlMouseCapture();
    capture.lastFocusState = false;
    // The option is off by default: focus changes leave the mouse alone.
    engine().onWindowFocusChanged(1, 0, 0);
    engine().onWindowFocusChanged(2, 0, 0);
    engine().onWindowFocusChanged(1, 0, 0);
    EXPECT_EQ(gSdlCalls, "");
    // With it on and relative mode refused (the window is not SDL's), the cursor is hidden instead
    // and shown again on losing the focus.
    capture.optionFlags = SdlMouseCapture::OPTION_CAPTURE_MOUSE;
    engine().onWindowFocusChanged(2, 0, 0);
    engine().onWindowFocusChanged(1, 0, 0);
    capture.optionFlags = 0;
    platform::sdlMouseCalls() = saved;
    EXPECT_EQ(gSdlCalls, "rel1;show0;show1;");
    EXPECT_FALSE(capture.captured);
}

TEST(EngineRuntimeServices, AnonymisedUserIdIsDerivedOnceUntilTheUserChanges)
{
    EngineManager& engine = EngineManager::getInstance();
    engine.getProductInfo().platformUserId = 0x0102030405060708ull;
    engine.onUserChanged();
    std::string first = engine.getAnonymisedUserId();
    // PBKDF2-HMAC-SHA-256 of "qs" and the id in little-endian order, 100 rounds, the build's salt.
    EXPECT_EQ(first, "lIzeVyUHorBSKJvyEFyNlLSxptlEd5J51dXYG9c0+Is=");
    engine.getProductInfo().platformUserId = 42;
    engine.deriveAnonymisedUserId();
    EXPECT_EQ(engine.getAnonymisedUserId(), first);
    engine.onUserChanged();
    EXPECT_NE(engine.getAnonymisedUserId(), first);
    engine.getProductInfo().platformUserId = 0x0102030405060708ull;
    engine.onUserChanged();
    EXPECT_EQ(engine.getAnonymisedUserId(), first);
}

class FullscreenWindow : public test_render_device::TestRenderWindow
{
public:
    bool isExclusiveFullscreen() override { return exclusive; }
    bool exclusive = false;
};

TEST(EngineRuntimeServices, AspectRatio)
{
    EngineManager& engine = EngineManager::getInstance();
    EXPECT_FLOAT_EQ(engine.getScreenAspectRatio(), 1.0f);
    FullscreenWindow window;
    engine.setRenderWindow(&window);
    EXPECT_FLOAT_EQ(engine.getScreenAspectRatio(), 640.0f / 480.0f);
    window.width = 0;
    window.height = 0;
    EXPECT_FLOAT_EQ(engine.getScreenAspectRatio(), 1.0f);
    // In exclusive full screen the display mode decides, when it is known.
    window.exclusive = true;
    EXPECT_FLOAT_EQ(engine.getScreenAspectRatio(), 1.0f);
    engine.setDisplayModeSize(1920, 1200);
    EXPECT_FLOAT_EQ(engine.getScreenAspectRatio(), 1.6f);
    engine.setDisplayModeSize(0, 0);
    engine.setRenderWindow(nullptr);
}
} // namespace engine_runtime_services_test

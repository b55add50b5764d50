// Registration of functions, tables and script classes, and the dispatchers of entity methods,
// creation functions and script objects.
#include "base/scripting/lua/ScriptBinding.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "base/misc/Entity.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/ScriptTestFixture.h"
#include "support/CaptureLogSink.h"

namespace script_binding_test
{
class ProbeEntity : public Entity
{
public:
    ProbeEntity(const char* name, uint64_t typeBits) : Entity(name, true) { addTypeBits(typeBits); }
};

struct Foo
{
    int value;
};
Foo fooObjects[2] = {{10}, {20}};
int fooDestroyed = 0;
int barObject = 0;

// The native objects are static here; the destructor only marks them gone.
void destroyScriptObject(void* block)
{
    auto* handle = static_cast<ScriptObjectHandle*>(block);
    if (handle->object != &barObject)
        ++fooDestroyed;
    handle->object = nullptr;
}

const MethodDeclaration fooNewDeclaration({Value::IntType}, {});
int fooNew(lua_State* state)
{
    return ScriptBinding::dispatchObjectConstructor(
        state, fooNewDeclaration, "Foo", "Foo:new",
        [](MethodInvocation& invocation) -> void* {
            int which = invocation.arguments[0].data.i32;
            return which >= 1 && which <= 2 ? &fooObjects[which - 1] : nullptr;
        },
        &destroyScriptObject);
}

const MethodDeclaration barNewDeclaration({}, {});
int barNew(lua_State* state)
{
    return ScriptBinding::dispatchObjectConstructor(
        state, barNewDeclaration, "Bar", "Bar:new", [](MethodInvocation&) -> void* { return &barObject; },
        &destroyScriptObject);
}

const MethodDeclaration fooAddDeclaration({Value::IntType}, {Value::IntType});
int fooAdd(lua_State* state)
{
    return ScriptBinding::dispatchObjectMethod(
        state, fooAddDeclaration, "Foo:add",
        [](void* object, MethodInvocation& invocation) {
            invocation.results[0].setInt(static_cast<Foo*>(object)->value + invocation.arguments[0].data.i32);
        },
        "Foo");
}

// getShapeName(id [, table]): entity method for shapes that returns the entity's name.
const MethodDeclaration getNameDeclaration({Value::VoidType}, {Value::StringType});
int getShapeName(lua_State* state)
{
    return ScriptBinding::dispatchEntityMethod(state, "getShapeName", getNameDeclaration, EntityType::QsShape,
                                               [](Entity* entity, MethodInvocation& invocation) {
                                                   invocation.results[0].setString(entity->getName());
                                               });
}
int getAnyName(lua_State* state)
{
    return ScriptBinding::dispatchEntityMethod(state, "getAnyName", getNameDeclaration, 0,
                                               [](Entity* entity, MethodInvocation& invocation) {
                                                   invocation.results[0].setString(entity->getName());
                                               });
}

int unregistered(lua_State*)
{
    return 0;
}

std::unique_ptr<ProbeEntity> createdEntity;
const MethodDeclaration createDeclaration({Value::StringType}, {Value::IntType});
int createProbe(lua_State* state)
{
    return ScriptBinding::dispatchCreateFunction(state, "createProbe", createDeclaration,
                                                 [](MethodInvocation& invocation) -> Entity* {
                                                     const char* name = invocation.arguments[0].data.text;
                                                     if (std::string(name) == "fail")
                                                         return nullptr;
                                                     createdEntity = std::make_unique<ProbeEntity>(name, 0);
                                                     return createdEntity.get();
                                                 });
}

class ScriptBindingTest : public script_test::ScriptSystemTest
{
protected:
    void SetUp() override
    {
        ScriptSystemTest::SetUp();
        fooDestroyed = 0;
        mSystem->beginTable("Foo", &fooNew);
        mSystem->openTable("Foo");
        mSystem->registerTableFunction(&fooAdd, "add");
        mSystem->registerTableInteger(3, "THREE");
        mSystem->registerTableNumber(1.1f, "SCALE");
        mSystem->closeTable();
        mSystem->beginTable("Bar", &barNew);
        mSystem->beginTable("Consts", nullptr);
        mSystem->registerFunction(&getShapeName, "getShapeName");
        mSystem->registerFunction(&getAnyName, "getAnyName");
        mSystem->registerFunction(&createProbe, "createProbe");
    }
    void TearDown() override
    {
        ScriptSystemTest::TearDown();
        createdEntity.reset();
    }
};
}

using script_binding_test::ScriptBindingTest;
using Channel = testutil::CaptureLogSink::Channel;
using script_test::channelText;

TEST_F(ScriptBindingTest, OneNativeObjectHasOneUserdataWithTheClassAsMetatable)
{
    ASSERT_TRUE(run("a = Foo.new(1); b = Foo.new(1); c = Foo.new(2)"));
    EXPECT_EQ(eval("type(a)"), "'userdata'");
    EXPECT_EQ(eval("rawequal(a, b)"), "true");
    EXPECT_EQ(eval("rawequal(a, c)"), "false");
    EXPECT_EQ(eval("getmetatable(a) == Foo"), "true");
    EXPECT_EQ(eval("{a:add(5), c:add(1), a.THREE}"), "{15, 21, 3}");
    // A factory that gives no object gives the script no value.
    EXPECT_EQ(eval("select('#', Foo.new(7))"), "0");
}

TEST_F(ScriptBindingTest, CollectedUserdataRunsItsDestructorAndLeavesTheCache)
{
    ASSERT_TRUE(run("a = Foo.new(1); b = Foo.new(1); c = Foo.new(2)"));
    ASSERT_TRUE(run("a = nil; b = nil; collectgarbage()"));
    EXPECT_EQ(script_binding_test::fooDestroyed, 1);
    // The object gets a fresh userdata; the other object's stays as it was.
    ASSERT_TRUE(run("a = Foo.new(1)"));
    EXPECT_EQ(eval("a:add(0)"), "10");
    EXPECT_EQ(eval("rawequal(c, Foo.new(2))"), "true");
    ASSERT_TRUE(run("a = nil; c = nil; collectgarbage()"));
    EXPECT_EQ(script_binding_test::fooDestroyed, 3);
}

TEST_F(ScriptBindingTest, ObjectMethodsIgnoreCallsWithoutAnObjectAndRefuseOtherClasses)
{
    testutil::CaptureLogSink log;
    EXPECT_EQ(eval("select('#', Foo.add(5, 1))"), "0");
    EXPECT_EQ(eval("select('#', Foo.add({}, 1))"), "0");
    EXPECT_EQ(eval("select('#', Foo.add())"), "0");
    EXPECT_EQ(log.all(), "");

    EXPECT_EQ(eval("select('#', Foo.add(Bar.new(), 1))"), "0");
    EXPECT_EQ(channelText(log, Channel::Warning),
              "Warning (script): 'Foo:add': Argument 1 is an object of class 'Bar', expected 'Foo'.\n");

    // The constructor checks its declared arguments under its display name.
    log.clear();
    EXPECT_EQ(eval("select('#', Foo.new())"), "0");
    EXPECT_TRUE(log.contains("Function 'Foo:new' called with invalid number of arguments. 0 instead of 1."));
}

TEST_F(ScriptBindingTest, TablesWithoutFactoryAndTableEntries)
{
    EXPECT_EQ(eval("type(Consts)"), "'table'");
    EXPECT_EQ(eval("Consts.new"), "nil");
    EXPECT_EQ(eval("Foo.SCALE"), "1.1000000238419");
    EXPECT_EQ(eval("type(getmetatable(Foo))"), "'table'");

    int object = 0;
    int top = lua_gettop(mState);
    mSystem->pushScriptObject(mState, &object, "Consts", nullptr);
    EXPECT_EQ(lua_gettop(mState), top + 1);
    lua_setglobal(mState, "constsObject");
    EXPECT_EQ(eval("getmetatable(constsObject) == Consts"), "true");

    EXPECT_STREQ(mSystem->getFunctionName(&script_binding_test::fooAdd), "Foo:add");
    EXPECT_STREQ(mSystem->getFunctionName(&script_binding_test::fooNew), "Foo:new");
    EXPECT_STREQ(mSystem->getFunctionName(&script_binding_test::createProbe), "createProbe");
    EXPECT_EQ(mSystem->getFunctionName(&channelText == nullptr ? nullptr : nullptr), nullptr);

    // The core's own globals go through the same registration.
    lua_getglobal(mState, "loadstring");
    EXPECT_STREQ(mSystem->getFunctionName(lua_tocfunction(mState, -1)), "loadstring");
    lua_pop(mState, 1);
}

TEST_F(ScriptBindingTest, RegistrationIntoAMissingTableIsReportedNotFatal)
{
    testutil::CaptureLogSink log;
    mSystem->openTable("Missing");
    mSystem->registerTableFunction(&script_binding_test::fooAdd, "add");
    mSystem->closeTable();
    EXPECT_EQ(channelText(log, Channel::Error), "Error: Script table 'Missing' has not been registered.\n");
    EXPECT_EQ(eval("Missing"), "nil");
    EXPECT_EQ(lua_gettop(mState), 0);
}

TEST_F(ScriptBindingTest, EntityMethodsCheckTheEntityAndItsType)
{
    script_binding_test::ProbeEntity shape("wheel", EntityType::QsShape | EntityType::TransformGroup);
    TransformGroup group("frame");
    ASSERT_TRUE(run(("shapeId = " + std::to_string(shape.getId()) + "; groupId = " + std::to_string(group.getId()))
                        .c_str()));
    EXPECT_EQ(eval("getShapeName(shapeId)"), "'wheel'");
    EXPECT_EQ(eval("getAnyName(groupId)"), "'frame'");

    testutil::CaptureLogSink log;
    EXPECT_EQ(eval("select('#', getShapeName(groupId))"), "0");
    EXPECT_EQ(channelText(log, Channel::Error).rfind(
                  "Error (script): Entity 'frame' for 'object' has invalid type in method 'getShapeName'.\n", 0),
              0u);

    for (const char* id : {"0", "999999"})
    {
        SCOPED_TRACE(id);
        log.clear();
        EXPECT_EQ(eval(std::string("select('#', getAnyName(") + id + "))"), "0");
        EXPECT_TRUE(log.contains(std::string("\nScript error in getAnyName: Unknown entity id ") + id +
                                 " for 'object' in method 'getAnyName'.\n"));
    }

    log.clear();
    EXPECT_EQ(eval("select('#', getAnyName())"), "0");
    EXPECT_EQ(channelText(log, Channel::Warning),
              "Warning (script): Function 'getAnyName' called with invalid number of arguments. 0 instead of 1.\n");
}

TEST_F(ScriptBindingTest, ARejectedEntityCallReleasesItsArguments)
{
    TransformGroup group("frame");
    ASSERT_TRUE(run(("marker = {}; groupId = " + std::to_string(group.getId())).c_str()));
    EXPECT_EQ(eval("select('#', getShapeName(groupId, marker))"), "0");
    EXPECT_EQ(eval("select('#', getShapeName(0, marker))"), "0");
    EXPECT_FALSE(registryHolds("marker"));
}

TEST_F(ScriptBindingTest, CreateFunctionsReturnTheNewIdOrZero)
{
    std::string id = eval("createProbe('made')");
    ASSERT_NE(script_binding_test::createdEntity, nullptr);
    EXPECT_EQ(id, std::to_string(script_binding_test::createdEntity->getId()));
    EXPECT_STREQ(script_binding_test::createdEntity->getName(), "made");
    EXPECT_EQ(eval("createProbe('fail')"), "0");
    EXPECT_EQ(eval("createProbe({})"), "0");
}

TEST_F(ScriptBindingTest, EntityCheckNamesBothTypesInUpperCase)
{
    TransformGroup group("frame");
    EXPECT_EQ(group.getTypeMask(), 0x3Cu);
    testutil::CaptureLogSink log;
    EXPECT_EQ(ScriptBinding::getEntityChecked(group.getId(), EntityType::QsShape, "setShapeColor", "shapeId"), nullptr);
    std::string errors = channelText(log, Channel::Error);
    std::string expected = "EntityId " + std::to_string(group.getId()) +
                           " ('frame') passed as parameter 'shapeId' in method 'setShapeColor' has wrong type. "
                           "Expected: SHAPE Actual: TRANSFORM.\n";
    EXPECT_EQ(errors.rfind("Warning (script): " + expected, 0), 0u) << errors;
    EXPECT_NE(errors.find("\nScript error in setShapeColor: " + expected), std::string::npos);

    EXPECT_EQ(ScriptBinding::getEntityChecked(group.getId(), 0, "f", "p"), &group);
    EXPECT_EQ(ScriptBinding::getEntityChecked(group.getId(), EntityType::Node | EntityType::QsShape, "f", "p"), &group);

    log.clear();
    EXPECT_EQ(ScriptBinding::getEntityChecked(0, 0, "f", "p"), nullptr);
    EXPECT_TRUE(log.contains("Unknown entity id 0 for 'p' in method 'f'.\n"));

    struct NameCase
    {
        uint64_t mask;
        const char* name;
    };
    const NameCase names[] = {{0, "NULL_ENTITY_TYPE"},
                              {~uint64_t(0), "ALL_ENTITY_TYPES"},
                              {4096, "Shape"},
                              {0x3C, "Transform"},
                              {uint64_t(1) << 62, "WindshieldSimulation"},
                              {uint64_t(1) << 63, "BAD_ENTITY_TYPE"}};
    for (const NameCase& c : names)
        EXPECT_STREQ(ScriptBinding::getEntityTypeName(c.mask), c.name);
}

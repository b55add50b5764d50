#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EntityManager.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodBinding.h"
#include "support/EngineScriptFixture.h"

namespace entity_method_binding_test
{
using testutil::CaptureLogSink;
using testutil::EngineScriptTest;

constexpr char SHAPE_METHOD_NAME[] = "m";
constexpr char ANY_METHOD_NAME[] = "anyEntityName";
constexpr char CREATE_NAME[] = "makeGroup";
const MethodDeclaration SHAPE_METHOD({Value::FloatType}, {Value::IntType});
const MethodDeclaration ANY_METHOD({}, {Value::StringType, Value::IntType});
const MethodDeclaration CREATE({Value::StringType}, {});

int adapterCalls = 0;

void shapeMethod(Entity*, MethodInvocation& invocation)
{
    ++adapterCalls;
    invocation.results[0].setInt(int32_t(invocation.arguments[0].data.f32 * 10.0f));
}

// Fills only the first of two declared results: the second reaches the script as nil.
void anyEntityName(Entity* entity, MethodInvocation& invocation)
{
    invocation.results[0].setString(entity->getName());
}

Entity* makeGroup(MethodInvocation& invocation)
{
    const char* name = invocation.arguments[0].data.text;
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    return new TransformGroup(name);
}

class EntityMethodTest : public EngineScriptTest
{
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        adapterCalls = 0;
        scripts()->registerFunction(
            &EntityMethodBinding::entityMethodThunk<SHAPE_METHOD_NAME, SHAPE_METHOD, EntityType::QsShape, &shapeMethod>,
            SHAPE_METHOD_NAME);
        scripts()->registerFunction(
            &EntityMethodBinding::entityMethodThunk<ANY_METHOD_NAME, ANY_METHOD, 0, &anyEntityName>, ANY_METHOD_NAME);
        scripts()->registerFunction(&EntityMethodBinding::createFunctionThunk<CREATE_NAME, CREATE, &makeGroup>,
                                    CREATE_NAME);
    }
};
}

using namespace entity_method_binding_test;

TEST_F(EntityMethodTest, EntityOfAnotherClassIsRefused)
{
    auto group = std::make_unique<TransformGroup>("a");
    std::string id = std::to_string(group->getId());
    EXPECT_EQ(eval("select('#', m(" + id + ", 1))"), "0");
    EXPECT_EQ(adapterCalls, 0);
    std::vector<std::string> errors = lines(CaptureLogSink::Channel::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "Error (script): Entity 'a' for 'object' has invalid type in method 'm'.\n");
    EXPECT_TRUE(logged("Script error in m: Entity 'a' for 'object' has invalid type in method 'm'.\n"));
}

TEST_F(EntityMethodTest, UnknownIdIsReportedWithoutResults)
{
    EXPECT_EQ(eval("select('#', m(0, 1))"), "0");
    EXPECT_TRUE(logged("Unknown entity id 0 for 'object' in method 'm'."));
    EXPECT_EQ(adapterCalls, 0);
    mLog.clear();
    EXPECT_EQ(eval("select('#', m('x', 1))"), "0");
    EXPECT_TRUE(logged("'m': Argument 1 has wrong type. Expected: Int. Actual: String"));
    mLog.clear();
    // The count names every script argument, the entity id included.
    auto group = std::make_unique<TransformGroup>("a");
    EXPECT_EQ(eval("select('#', m(" + std::to_string(group->getId()) + "))"), "0");
    EXPECT_TRUE(logged("Function 'm' called with invalid number of arguments. 1 instead of 2"));
}

TEST_F(EntityMethodTest, MaskZeroAcceptsAnyEntityAndUnsetResultsAreNil)
{
    auto group = std::make_unique<TransformGroup>("node");
    std::string id = std::to_string(group->getId());
    EXPECT_EQ(eval("anyEntityName(" + id + ", 1, 2)"), "node, nil");
    EXPECT_EQ(eval("select('#', anyEntityName(" + id + "))"), "2");
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(EntityMethodTest, CreateFunctionAnswersOneIdEvenAfterABadCall)
{
    EXPECT_EQ(eval("select('#', makeGroup(5))"), "1");
    EXPECT_EQ(eval("makeGroup(5)"), "0");
    EXPECT_EQ(eval("makeGroup('')"), "0");
    std::vector<std::string> made = run("return makeGroup('g')");
    ASSERT_EQ(made.size(), 1u);
    uint32_t id = uint32_t(std::stoul(made[0]));
    Entity* entity = EntityManager::getInstance().getEntity(id);
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->getName(), "g");
    delete entity;
}

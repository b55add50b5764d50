#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/animation/CharacterSet.h"
#include "base/3d/lighting/MergedShadow.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EngineServices.h"
#include "base/misc/EntityManager.h"
#include "engine/app/EngineManager.h"
#include "engine/app/ReflectionAndScriptBinding/DomXMLFileEntity.h"
#include "SceneScriptTest.h"

namespace node_adapters_test
{
using testutil::CaptureLogSink;
using testutil::expectNear;

constexpr uint32_t DYNAMIC_BODY = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC;

// A rigid body whose collision shape is the box (-1, -2, -3) to (1, 2, 3).
class BoxBody : public PhysicsObject
{
public:
    BoxBody() : PhysicsObject(FLAG_RIGID_BODY | FLAG_DYNAMIC) {}
    bool computeAabb(const Matrix4x4& transform, Vector3& outMin, Vector3& outMax) const override
    {
        outMin = transform.transformPoint(Vector3(-1, -2, -3));
        outMax = transform.transformPoint(Vector3(1, 2, 3));
        return true;
    }
};

// Refuses the deletion of one node and records what it is told.
class DeletionListener : public INodeDeletionListener
{
public:
    DeletionListener() { EngineServices::getInstance().nodeDeletionListeners.push_back(this); }
    ~DeletionListener() override
    {
        auto& listeners = EngineServices::getInstance().nodeDeletionListeners;
        listeners.erase(std::find(listeners.begin(), listeners.end(), this));
    }
    const char* getDeletionRefusal(ScenegraphNode* root) override
    {
        return root == refused ? "The default camera can't be deleted" : nullptr;
    }
    void onNodesDeleting(ScenegraphNode* root) override { told.push_back(root->getId()); }

    ScenegraphNode* refused = nullptr;
    std::vector<uint32_t> told;
};

class NodeAdaptersTest : public testutil::SceneScriptTest
{
protected:
    static Entity* entity(const std::string& id)
    {
        return EntityManager::getInstance().getEntity(uint32_t(std::stoul(id)));
    }
    static TransformGroup* group(const std::string& id) { return static_cast<TransformGroup*>(entity(id)); }

    static std::string wheelCall(const std::string& node, const char* radius, const char* mass, const char* index)
    {
        return std::string("createWheelShape(") + node + ", 1, 2, 3, " + radius +
               ", 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, " + mass + ", 7, 8, " + index + ")";
    }
};
}

using namespace node_adapters_test;

TEST_F(NodeAdaptersTest, DeleteRemovesTheSubtreeAndItsShapesFromMergedShadows)
{
    std::string t = make("t", "createTransformGroup('a')");
    std::string c = make("c", "createTransformGroup('c')");
    make("l", "createLightSource('l', 2, 1, 1, 1, 10)");
    make("m", "createLightSource('m', 2, 1, 1, 1, 10)");
    QsShape* shape = new QsShape("s", nullptr);
    QsShape* kept = new QsShape("k", nullptr);
    group(c)->insertChild(shape, Node::APPEND);
    run("s = " + std::to_string(shape->getId()) + " k = " + std::to_string(kept->getId()));
    run("link(t, c) mergeLightShadows(l, m) addMergedShadowIgnoreShapes(l, t) addMergedShadowIgnoreShapes(m, k)");
    MergedShadow* shadow = static_cast<LightSource*>(entity(eval("l")))->getMergedShadow();
    ASSERT_NE(shadow, nullptr);
    ASSERT_EQ(shadow->getIgnoreShapes().size(), 2u);
    EngineManager::getInstance().setRenderRoot(group(t));

    run("delete(t)");
    EXPECT_EQ(entity(t), nullptr);
    EXPECT_EQ(entity(c), nullptr);
    ASSERT_EQ(shadow->getIgnoreShapes().size(), 1u);
    EXPECT_EQ(shadow->getIgnoreShapes()[0], kept);
    EXPECT_EQ(EngineManager::getInstance().getRenderRoot(), nullptr);
    mLog.clear();
    EXPECT_EQ(eval("select('#', getParent(c))"), "0");
    EXPECT_TRUE(logged("Unknown entity id " + c + " for 'object' in method 'getParent'."));
    EXPECT_EQ(eval("select('#', getTranslation(s))"), "0");
}

TEST_F(NodeAdaptersTest, DeleteWarnsAboutTriggersAndDropsQueuedPhysics)
{
    std::string t = make("t", "createTransformGroup('a')");
    // A trigger body's settings, as the scene loader gives them.
    auto* trigger = new Bt2PhysicsRBObject(group(t));
    trigger->setFlags(trigger->getFlags() | PhysicsObject::FLAG_TRIGGER);
    group(t)->setPhysicsObject(trigger);
    ASSERT_NE(EngineManager::getInstance().addTrigger(group(t), nullptr, "onTrigger", nullptr, false), 0u);
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
    // A step out on the physics thread: the node waits for the sync point.
    context->setThreaded(true);
    context->startSimulation(16.0f, 1);
    ASSERT_TRUE(context->isSimulating());
    context->addToPhysics(group(t));
    ASSERT_EQ(context->getPendingCount(), 1u);
    mLog.clear();
    run("delete(t)");
    context->fetchResults();
    EXPECT_EQ(context->getPendingCount(), 0u);
    EXPECT_EQ(EngineManager::getInstance().getNumTriggers(uint32_t(std::stoul(t))), 0u);
    std::vector<std::string> warnings = lines(CaptureLogSink::Channel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Warning: Deleting object 'a' before all triggers are removed.\n");
    context->processCommands();
}

TEST_F(NodeAdaptersTest, ADeletionListenerIsToldAndMayRefuse)
{
    DeletionListener listener;
    std::string t = make("t", "createTransformGroup('t')");
    std::string u = make("u", "createTransformGroup('u')");
    listener.refused = group(t);
    run("delete(t)");
    EXPECT_NE(entity(t), nullptr);
    EXPECT_TRUE(logged("Script error in delete: The default camera can't be deleted\n"));
    EXPECT_TRUE(listener.told.empty());
    run("delete(u)");
    EXPECT_EQ(entity(u), nullptr);
    ASSERT_EQ(listener.told.size(), 1u);
    EXPECT_EQ(listener.told[0], uint32_t(std::stoul(u)));
}

TEST_F(NodeAdaptersTest, DeleteOfOtherEntities)
{
    // Nothing holds the XML entity: it goes at once.
    DomXMLFileEntity* xml = new DomXMLFileEntity("doc");
    std::string xmlId = std::to_string(xml->getId());
    run("delete(" + xmlId + ")");
    EXPECT_EQ(entity(xmlId), nullptr);

    // A character set bound to a node lives on with its holder and goes with it.
    std::string n = make("n", "createTransformGroup('n')");
    CharacterSet* set = new CharacterSet("set");
    group(n)->setCharacterSet(set);
    std::string setId = std::to_string(set->getId());
    run("delete(" + setId + ")");
    EXPECT_EQ(entity(setId), set);
    EXPECT_EQ(eval("getAnimCharacterSet(n)"), setId);
    run("delete(n)");
    EXPECT_EQ(entity(setId), nullptr);

    // One that nobody holds goes at once.
    CharacterSet* loose = new CharacterSet("loose");
    std::string looseId = std::to_string(loose->getId());
    run("delete(" + looseId + ")");
    EXPECT_EQ(entity(looseId), nullptr);
    EXPECT_EQ(mLog.all(), "");
}

struct AttributeCase
{
    const char* type;
    const char* value;
    const char* expectedValue;
    const char* expectedType;
};

TEST_F(NodeAdaptersTest, SetUserAttributeConvertsTheValueToTheType)
{
    const AttributeCase cases[] = {
        {"'Integer'", "7.9", "7", "1"},       {"1", "2.9", "2", "1"},          {"'Integer'", "-7.9", "-7", "1"},
        {"'Integer'", "'7'", "0", "1"},       {"'Float'", "3", "3", "2"},       {"2", "true", "0", "2"},
        {"'Boolean'", "'true'", "false", "0"}, {"'Boolean'", "1", "true", "0"}, {"0", "nil", "false", "0"},
        {"'String'", "'hi'", "hi", "3"},      {"'String'", "5", "", "3"},       {"'Callback'", "'f'", "f", "4"},
        {"'NodeId'", "12", "12", "5"},        {"5.7", "3", "3", "5"},           {"'Float'", "nil", "0", "2"},
    };
    make("t", "createTransformGroup('a')");
    for (const AttributeCase& c : cases)
    {
        run(std::string("setUserAttribute(t, 'v', ") + c.type + ", " + c.value + ")");
        EXPECT_EQ(eval("getUserAttributeValueAndType(t, 'v')"),
                  std::string(c.expectedValue) + ", " + c.expectedType)
            << c.type << " " << c.value;
    }
    // A missing value counts as nil.
    run("setUserAttribute(t, 'w', 'Integer')");
    EXPECT_EQ(eval("getUserAttribute(t, 'w')"), "0");
    // A text attribute becomes a number.
    run("setUserAttribute(t, 'v', 'String', 'text') setUserAttribute(t, 'v', 'Integer', 4)");
    EXPECT_EQ(eval("getUserAttributeValueAndType(t, 'v')"), "4, 1");
    EXPECT_EQ(eval("getUserAttribute(t, 'missing')"), "nil");
    EXPECT_EQ(eval("getUserAttributeValueAndType(t, 'missing')"), "nil, nil");
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(NodeAdaptersTest, AnUnknownUserAttributeTypeCreatesNothing)
{
    make("t", "createTransformGroup('a')");
    run("setUserAttribute(t, 'x', 'integer', 1)");
    EXPECT_TRUE(logged("Script error in setUserAttribute: Invalid user attribute type \"integer\" for \"a\". Available "
                       "types: Integer, Float, String, Boolean, NodeId, Callback\n"));
    for (const char* type : {"6", "true", "-1", "{}"})
    {
        mLog.clear();
        run(std::string("setUserAttribute(t, 'x', ") + type + ", 1)");
        std::string number = std::string(type) == "-1" ? "4294967295" : "6";
        EXPECT_TRUE(logged("Invalid user attribute type \"" + number +
                           "\" for \"a\". Available types: Integer, Float, String, Boolean, NodeId, Callback"))
            << type;
    }
    EXPECT_EQ(eval("getNumOfUserAttributes(t)"), "0");
    EXPECT_EQ(eval("getUserAttribute(t, 'x')"), "nil");
}

TEST_F(NodeAdaptersTest, UserAttributesByIndexGoInByteOrderOfTheirNames)
{
    make("t", "createTransformGroup('a')");
    run("setUserAttribute(t, 'a', 'Integer', 1) setUserAttribute(t, 'B', 'String', 'b')");
    EXPECT_EQ(eval("getNumOfUserAttributes(t)"), "2");
    EXPECT_EQ(eval("getUserAttributeByIndex(t, 0)"), "b, B, 3");
    EXPECT_EQ(eval("getUserAttributeByIndex(t, 1)"), "1, a, 1");
    EXPECT_EQ(eval("getUserAttributeByIndex(t, 2)"), "nil, nil, nil");
    EXPECT_EQ(eval("getUserAttributeByIndex(t, -1)"), "nil, nil, nil");
    run("removeUserAttribute(t, 'a') removeUserAttribute(t, 'missing')");
    EXPECT_EQ(eval("getNumOfUserAttributes(t)"), "1");
}

TEST_F(NodeAdaptersTest, CreateWheelShapeNeedsADynamicBodyInPhysics)
{
    std::string a = make("a", "createTransformGroup('a')");
    EXPECT_EQ(eval(wheelCall("a", "0.5", "20", "0")), "0");
    std::vector<std::string> errors = lines(CaptureLogSink::Channel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error (physics): enqueueCreateWheelShape failed, object a is not dynamic\n");

    for (uint32_t kind : {PhysicsObject::FLAG_STATIC, PhysicsObject::FLAG_KINEMATIC})
    {
        mLog.clear();
        group(a)->getPhysicsObject()->setFlags(PhysicsObject::FLAG_RIGID_BODY | kind | PhysicsObject::FLAG_IN_WORLD);
        EXPECT_EQ(eval(wheelCall("a", "0.5", "20", "0")), "0");
        EXPECT_TRUE(logged("object a is not dynamic"));
    }

    // A dynamic body outside physics: no wheel and no message.
    mLog.clear();
    group(a)->getPhysicsObject()->setFlags(DYNAMIC_BODY);
    EXPECT_EQ(eval(wheelCall("a", "0.5", "20", "0")), "0");
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(NodeAdaptersTest, WheelsOfADynamicBodyGetConsecutiveIndices)
{
    std::string a = make("a", "createTransformGroup('a')");
    group(a)->getPhysicsObject()->setFlags(DYNAMIC_BODY | PhysicsObject::FLAG_IN_WORLD);
    Bt2WheelShapes& wheels = Bt2PhysicsContextManager::getContext()->getWheelShapes();
    uint32_t first = uint32_t(std::stoul(eval(wheelCall("a", "-1", "20", "0"))));
    EXPECT_EQ(first, wheels.getIndexCounter());
    EXPECT_EQ(eval(wheelCall("a", "0.5", "20", "0")), std::to_string(first + 1));
    const std::vector<Bt2CreateWheelShapeCommand>* created = wheels.findWheels(group(a));
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(created->size(), 2u);
    // A radius not above 0 becomes 1; everything else reaches the physics layer as given.
    EXPECT_EQ((*created)[0].values[3], 1.0f);
    EXPECT_EQ((*created)[0].values[0], 1.0f);
    EXPECT_EQ((*created)[0].values[11], 0.8f);
    EXPECT_EQ((*created)[0].values[12], 20.0f);
    EXPECT_EQ((*created)[0].words[0], 7u);
    EXPECT_EQ((*created)[0].words[1], 8u);
    EXPECT_EQ((*created)[0].code, 3u);

    // A given index sets that wheel up again.
    EXPECT_EQ(eval(wheelCall("a", "2", "30", std::to_string(first).c_str())), std::to_string(first));
    ASSERT_EQ(created->size(), 2u);
    EXPECT_EQ((*created)[0].values[3], 2.0f);
    EXPECT_EQ(mLog.all(), "");

    // A zero mass is reported and the wheel made.
    EXPECT_EQ(eval(wheelCall("a", "0.5", "0", "0")), std::to_string(first + 2));
    EXPECT_TRUE(logged("Validity check failed in TransformGroup_createWheelShape: Wheel shape mass is zero\n  "));
    EXPECT_TRUE(logged("pArgs->arg[12].f != 0.0f"));
    EXPECT_TRUE(logged("Script error: Wheel shape mass is zero\n"));

    // A NaN never reaches physics.
    mLog.clear();
    EXPECT_EQ(eval("createWheelShape(a, 0/0, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0)"), "0");
    EXPECT_TRUE(logged("Script error: Argument is a NaN\n"));
    EXPECT_EQ(created->size(), 3u);

    // The vehicle goes with its node.
    const ScenegraphNode* node = group(a);
    run("delete(a)");
    EXPECT_EQ(wheels.findWheels(node), nullptr);
}

TEST_F(NodeAdaptersTest, WheelsAskedForDuringAStepWaitForTheSyncPoint)
{
    std::string a = make("a", "createTransformGroup('a')");
    group(a)->getPhysicsObject()->setFlags(DYNAMIC_BODY | PhysicsObject::FLAG_IN_WORLD);
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
    Bt2WheelShapes& wheels = context->getWheelShapes();
    context->setThreaded(true);
    context->startSimulation(16.0f, 1);
    ASSERT_TRUE(context->isSimulating());
    EXPECT_NE(eval(wheelCall("a", "0.5", "20", "0")), "0");
    EXPECT_EQ(wheels.getPendingCount(), 1u);
    EXPECT_EQ(wheels.findWheels(group(a)), nullptr);
    context->fetchResults();
    EXPECT_EQ(wheels.getPendingCount(), 1u);
    context->processCommands();
    EXPECT_EQ(wheels.getPendingCount(), 0u);
    ASSERT_NE(wheels.findWheels(group(a)), nullptr);

    // A body only waiting for the world is served at the sync point too; a node destroyed before
    // it drops its command.
    std::string b = make("b", "createTransformGroup('b')");
    group(b)->getPhysicsObject()->setFlags(DYNAMIC_BODY | PhysicsObject::FLAG_ATTACHED);
    EXPECT_NE(eval(wheelCall("b", "0.5", "20", "0")), "0");
    EXPECT_EQ(wheels.getPendingCount(), 1u);
    delete group(b);
    EXPECT_EQ(wheels.getPendingCount(), 0u);
}

TEST_F(NodeAdaptersTest, RigidBodyBoxIsTheShapesCornersThroughTheWorldMatrix)
{
    std::string n = make("n", "createTransformGroup('n')");
    EXPECT_EQ(eval("getRigidBodyAABB(n)"), "nil, nil, nil, nil, nil, nil");
    // A rigid body without collision shape yet.
    group(n)->getPhysicsObject()->setFlags(DYNAMIC_BODY);
    EXPECT_EQ(eval("getRigidBodyAABB(n)"), "nil, nil, nil, nil, nil, nil");

    group(n)->setPhysicsObject(new BoxBody());
    run("setTranslation(n, 10, 0, 0)");
    expectNear(numbers("getRigidBodyAABB(n)"), {9, 11, -2, 2, -3, 3});
    // Under a rotation the corners' images, not a world box.
    run("setRotation(n, 0, 0, math.pi)");
    expectNear(numbers("getRigidBodyAABB(n)"), {11, 9, 2, -2, -3, 3}, 1e-5);
}

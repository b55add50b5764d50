// The rigid-body page's command: bodies switched on and off per node, the type with its rebuild
// rule, flag switches through the dirty mask, the collision filter pair and the damping change test.
#include <gtest/gtest.h>

#include <vector>

#include "AttributeCommandFixture.h"
#include "app/editor/commands/PhysicsRBObjectCommand.h"
#include "base/3d/physics/Bt2PhysicsContextManager.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/scene/PhysicsObject.h"

namespace editor_commands_test
{
class PhysicsRBObjectCommandTest : public AttributeCommandTest
{
protected:
    using P = PhysicsRBObjectCommand;

    void SetUp() override
    {
        AttributeCommandTest::SetUp();
        Bt2PhysicsContextManager::getContext();
    }
    static AttributeValue bytes(std::vector<uint8_t> values)
    {
        return AttributeValue::makePointer(new AttributeArray(std::move(values)));
    }
    // A transform group with a rigid body of the given type bit.
    TransformGroup* body(const char* name, uint32_t typeBit)
    {
        TransformGroup* node = add(new TransformGroup(name));
        auto* rigid = new Bt2PhysicsRBObject(node);
        rigid->setFlags(rigid->getFlags() | typeBit);
        node->setPhysicsObject(rigid);
        return node;
    }
    static Bt2PhysicsRBObject* rigidOf(TransformGroup* node)
    {
        return dynamic_cast<Bt2PhysicsRBObject*>(node->getPhysicsObject());
    }
    // True when the edit made an undo entry.
    bool editField(int32_t fieldId, const AttributeValue& value)
    {
        const size_t entries = undoCount();
        edit(P::createPrototype(fieldId), value);
        return undoCount() > entries;
    }
};

TEST_F(PhysicsRBObjectCommandTest, RigidBodyOnTouchesOnlyTheNodeWithoutOne)
{
    TransformGroup* withBody = body("with", PhysicsObject::FLAG_DYNAMIC);
    TransformGroup* without = add(new TransformGroup("without"));
    PhysicsObject* kept = withBody->getPhysicsObject();
    select({withBody, without});
    ASSERT_TRUE(editField(P::FIELD_RIGID_BODY, bytes({1, 1})));
    EXPECT_EQ(withBody->getPhysicsObject(), kept);
    ASSERT_NE(rigidOf(without), nullptr);
    EXPECT_NE(rigidOf(without)->getFlags() & PhysicsObject::FLAG_STATIC, 0u);
    EXPECT_EQ(rigidOf(withBody)->getFlags() & PhysicsObject::FLAG_STATIC, 0u);

    editor->undo();
    EXPECT_EQ(withBody->getPhysicsObject(), kept);
    ASSERT_NE(without->getPhysicsObject(), nullptr);
    EXPECT_EQ(without->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_RIGID_BODY, 0u);
    EXPECT_EQ(rigidOf(without), nullptr);
}

TEST_F(PhysicsRBObjectCommandTest, TypeTextsAndTheRebuildRule)
{
    struct Case
    {
        uint32_t from;
        const char* text;
        uint32_t to;
        bool rebuilt;
        const char* previous;
    };
    const Case cases[] = {
        {PhysicsObject::FLAG_STATIC, "Dynamic", PhysicsObject::FLAG_DYNAMIC, true, "Static"},
        {PhysicsObject::FLAG_DYNAMIC, "Kinematic", PhysicsObject::FLAG_KINEMATIC, false, "Dynamic"},
        {PhysicsObject::FLAG_DYNAMIC, "dynamic", PhysicsObject::FLAG_KINEMATIC, false, "Dynamic"},
        {PhysicsObject::FLAG_KINEMATIC, "Static", PhysicsObject::FLAG_STATIC, true, "Kinematic"},
        {0, "Dynamic", PhysicsObject::FLAG_DYNAMIC, false, "Kinematic"},
    };
    const uint32_t typeBits = PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_KINEMATIC;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TransformGroup* node = body("node", c.from);
        PhysicsObject* before = node->getPhysicsObject();
        select({node});
        ASSERT_TRUE(editField(P::FIELD_TYPE, AttributeValue::makeString(c.text)));
        EXPECT_EQ(node->getPhysicsObject() != before, c.rebuilt);
        EXPECT_EQ(rigidOf(node)->getFlags() & typeBits, c.to);
        const auto* command = static_cast<const ValueCommand*>(editor->getUndoCommand(undoCount() - 1));
        EXPECT_EQ(command->getOldValue().stringValue, c.previous);
        editor->undo();
        EXPECT_EQ(rigidOf(node)->getFlags() & typeBits, c.from == 0 ? PhysicsObject::FLAG_KINEMATIC : c.from);
    }
}

TEST_F(PhysicsRBObjectCommandTest, FilterGroupReplacesOneHalfOfThePair)
{
    TransformGroup* node = body("node", PhysicsObject::FLAG_DYNAMIC);
    rigidOf(node)->setCollisionFilter(0xFFull | (0xFFull << 32));
    select({node});
    ASSERT_TRUE(editField(P::FIELD_COLLISION_FILTER_GROUP, AttributeValue::makeUnsigned(0x10)));
    EXPECT_EQ(rigidOf(node)->getCollisionFilterGroup(), 0x10u);
    EXPECT_EQ(rigidOf(node)->getCollisionFilterMask(), 0xFFu);
    ASSERT_TRUE(editField(P::FIELD_COLLISION_FILTER_MASK, AttributeValue::makeUnsigned(0x3)));
    EXPECT_EQ(rigidOf(node)->getCollisionFilter(), 0x10ull | (0x3ull << 32));
    editor->undo();
    editor->undo();
    EXPECT_EQ(rigidOf(node)->getCollisionFilterGroup(), 0xFFu);
    EXPECT_EQ(rigidOf(node)->getCollisionFilterMask(), 0xFFu);
}

TEST_F(PhysicsRBObjectCommandTest, MaterialValuesAndTheDampingChangeTest)
{
    TransformGroup* node = body("node", PhysicsObject::FLAG_DYNAMIC);
    select({node});
    const float damping = rigidOf(node)->getAngularDamping();
    EXPECT_FALSE(editField(P::FIELD_ANGULAR_DAMPING, AttributeValue::makeFloat(damping)));
    EXPECT_EQ(rigidOf(node)->getChangeMask(), 0u);
    ASSERT_TRUE(editField(P::FIELD_ANGULAR_DAMPING, AttributeValue::makeFloat(damping + 0.5f)));
    EXPECT_NE(rigidOf(node)->getChangeMask() & Bt2PhysicsRBObject::CHANGE_DAMPING, 0u);

    struct Case
    {
        int32_t field;
        float value;
        float (Bt2PhysicsRBObject::*get)() const;
    };
    const Case cases[] = {{P::FIELD_RESTITUTION, 0.7f, &Bt2PhysicsRBObject::getRestitution},
                          {P::FIELD_STATIC_FRICTION, 0.9f, &Bt2PhysicsRBObject::getStaticFriction},
                          {P::FIELD_DYNAMIC_FRICTION, 0.4f, &Bt2PhysicsRBObject::getDynamicFriction},
                          {P::FIELD_LINEAR_DAMPING, 0.3f, &Bt2PhysicsRBObject::getLinearDamping},
                          {P::FIELD_DENSITY, 2.5f, &Bt2PhysicsRBObject::getDensity}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(P::getFieldKey(c.field));
        const float before = (rigidOf(node)->*c.get)();
        ASSERT_TRUE(editField(c.field, AttributeValue::makeFloat(c.value)));
        EXPECT_EQ((rigidOf(node)->*c.get)(), c.value);
        editor->undo();
        EXPECT_EQ((rigidOf(node)->*c.get)(), before);
    }
}

TEST_F(PhysicsRBObjectCommandTest, SwitchesGoThroughTheDirtyMaskAndCompoundRebuilds)
{
    TransformGroup* a = body("a", PhysicsObject::FLAG_DYNAMIC);
    TransformGroup* b = body("b", PhysicsObject::FLAG_DYNAMIC);
    rigidOf(b)->setFlags(rigidOf(b)->getFlags() | PhysicsObject::FLAG_TRIGGER);
    select({a, b});
    ASSERT_TRUE(editField(P::FIELD_TRIGGER, bytes({0, 0})));
    EXPECT_EQ(rigidOf(b)->getFlags() & PhysicsObject::FLAG_TRIGGER, 0u);
    EXPECT_NE(rigidOf(b)->getChangeMask() & PhysicsObject::FLAG_TRIGGER, 0u);
    editor->undo();
    EXPECT_EQ(rigidOf(a)->getFlags() & PhysicsObject::FLAG_TRIGGER, 0u);
    EXPECT_NE(rigidOf(b)->getFlags() & PhysicsObject::FLAG_TRIGGER, 0u);

    PhysicsObject* beforeA = a->getPhysicsObject();
    PhysicsObject* beforeB = b->getPhysicsObject();
    ASSERT_TRUE(editField(P::FIELD_COMPOUND, bytes({1, 0})));
    EXPECT_NE(a->getPhysicsObject(), beforeA);
    EXPECT_NE(b->getPhysicsObject(), beforeB);
    EXPECT_NE(rigidOf(a)->getFlags() & PhysicsObject::FLAG_COMPOUND, 0u);
    EXPECT_EQ(rigidOf(b)->getFlags() & PhysicsObject::FLAG_COMPOUND, 0u);
}

TEST_F(PhysicsRBObjectCommandTest, SingleNodeFieldsApplyToEverySelectedBody)
{
    TransformGroup* a = body("a", PhysicsObject::FLAG_DYNAMIC);
    TransformGroup* b = body("b", PhysicsObject::FLAG_DYNAMIC);
    rigidOf(a)->setRestitution(0.1f);
    rigidOf(b)->setRestitution(0.2f);
    select({a, b});
    ASSERT_TRUE(editField(P::FIELD_RESTITUTION, AttributeValue::makeFloat(0.5f)));
    EXPECT_EQ(undoCount(), 1u);
    EXPECT_EQ(rigidOf(a)->getRestitution(), 0.5f);
    EXPECT_EQ(rigidOf(b)->getRestitution(), 0.5f);
    editor->undo();
    EXPECT_EQ(rigidOf(a)->getRestitution(), 0.1f);
    EXPECT_EQ(rigidOf(b)->getRestitution(), 0.2f);
}
} // namespace editor_commands_test

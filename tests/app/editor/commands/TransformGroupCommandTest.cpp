// The transform page's command: multi-node component edits with their one capture, the rounding of
// the change test, rotation units, the physics rebuild after a scale change, flags, clip distances,
// the object mask and the debug markers.
#include <gtest/gtest.h>

#include <vector>

#include "AttributeCommandFixture.h"
#include "app/editor/commands/TransformGroupCommand.h"
#include "base/3d/physics/Bt2PhysicsContextManager.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/misc/EngineServices.h"
#include "support/CaptureLogSink.h"

namespace editor_commands_test
{
namespace
{
using F = TransformGroupCommand;

AttributeValue floats(std::vector<float> values)
{
    return AttributeValue::makePointer(new AttributeArray(std::move(values)));
}
AttributeValue bytes(std::vector<uint8_t> values)
{
    return AttributeValue::makePointer(new AttributeArray(std::move(values)));
}

// A physics object that counts how often it leaves and enters the world.
class CountingPhysicsObject : public PhysicsObject
{
public:
    CountingPhysicsObject() : PhysicsObject(FLAG_RIGID_BODY | FLAG_IN_WORLD) {}
    uint32_t markInWorld() override
    {
        ++added;
        return PhysicsObject::markInWorld();
    }
    void detach() override
    {
        ++removed;
        PhysicsObject::detach();
    }
    int added = 0;
    int removed = 0;
};
} // namespace

class TransformGroupCommandTest : public AttributeCommandTest
{
protected:
    TransformGroup* group(const char* name, Vector3 translation = Vector3())
    {
        TransformGroup* node = add(new TransformGroup(name));
        node->setTranslation(translation);
        return node;
    }
    bool editField(int32_t fieldId, const AttributeValue& value) { return edit(F::createPrototype(fieldId), value); }
};

TEST_F(TransformGroupCommandTest, TranslationXOfThreeNodesIsOneCommandAndUndoRestoresEachNode)
{
    TransformGroup* a = group("a", Vector3(1, 10, 100));
    TransformGroup* b = group("b", Vector3(2, 20, 200));
    TransformGroup* c = group("c", Vector3(3, 30, 300));
    select({a, b, c});

    ASSERT_TRUE(editField(F::FIELD_TRANSLATION_X, floats({5, 5, 5})));
    ASSERT_EQ(undoCount(), 1u);
    IEditorCommand* command = editor->getUndoCommand(0);
    EXPECT_STREQ(command->name, "Translation");
    EXPECT_EQ(command->getMemorySize(), sizeof(ValueCommand));
    for (TransformGroup* node : {a, b, c})
        EXPECT_FLOAT_EQ(node->getTranslation().x, 5.0f);
    EXPECT_FLOAT_EQ(b->getTranslation().y, 20.0f);

    editor->undo();
    EXPECT_FLOAT_EQ(a->getTranslation().x, 1.0f);
    EXPECT_FLOAT_EQ(b->getTranslation().x, 2.0f);
    EXPECT_FLOAT_EQ(c->getTranslation().x, 3.0f);
    // The local matrix follows the components.
    EXPECT_FLOAT_EQ(c->getLocalMatrix().getTranslation().x, 3.0f);

    editor->redo();
    for (TransformGroup* node : {a, b, c})
        EXPECT_FLOAT_EQ(node->getTranslation().x, 5.0f);
    editor->undo();
    EXPECT_FLOAT_EQ(b->getTranslation().x, 2.0f);
}

TEST_F(TransformGroupCommandTest, ComponentsCountAsChangedOnlyBeyondThousandths)
{
    struct Case
    {
        int32_t field;
        float before;
        float typed;
        bool recorded;
    };
    const Case cases[] = {
        {F::FIELD_TRANSLATION_Z, 10.0f, 10.0004f, false}, {F::FIELD_TRANSLATION_Z, 10.0f, 10.0006f, true},
        {F::FIELD_TRANSLATION_Y, -3.0f, -3.0004f, false}, {F::FIELD_TRANSLATION_Y, -3.0f, -3.0011f, true},
        {F::FIELD_ROTATION_Y, 45.0f, 45.0003f, false},    {F::FIELD_ROTATION_Y, 45.0f, 45.01f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        TransformGroup* node = group("node");
        select({node});
        ASSERT_TRUE(editField(c.field, floats({c.before})));
        editor->clearUndoHistory();
        editField(c.field, floats({c.typed}));
        EXPECT_EQ(undoCount(), c.recorded ? 1u : 0u);
    }
    EXPECT_DOUBLE_EQ(F::roundToThousandths(10.0004f), F::roundToThousandths(10.0f));
    EXPECT_NE(F::roundToThousandths(10.0006f), F::roundToThousandths(10.0f));
    // Beyond the 32-bit range the scaled value is used as it is.
    EXPECT_DOUBLE_EQ(F::roundToThousandths(3.0e7f), (3.0e10 + 0.5) * 0.001);
}

TEST_F(TransformGroupCommandTest, RotationComponentsAreDegreesAndWholeRotationIsRadians)
{
    TransformGroup* node = group("node");
    node->setRotation(Vector3(0.0f, 0.5f, 0.0f));
    select({node});

    ASSERT_TRUE(editField(F::FIELD_ROTATION_Y, floats({90.0f})));
    EXPECT_EQ(node->getRotation().y, 90.0f * 0.017453294f);
    EXPECT_FLOAT_EQ(node->getRotation().y, 1.5707965f);
    auto* command = static_cast<TransformGroupCommand*>(editor->getUndoCommand(0));
    ASSERT_NE(command->getOldValue().getArray(), nullptr);
    EXPECT_FLOAT_EQ(command->getOldValue().getArray()->floats[0], 0.5f * 57.295776f);

    editor->clearUndoHistory();
    const Vector3 before = node->getRotation();
    ASSERT_TRUE(editField(F::FIELD_ROTATION, floats({0.25f, -1.0f, 2.0f})));
    EXPECT_EQ(node->getRotation().x, 0.25f);
    EXPECT_EQ(node->getRotation().z, 2.0f);
    editor->undo();
    EXPECT_EQ(node->getRotation().x, before.x);
    EXPECT_EQ(node->getRotation().y, before.y);
    EXPECT_EQ(node->getRotation().z, before.z);
}

TEST_F(TransformGroupCommandTest, WholeVectorsAndScaleRoundTrip)
{
    TransformGroup* a = group("a", Vector3(1, 2, 3));
    TransformGroup* b = group("b", Vector3(4, 5, 6));
    select({a, b});
    ASSERT_TRUE(editField(F::FIELD_TRANSLATION, floats({7, 8, 9, 10, 11, 12})));
    EXPECT_FLOAT_EQ(b->getTranslation().z, 12.0f);
    ASSERT_TRUE(editField(F::FIELD_SCALE_Z, floats({2, 3})));
    EXPECT_FLOAT_EQ(b->getScale().z, 3.0f);
    ASSERT_TRUE(editField(F::FIELD_SCALE, floats({1, 1, 4, 2, 2, 2})));
    EXPECT_FLOAT_EQ(a->getScale().z, 4.0f);
    EXPECT_EQ(undoCount(), 3u);
    editor->undo();
    editor->undo();
    EXPECT_FLOAT_EQ(a->getScale().z, 1.0f);
    EXPECT_FLOAT_EQ(b->getScale().x, 1.0f);
    editor->undo();
    EXPECT_FLOAT_EQ(a->getTranslation().x, 1.0f);
    EXPECT_FLOAT_EQ(b->getTranslation().z, 6.0f);
}

TEST_F(TransformGroupCommandTest, ScaleChangeRebuildsThePhysicsOfTheSubtree)
{
    Bt2PhysicsContextManager::getContext();
    TransformGroup* node = group("node");
    TransformGroup* child = add(new TransformGroup("child"), node);
    auto* nodeBody = new CountingPhysicsObject();
    auto* childBody = new CountingPhysicsObject();
    node->setPhysicsObject(nodeBody);
    child->setPhysicsObject(childBody);
    select({node});

    ASSERT_TRUE(editField(F::FIELD_SCALE_X, floats({2.0f})));
    EXPECT_EQ(nodeBody->removed, 1);
    EXPECT_EQ(childBody->removed, 1);
    EXPECT_EQ(nodeBody->added, 1);
    EXPECT_EQ(childBody->added, 1);
    EXPECT_NE(childBody->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);

    editor->undo();
    EXPECT_FLOAT_EQ(node->getScale().x, 1.0f);
    EXPECT_EQ(nodeBody->added, 2);
    EXPECT_EQ(childBody->added, 2);

    // A scale that stays as it is leaves physics alone.
    editField(F::FIELD_SCALE_X, floats({1.0f}));
    EXPECT_EQ(nodeBody->added, 2);
}

TEST_F(TransformGroupCommandTest, VisibilityAndSolidGroupFlags)
{
    TransformGroup* a = group("a");
    TransformGroup* b = group("b");
    TransformGroup* child = add(new TransformGroup("child"), a);
    // Visibility is effective only below the render root.
    EngineServices& services = EngineServices::getInstance();
    auto* previousRoot = services.renderRoot;
    services.renderRoot = root;
    root->updateInherited(ScenegraphNode::INHERIT_VISIBILITY, 0);
    services.renderRoot = previousRoot;
    ASSERT_TRUE(child->isEffectivelyVisible());
    select({a, b});

    ASSERT_TRUE(editField(F::FIELD_VISIBILITY, bytes({0, 1})));
    EXPECT_FALSE(a->getVisibility());
    EXPECT_TRUE(b->getVisibility());
    // The subtree learns of the change.
    EXPECT_FALSE(child->isEffectivelyVisible());
    EXPECT_STREQ(editor->getUndoCommand(0)->name, "Visibility");
    EXPECT_EQ(editor->getUndoCommand(0)->executeMask, 6u);
    EXPECT_EQ(editor->getUndoCommand(0)->undoRedoMask, 14u);

    ASSERT_TRUE(editField(F::FIELD_SOLID_GROUP, bytes({1, 1})));
    EXPECT_TRUE(a->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP));
    EXPECT_TRUE(b->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP));
    editor->undo();
    EXPECT_FALSE(b->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP));
    editor->undo();
    EXPECT_TRUE(a->getVisibility());
    EXPECT_TRUE(child->isEffectivelyVisible());
}

TEST_F(TransformGroupCommandTest, ClipDistances)
{
    TransformGroup* node = group("node");
    TransformGroup* child = add(new TransformGroup("child"), node);
    select({node});
    ASSERT_TRUE(editField(F::FIELD_CLIP_DISTANCE, floats({250.0f})));
    EXPECT_EQ(child->getEffectiveClipDistance(), 250.0f);
    ASSERT_TRUE(editField(F::FIELD_MIN_CLIP_DISTANCE, floats({5.0f})));
    EXPECT_EQ(node->getMinClipDistance(), 5.0f);
    editor->undo();
    editor->undo();
    EXPECT_EQ(node->getClipDistance(), RawTransformGroup::DEFAULT_CLIP_DISTANCE);
    EXPECT_EQ(child->getEffectiveClipDistance(), RawTransformGroup::DEFAULT_CLIP_DISTANCE);
    EXPECT_EQ(node->getMinClipDistance(), 0.0f);
}

TEST_F(TransformGroupCommandTest, ObjectMaskSetsItsFlagAndEditsOnlyTheFirstNode)
{
    TransformGroup* a = group("a");
    TransformGroup* b = group("b");
    select({a});
    ASSERT_TRUE(editField(F::FIELD_OBJECT_MASK, AttributeValue::makeUnsigned(0xff)));
    EXPECT_TRUE(a->hasFlags(ScenegraphNode::FLAG_OWN_OBJECT_MASK));
    EXPECT_EQ(a->getObjectMask(), 0xffu);
    ASSERT_TRUE(editField(F::FIELD_OBJECT_MASK, AttributeValue::makeUnsigned(0)));
    EXPECT_FALSE(a->hasFlags(ScenegraphNode::FLAG_OWN_OBJECT_MASK));
    EXPECT_EQ(a->getEffectiveObjectMask(), RawTransformGroup::DEFAULT_OBJECT_MASK);
    editor->undo();
    EXPECT_EQ(a->getObjectMask(), 0xffu);
    editor->undo();
    EXPECT_EQ(a->getObjectMask(), 0u);
    EXPECT_EQ(a->getEffectiveObjectMask(), RawTransformGroup::DEFAULT_OBJECT_MASK);

    select({a, b});
    ASSERT_TRUE(editField(F::FIELD_OBJECT_MASK, AttributeValue::makeUnsigned(0x3)));
    EXPECT_EQ(a->getObjectMask(), 0x3u);
    EXPECT_EQ(b->getObjectMask(), 0u);
}

TEST_F(TransformGroupCommandTest, DebugMarkersByText)
{
    TransformGroup* node = group("node");
    select({node});
    struct Case
    {
        int32_t field;
        const char* text;
        uint8_t index;
    };
    const Case cases[] = {
        {F::FIELD_DEBUG_MARKER_TYPE, "Diamond", 2},  {F::FIELD_DEBUG_MARKER_TYPE, "Diamond and Arrows", 3},
        {F::FIELD_DEBUG_MARKER_TYPE, "diamond", 0},  {F::FIELD_DEBUG_MARKER_COLOR, "aqua", 15},
        {F::FIELD_DEBUG_MARKER_COLOR, "nothing", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        node->setDebugMarkerShape(1);
        node->setDebugMarkerColor(1);
        editField(c.field, AttributeValue::makeString(c.text));
        EXPECT_EQ(c.field == F::FIELD_DEBUG_MARKER_TYPE ? node->getDebugMarkerShape() : node->getDebugMarkerColor(),
                  c.index);
    }

    // A stored index beyond the table reads as its first text.
    node->setDebugMarkerShape(7);
    editor->clearUndoHistory();
    ASSERT_TRUE(editField(F::FIELD_DEBUG_MARKER_TYPE, AttributeValue::makeString("NameTag")));
    auto* command = static_cast<ValueCommand*>(editor->getUndoCommand(0));
    EXPECT_EQ(command->getOldValue().stringValue, "None");
    EXPECT_EQ(command->getMemorySize(), sizeof(ValueCommand) + 7 + 4);
    editor->undo();
    EXPECT_EQ(node->getDebugMarkerShape(), 0);
}

TEST_F(TransformGroupCommandTest, UnchangedValuesLeaveNoUndoEntry)
{
    TransformGroup* a = group("a", Vector3(1, 2, 3));
    TransformGroup* b = group("b", Vector3(4, 5, 6));
    a->setScale(Vector3(2, 2, 2));
    select({a});
    editField(F::FIELD_TRANSLATION_X, floats({1.0f}));
    editField(F::FIELD_OBJECT_MASK, AttributeValue::makeUnsigned(0));
    editField(F::FIELD_DEBUG_MARKER_COLOR, AttributeValue::makeString("black"));
    editField(F::FIELD_CLIP_DISTANCE, floats({RawTransformGroup::DEFAULT_CLIP_DISTANCE}));
    editField(F::FIELD_SCALE, floats({2, 2, 2}));
    select({a, b});
    editField(F::FIELD_VISIBILITY, bytes({1, 7}));
    editField(F::FIELD_TRANSLATION, floats({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(undoCount(), 0u);
    // One node of the list that changes is enough.
    editField(F::FIELD_TRANSLATION, floats({1, 2, 3, 4, 5, 6.5f}));
    EXPECT_EQ(undoCount(), 1u);
}

TEST_F(TransformGroupCommandTest, ShortArrayIsRefusedWithAnError)
{
    TransformGroup* a = group("a", Vector3(1, 0, 0));
    TransformGroup* b = group("b", Vector3(2, 0, 0));
    select({a, b});
    testutil::CaptureLogSink log;
    editField(F::FIELD_TRANSLATION, floats({9, 9, 9, 9}));
    editField(F::FIELD_VISIBILITY, AttributeValue::makePointer(nullptr));
    EXPECT_EQ(undoCount(), 0u);
    EXPECT_FLOAT_EQ(a->getTranslation().x, 1.0f);
    EXPECT_FLOAT_EQ(b->getTranslation().x, 2.0f);
    EXPECT_TRUE(a->getVisibility());
    EXPECT_TRUE(log.contains("Error: Attribute 'Translation' needs 6 values for 2 nodes but got 4.\n")) << log.all();
    EXPECT_TRUE(log.contains("Error: Attribute 'Visibility' needs 2 values for 2 nodes but got 0.\n")) << log.all();
}

TEST_F(TransformGroupCommandTest, OnlyTransformGroupsGetACommand)
{
    auto prototype = F::createPrototype(F::FIELD_TRANSLATION_X);
    ScenegraphNode* plain = root;
    EXPECT_NE(prototype->createForNode(floats({1}), plain), nullptr);
    EXPECT_EQ(prototype->createForNode(AttributeValue::makePointer(nullptr), nullptr), nullptr);
    EXPECT_EQ(F::createPrototype(F::FIELD_COUNT), nullptr);
    EXPECT_STREQ(F::getFieldKey(99), "Transform Unknown");

    struct Masks
    {
        int32_t field;
        uint32_t executeMask;
        uint32_t undoRedoMask;
        int32_t type;
    };
    const Masks masks[] = {
        {F::FIELD_SOLID_GROUP, 6, 14, AttributeValue::TYPE_POINTER},
        {F::FIELD_TRANSLATION_Y, 4, 12, AttributeValue::TYPE_POINTER},
        {F::FIELD_ROTATION, 12, 12, AttributeValue::TYPE_POINTER},
        {F::FIELD_MIN_CLIP_DISTANCE, 4, 12, AttributeValue::TYPE_POINTER},
        {F::FIELD_OBJECT_MASK, 12, 12, AttributeValue::TYPE_UNSIGNED_INTEGER},
        {F::FIELD_DEBUG_MARKER_COLOR, 12, 12, AttributeValue::TYPE_STRING},
    };
    for (const Masks& m : masks)
    {
        SCOPED_TRACE(m.field);
        auto p = F::createPrototype(m.field);
        EXPECT_EQ(p->executeMask, m.executeMask);
        EXPECT_EQ(p->undoRedoMask, m.undoRedoMask);
        EXPECT_EQ(p->getNewValue().type, m.type);
    }
}
} // namespace editor_commands_test

// The single-node attribute commands: camera, note, rename and visibility condition, each run
// through the notebook's road and the undo history.
#include <gtest/gtest.h>

#include "AttributeCommandFixture.h"
#include "app/editor/commands/CameraCommand.h"
#include "app/editor/commands/NoteCommand.h"
#include "app/editor/commands/RenameCommand.h"
#include "app/editor/commands/VisibilityConditionCommand.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/VisibilityConditionRegistry.h"
#include "base/misc/Streamable.h"

namespace editor_commands_test
{
class NodeAttributeCommandsTest : public AttributeCommandTest
{
protected:
    Camera* camera(const char* name = "camera")
    {
        return add(new Camera(name, 1.0f, 0.1f, 1000.0f, false, 10.0f));
    }
    NoteNode* note() { return add(new NoteNode("note", Streamable::MODE_SYNCHRONOUS)); }
    ValueCommand* lastCommand() const { return static_cast<ValueCommand*>(editor->getUndoCommand(undoCount() - 1)); }
};

TEST_F(NodeAttributeCommandsTest, CameraFieldOfViewIsEditedInDegrees)
{
    Camera* cam = camera();
    select({cam});
    ASSERT_TRUE(edit(CameraCommand::createPrototype(CameraCommand::FIELD_FIELD_OF_VIEW), AttributeValue::makeFloat(60)));
    EXPECT_EQ(cam->getFovY(), 60.0f * 0.017453294f);
    EXPECT_FLOAT_EQ(cam->getFovY(), 1.0471977f);
    EXPECT_STREQ(lastCommand()->name, "Camera Field of View");
    EXPECT_EQ(lastCommand()->getMemorySize(), sizeof(ValueCommand));

    ASSERT_TRUE(edit(CameraCommand::createPrototype(CameraCommand::FIELD_FIELD_OF_VIEW), AttributeValue::makeFloat(75)));
    // The stored radians read back in degrees are not quite 60.
    EXPECT_EQ(lastCommand()->getOldValue().floatValue, (60.0f * 0.017453294f) * 57.295776f);
    EXPECT_NEAR(lastCommand()->getOldValue().floatValue, 60.000004f, 1e-5f);
    editor->undo();
    editor->undo();
    EXPECT_FLOAT_EQ(cam->getFovY(), 1.0f);
    editor->redo();
    EXPECT_FLOAT_EQ(cam->getFovY(), 1.0471977f);
}

TEST_F(NodeAttributeCommandsTest, CameraClipAndOrthographicFields)
{
    Camera* cam = camera();
    select({cam});
    struct Case
    {
        int32_t field;
        AttributeValue value;
        uint32_t executeMask;
    };
    const Case cases[] = {
        {CameraCommand::FIELD_NEAR_CLIP, AttributeValue::makeFloat(0.5f), 4},
        {CameraCommand::FIELD_FAR_CLIP, AttributeValue::makeFloat(5000.0f), 4},
        {CameraCommand::FIELD_ORTHOGRAPHIC, AttributeValue::makeBool(true), 12},
        {CameraCommand::FIELD_ORTHOGRAPHIC_HEIGHT, AttributeValue::makeFloat(42.0f), 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        ASSERT_TRUE(edit(CameraCommand::createPrototype(c.field), c.value));
        EXPECT_EQ(lastCommand()->executeMask, c.executeMask);
        EXPECT_EQ(lastCommand()->undoRedoMask, 12u);
    }
    EXPECT_EQ(cam->getNearClip(), 0.5f);
    EXPECT_EQ(cam->getFarClip(), 5000.0f);
    EXPECT_TRUE(cam->isOrthographic());
    EXPECT_EQ(cam->getOrthographicHeight(), 42.0f);
    for (size_t i = 0; i < 4; ++i)
        editor->undo();
    EXPECT_EQ(cam->getNearClip(), 0.1f);
    EXPECT_EQ(cam->getFarClip(), 1000.0f);
    EXPECT_FALSE(cam->isOrthographic());
    EXPECT_EQ(cam->getOrthographicHeight(), 10.0f);

    // An unknown field has its own name and changes nothing.
    CameraCommand unknown(7, cam, AttributeValue::makeFloat(3.0f), 4, 12);
    EXPECT_STREQ(unknown.name, "Camera Unknown");
    EXPECT_FALSE(unknown.execute());
}

TEST_F(NodeAttributeCommandsTest, NoteTextColourAndFixedSize)
{
    NoteNode* n = note();
    select({n});
    ASSERT_EQ(n->getColor(), 0xffffffu);
    ASSERT_TRUE(edit(NoteCommand::createPrototype(NoteCommand::FIELD_COLOR), AttributeValue::makeUnsigned(0x00ff00)));
    EXPECT_EQ(n->getColor(), 0x00ff00u);
    EXPECT_EQ(lastCommand()->executeMask, 14u);
    EXPECT_STREQ(lastCommand()->name, "Note Color");

    ASSERT_TRUE(edit(NoteCommand::createPrototype(NoteCommand::FIELD_TEXT), AttributeValue::makeString("hello")));
    EXPECT_EQ(n->getText(), "hello");
    EXPECT_TRUE(n->hasFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY));
    EXPECT_EQ(lastCommand()->getMemorySize(), sizeof(ValueCommand) + 5);

    n->updateBoundingVolume();
    ASSERT_TRUE(edit(NoteCommand::createPrototype(NoteCommand::FIELD_FIXED_SIZE), AttributeValue::makeBool(true)));
    EXPECT_TRUE(n->isFixedSize());
    EXPECT_TRUE(n->hasFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY));

    editor->undo();
    EXPECT_FALSE(n->isFixedSize());
    editor->undo();
    EXPECT_EQ(n->getText(), "");
    editor->undo();
    EXPECT_EQ(n->getColor(), 0xffffffu);

    // Editing the text to what it is makes no entry.
    editor->clearUndoHistory();
    edit(NoteCommand::createPrototype(NoteCommand::FIELD_TEXT), AttributeValue::makeString(""));
    EXPECT_EQ(undoCount(), 0u);
}

TEST_F(NodeAttributeCommandsTest, RenameAndUndo)
{
    TransformGroup* node = add(new TransformGroup("oldName"));
    select({node});
    edit(RenameCommand::createPrototype(), AttributeValue::makeString("oldName"));
    EXPECT_EQ(undoCount(), 0u);

    const int treeRefreshes = panels.count("tree");
    ASSERT_TRUE(edit(RenameCommand::createPrototype(), AttributeValue::makeString("newName")));
    EXPECT_STREQ(node->getName(), "newName");
    EXPECT_STREQ(lastCommand()->name, "Rename");
    EXPECT_EQ(lastCommand()->executeMask, 26u);
    EXPECT_EQ(lastCommand()->undoRedoMask, 26u);
    EXPECT_EQ(lastCommand()->getMemorySize(), sizeof(ValueCommand) + 7 + 7);
    EXPECT_GT(panels.count("tree"), treeRefreshes);

    ASSERT_TRUE(edit(RenameCommand::createPrototype(), AttributeValue::makeString("")));
    EXPECT_STREQ(node->getName() != nullptr ? node->getName() : "", "");
    editor->undo();
    EXPECT_STREQ(node->getName(), "newName");
    editor->undo();
    EXPECT_STREQ(node->getName(), "oldName");
    editor->redo();
    EXPECT_STREQ(node->getName(), "newName");
}

class VisibilityConditionCommandTest : public NodeAttributeCommandsTest
{
protected:
    bool editCondition(int32_t field, const AttributeValue& value)
    {
        return edit(VisibilityConditionCommand::createPrototype(field), value);
    }
    static VisibilityCondition conditionOf(TransformGroup* node)
    {
        return node->getVisibilityCondition() != nullptr ? node->getVisibilityCondition()->value
                                                         : VisibilityCondition();
    }
};

TEST_F(VisibilityConditionCommandTest, FieldOnANodeWithoutConditionAndItsUndo)
{
    TransformGroup* node = add(new TransformGroup("node"));
    select({node});
    const size_t recordsBefore = VisibilityConditionRegistry::getInstance().getNumRecords();

    ASSERT_TRUE(editCondition(VisibilityConditionCommand::FIELD_MINUTE_OF_DAY_START, AttributeValue::makeInteger(360)));
    EXPECT_TRUE(node->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION));
    VisibilityCondition expected;
    expected.minuteOfDayStart = 360;
    EXPECT_TRUE(conditionOf(node) == expected);
    EXPECT_EQ(node->getVisibilityCondition()->refCount.load(), 1);
    EXPECT_STREQ(lastCommand()->name, "Vis. Cond. Minute Of Day Start");
    EXPECT_EQ(lastCommand()->getMemorySize(), sizeof(VisibilityConditionCommand));
    EXPECT_EQ(VisibilityConditionRegistry::getInstance().getNumRecords(), recordsBefore + 1);

    editor->undo();
    EXPECT_FALSE(node->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION));
    EXPECT_EQ(node->getVisibilityCondition(), nullptr);
    EXPECT_EQ(VisibilityConditionRegistry::getInstance().getNumRecords(), recordsBefore);
    editor->redo();
    EXPECT_TRUE(conditionOf(node) == expected);
}

TEST_F(VisibilityConditionCommandTest, EveryFieldWritesItsPartOfTheCondition)
{
    TransformGroup* node = add(new TransformGroup("node"));
    select({node});
    using V = VisibilityConditionCommand;
    editCondition(V::FIELD_MINUTE_OF_DAY_END, AttributeValue::makeInteger(0x10000 + 720));
    editCondition(V::FIELD_DAY_OF_YEAR_START, AttributeValue::makeInteger(10));
    editCondition(V::FIELD_DAY_OF_YEAR_END, AttributeValue::makeInteger(20));
    editCondition(V::FIELD_WEATHER_REQUIRED_MASK, AttributeValue::makeUnsigned(0x1));
    editCondition(V::FIELD_WEATHER_PREVENT_MASK, AttributeValue::makeUnsigned(0x2));
    editCondition(V::FIELD_VIEWER_SPACIALITY_REQUIRED_MASK, AttributeValue::makeUnsigned(0x4));
    editCondition(V::FIELD_VIEWER_SPACIALITY_PREVENT_MASK, AttributeValue::makeUnsigned(0x8));
    editCondition(V::FIELD_RENDER_INVISIBLE, AttributeValue::makeBool(true));
    editCondition(V::FIELD_VISIBLE_SHADER_PARAMETER, AttributeValue::makeFloat(0.25f));
    EXPECT_EQ(undoCount(), 9u);
    const VisibilityCondition c = conditionOf(node);
    // Only the low 16 bits of a day or minute reach the record.
    EXPECT_EQ(c.minuteOfDayEnd, 720);
    EXPECT_EQ(c.dayOfYearStart, 10);
    EXPECT_EQ(c.dayOfYearEnd, 20);
    EXPECT_EQ(c.weatherRequiredMask, 1u);
    EXPECT_EQ(c.weatherPreventMask, 2u);
    EXPECT_EQ(c.viewerSpacialityRequiredMask, 4u);
    EXPECT_EQ(c.viewerSpacialityPreventMask, 8u);
    EXPECT_EQ(c.renderInvisible & 0xFF, 1u);
    EXPECT_EQ(c.visibleShaderParameter, 0.25f);

    editor->undo();
    EXPECT_EQ(conditionOf(node).visibleShaderParameter, 1.0f);
    EXPECT_EQ(conditionOf(node).weatherPreventMask, 2u);
    while (undoCount() > 0)
        editor->undo();
    EXPECT_EQ(node->getVisibilityCondition(), nullptr);
}

TEST_F(VisibilityConditionCommandTest, UseParentRemovesTheConditionAndUndoBringsItBack)
{
    TransformGroup* node = add(new TransformGroup("node"));
    select({node});
    editCondition(VisibilityConditionCommand::FIELD_WEATHER_REQUIRED_MASK, AttributeValue::makeUnsigned(0x30));
    VisibilityConditionRecord* record = node->getVisibilityCondition();
    ASSERT_NE(record, nullptr);
    const VisibilityCondition before = record->value;

    ASSERT_TRUE(editCondition(VisibilityConditionCommand::FIELD_USE_PARENT, AttributeValue::makeBool(true)));
    EXPECT_EQ(node->getVisibilityCondition(), nullptr);
    EXPECT_FALSE(node->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION));
    EXPECT_EQ(lastCommand()->getOldValue().boolValue, false);

    editor->undo();
    EXPECT_TRUE(node->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION));
    EXPECT_TRUE(conditionOf(node) == before);

    // Turning "use parent" off on a node without a condition and undoing it leaves it without one.
    TransformGroup* other = add(new TransformGroup("other"));
    select({other});
    ASSERT_TRUE(editCondition(VisibilityConditionCommand::FIELD_USE_PARENT, AttributeValue::makeBool(false)));
    EXPECT_TRUE(other->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION));
    editor->undo();
    EXPECT_FALSE(other->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION));
}

TEST_F(VisibilityConditionCommandTest, EqualConditionsShareOneRegistryEntry)
{
    TransformGroup* a = add(new TransformGroup("a"));
    TransformGroup* b = add(new TransformGroup("b"));
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    const size_t recordsBefore = registry.getNumRecords();
    for (TransformGroup* node : {a, b})
    {
        select({node});
        editCondition(VisibilityConditionCommand::FIELD_DAY_OF_YEAR_START, AttributeValue::makeInteger(100));
    }
    ASSERT_NE(a->getVisibilityCondition(), nullptr);
    EXPECT_EQ(a->getVisibilityCondition(), b->getVisibilityCondition());
    EXPECT_EQ(a->getVisibilityCondition()->refCount.load(), 2);
    EXPECT_EQ(registry.getNumRecords(), recordsBefore + 1);

    select({a});
    editCondition(VisibilityConditionCommand::FIELD_USE_PARENT, AttributeValue::makeBool(true));
    EXPECT_EQ(a->getVisibilityCondition(), nullptr);
    ASSERT_NE(b->getVisibilityCondition(), nullptr);
    EXPECT_EQ(b->getVisibilityCondition()->value.dayOfYearStart, 100);
    EXPECT_EQ(b->getVisibilityCondition()->refCount.load(), 1);
    EXPECT_EQ(registry.getNumRecords(), recordsBefore + 1);
}

TEST_F(NodeAttributeCommandsTest, SingleNodeClassesMakeNoCommandForSeveralNodesOrTheWrongKind)
{
    Camera* camA = camera("a");
    Camera* camB = camera("b");
    NoteNode* n = note();
    TransformGroup* plain = add(new TransformGroup("plain"));

    struct Case
    {
        const char* label;
        std::unique_ptr<ValueCommand> prototype;
        AttributeValue value;
        std::vector<ScenegraphNode*> selection;
    };
    Case cases[] = {
        {"camera, two cameras", CameraCommand::createPrototype(0), AttributeValue::makeFloat(50), {camA, camB}},
        {"note, two nodes", NoteCommand::createPrototype(0), AttributeValue::makeString("x"), {n, camA}},
        {"rename, two nodes", RenameCommand::createPrototype(), AttributeValue::makeString("x"), {camA, camB}},
        {"condition, two nodes", VisibilityConditionCommand::createPrototype(1), AttributeValue::makeInteger(5),
         {camA, plain}},
        {"camera, no camera", CameraCommand::createPrototype(0), AttributeValue::makeFloat(50), {plain}},
        {"note, no note", NoteCommand::createPrototype(1), AttributeValue::makeUnsigned(5), {camA}},
        {"nothing selected", RenameCommand::createPrototype(), AttributeValue::makeString("x"), {}},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        select(c.selection);
        EXPECT_FALSE(edit(std::move(c.prototype), c.value));
    }
    EXPECT_EQ(undoCount(), 0u);
    EXPECT_STREQ(camA->getName(), "a");
    EXPECT_EQ(camA->getFovY(), 1.0f);
    EXPECT_EQ(plain->getVisibilityCondition(), nullptr);
    EXPECT_STREQ(NoteCommand::getFieldKey(3), "Note Unknown");
}
} // namespace editor_commands_test

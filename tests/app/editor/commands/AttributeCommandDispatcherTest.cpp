// The notebook's command road: live drags with one pending command, fields collected in a set,
// controls that make no command, and payloads that find no command.
#include <gtest/gtest.h>

#include "AttributeCommandFixture.h"
#include "app/editor/commands/CameraCommand.h"
#include "app/editor/commands/TransformGroupCommand.h"
#include "app/editor/core/CommandSet.h"
#include "base/3d/scene/Camera.h"

namespace editor_commands_test
{
namespace
{
constexpr int32_t TRANSLATION_X = 10;
constexpr int32_t FOV = 11;
constexpr int32_t NEAR_CLIP = 12;
constexpr int32_t FAR_CLIP = 13;

// A per-node array that tells when it is deleted.
class CountedArray : public AttributeArray
{
public:
    CountedArray(std::vector<float> values, int* deletions) : AttributeArray(std::move(values)), deletions(deletions)
    {
    }
    ~CountedArray() override { ++*deletions; }
    int* deletions;
};
} // namespace

class AttributeCommandDispatcherTest : public AttributeCommandTest
{
protected:
    void SetUp() override
    {
        AttributeCommandTest::SetUp();
        dispatcher->registerControl(TRANSLATION_X,
                                    TransformGroupCommand::createPrototype(TransformGroupCommand::FIELD_TRANSLATION_X),
                                    true);
        dispatcher->registerControl(FOV, CameraCommand::createPrototype(CameraCommand::FIELD_FIELD_OF_VIEW), true);
        dispatcher->registerControl(NEAR_CLIP, CameraCommand::createPrototype(CameraCommand::FIELD_NEAR_CLIP), false);
        dispatcher->registerControl(FAR_CLIP, CameraCommand::createPrototype(CameraCommand::FIELD_FAR_CLIP), false);
        cam = add(new Camera("camera", 1.0f, 0.1f, 1000.0f, false, 10.0f));
    }

    AttributeValue xs(std::vector<float> values)
    {
        return AttributeValue::makePointer(new CountedArray(std::move(values), &deletions));
    }

    Camera* cam = nullptr;
    int deletions = 0;
};

TEST_F(AttributeCommandDispatcherTest, LiveDragRecordsOneStepFromTheValueBeforeTheDrag)
{
    TransformGroup* a = add(new TransformGroup("a"));
    TransformGroup* b = add(new TransformGroup("b"));
    a->setTranslation(Vector3(1, 0, 0));
    b->setTranslation(Vector3(2, 0, 0));
    select({a, b});

    const int viewportBefore = panels.count("viewport");
    for (float x : {3.0f, 4.0f, 6.0f})
    {
        ASSERT_TRUE(dispatcher->onValueChanged(TRANSLATION_X, xs({x, x}), true, nullptr));
        EXPECT_FLOAT_EQ(a->getTranslation().x, x);
    }
    EXPECT_NE(dispatcher->getPendingCommand(), nullptr);
    EXPECT_EQ(dispatcher->getPendingControlId(), TRANSLATION_X);
    EXPECT_EQ(panels.count("viewport"), viewportBefore + 3);
    EXPECT_EQ(undoCount(), 0u);
    // The arrays replaced during the drag are gone; the capture and the newest stay.
    EXPECT_EQ(deletions, 2);

    ASSERT_TRUE(dispatcher->onValueChanged(TRANSLATION_X, xs({7, 7}), false, nullptr));
    EXPECT_EQ(dispatcher->getPendingCommand(), nullptr);
    ASSERT_EQ(undoCount(), 1u);
    EXPECT_FLOAT_EQ(b->getTranslation().x, 7.0f);
    editor->undo();
    EXPECT_FLOAT_EQ(a->getTranslation().x, 1.0f);
    EXPECT_FLOAT_EQ(b->getTranslation().x, 2.0f);

    editor->clearUndoHistory();
    EXPECT_EQ(deletions, 4);
}

TEST_F(AttributeCommandDispatcherTest, LiveChangesOfAControlThatIsNotLiveAreIgnored)
{
    select({cam});
    EXPECT_FALSE(dispatcher->onValueChanged(NEAR_CLIP, AttributeValue::makeFloat(3.0f), true, nullptr));
    EXPECT_EQ(cam->getNearClip(), 0.1f);
    EXPECT_EQ(dispatcher->getPendingCommand(), nullptr);
}

TEST_F(AttributeCommandDispatcherTest, FieldsCollectedInASetAreOneStep)
{
    select({cam});
    auto set = std::make_unique<CommandSet>("Camera Clip");
    ASSERT_TRUE(dispatcher->onValueChanged(NEAR_CLIP, AttributeValue::makeFloat(1.0f), false, set.get()));
    ASSERT_TRUE(dispatcher->onValueChanged(FAR_CLIP, AttributeValue::makeFloat(2000.0f), false, set.get()));
    // Added unexecuted.
    EXPECT_EQ(cam->getNearClip(), 0.1f);
    EXPECT_EQ(set->getCommandCount(), 2u);
    EXPECT_EQ(set->getMemorySize(), 2 * sizeof(ValueCommand));
    EXPECT_EQ(set->executeMask, 4u);
    EXPECT_EQ(set->undoRedoMask, 12u);

    ASSERT_TRUE(editor->executeCommand(std::move(set), false));
    EXPECT_EQ(cam->getNearClip(), 1.0f);
    EXPECT_EQ(cam->getFarClip(), 2000.0f);
    ASSERT_EQ(undoCount(), 1u);
    editor->undo();
    EXPECT_EQ(cam->getNearClip(), 0.1f);
    EXPECT_EQ(cam->getFarClip(), 1000.0f);
}

TEST_F(AttributeCommandDispatcherTest, UnchangedFinalValueIsNotRecordedAndRefreshesTheUndoViews)
{
    select({cam});
    const int attributesBefore = panels.count("attributes");
    EXPECT_TRUE(dispatcher->onValueChanged(NEAR_CLIP, AttributeValue::makeFloat(0.1f), false, nullptr));
    EXPECT_EQ(undoCount(), 0u);
    EXPECT_GT(panels.count("attributes"), attributesBefore);
}

TEST_F(AttributeCommandDispatcherTest, APendingDragIsRecordedWhenAnotherControlChanges)
{
    TransformGroup* node = add(new TransformGroup("node"));
    select({cam});
    ASSERT_TRUE(dispatcher->onValueChanged(FOV, AttributeValue::makeFloat(30.0f), true, nullptr));
    EXPECT_EQ(undoCount(), 0u);
    // The selection moves on and an edit of another control arrives: the drag's change stays undoable.
    select({node});
    ASSERT_TRUE(dispatcher->onValueChanged(TRANSLATION_X, xs({4.0f}), false, nullptr));
    ASSERT_EQ(undoCount(), 2u);
    EXPECT_STREQ(editor->getUndoCommand(0)->name, "Camera Field of View");
    editor->undo();
    editor->undo();
    EXPECT_FLOAT_EQ(cam->getFovY(), 1.0f);
    EXPECT_FLOAT_EQ(node->getTranslation().x, 0.0f);
}

TEST_F(AttributeCommandDispatcherTest, PayloadWithoutACommandIsReleased)
{
    select({cam});
    // A camera is a transform group, so the translation works; a missing control or an empty
    // selection makes nothing, and the array handed in is released.
    EXPECT_FALSE(dispatcher->onValueChanged(99, xs({1.0f}), false, nullptr));
    editor->clearSelection();
    EXPECT_FALSE(dispatcher->onValueChanged(TRANSLATION_X, xs({1.0f}), false, nullptr));
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(dispatcher->getValueType(TRANSLATION_X), AttributeValue::TYPE_POINTER);
    EXPECT_EQ(dispatcher->getValueType(FOV), AttributeValue::TYPE_FLOAT);
    EXPECT_EQ(dispatcher->getValueType(99), AttributeValue::TYPE_NONE);
}
} // namespace editor_commands_test

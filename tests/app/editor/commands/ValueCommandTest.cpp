// The value command's own behaviour, through a command that edits a plain value: the change test
// of each value type, the recorded previous value, payload ownership and the memory size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/editor/commands/ValueCommand.h"

namespace
{
// A payload that reports its deletion.
class CountedPayload : public AttributePayload
{
public:
    explicit CountedPayload(int* deletions) : deletions(deletions) {}
    ~CountedPayload() override { ++*deletions; }
    int* deletions;
};

// Edits one value that the test holds.
class FieldCommand : public ValueCommand
{
public:
    FieldCommand(AttributeValue* field, const AttributeValue& value) : ValueCommand("Field", 4, 12), field(field)
    {
        newValue = value;
    }
    std::unique_ptr<ValueCommand> createForNode(const AttributeValue&, ScenegraphNode*) const override
    {
        return nullptr;
    }
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override
    {
        ++applies;
        lastWasUndo = isUndo;
        AttributePayload* payload = previous.pointerValue;
        previous = *field;
        // Pointer fields hand back the given payload when the field held none, as "no change".
        if (value.type == AttributeValue::TYPE_POINTER && field->pointerValue == nullptr)
            previous.pointerValue = payload;
        *field = value;
    }

    AttributeValue* field;
    int applies = 0;
    bool lastWasUndo = false;
};

struct ChangeCase
{
    const char* label;
    AttributeValue before;
    AttributeValue after;
    bool changed;
};
} // namespace

TEST(ValueCommand, ChangeTestFollowsTheValueType)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ChangeCase cases[] = {
        {"same integer", AttributeValue::makeInteger(7), AttributeValue::makeInteger(7), false},
        {"other integer", AttributeValue::makeInteger(7), AttributeValue::makeInteger(-7), true},
        {"same mask", AttributeValue::makeUnsigned(0xff), AttributeValue::makeUnsigned(0xff), false},
        {"same bool", AttributeValue::makeBool(true), AttributeValue::makeBool(true), false},
        {"other bool", AttributeValue::makeBool(true), AttributeValue::makeBool(false), true},
        {"equal floats", AttributeValue::makeFloat(1.5f), AttributeValue::makeFloat(1.5f), false},
        {"other float", AttributeValue::makeFloat(1.5f), AttributeValue::makeFloat(1.25f), true},
        {"NaN to NaN", AttributeValue::makeFloat(nan), AttributeValue::makeFloat(nan), false},
        {"1 to NaN", AttributeValue::makeFloat(1.0f), AttributeValue::makeFloat(nan), false},
        {"abc to abd", AttributeValue::makeString("abc"), AttributeValue::makeString("abd"), true},
        {"abc to abc", AttributeValue::makeString("abc"), AttributeValue::makeString("abc"), false},
        {"abc to ab", AttributeValue::makeString("abc"), AttributeValue::makeString("ab"), true},
        {"integer to bool", AttributeValue::makeInteger(1), AttributeValue::makeBool(true), true},
    };
    for (const ChangeCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        AttributeValue field = c.before;
        FieldCommand command(&field, c.after);
        EXPECT_EQ(command.execute(), c.changed);
        EXPECT_EQ(command.getOldValue().type, c.before.type);
    }
}

TEST(ValueCommand, UndoAfterRedoRestoresTheValueOfTheFirstExecute)
{
    AttributeValue field = AttributeValue::makeInteger(1);
    FieldCommand command(&field, AttributeValue::makeInteger(5));
    EXPECT_EQ(command.getOldValue().type, AttributeValue::TYPE_NONE);
    ASSERT_TRUE(command.execute());
    EXPECT_EQ(field.intValue, 5u);
    command.undo();
    EXPECT_TRUE(command.lastWasUndo);
    EXPECT_EQ(field.intValue, 1u);

    // Something else changes the field between undo and redo; undo still goes back to 1.
    field = AttributeValue::makeInteger(3);
    EXPECT_TRUE(command.execute());
    EXPECT_FALSE(command.lastWasUndo);
    EXPECT_EQ(field.intValue, 5u);
    command.undo();
    EXPECT_EQ(field.intValue, 1u);
}

TEST(ValueCommand, MemorySizeCountsTheTextsOfBothValues)
{
    AttributeValue field = AttributeValue::makeString("abcd");
    FieldCommand command(&field, AttributeValue::makeString("xyz"));
    EXPECT_EQ(command.getMemorySize(), sizeof(ValueCommand) + 3);
    ASSERT_TRUE(command.execute());
    EXPECT_EQ(command.getMemorySize(), sizeof(ValueCommand) + 7);
}

TEST(ValueCommand, SetValueReplacesTheNewValueAndItsPayload)
{
    int deletions = 0;
    AttributeValue field = AttributeValue::makePointer(nullptr);
    {
        auto* first = new CountedPayload(&deletions);
        FieldCommand command(&field, AttributeValue::makePointer(first));
        // The first payload is both the new value and, as "no change", the recorded previous one.
        EXPECT_FALSE(command.execute());
        EXPECT_EQ(command.getOldValue().pointerValue, first);

        auto* second = new CountedPayload(&deletions);
        command.setValue(AttributeValue::makePointer(second));
        // The replaced payload is still the previous value's, so it stays.
        EXPECT_EQ(deletions, 0);
        command.setValue(command.getNewValue());
        EXPECT_EQ(command.getNewValue().pointerValue, second);

        auto* third = new CountedPayload(&deletions);
        command.setValue(AttributeValue::makePointer(third));
        EXPECT_EQ(deletions, 1);
    }
    // The command's values: first (previous) and third (new), each deleted once.
    EXPECT_EQ(deletions, 3);
}

TEST(ValueCommand, SharedPayloadIsReleasedOnce)
{
    int deletions = 0;
    AttributeValue field = AttributeValue::makePointer(nullptr);
    {
        FieldCommand command(&field, AttributeValue::makePointer(new CountedPayload(&deletions)));
        command.execute();
        EXPECT_EQ(command.getOldValue().pointerValue, command.getNewValue().pointerValue);
    }
    EXPECT_EQ(deletions, 1);
}

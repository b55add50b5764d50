#include "app/editor/commands/ValueCommand.h"

ValueCommand::~ValueCommand()
{
    AttributePayload* newPayload = newValue.pointerValue;
    AttributePayload* oldPayload = oldValue.pointerValue;
    delete newPayload;
    if (oldPayload != newPayload)
        delete oldPayload;
}

bool ValueCommand::execute()
{
    AttributeValue previous = newValue;
    applyValue(previous, newValue, false);
    if (oldValue.type == AttributeValue::TYPE_NONE)
        oldValue = previous;
    else
        releaseScratchPayload(previous);
    return hasChanged();
}

void ValueCommand::undo()
{
    AttributeValue scratch = oldValue;
    applyValue(scratch, oldValue, true);
    releaseScratchPayload(scratch);
}

void ValueCommand::releaseScratchPayload(const AttributeValue& scratch)
{
    // A subclass that built a fresh previous record for a redo or an undo would otherwise leak it.
    if (scratch.pointerValue != nullptr && scratch.pointerValue != newValue.pointerValue &&
        scratch.pointerValue != oldValue.pointerValue)
        delete scratch.pointerValue;
}

uint64_t ValueCommand::getMemorySize() const
{
    return sizeof(ValueCommand) + newValue.stringValue.size() + oldValue.stringValue.size();
}

std::unique_ptr<ValueCommand> ValueCommand::createForNodes(const AttributeValue&,
                                                           const std::vector<ScenegraphNode*>&) const
{
    return nullptr;
}

void ValueCommand::setValue(const AttributeValue& value)
{
    if (&value == &newValue)
        return;
    AttributePayload* replaced = newValue.pointerValue;
    newValue = value;
    if (replaced != nullptr && replaced != newValue.pointerValue && replaced != oldValue.pointerValue)
        delete replaced;
}

bool ValueCommand::hasChanged() const
{
    if (newValue.type != oldValue.type)
        return true;
    switch (newValue.type)
    {
    case AttributeValue::TYPE_INTEGER:
    case AttributeValue::TYPE_UNSIGNED_INTEGER:
        return newValue.intValue != oldValue.intValue;
    case AttributeValue::TYPE_BOOL:
        return newValue.boolValue != oldValue.boolValue;
    case AttributeValue::TYPE_FLOAT:
        // Written so that a NaN on either side (an unordered comparison) counts as unchanged.
        return newValue.floatValue < oldValue.floatValue || newValue.floatValue > oldValue.floatValue;
    case AttributeValue::TYPE_STRING:
        return newValue.stringValue != oldValue.stringValue;
    case AttributeValue::TYPE_POINTER:
        return newValue.pointerValue != oldValue.pointerValue;
    default:
        return true;
    }
}

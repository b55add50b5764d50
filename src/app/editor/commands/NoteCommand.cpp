#include "app/editor/commands/NoteCommand.h"

#include "app/editor/commands/CommandFields.h"
#include "app/editor/core/EditorUpdateFlags.h"
#include "base/3d/scene/NoteNode.h"
#include "base/misc/Entity.h"
#include "base/misc/Streamable.h"
#include "base/misc/TextTranslator.h"

namespace note_command_detail
{
using command_fields::FieldInfo;
using command_fields::VIEW_ATTRIBUTES;
using command_fields::TREE_VIEW_ATTRIBUTES;


constexpr FieldInfo FIELDS[NoteCommand::FIELD_COUNT] = {
    {"Note Text", AttributeValue::TYPE_STRING, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Note Color", AttributeValue::TYPE_UNSIGNED_INTEGER, TREE_VIEW_ATTRIBUTES, TREE_VIEW_ATTRIBUTES},
    {"Note Fixed Size", AttributeValue::TYPE_BOOL, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
};
} // namespace note_command_detail

NoteCommand::NoteCommand(int32_t fieldId, NoteNode* note, const AttributeValue& value, uint32_t executeMask,
                         uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate(getFieldKey(fieldId)), executeMask, undoRedoMask),
      note(note), fieldId(fieldId)
{
    newValue = value;
}

const char* NoteCommand::getFieldKey(int32_t fieldId)
{
    return fieldId >= 0 && fieldId < FIELD_COUNT ? note_command_detail::FIELDS[fieldId].key : "Note Unknown";
}

std::unique_ptr<NoteCommand> NoteCommand::createPrototype(int32_t fieldId)
{
    if (fieldId < 0 || fieldId >= FIELD_COUNT)
        return nullptr;
    const note_command_detail::FieldInfo& field = note_command_detail::FIELDS[fieldId];
    return std::make_unique<NoteCommand>(fieldId, nullptr, AttributeValue::ofType(field.valueType), field.executeMask,
                                         field.undoRedoMask);
}

std::unique_ptr<ValueCommand> NoteCommand::createForNode(const AttributeValue& value, ScenegraphNode* node) const
{
    if (node == nullptr || !node->isOfType(EntityType::NoteNode))
        return nullptr;
    return std::make_unique<NoteCommand>(fieldId, static_cast<NoteNode*>(node), value, executeMask, undoRedoMask);
}

void NoteCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool /*isUndo*/)
{
    if (note == nullptr)
        return;
    switch (fieldId)
    {
    case FIELD_TEXT:
        // The text's size changes the note's bounds; setText marks them.
        previous.stringValue = note->getText();
        note->setText(value.stringValue.c_str());
        break;
    case FIELD_COLOR:
        previous.intValue = note->getColor();
        note->setColor(value.intValue, Streamable::MODE_SYNCHRONOUS);
        break;
    case FIELD_FIXED_SIZE:
        previous.boolValue = note->isFixedSize();
        note->setFixedSize(value.boolValue);
        break;
    default:
        break;
    }
}

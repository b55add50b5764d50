#pragma once
// The note page's command: the text, colour and fixed-size switch of one editor note.
#include <cstdint>
#include <memory>

#include "app/editor/commands/ValueCommand.h"

class NoteNode;

class NoteCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        FIELD_TEXT = 0,
        // 0xRRGGBB as the colour control gives it.
        FIELD_COLOR = 1,
        FIELD_FIXED_SIZE = 2,
        FIELD_COUNT = 3
    };

    NoteCommand(int32_t fieldId, NoteNode* note, const AttributeValue& value, uint32_t executeMask,
                uint32_t undoRedoMask);

    // A prototype of the field with its masks and a value of its type; null for an unknown field.
    static std::unique_ptr<NoteCommand> createPrototype(int32_t fieldId);
    static const char* getFieldKey(int32_t fieldId);

    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    int32_t getFieldId() const { return fieldId; }
    NoteNode* getNote() const { return note; }

private:
    NoteNode* note;
    int32_t fieldId;
};

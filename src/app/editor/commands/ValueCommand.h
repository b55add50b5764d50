#pragma once
// The base of every attribute command: a change of one field of one node (or of several nodes) that
// the attributes notebook makes. It holds the value to apply and the value the node held before;
// each subclass reads and writes its own kind of node in applyValue.
//
// The notebook keeps one prototype per editable field, built with the field id, the update masks
// and a value of the field's type but no node. An edit asks the prototype for a command bound to
// the selected node (createForNode) or nodes (createForNodes); prototypes are never executed.
//
// Payloads: a Pointer value handed to a command through createForNode, createForNodes or setValue
// belongs to that command, which deletes the payloads of its new and previous values when it goes
// (a payload both share is deleted once). When createForNode or createForNodes makes no command the
// payload stays with the caller.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/editor/commands/AttributeValue.h"
#include "app/editor/core/IEditorCommand.h"

class ScenegraphNode;

class ValueCommand : public IEditorCommand
{
public:
    ValueCommand(const char* name, uint32_t executeMask, uint32_t undoRedoMask)
        : IEditorCommand(name, executeMask, undoRedoMask)
    {
    }
    ~ValueCommand() override;

    // Applies newValue; the first execute records what was there before as oldValue, which then
    // stays for the command's whole life (so undo after any redo restores the original value).
    // False when nothing changed.
    bool execute() override;
    void undo() override;
    // The size of the base record and the bytes of both texts; arrays are not counted.
    uint64_t getMemorySize() const override;

    // Called on a prototype when two or more nodes are selected. Classes that edit one node at a
    // time make no command.
    virtual std::unique_ptr<ValueCommand> createForNodes(const AttributeValue& value,
                                                         const std::vector<ScenegraphNode*>& nodes) const;
    // Called on a prototype; none when the node is not of the class's kind.
    virtual std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const = 0;
    // Writes value into the target and fills previous (which starts as a copy of value) with what was
    // there before, in the type of value. A subclass may leave previous as the given value when
    // nothing changed.
    virtual void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) = 0;
    // The newest value of a control that is still being dragged.
    virtual void setValue(const AttributeValue& value);
    virtual bool hasChanged() const;

    const AttributeValue& getNewValue() const { return newValue; }
    const AttributeValue& getOldValue() const { return oldValue; }

protected:
    // The payload of a step's scratch record, unless one of the command's values holds it.
    void releaseScratchPayload(const AttributeValue& scratch);

    AttributeValue newValue;
    // Type None until the first execute.
    AttributeValue oldValue;
};

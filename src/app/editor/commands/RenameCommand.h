#pragma once
// A change of a node's name, from the attributes notebook or from editing a label in the scene tree.
#include <cstdint>
#include <memory>

#include "app/editor/commands/ValueCommand.h"

class RenameCommand : public ValueCommand
{
public:
    // The masks every rename uses: scene tree, attributes and camera menu.
    static constexpr uint32_t MASKS = 0x1A;

    RenameCommand(ScenegraphNode* node, const AttributeValue& value, uint32_t executeMask, uint32_t undoRedoMask);

    // The notebook's prototype: a String value and the rename masks.
    static std::unique_ptr<RenameCommand> createPrototype();

    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    ScenegraphNode* getNode() const { return node; }

private:
    ScenegraphNode* node;
};

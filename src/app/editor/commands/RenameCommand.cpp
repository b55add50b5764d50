#include "app/editor/commands/RenameCommand.h"

#include "base/3d/scene/ScenegraphNode.h"
#include "base/misc/Entity.h"
#include "base/misc/TextTranslator.h"

RenameCommand::RenameCommand(ScenegraphNode* node, const AttributeValue& value, uint32_t executeMask,
                             uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate("Rename"), executeMask, undoRedoMask), node(node)
{
    newValue = value;
}

std::unique_ptr<RenameCommand> RenameCommand::createPrototype()
{
    return std::make_unique<RenameCommand>(nullptr, AttributeValue::ofType(AttributeValue::TYPE_STRING), MASKS, MASKS);
}

std::unique_ptr<ValueCommand> RenameCommand::createForNode(const AttributeValue& value, ScenegraphNode* target) const
{
    if (target == nullptr || !target->isOfType(EntityType::ScenegraphNode))
        return nullptr;
    return std::make_unique<RenameCommand>(target, value, executeMask, undoRedoMask);
}

void RenameCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool /*isUndo*/)
{
    if (node == nullptr)
        return;
    previous.stringValue = node->getName() != nullptr ? node->getName() : "";
    node->setName(value.stringValue.c_str());
}

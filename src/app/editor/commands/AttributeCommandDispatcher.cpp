#include "app/editor/commands/AttributeCommandDispatcher.h"

#include "app/editor/core/CommandSet.h"
#include "app/editor/core/QsEditor.h"

AttributeCommandDispatcher::~AttributeCommandDispatcher() = default;

void AttributeCommandDispatcher::registerControl(int32_t controlId, std::unique_ptr<ValueCommand> prototype, bool live)
{
    if (!prototype)
        return;
    Control& control = controls[controlId];
    control.prototype = std::move(prototype);
    control.live = live;
}

void AttributeCommandDispatcher::clearControls()
{
    finishPendingCommand();
    controls.clear();
}

const ValueCommand* AttributeCommandDispatcher::getPrototype(int32_t controlId) const
{
    auto it = controls.find(controlId);
    return it == controls.end() ? nullptr : it->second.prototype.get();
}

int32_t AttributeCommandDispatcher::getValueType(int32_t controlId) const
{
    const ValueCommand* prototype = getPrototype(controlId);
    return prototype == nullptr ? AttributeValue::TYPE_NONE : prototype->getNewValue().type;
}

std::unique_ptr<ValueCommand> AttributeCommandDispatcher::createCommand(const ValueCommand& prototype,
                                                                        const AttributeValue& value) const
{
    const std::vector<ScenegraphNode*>& selection = editor->getSelectedNodes();
    if (selection.empty())
        return nullptr;
    if (selection.size() >= 2)
        return prototype.createForNodes(value, selection);
    return prototype.createForNode(value, selection.front());
}

void AttributeCommandDispatcher::finishPendingCommand()
{
    if (!pendingCommand)
        return;
    std::unique_ptr<ValueCommand> command = std::move(pendingCommand);
    pendingControlId = -1;
    if (command->hasChanged())
    {
        uint32_t mask = command->executeMask;
        editor->pushCommand(std::move(command), false);
        editor->updateViews(mask);
    }
}

bool AttributeCommandDispatcher::onValueChanged(int32_t controlId, const AttributeValue& value, bool live,
                                                CommandSet* set)
{
    auto it = controls.find(controlId);
    const Control* control = it == controls.end() ? nullptr : &it->second;
    // A drag of another control ends the earlier one.
    if (pendingCommand && pendingControlId != controlId)
        finishPendingCommand();
    if (control == nullptr || (live && !control->live))
    {
        delete value.pointerValue;
        if (control == nullptr)
            finishPendingCommand();
        return false;
    }

    std::unique_ptr<ValueCommand> command;
    if (pendingCommand)
    {
        pendingCommand->setValue(value);
        command = std::move(pendingCommand);
        pendingControlId = -1;
    }
    else
    {
        command = createCommand(*control->prototype, value);
        if (!command)
        {
            delete value.pointerValue;
            return false;
        }
    }

    if (live)
    {
        command->execute();
        editor->updateViews(command->executeMask);
        pendingCommand = std::move(command);
        pendingControlId = controlId;
        return true;
    }
    if (set != nullptr)
    {
        set->addCommand(std::move(command));
        return true;
    }
    editor->executeCommand(std::move(command), false);
    return true;
}

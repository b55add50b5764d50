#include "app/editor/core/CommandSet.h"

CommandSet::~CommandSet()
{
    for (std::unique_ptr<IEditorCommand>& command : commands)
        command.reset();
}

void CommandSet::addCommand(std::unique_ptr<IEditorCommand> command)
{
    if (!command)
        return;
    memorySize += command->getMemorySize();
    executeMask |= command->executeMask;
    undoRedoMask |= command->undoRedoMask;
    commands.push_back(std::move(command));
}

bool CommandSet::execute()
{
    bool anySucceeded = false;
    for (std::unique_ptr<IEditorCommand>& command : commands)
    {
        if (command->execute())
            anySucceeded = true;
    }
    return anySucceeded;
}

void CommandSet::undo()
{
    for (auto it = commands.rbegin(); it != commands.rend(); ++it)
        (*it)->undo();
}

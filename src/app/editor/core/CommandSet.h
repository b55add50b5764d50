#pragma once
// Several commands run as one undo step: a multi-node edit, a multi-node delete, a placement or a
// brush stroke. The set owns its children.
#include <memory>
#include <vector>

#include "app/editor/core/IEditorCommand.h"

class CommandSet : public IEditorCommand
{
public:
    // The set starts empty, with both masks 0 and size 0.
    explicit CommandSet(const char* name) : IEditorCommand(name, 0, 0) {}
    // Deletes the children in the order they were added.
    ~CommandSet() override;

    // Appends the child, adds its size to the set's and ORs its masks into the set's masks.
    void addCommand(std::unique_ptr<IEditorCommand> command);

    // Runs every child in order without stopping at a failure; true when any child succeeded.
    bool execute() override;
    // Takes the children back from the last to the first.
    void undo() override;
    uint64_t getMemorySize() const override { return memorySize; }

    size_t getCommandCount() const { return commands.size(); }
    IEditorCommand* getCommand(size_t index) const { return commands[index].get(); }

private:
    std::vector<std::unique_ptr<IEditorCommand>> commands;
    // The children's sizes as read when each was added.
    uint64_t memorySize = 0;
};

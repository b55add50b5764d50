#pragma once
// The attributes notebook's side of an attribute edit, apart from its controls: the prototype
// command of every editable control, the one pending command of a control that is still being
// dragged, and the road from a value change to an executed, recorded command. The notebook maps
// its controls to ids, reads a control into a value of the prototype's type and hands it here.
#include <cstdint>
#include <map>
#include <memory>

#include "app/editor/commands/ValueCommand.h"

class CommandSet;
class QsEditor;

class AttributeCommandDispatcher
{
public:
    explicit AttributeCommandDispatcher(QsEditor* editor) : editor(editor) {}
    // A pending command is dropped with the notebook (it was executed but never recorded).
    ~AttributeCommandDispatcher();
    AttributeCommandDispatcher(const AttributeCommandDispatcher&) = delete;
    AttributeCommandDispatcher& operator=(const AttributeCommandDispatcher&) = delete;

    // live: the control reports changes while it is dragged. A control registered again replaces
    // its prototype.
    void registerControl(int32_t controlId, std::unique_ptr<ValueCommand> prototype, bool live);
    void clearControls();
    const ValueCommand* getPrototype(int32_t controlId) const;
    // The type a control's value is read as; None for an unknown control.
    int32_t getValueType(int32_t controlId) const;

    // One value change of a control. value's payload, if any, passes to the command made or updated;
    // when no command takes it, it is deleted here. With a set the command is added to it
    // unexecuted; the caller executes and records the set. True when a command was executed,
    // updated or added to the set.
    bool onValueChanged(int32_t controlId, const AttributeValue& value, bool live, CommandSet* set);

    ValueCommand* getPendingCommand() const { return pendingCommand.get(); }
    int32_t getPendingControlId() const { return pendingControlId; }

private:
    struct Control
    {
        std::unique_ptr<ValueCommand> prototype;
        bool live = false;
    };

    // A command for the selection: for all selected nodes when two or more are selected (none for
    // classes that edit one node at a time), else for the first one.
    std::unique_ptr<ValueCommand> createCommand(const ValueCommand& prototype, const AttributeValue& value) const;
    // A pending command has already changed its nodes; it is recorded when it changed something, so
    // that no applied edit escapes the undo history.
    void finishPendingCommand();

    QsEditor* editor;
    std::map<int32_t, Control> controls;
    std::unique_ptr<ValueCommand> pendingCommand;
    int32_t pendingControlId = -1;
};

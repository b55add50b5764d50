#pragma once
// Every change the user makes to the scene through the editor is one of these: it applies itself,
// takes itself back and knows how many bytes it holds. Whoever builds a command owns it until it is
// pushed on the undo history (QsEditor::pushCommand); from then on the history owns it.
#include <cstdint>

class IEditorCommand
{
public:
    // name is a text of the translator (TextTranslator::translate of an English key), which outlives
    // every command; the command does not own it.
    IEditorCommand(const char* name, uint32_t executeMask, uint32_t undoRedoMask)
        : executeMask(executeMask), undoRedoMask(undoRedoMask), name(name)
    {
    }
    virtual ~IEditorCommand() = default;
    IEditorCommand(const IEditorCommand&) = delete;
    IEditorCommand& operator=(const IEditorCommand&) = delete;

    // Applies or re-applies the change; false when nothing was changed.
    virtual bool execute() = 0;
    virtual void undo() = 0;
    // Bytes the command holds. The history reads it when the command enters the undo stack and
    // again when it leaves, so it must not change while the command sits there.
    virtual uint64_t getMemorySize() const = 0;

    // EditorUpdateFlags: the views to refresh after the first execution, and after undo, redo and a
    // failed first execution.
    uint32_t executeMask;
    uint32_t undoRedoMask;
    const char* name;
};

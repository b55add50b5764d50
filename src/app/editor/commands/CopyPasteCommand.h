#pragma once
// The paste of copied nodes and the duplicate of the selection: both clone transform-group subtrees
// on the first execute and put the same copies back on every redo. While undone the copies are out
// of the scene and belong to the command.
#include <cstdint>
#include <vector>

#include "app/editor/core/IEditorCommand.h"

class Node;
class QsEditor;
class ScenegraphNode;

class CopyPasteCommand : public IEditorCommand
{
public:
    static constexpr uint32_t MASKS = 0x5FDE;

    CopyPasteCommand(ScenegraphNode* target, QsEditor* editor, uint32_t executeMask, uint32_t undoRedoMask,
                     bool preserveWorldTransform, bool selectPasted);
    // Destroys the copies while the command holds them.
    ~CopyPasteCommand() override;

    // One copy of source goes under the target at childIndex (-1 appends); pasted is none until the
    // first execute makes it.
    void addNode(ScenegraphNode* source, ScenegraphNode* pasted, int32_t childIndex);

    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override;

    const std::vector<ScenegraphNode*>& getPastedNodes() const { return pastedNodes; }
    const std::vector<ScenegraphNode*>& getSourceNodes() const { return sourceNodes; }
    ScenegraphNode* getTarget() const { return target; }

private:
    ScenegraphNode* target;
    std::vector<ScenegraphNode*> pastedNodes;
    std::vector<ScenegraphNode*> sourceNodes;
    std::vector<int32_t> childIndices;
    QsEditor* editor;
    bool ownsPastedNodes = false;
    bool preserveWorldTransform;
    bool selectPasted;
};

class DuplicateCommand : public IEditorCommand
{
public:
    static constexpr uint32_t MASKS = 0x5FDE;

    explicit DuplicateCommand(QsEditor* editor);
    ~DuplicateCommand() override;

    // Each duplicate goes to the end of its source's siblings.
    void addNode(ScenegraphNode* source);

    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override;

    const std::vector<ScenegraphNode*>& getDuplicates() const { return duplicates; }
    const std::vector<ScenegraphNode*>& getSourceNodes() const { return sourceNodes; }
    void setSelectDuplicates(bool select) { selectDuplicates = select; }

private:
    std::vector<ScenegraphNode*> duplicates;
    std::vector<ScenegraphNode*> sourceNodes;
    // Each source's parent when its duplicate was made: redo puts the duplicate back there.
    std::vector<Node*> parents;
    QsEditor* editor;
    bool ownsDuplicates = false;
    bool selectDuplicates = true;
};

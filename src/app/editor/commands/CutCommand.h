#pragma once
// Cut and the paste of a cut. A cut takes the top-level selection out of the scene and keeps it in a
// record that the cut and every paste made from it share; the nodes go back where they were when
// the cut is undone, or under the paste target when pasted. Whichever sharing command goes last
// frees the record, and deletes the nodes only when they are out of the scene at that moment.
#include <cstdint>
#include <vector>

#include "app/editor/core/IEditorCommand.h"
#include "base/misc/Matrix4x4.h"

class Node;
class QsEditor;
class ScenegraphNode;

struct CutRecord
{
    std::vector<ScenegraphNode*> nodes;
    // Each node's position among its parent's children when it was cut (-1 without a parent).
    std::vector<int32_t> childIndices;
    std::vector<Node*> parents;
    // Each transform group's world matrix when it was cut.
    std::vector<Matrix4x4> worldMatrices;
    // The nodes are in the scene under a paste target.
    bool pasted = false;
    // The cut was undone: the nodes are back at their old places and belong to the scene.
    bool restored = false;
    int32_t useCount = 1;

    // Appends a node with no place recorded yet.
    void addNode(ScenegraphNode* node);
};

class CutCommand : public IEditorCommand
{
public:
    // Scene tree, viewport, attributes and terrain panels; undo and redo without the attributes.
    static constexpr uint32_t EXECUTE_MASK = 0x4E;
    static constexpr uint32_t UNDO_REDO_MASK = 0x46;

    // The caller fills the record (getRecord().addNode) before the first execute.
    explicit CutCommand(QsEditor* editor);
    // The last of the sharing commands frees the record, deleting the nodes when neither this cut is
    // undone nor a paste holds them; the editor forgets this command as its pending cut.
    ~CutCommand() override;

    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override { return 48; }

    CutRecord& getRecord() { return *record; }
    const CutRecord& getRecord() const { return *record; }
    bool isUndone() const { return undone; }

private:
    friend class CutPasteCommand;

    CutRecord* record;
    QsEditor* editor;
    bool undone = false;
};

class CutPasteCommand : public IEditorCommand
{
public:
    static constexpr uint32_t MASKS = 0x5FDE;

    // Shares cut's record (its use count rises by one).
    CutPasteCommand(ScenegraphNode* target, QsEditor* editor, CutCommand* cut, bool preserveWorldTransform);
    ~CutPasteCommand() override;

    // False without a target, or while the cut's nodes are not out of the scene (the cut undone, or
    // another paste holding them).
    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override { return 56; }

    const CutRecord& getRecord() const { return *record; }

private:
    ScenegraphNode* target;
    QsEditor* editor;
    CutRecord* record;
    bool preserveWorldTransform;
};

namespace CutRecords
{
// Lowers the use count; the last user deletes the nodes when they are out of the scene (neither
// pasted nor restored) and frees the record.
void release(CutRecord* record);
}

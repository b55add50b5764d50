#pragma once
// Grouping: the selected transform groups move under one new transform group that takes the place
// of the last of them, keeping their world placement and their order. The group is made once and
// reused by redo; while undone it belongs to the command.
#include <cstdint>
#include <string>
#include <vector>

#include "app/editor/core/IEditorCommand.h"
#include "base/misc/Matrix4x4.h"

class Node;
class QsEditor;
class ScenegraphNode;
class TransformGroup;

class GroupSelectionCommand : public IEditorCommand
{
public:
    // Scene tree and viewport.
    static constexpr uint32_t MASKS = 6;

    // Where a grouped node was before the grouping.
    struct Entry
    {
        ScenegraphNode* node = nullptr;
        Node* parent = nullptr;
        Matrix4x4 localMatrix;
        // -1 when the node was not found among its parent's children.
        int32_t childIndex = -1;
    };

    // Collects the selected transform groups whose parent is not selected (a node whose parent is
    // selected travels with it), in selection order. Grouping is refused (execute fails) when nothing
    // is collected, or when a selected node is the group's parent or one of its ancestors.
    GroupSelectionCommand(QsEditor* editor, const std::vector<ScenegraphNode*>& selectedNodes, bool lock);
    // Destroys the group while the command holds it.
    ~GroupSelectionCommand() override;

    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override;

    ScenegraphNode* getGroupParent() const { return groupParent; }
    TransformGroup* getGroupNode() const { return groupNode; }
    int32_t getInsertIndex() const { return insertIndex; }
    const std::vector<Entry>& getEntries() const { return entries; }

private:
    bool ownsGroupNode = false;
    std::string groupName = "GroupName";
    ScenegraphNode* groupParent = nullptr;
    int32_t insertIndex = 0;
    TransformGroup* groupNode = nullptr;
    bool lockGroup;
    QsEditor* editor;
    std::vector<Entry> entries;
};

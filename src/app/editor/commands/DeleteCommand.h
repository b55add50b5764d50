#pragma once
// The delete of one node with its subtree. The node leaves the scene, physics and the entity
// registry (its id no longer resolves) and belongs to the command until the command is undone or
// destroyed. A deleted bone of single-weight skinned shapes takes its triangles with it: the shapes
// get a reduced skin, and undo gives them back the skin they had.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/editor/core/IEditorCommand.h"
#include "base/misc/Matrix4x4.h"

class IndexedTriangleSet;
class Node;
class QsEditor;
class QsShape;
class ScenegraphNode;

class DeleteCommand : public IEditorCommand
{
public:
    // Scene tree, viewport, attributes, camera menu and clear selection: the mask of Edit > Delete.
    static constexpr uint32_t DELETE_MASK = 0x3E;
    // Scene tree, viewport and camera menu.
    static constexpr uint32_t UNDO_REDO_MASK = 0x16;

    // One single-weight skinned shape's skin: its bones, bind matrices and triangles.
    struct SkinRecord
    {
        QsShape* shape = nullptr;
        uint32_t boneCount = 0;
        std::vector<ScenegraphNode*> bones;
        std::vector<Matrix4x4> bindMatrices;
        std::unique_ptr<IndexedTriangleSet> triangleSet;
    };

    // Records the skins of the shapes the node drives as a bone (the state before the delete).
    DeleteCommand(QsEditor* editor, ScenegraphNode* node, uint32_t executeMask);
    // Destroys the node when the command holds it.
    ~DeleteCommand() override;

    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override;

    ScenegraphNode* getNode() const { return node; }
    Node* getParent() const { return parent; }
    int32_t getChildIndex() const { return childIndex; }
    bool isUndone() const { return undone; }
    const std::vector<SkinRecord>& getSavedSkins() const { return savedSkins; }
    const std::vector<SkinRecord>& getAppliedSkins() const { return appliedSkins; }

    // The skin of saved without bone deleted and without the triangles whose first vertex that bone
    // drives; false when the bone is not in the list, drives no triangle, or drives them all.
    static bool computeReducedSkin(const SkinRecord& saved, const ScenegraphNode* deleted, SkinRecord& out);
    // Gives the record's shape the record's bones, bind matrices and (a copy of the) triangles.
    static void writeSkin(const SkinRecord& record);
    // The bytes a triangle set counts for in the undo budget.
    static uint64_t getTriangleSetSize(const IndexedTriangleSet* set);

private:
    // A directional light with light scattering lights the viewport background.
    bool isScatteringSun() const;

    ScenegraphNode* node;
    Node* parent = nullptr;
    int32_t childIndex = -1;
    bool undone = false;
    // Whether the node is out of the scene and the command's (after an execute that took it out).
    bool ownsNode = false;
    QsEditor* editor;
    std::vector<SkinRecord> savedSkins;
    std::vector<SkinRecord> appliedSkins;
};

#pragma once
// An undoable replacement of the whole selection: the nodes, or the points of the one selected
// spline. It refers to nodes and owns none; undoing it re-selects whatever nodes it lists.
#include <cstdint>
#include <vector>

#include "app/editor/core/IEditorCommand.h"

class QsEditor;
class ScenegraphNode;

class SelectionCommand : public IEditorCommand
{
public:
    // The callers pass the current selection as previous and the wanted one as new.
    SelectionCommand(QsEditor* editor, const std::vector<ScenegraphNode*>& previousNodes,
                     const std::vector<uint32_t>& previousSplinePoints, bool previousPointsAreEditPoints,
                     const std::vector<ScenegraphNode*>& newNodes, const std::vector<uint32_t>& newSplinePoints,
                     bool newPointsAreEditPoints, uint32_t executeMask, uint32_t undoRedoMask);

    // Selects the new nodes or points; always true.
    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override;

private:
    // The selection becomes exactly the nodes, or, with one node and points, those points of it;
    // the scene tree takes it over. The views follow through the command's masks.
    void apply(const std::vector<ScenegraphNode*>& nodes, const std::vector<uint32_t>& points,
               bool pointsAreEditPoints);

    QsEditor* editor;
    std::vector<uint32_t> newSplinePoints;
    std::vector<uint32_t> previousSplinePoints;
    bool newPointsAreEditPoints;
    bool previousPointsAreEditPoints;
    std::vector<ScenegraphNode*> newNodes;
    std::vector<ScenegraphNode*> previousNodes;
};

#include "app/editor/core/SelectionCommand.h"

#include "app/editor/core/QsEditor.h"
#include "base/misc/TextTranslator.h"

SelectionCommand::SelectionCommand(QsEditor* editor, const std::vector<ScenegraphNode*>& previousNodes,
                                   const std::vector<uint32_t>& previousSplinePoints,
                                   bool previousPointsAreEditPoints, const std::vector<ScenegraphNode*>& newNodes,
                                   const std::vector<uint32_t>& newSplinePoints, bool newPointsAreEditPoints,
                                   uint32_t executeMask, uint32_t undoRedoMask)
    : IEditorCommand(TextTranslator::getInstance().translate("Selection"), executeMask, undoRedoMask),
      editor(editor), newSplinePoints(newSplinePoints), previousSplinePoints(previousSplinePoints),
      newPointsAreEditPoints(newPointsAreEditPoints), previousPointsAreEditPoints(previousPointsAreEditPoints),
      newNodes(newNodes), previousNodes(previousNodes)
{
}

bool SelectionCommand::execute()
{
    apply(newNodes, newSplinePoints, newPointsAreEditPoints);
    return true;
}

void SelectionCommand::undo()
{
    apply(previousNodes, previousSplinePoints, previousPointsAreEditPoints);
}

uint64_t SelectionCommand::getMemorySize() const
{
    return 136 + 8 * static_cast<uint64_t>(previousNodes.size());
}

void SelectionCommand::apply(const std::vector<ScenegraphNode*>& nodes, const std::vector<uint32_t>& points,
                             bool pointsAreEditPoints)
{
    editor->clearSelection();
    if (nodes.size() == 1 && !points.empty())
    {
        for (uint32_t index : points)
            editor->selectSplinePoint(nodes.front(), index, pointsAreEditPoints, true);
    }
    else
    {
        for (ScenegraphNode* node : nodes)
            editor->addToSelection(node, true);
    }
    editor->onSelectionChanged(false, true);
}

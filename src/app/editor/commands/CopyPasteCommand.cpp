#include "app/editor/commands/CopyPasteCommand.h"

#include "app/editor/commands/SceneEditUtil.h"
#include "app/editor/core/QsEditor.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EntityManager.h"
#include "base/misc/Streamable.h"
#include "base/misc/TextTranslator.h"

namespace copy_paste_command_detail
{
// A copy of the source's subtree under parent, with its "onCreate" functions run and in physics;
// null when the source is no transform group or the copy did not survive its creation.
ScenegraphNode* cloneUnder(ScenegraphNode* source, ScenegraphNode* parent)
{
    if (source == nullptr || !source->isOfType(EntityType::TransformGroup))
        return nullptr;
    return ScenegraphNode::clone(source, true, true, Streamable::MODE_SYNCHRONOUS, parent, nullptr, nullptr);
}

void detach(ScenegraphNode* node)
{
    SceneEditUtil::removeFromPhysics(node);
    SceneEditUtil::setNotesListed(node, false);
    Node* parent = node->getParent();
    if (parent == nullptr)
        return;
    const int32_t index = parent->getChildIndex(node);
    if (index >= 0)
        parent->removeChildAt(static_cast<uint32_t>(index), false);
}

// Before a copy leaves the scene: a selection whose first node is gone is cleaned, and one that
// starts with the copy is emptied.
void releaseSelection(QsEditor* editor, ScenegraphNode* copy, bool resetTree)
{
    if (editor == nullptr)
        return;
    const std::vector<uint32_t>& ids = editor->getSelectedNodeIds();
    if (!ids.empty() && EntityManager::getInstance().getEntity(ids.front()) == nullptr)
        editor->revalidateSelection();
    const std::vector<ScenegraphNode*>& selected = editor->getSelectedNodes();
    if (!selected.empty() && selected.front() == copy)
    {
        editor->clearSelection();
        if (resetTree)
            editor->resetSceneTreeState();
        editor->onSelectionChanged(false, true);
    }
}
} // namespace copy_paste_command_detail

CopyPasteCommand::CopyPasteCommand(ScenegraphNode* target, QsEditor* editor, uint32_t executeMask,
                                   uint32_t undoRedoMask, bool preserveWorldTransform, bool selectPasted)
    : IEditorCommand(TextTranslator::getInstance().translate("Paste"), executeMask, undoRedoMask), target(target),
      editor(editor), preserveWorldTransform(preserveWorldTransform), selectPasted(selectPasted)
{
}

CopyPasteCommand::~CopyPasteCommand()
{
    if (!ownsPastedNodes)
        return;
    for (ScenegraphNode* copy : pastedNodes)
        SceneEditUtil::destroyDetached(copy);
}

void CopyPasteCommand::addNode(ScenegraphNode* source, ScenegraphNode* pasted, int32_t childIndex)
{
    sourceNodes.push_back(source);
    pastedNodes.push_back(pasted);
    childIndices.push_back(childIndex);
}

bool CopyPasteCommand::execute()
{
    if (target == nullptr)
        return true;
    if (selectPasted && editor != nullptr)
    {
        editor->clearSelection();
        editor->resetSceneTreeState();
    }
    for (size_t i = 0; i < sourceNodes.size(); ++i)
    {
        ScenegraphNode*& copy = pastedNodes[i];
        ScenegraphNode* source = sourceNodes[i];
        const bool redo = copy != nullptr;
        if (!redo)
            copy = copy_paste_command_detail::cloneUnder(source, target);
        if (copy == nullptr)
            continue;
        target->insertChild(copy, static_cast<uint32_t>(childIndices[i]));
        if (preserveWorldTransform && copy->isOfType(EntityType::TransformGroup) && source != nullptr &&
            source->isOfType(EntityType::TransformGroup))
        {
            ScenegraphNode::updateWorldTransform(source);
            copy->setWorldMatrix(ScenegraphNode::getWorldMatrix(source));
        }
        if (redo)
        {
            SceneEditUtil::addToPhysics(copy);
            SceneEditUtil::setNotesListed(copy, true);
        }
        if (selectPasted && editor != nullptr)
            editor->addToSelection(editor->findSelectableAncestor(copy), true);
    }
    ownsPastedNodes = false;
    if (selectPasted && editor != nullptr)
        editor->onSelectionChanged(false, true);
    return true;
}

void CopyPasteCommand::undo()
{
    for (ScenegraphNode* copy : pastedNodes)
    {
        if (copy == nullptr)
            continue;
        if (selectPasted)
            copy_paste_command_detail::releaseSelection(editor, copy, true);
        copy_paste_command_detail::detach(copy);
        ownsPastedNodes = true;
    }
}

uint64_t CopyPasteCommand::getMemorySize() const
{
    return 4 * (childIndices.size() + 2 * (pastedNodes.size() + sourceNodes.size()) + 30);
}

DuplicateCommand::DuplicateCommand(QsEditor* editor)
    : IEditorCommand(TextTranslator::getInstance().translate("Duplicate"), MASKS, MASKS), editor(editor)
{
}

DuplicateCommand::~DuplicateCommand()
{
    if (!ownsDuplicates)
        return;
    for (ScenegraphNode* duplicate : duplicates)
        SceneEditUtil::destroyDetached(duplicate);
}

void DuplicateCommand::addNode(ScenegraphNode* source)
{
    sourceNodes.push_back(source);
    duplicates.push_back(nullptr);
    parents.push_back(nullptr);
}

bool DuplicateCommand::execute()
{
    if (selectDuplicates && editor != nullptr)
        editor->clearSelection();
    for (size_t i = 0; i < sourceNodes.size(); ++i)
    {
        ScenegraphNode*& duplicate = duplicates[i];
        const bool redo = duplicate != nullptr;
        if (!redo)
        {
            ScenegraphNode* source = sourceNodes[i];
            // A node outside the scene has no siblings to join.
            Node* parent = source != nullptr ? source->getParent() : nullptr;
            if (parent == nullptr || !parent->isOfType(EntityType::ScenegraphNode))
                continue;
            parents[i] = parent;
            duplicate = copy_paste_command_detail::cloneUnder(source, static_cast<ScenegraphNode*>(parent));
        }
        if (duplicate == nullptr || parents[i] == nullptr)
            continue;
        parents[i]->insertChild(duplicate, Node::APPEND);
        if (redo)
        {
            SceneEditUtil::addToPhysics(duplicate);
            SceneEditUtil::setNotesListed(duplicate, true);
        }
        if (selectDuplicates && editor != nullptr)
            editor->addToSelection(editor->findSelectableAncestor(duplicate), true);
    }
    ownsDuplicates = false;
    if (selectDuplicates && editor != nullptr)
        editor->onSelectionChanged(false, true);
    return true;
}

void DuplicateCommand::undo()
{
    for (ScenegraphNode* duplicate : duplicates)
    {
        if (duplicate == nullptr)
            continue;
        if (selectDuplicates)
            copy_paste_command_detail::releaseSelection(editor, duplicate, false);
        copy_paste_command_detail::detach(duplicate);
    }
    ownsDuplicates = true;
}

uint64_t DuplicateCommand::getMemorySize() const
{
    return 88 + 8 * (duplicates.size() + sourceNodes.size());
}

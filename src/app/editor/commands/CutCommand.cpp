#include "app/editor/commands/CutCommand.h"

#include "app/editor/commands/SceneEditUtil.h"
#include "app/editor/core/QsEditor.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/misc/TextTranslator.h"

void CutRecord::addNode(ScenegraphNode* node)
{
    Matrix4x4 zero;
    for (auto& row : zero.m)
        for (float& value : row)
            value = 0.0f;
    nodes.push_back(node);
    childIndices.push_back(-1);
    parents.push_back(nullptr);
    worldMatrices.push_back(zero);
}

void CutRecords::release(CutRecord* record)
{
    if (record == nullptr || --record->useCount > 0)
        return;
    if (!record->pasted && !record->restored)
    {
        for (ScenegraphNode* node : record->nodes)
            SceneEditUtil::destroyDetached(node);
    }
    delete record;
}

CutCommand::CutCommand(QsEditor* editor)
    : IEditorCommand(TextTranslator::getInstance().translate("Cut"), EXECUTE_MASK, UNDO_REDO_MASK),
      record(new CutRecord()), editor(editor)
{
}

CutCommand::~CutCommand()
{
    CutRecords::release(record);
    if (editor != nullptr && editor->getCutCommand() == this)
        editor->setCutCommand(nullptr);
}

bool CutCommand::execute()
{
    if (editor != nullptr)
        editor->clearSelection();
    CutRecord& cut = *record;
    for (size_t i = 0; i < cut.nodes.size(); ++i)
    {
        ScenegraphNode* node = cut.nodes[i];
        if (node->isOfType(EntityType::TransformGroup))
        {
            ScenegraphNode::updateWorldTransform(node);
            cut.worldMatrices[i] = ScenegraphNode::getWorldMatrix(node);
            SceneEditUtil::removeFromPhysics(node);
        }
        SceneEditUtil::setNotesListed(node, false);
        Node* parent = node->getParent();
        cut.parents[i] = parent;
        cut.childIndices[i] = parent != nullptr ? SceneEditUtil::findChildPosition(parent, node) : -1;
        if (parent != nullptr && static_cast<uint32_t>(cut.childIndices[i]) < parent->getNumChildren())
            parent->removeChildAt(static_cast<uint32_t>(cut.childIndices[i]), false);
    }
    cut.restored = false;
    undone = false;
    if (editor != nullptr)
        editor->onSelectionChanged(false, false);
    return true;
}

void CutCommand::undo()
{
    if (editor != nullptr)
        editor->clearSelection();
    CutRecord& cut = *record;
    for (size_t i = cut.nodes.size(); i-- > 0;)
    {
        Node* parent = cut.parents[i];
        if (parent == nullptr)
            continue;
        ScenegraphNode* node = cut.nodes[i];
        parent->insertChild(node, static_cast<uint32_t>(cut.childIndices[i]));
        if (editor != nullptr)
            editor->addToSelection(editor->findSelectableAncestor(node), true);
        if (node->isOfType(EntityType::TransformGroup))
        {
            node->setWorldMatrix(cut.worldMatrices[i]);
            SceneEditUtil::addToPhysics(node);
        }
        SceneEditUtil::setNotesListed(node, true);
    }
    cut.restored = true;
    undone = true;
    if (editor != nullptr)
        editor->onSelectionChanged(false, false);
}

CutPasteCommand::CutPasteCommand(ScenegraphNode* target, QsEditor* editor, CutCommand* cut,
                                 bool preserveWorldTransform)
    : IEditorCommand(TextTranslator::getInstance().translate("Paste"), MASKS, MASKS), target(target), editor(editor),
      record(cut != nullptr ? cut->record : nullptr), preserveWorldTransform(preserveWorldTransform)
{
    if (record != nullptr)
        ++record->useCount;
}

CutPasteCommand::~CutPasteCommand()
{
    CutRecords::release(record);
}

bool CutPasteCommand::execute()
{
    // Nodes back at their old places (the cut was undone) are the scene's again: moving them here
    // would leave nothing to take them home when this paste is undone.
    if (target == nullptr || record == nullptr || record->pasted || record->restored)
        return false;
    if (editor != nullptr)
        editor->clearSelection();
    for (size_t i = 0; i < record->nodes.size(); ++i)
    {
        ScenegraphNode* node = record->nodes[i];
        if (editor != nullptr)
            editor->addToSelection(editor->findSelectableAncestor(node), true);
        target->insertChild(node, Node::APPEND);
        if (node->getParent() != target)
            continue;
        if (node->isOfType(EntityType::TransformGroup))
        {
            if (preserveWorldTransform)
                node->setWorldMatrix(record->worldMatrices[i]);
            SceneEditUtil::addToPhysics(node);
        }
        SceneEditUtil::setNotesListed(node, true);
    }
    record->pasted = true;
    if (editor != nullptr)
        editor->onSelectionChanged(false, false);
    return true;
}

void CutPasteCommand::undo()
{
    if (record == nullptr || !record->pasted)
        return;
    if (editor != nullptr)
        editor->clearSelection();
    for (size_t i = record->nodes.size(); i-- > 0;)
    {
        ScenegraphNode* node = record->nodes[i];
        SceneEditUtil::removeFromPhysics(node);
        SceneEditUtil::setNotesListed(node, false);
        Node* parent = node->getParent();
        if (parent != nullptr)
        {
            const int32_t index = parent->getChildIndex(node);
            if (index >= 0)
                parent->removeChildAt(static_cast<uint32_t>(index), false);
        }
    }
    record->pasted = false;
    if (editor != nullptr)
        editor->onSelectionChanged(false, false);
}

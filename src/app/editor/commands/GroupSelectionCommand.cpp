#include "app/editor/commands/GroupSelectionCommand.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "app/editor/commands/SceneEditUtil.h"
#include "app/editor/core/QsEditor.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/MathUtil.h"
#include "base/misc/TextTranslator.h"

GroupSelectionCommand::GroupSelectionCommand(QsEditor* editor, const std::vector<ScenegraphNode*>& selectedNodes,
                                             bool lock)
    : IEditorCommand(TextTranslator::getInstance().translate("Grouping"), MASKS, MASKS), lockGroup(lock),
      editor(editor)
{
    const std::unordered_set<Node*> selected(selectedNodes.begin(), selectedNodes.end());
    std::vector<ScenegraphNode*> collected;
    for (ScenegraphNode* node : selectedNodes)
    {
        if (node == nullptr || !node->isOfType(EntityType::TransformGroup) ||
            std::find(collected.begin(), collected.end(), node) != collected.end())
            continue;
        // A node whose parent is selected too travels with its parent.
        if (selected.count(node->getParent()) == 0)
            collected.push_back(node);
    }
    if (collected.empty())
        return;
    ScenegraphNode* last = collected.back();
    Node* lastParent = last->getParent();
    if (lastParent == nullptr || !lastParent->isOfType(EntityType::ScenegraphNode))
        return;
    groupParent = static_cast<ScenegraphNode*>(lastParent);
    insertIndex = SceneEditUtil::findChildPosition(groupParent, last);
    // The group cannot hang below a node it is to take in.
    for (Node* above = groupParent; above != nullptr; above = above->getParent())
    {
        if (selected.count(above) != 0)
        {
            groupParent = nullptr;
            return;
        }
    }
    for (ScenegraphNode* node : collected)
    {
        Entry entry;
        entry.node = node;
        entry.parent = node->getParent();
        entry.localMatrix = node->getLocalMatrix();
        entry.childIndex = entry.parent != nullptr ? entry.parent->getChildIndex(node) : -1;
        entries.push_back(entry);
    }
}

GroupSelectionCommand::~GroupSelectionCommand()
{
    if (ownsGroupNode && groupNode != nullptr)
        SceneEditUtil::destroyDetached(groupNode);
}

bool GroupSelectionCommand::execute()
{
    ownsGroupNode = false;
    if (groupParent == nullptr || entries.empty())
        return false;
    if (groupNode == nullptr)
        groupNode = new TransformGroup(groupName.c_str());

    Matrix4x4 placement;
    if (entries.size() >= 2)
    {
        Vector3 sum(0.0f, 0.0f, 0.0f);
        for (const Entry& entry : entries)
        {
            ScenegraphNode::updateWorldTransform(entry.node);
            sum = sum + ScenegraphNode::getWorldMatrix(entry.node).getTranslation();
        }
        placement.setTranslation(sum * (1.0f / static_cast<float>(entries.size())));
    }
    else
    {
        ScenegraphNode::updateWorldTransform(entries.front().node);
        Matrix4x4::removeScale(ScenegraphNode::getWorldMatrix(entries.front().node), placement);
    }

    groupParent->insertChild(groupNode, static_cast<uint32_t>(insertIndex));
    groupNode->setWorldMatrix(placement);
    ScenegraphNode::updateWorldTransform(groupNode);
    groupNode->setLockedGroup(lockGroup);

    Matrix4x4 inverse;
    MathUtil::invertAffineMatrix4x4(inverse, ScenegraphNode::getWorldMatrix(groupNode));
    for (const Entry& entry : entries)
    {
        ScenegraphNode* node = entry.node;
        ScenegraphNode::updateWorldTransform(node);
        Matrix4x4 local;
        Matrix4x4::multiplyAffine(local, inverse, ScenegraphNode::getWorldMatrix(node));
        static_cast<TransformGroup*>(node)->setLocalMatrix(local);
        node->updateInherited(ScenegraphNode::INHERIT_WORLD_DIRTY, 0);
        groupNode->insertChild(node, Node::APPEND);
        ScenegraphNode::updateWorldTransform(node);
    }

    if (editor != nullptr)
    {
        editor->clearSelection();
        editor->addToSelection(groupNode, true);
        editor->onSelectionChanged(true, false);
    }
    return true;
}

void GroupSelectionCommand::undo()
{
    if (groupNode == nullptr)
        return;
    ownsGroupNode = true;
    // The group leaves first and the nodes go back in ascending order of their old positions, so
    // each lands exactly where it was whatever order they were selected in.
    Node* parent = groupNode->getParent();
    if (parent != nullptr)
    {
        const int32_t index = parent->getChildIndex(groupNode);
        if (index >= 0)
            parent->removeChildAt(static_cast<uint32_t>(index), false);
    }
    std::vector<const Entry*> order;
    for (const Entry& entry : entries)
        order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
        const int32_t left = a->childIndex < 0 ? INT_MAX : a->childIndex;
        const int32_t right = b->childIndex < 0 ? INT_MAX : b->childIndex;
        return left < right;
    });
    for (const Entry* entry : order)
    {
        ScenegraphNode* node = entry->node;
        static_cast<TransformGroup*>(node)->setLocalMatrix(entry->localMatrix);
        node->updateInherited(ScenegraphNode::INHERIT_WORLD_DIRTY, 0);
        const int32_t index = groupNode->getChildIndex(node);
        if (index >= 0)
            groupNode->removeChildAt(static_cast<uint32_t>(index), false);
        if (entry->parent != nullptr)
            entry->parent->insertChild(node, entry->childIndex < 0 ? Node::APPEND
                                                                   : static_cast<uint32_t>(entry->childIndex));
    }
    if (editor != nullptr)
        editor->clearSelection();
}

uint64_t GroupSelectionCommand::getMemorySize() const
{
    return 88 * entries.size() + 2 * groupName.size();
}

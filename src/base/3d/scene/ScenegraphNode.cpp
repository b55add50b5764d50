#include "base/3d/scene/ScenegraphNode.h"

#include <algorithm>
#include <utility>

ScenegraphNode::ScenegraphNode(const char* name, bool registerId) : Node(name, registerId)
{
    addTypeBits(EntityType::ScenegraphNode);
}

ScenegraphNode::~ScenegraphNode()
{
    std::vector<WorldTransformationDirtyListener*> listeners = std::move(mWorldTransformListeners);
    mWorldTransformListeners.clear();
    for (WorldTransformationDirtyListener* listener : listeners)
        listener->onNodeReleased(this);
    mUserAttributes.clear();
    // Detached here rather than in the Node part: the parent still sees this node as a scene-graph
    // node, so it can update its subtree flags from this node's flags.
    detachFromParentForDestruction();
}

ScenegraphNode* ScenegraphNode::getSceneParent() const
{
    if (mParent == nullptr || !mParent->isOfType(EntityType::ScenegraphNode))
        return nullptr;
    return static_cast<ScenegraphNode*>(mParent);
}

void ScenegraphNode::removeChildAt(uint32_t index, bool destroying)
{
    if (index >= mChildren.size())
        return;
    Node* child = mChildren[index];
    bool hadListeners = child->isOfType(EntityType::ScenegraphNode) &&
                        (static_cast<ScenegraphNode*>(child)->mFlags & FLAG_SUBTREE_HAS_LISTENERS) != 0;
    Node::removeChildAt(index, destroying);
    if (hadListeners)
        updateSubtreeFlags(1);
}

uint32_t ScenegraphNode::insertChild(Node* child, uint32_t position)
{
    uint32_t index = Node::insertChild(child, position);
    if (index != APPEND && child->isOfType(EntityType::ScenegraphNode) &&
        (static_cast<ScenegraphNode*>(child)->mFlags & FLAG_SUBTREE_HAS_LISTENERS) != 0)
        updateSubtreeFlags(1);
    return index;
}

void ScenegraphNode::updateSubtreeFlags(uint32_t mask)
{
    ScenegraphNode* node = this;
    while (node != nullptr && mask != 0)
    {
        if ((mask & 1) != 0)
        {
            bool wanted = !node->mWorldTransformListeners.empty();
            for (size_t i = 0; !wanted && i < node->mChildren.size(); ++i)
            {
                Node* child = node->mChildren[i];
                wanted = child != nullptr && child->isOfType(EntityType::ScenegraphNode) &&
                         (static_cast<ScenegraphNode*>(child)->mFlags & FLAG_SUBTREE_HAS_LISTENERS) != 0;
            }
            bool current = (node->mFlags & FLAG_SUBTREE_HAS_LISTENERS) != 0;
            if (wanted != current)
            {
                if (wanted)
                    node->mFlags |= FLAG_SUBTREE_HAS_LISTENERS;
                else
                    node->mFlags &= ~FLAG_SUBTREE_HAS_LISTENERS;
            }
            else
            {
                mask &= ~1u;
            }
        }
        // An ancestor that is destroying its children is past its scene-graph part, and its child
        // slots empty one by one (a skinned shape may let go of a sibling bone from its destructor).
        const Node* parent = node->getParent();
        if (parent != nullptr && parent->isDestroyingChildren())
            break;
        node = node->getSceneParent();
    }
}

void ScenegraphNode::addWorldTransformationDirtyListener(WorldTransformationDirtyListener* listener)
{
    mWorldTransformListeners.push_back(listener);
    updateSubtreeFlags(1);
}

bool ScenegraphNode::removeWorldTransformationDirtyListener(WorldTransformationDirtyListener* listener)
{
    auto it = std::find(mWorldTransformListeners.begin(), mWorldTransformListeners.end(), listener);
    if (it == mWorldTransformListeners.end())
        return false;
    mWorldTransformListeners.erase(it);
    updateSubtreeFlags(1);
    return true;
}

void ScenegraphNode::updateWorldTransform(ScenegraphNode* node)
{
    if ((node->mFlags & FLAG_WORLD_DIRTY) == 0)
        return;
    ScenegraphNode* parent = node->getSceneParent();
    if (parent == nullptr)
    {
        node->mWorldMatrix = node->mLocalMatrix;
        node->mFlags &= ~FLAG_WORLD_DIRTY;
        return;
    }
    if ((parent->mFlags & FLAG_WORLD_DIRTY) == 0)
    {
        Matrix4x4::multiplyAffine(node->mWorldMatrix, parent->mWorldMatrix, node->mLocalMatrix);
        node->mFlags &= ~FLAG_WORLD_DIRTY;
        return;
    }
    // Dirty ancestors are brought up to date from the first clean one (or the root) downwards; a
    // loop rather than recursion, because scene chains can be deep.
    std::vector<ScenegraphNode*> chain;
    for (ScenegraphNode* n = node; n != nullptr && (n->mFlags & FLAG_WORLD_DIRTY) != 0; n = n->getSceneParent())
        chain.push_back(n);
    for (size_t i = chain.size(); i-- > 0;)
    {
        ScenegraphNode* n = chain[i];
        ScenegraphNode* p = n->getSceneParent();
        if (p != nullptr)
            Matrix4x4::multiplyAffine(n->mWorldMatrix, p->mWorldMatrix, n->mLocalMatrix);
        else
            n->mWorldMatrix = n->mLocalMatrix;
        n->mFlags &= ~FLAG_WORLD_DIRTY;
    }
}

const Matrix4x4& ScenegraphNode::getWorldMatrix(ScenegraphNode* node)
{
    updateWorldTransform(node);
    return node->mWorldMatrix;
}

ScenegraphNode* ScenegraphNode::findChildByIndexPath(const char* path)
{
    ScenegraphNode* node = this;
    const char* p = path;
    if (p == nullptr)
        return node;
    while (*p >= '0' && *p <= '9')
    {
        uint64_t index = 0;
        while (*p >= '0' && *p <= '9')
        {
            // Saturates instead of wrapping, so a huge number stays out of range.
            if (index <= 0xFFFFFFFFull)
                index = index * 10 + static_cast<uint64_t>(*p - '0');
            ++p;
        }
        if (index >= node->mChildren.size())
            return nullptr;
        Node* child = node->mChildren[static_cast<size_t>(index)];
        if (!child->isOfType(EntityType::ScenegraphNode))
            return nullptr;
        node = static_cast<ScenegraphNode*>(child);
        if (*p == '>' || *p == '|')
            ++p;
        else
            break;
    }
    return node;
}

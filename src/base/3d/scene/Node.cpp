#include "base/3d/scene/Node.h"

#include "base/misc/Log.h"

Node::Node(const char* name, bool registerId) : Entity(name, registerId)
{
    addTypeBits(EntityType::Node);
}

Node::~Node()
{
    detachFromParentForDestruction();
    // Front to back. A child is unlinked before it is deleted, so destroying a node with many
    // children takes linear time; a sibling that goes early (deleted by a listener of another child)
    // only empties its slot.
    mDestroyingChildren = true;
    for (size_t i = 0; i < mChildren.size(); ++i)
    {
        Node* child = mChildren[i];
        if (child == nullptr)
            continue;
        mChildren[i] = nullptr;
        child->mParent = nullptr;
        delete child;
    }
    mChildren.clear();
}

void Node::detachFromParentForDestruction()
{
    if (mParent == nullptr)
        return;
    int32_t index = mParent->getChildIndex(this);
    if (index >= 0)
        mParent->removeChildAt(static_cast<uint32_t>(index), true);
    mParent = nullptr;
}

int32_t Node::getChildIndex(const Node* child) const
{
    for (size_t i = 0; i < mChildren.size(); ++i)
    {
        if (mChildren[i] == child)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void Node::removeChildAt(uint32_t index, bool)
{
    if (index >= mChildren.size() || mChildren[index] == nullptr)
        return;
    mChildren[index]->mParent = nullptr;
    if (mDestroyingChildren)
        mChildren[index] = nullptr;
    else
        mChildren.erase(mChildren.begin() + index);
}

uint32_t Node::insertChild(Node* child, uint32_t position)
{
    // A node under itself or under one of its descendants would close a cycle: the tree could no
    // longer be walked or destroyed.
    for (const Node* ancestor = this; ancestor != nullptr; ancestor = ancestor->mParent)
    {
        if (ancestor == child)
        {
            Log::getInstance().printError("Error: Can't insert node '%s' below itself.\n",
                                          child->getName() != nullptr ? child->getName() : "");
            return APPEND;
        }
    }
    if (child->mParent != nullptr)
    {
        int32_t oldIndex = child->mParent->getChildIndex(child);
        if (oldIndex >= 0)
            child->mParent->removeChildAt(static_cast<uint32_t>(oldIndex), false);
        child->mParent = nullptr;
    }
    child->mParent = this;
    if (position < mChildren.size())
    {
        mChildren.insert(mChildren.begin() + position, child);
        return position;
    }
    mChildren.push_back(child);
    return static_cast<uint32_t>(mChildren.size() - 1);
}

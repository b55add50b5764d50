#pragma once
// An entity with a parent and an ordered list of owned children: the tree on which every scene
// object hangs. A parent owns its children, so destroying a node destroys its whole subtree.
#include <cstdint>
#include <vector>

#include "base/misc/Entity.h"

class Node : public Entity
{
public:
    // Appends at any position not below the child count (so -1 appends).
    static constexpr uint32_t APPEND = 0xFFFFFFFFu;

    Node(const char* name, bool registerId);
    // Detaches from the parent (destroying flag set), then destroys the children front to back.
    ~Node() override;

    // Clears the child's parent and removes it from the list, keeping the order of the others. The
    // child is not deleted. destroying is set when the child is being destroyed.
    virtual void removeChildAt(uint32_t index, bool destroying);
    // Takes the child from its current parent (also when that is this node), then inserts it at
    // position or appends it; returns its new index. Inserting a node below itself (or below one of
    // its descendants) is refused with an error and returns APPEND.
    virtual uint32_t insertChild(Node* child, uint32_t position);

    // Room for count children, for a caller that is about to add them.
    void reserveChildren(uint32_t count) { mChildren.reserve(count); }

    Node* getParent() const { return mParent; }
    uint32_t getNumChildren() const { return static_cast<uint32_t>(mChildren.size()); }
    Node* getChildAt(uint32_t index) const { return index < mChildren.size() ? mChildren[index] : nullptr; }
    // -1 when child is not a child of this node.
    int32_t getChildIndex(const Node* child) const;
    // True while the destructor deletes the children: the node is past its derived parts.
    bool isDestroyingChildren() const { return mDestroyingChildren; }

protected:
    // Removes this node from its parent's list as a dying node; nothing without a parent.
    void detachFromParentForDestruction();

    Node* mParent = nullptr;
    std::vector<Node*> mChildren;
    // Set while the destructor deletes the children: removals then empty slots instead of erasing.
    bool mDestroyingChildren = false;
};

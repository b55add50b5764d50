#pragma once
// The skeleton animation binding of a set of nodes. Every node bound to it as a bone holds one
// counted reference, which the node's destructor releases; the last release destroys the set.
#include <cstdint>
#include <map>
#include <vector>

#include "base/3d/Entity.h"
#include "base/misc/RefCounted.h"

class ScenegraphNode;

class CharacterSet : public RefCounted, public Entity
{
public:
    explicit CharacterSet(const char* name);
    ~CharacterSet() override;

    // Binds the nodes in order; each transform group among them takes its reference of the set.
    void bindNodes(ScenegraphNode* const* nodes, uint32_t count);
    // Entity ids of the bound nodes in binding order (a node that has gone no longer resolves).
    const std::vector<uint32_t>& getBoundNodeIds() const { return mBoundNodeIds; }
    // The first bound node, null when none is bound or it has gone.
    ScenegraphNode* getFirstBoundNode() const;

    // A new set of the same name bound to the copies (nodeMap: source node to copy) of this set's
    // nodes, in the same order. Creates nothing and warns when a node has no copy.
    static bool cloneForNodes(CharacterSet* set, const std::map<ScenegraphNode*, ScenegraphNode*>& nodeMap);

private:
    // Ids rather than pointers: bound nodes may be deleted while the set lives on.
    std::vector<uint32_t> mBoundNodeIds;
};

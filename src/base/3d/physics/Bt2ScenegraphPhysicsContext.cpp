#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"

#include <algorithm>

#include "base/misc/Entity.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/RawTransformGroup.h"

namespace bt2_scenegraph_context_detail
{
std::mutex gContextMutex;
Bt2ScenegraphPhysicsContext* gContext = nullptr;

RawTransformGroup* asTransformGroup(ScenegraphNode* node)
{
    if (!node || (node->getTypeMask() & EntityType::RawTransformGroup) == 0)
        return nullptr;
    return static_cast<RawTransformGroup*>(node);
}
} // namespace bt2_scenegraph_context_detail

void Bt2ScenegraphPhysicsContext::createPhysicsForNode(ScenegraphNode* node)
{
    if (isSimulating())
        return;
    RawTransformGroup* group = bt2_scenegraph_context_detail::asTransformGroup(node);
    if (group && group->getPhysicsObject())
        group->getPhysicsObject()->markInWorld();
}

void Bt2ScenegraphPhysicsContext::addSubtree(ScenegraphNode* node)
{
    RawTransformGroup* group = bt2_scenegraph_context_detail::asTransformGroup(node);
    if (!group)
        return;
    PhysicsObject* object = group->getPhysicsObject();
    if (object && (object->getFlags() & PhysicsObject::FLAG_IN_WORLD) == 0)
        createPhysicsForNode(group);
    for (uint32_t i = 0; i < group->getNumChildren(); ++i)
    {
        Node* child = group->getChildAt(i);
        if (child && (child->getTypeMask() & EntityType::ScenegraphNode) != 0)
            addSubtree(static_cast<ScenegraphNode*>(child));
    }
}

void Bt2ScenegraphPhysicsContext::addToPhysics(ScenegraphNode* node)
{
    if (!node)
        return;
    if (isSimulating())
    {
        std::lock_guard<std::mutex> lock(mPendingMutex);
        mPendingNodes.push_back(node);
        return;
    }
    addSubtree(node);
}

void Bt2ScenegraphPhysicsContext::syncPendingNodes()
{
    std::vector<ScenegraphNode*> nodes;
    {
        std::lock_guard<std::mutex> lock(mPendingMutex);
        nodes.swap(mPendingNodes);
    }
    for (ScenegraphNode* node : nodes)
        addSubtree(node);
    mWheelShapes.applyPending();
}

void Bt2ScenegraphPhysicsContext::removeFromPhysics(ScenegraphNode* node)
{
    if (!node)
        return;
    std::vector<Node*> subtree;
    ScenegraphNode::collectNodesOfType(node, EntityType::RawTransformGroup, subtree);
    for (Node* member : subtree)
    {
        PhysicsObject* object = static_cast<RawTransformGroup*>(member)->getPhysicsObject();
        if (object)
            object->detach();
    }
    {
        std::lock_guard<std::mutex> lock(mPendingMutex);
        mPendingNodes.erase(std::remove_if(mPendingNodes.begin(), mPendingNodes.end(),
                                           [&subtree](ScenegraphNode* pending) {
                                               return std::find(subtree.begin(), subtree.end(), pending) !=
                                                      subtree.end();
                                           }),
                            mPendingNodes.end());
    }
    mWheelShapes.removeSubtree(node);
}

size_t Bt2ScenegraphPhysicsContext::getPendingCount()
{
    std::lock_guard<std::mutex> lock(mPendingMutex);
    return mPendingNodes.size();
}

Bt2ScenegraphPhysicsContext* Bt2PhysicsContextManager::getContext()
{
    std::lock_guard<std::mutex> lock(bt2_scenegraph_context_detail::gContextMutex);
    if (!bt2_scenegraph_context_detail::gContext)
        bt2_scenegraph_context_detail::gContext = new Bt2ScenegraphPhysicsContext();
    return bt2_scenegraph_context_detail::gContext;
}

void Bt2PhysicsContextManager::shutdown()
{
    std::lock_guard<std::mutex> lock(bt2_scenegraph_context_detail::gContextMutex);
    delete bt2_scenegraph_context_detail::gContext;
    bt2_scenegraph_context_detail::gContext = nullptr;
}

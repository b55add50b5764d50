#include "base/3d/physics/Bt2WheelShapes.h"

#include <algorithm>

#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/misc/Entity.h"

namespace bt2_wheel_shapes_detail
{
bool isDynamicBodyInWorld(const ScenegraphNode* node)
{
    if (node == nullptr || !node->isOfType(EntityType::RawTransformGroup))
        return false;
    const PhysicsObject* object = static_cast<const RawTransformGroup*>(node)->getPhysicsObject();
    const uint32_t dynamicBody = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC;
    uint32_t flags = object != nullptr ? object->getFlags() : 0;
    return (flags & dynamicBody) == dynamicBody && (flags & PhysicsObject::FLAG_IN_WORLD) != 0;
}
}

Bt2WheelShapes::~Bt2WheelShapes()
{
    for (ScenegraphNode* node : mFollowed)
        node->removeWorldTransformationDirtyListener(this);
}

void Bt2WheelShapes::follow(ScenegraphNode* node)
{
    if (mFollowed.insert(node).second)
        node->addWorldTransformationDirtyListener(this);
}

void Bt2WheelShapes::forget(const ScenegraphNode* node)
{
    mPending.erase(std::remove_if(mPending.begin(), mPending.end(),
                                  [node](const Bt2CreateWheelShapeCommand& command) { return command.node == node; }),
                   mPending.end());
    mVehicles.erase(node);
}

void Bt2WheelShapes::onNodeReleased(ScenegraphNode* node)
{
    // The node is going: its list of listeners is already gone.
    mFollowed.erase(node);
    forget(node);
}

void Bt2WheelShapes::submit(const Bt2CreateWheelShapeCommand& command, bool simulating)
{
    if (command.node == nullptr)
        return;
    follow(command.node);
    if (!simulating && bt2_wheel_shapes_detail::isDynamicBodyInWorld(command.node))
    {
        apply(command);
        return;
    }
    mPending.push_back(command);
}

void Bt2WheelShapes::applyPending()
{
    std::vector<Bt2CreateWheelShapeCommand> commands;
    commands.swap(mPending);
    for (const Bt2CreateWheelShapeCommand& command : commands)
        if (bt2_wheel_shapes_detail::isDynamicBodyInWorld(command.node))
            apply(command);
}

void Bt2WheelShapes::apply(const Bt2CreateWheelShapeCommand& command)
{
    std::vector<Bt2CreateWheelShapeCommand>& wheels = mVehicles[command.node];
    for (Bt2CreateWheelShapeCommand& wheel : wheels)
    {
        if (wheel.wheelShapeIndex == command.wheelShapeIndex)
        {
            wheel = command;
            return;
        }
    }
    wheels.push_back(command);
}

void Bt2WheelShapes::removeSubtree(ScenegraphNode* root)
{
    if (root == nullptr)
        return;
    std::vector<Node*> subtree;
    ScenegraphNode::collectNodesOfType(root, EntityType::ScenegraphNode, subtree);
    for (Node* member : subtree)
    {
        ScenegraphNode* node = static_cast<ScenegraphNode*>(member);
        if (mFollowed.erase(node) == 0)
            continue;
        node->removeWorldTransformationDirtyListener(this);
        forget(node);
    }
}

const std::vector<Bt2CreateWheelShapeCommand>* Bt2WheelShapes::findWheels(const ScenegraphNode* node) const
{
    auto it = mVehicles.find(node);
    return it != mVehicles.end() ? &it->second : nullptr;
}

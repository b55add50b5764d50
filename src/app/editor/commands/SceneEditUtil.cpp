#include "app/editor/commands/SceneEditUtil.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/3d/physics/Bt2PhysicsContextManager.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EntityManager.h"

namespace SceneEditUtil
{
int32_t findChildPosition(Node* parent, Node* child)
{
    if (parent == nullptr)
        return -1;
    const int32_t index = parent->getChildIndex(child);
    return index >= 0 ? index : static_cast<int32_t>(parent->getNumChildren());
}

void removeFromPhysics(ScenegraphNode* node)
{
    if (node == nullptr || !node->isOfType(EntityType::TransformGroup))
        return;
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
    if (context != nullptr)
    {
        for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        {
            Node* child = node->getChildAt(i);
            if (child != nullptr && child->isOfType(EntityType::TransformGroup))
                context->removeFromPhysics(static_cast<ScenegraphNode*>(child));
        }
    }
    PhysicsObject* body = static_cast<TransformGroup*>(node)->getPhysicsObject();
    if (body != nullptr)
        body->detach();
}

void addToPhysics(ScenegraphNode* node)
{
    if (node == nullptr || !node->isOfType(EntityType::TransformGroup))
        return;
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
    if (context != nullptr)
        context->addToPhysics(node);
}

void setNotesListed(ScenegraphNode* node, bool listed)
{
    if (node == nullptr)
        return;
    std::vector<Node*> notes;
    ScenegraphNode::collectNodesOfType(node, EntityType::NoteNode, notes);
    for (Node* note : notes)
        NoteNode::setListed(static_cast<NoteNode*>(note), listed);
}

void releaseSkinsBoundInto(ScenegraphNode* root)
{
    if (root == nullptr)
        return;
    std::vector<Node*> subtree;
    ScenegraphNode::collectNodesOfType(root, EntityType::ScenegraphNode, subtree);
    const std::unordered_set<Node*> inside(subtree.begin(), subtree.end());

    std::vector<QsShape*> shapes;
    if (QsShape::isSkinBoneTracking())
    {
        QsShape::SkinBoneMap& map = QsShape::getSkinBoneMap();
        for (Node* node : subtree)
        {
            auto range = map.equal_range(static_cast<ScenegraphNode*>(node));
            for (auto it = range.first; it != range.second; ++it)
                shapes.push_back(it->second);
        }
    }
    else
    {
        std::vector<Entity*> entities;
        EntityManager::getInstance().getEntitiesByType(EntityType::QsShape, entities);
        for (Entity* entity : entities)
        {
            QsShape* shape = static_cast<QsShape*>(entity);
            const QsShape::SkinData* skin = shape->getSkinData();
            if (skin == nullptr)
                continue;
            for (ScenegraphNode* bone : skin->bones)
            {
                if (inside.count(bone) != 0)
                {
                    shapes.push_back(shape);
                    break;
                }
            }
        }
    }
    std::sort(shapes.begin(), shapes.end());
    shapes.erase(std::unique(shapes.begin(), shapes.end()), shapes.end());
    // Collected first: dropping a skin edits the bone map.
    for (QsShape* shape : shapes)
    {
        if (inside.count(shape) == 0 && shape->getSkinData() != nullptr)
            shape->setSkinBones(nullptr, 0, false);
    }
}

void destroyDetached(ScenegraphNode* node)
{
    if (node == nullptr)
        return;
    releaseSkinsBoundInto(node);
    delete node;
}
}

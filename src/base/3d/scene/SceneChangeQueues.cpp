#include "base/3d/scene/SceneChangeQueues.h"

#include <algorithm>

#include "base/3d/scene/ScenegraphNode.h"

SceneChangeQueues& SceneChangeQueues::getInstance()
{
    static SceneChangeQueues instance;
    return instance;
}

void SceneChangeQueues::setApplyFunction(Kind kind, ApplyFunction apply)
{
    if (kind < NUM_KINDS)
        mApply[kind] = apply;
}

void SceneChangeQueues::queueUpdate(Kind kind, ScenegraphNode* node)
{
    if (kind >= NUM_KINDS)
        return;
    node->mFlags |= ScenegraphNode::FLAG_CHANGED;
    if ((node->mFlags & ScenegraphNode::FLAG_QUEUED) != 0)
        return;
    node->mFlags |= ScenegraphNode::FLAG_QUEUED;
    mQueues[kind].push_back(node);
}

void SceneChangeQueues::remove(Kind kind, ScenegraphNode* node)
{
    if (kind >= NUM_KINDS || (node->mFlags & ScenegraphNode::FLAG_QUEUED) == 0)
        return;
    std::vector<ScenegraphNode*>& queue = mQueues[kind];
    auto it = std::find(queue.begin(), queue.end(), node);
    if (it != queue.end())
    {
        *it = queue.back();
        queue.pop_back();
    }
    node->mFlags &= ~ScenegraphNode::FLAG_QUEUED;
}

void SceneChangeQueues::flush()
{
    for (uint32_t kind = 0; kind < NUM_KINDS; ++kind)
    {
        std::vector<ScenegraphNode*>& queue = mQueues[kind];
        ApplyFunction apply = mApply[kind];
        // By index: an apply step may queue further nodes, which are applied in the same flush.
        for (size_t i = 0; i < queue.size(); ++i)
        {
            ScenegraphNode* node = queue[i];
            if (apply != nullptr)
                apply(node);
            else
                node->mFlags &= ~(ScenegraphNode::FLAG_QUEUED | ScenegraphNode::FLAG_CHANGED);
        }
        queue.clear();
    }
}

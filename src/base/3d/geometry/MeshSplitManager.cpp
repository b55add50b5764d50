#include "base/3d/geometry/MeshSplitManager.h"

#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/geometry/MeshSplitShape.h"

MeshSplitManager& MeshSplitManager::getInstance()
{
    static MeshSplitManager* manager = new MeshSplitManager();
    return *manager;
}

void MeshSplitManager::addSplitShape(MeshSplitShape* shape, int32_t, splitShapeContext* context, bool* removed)
{
    if (removed)
        *removed = false;
    if (!shape || !context || context->fileId == -1)
        return;
    const PhysicsObject* physics = shape->getPhysicsObject();
    if (!physics || (physics->getFlags() & PhysicsObject::FLAG_RIGID_BODY) == 0)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    const int32_t index = mNextIndex[context->fileId]++;
    const std::pair<int32_t, int32_t> key(context->fileId, index);
    mShapes[key] = shape;
    shape->setSplitRegistration(context->fileId, index);
    if (removed && mCutAway.count(key) != 0)
        *removed = true;
}

void MeshSplitManager::removeSplitShape(MeshSplitShape* shape)
{
    if (!shape)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mShapes.find(std::make_pair(shape->getSplitFileId(), shape->getSplitShapeIndex()));
    if (it != mShapes.end() && it->second == shape)
        mShapes.erase(it);
}

void MeshSplitManager::setCutAwayShapes(const std::set<std::pair<int32_t, int32_t>>& shapes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCutAway = shapes;
}

MeshSplitShape* MeshSplitManager::findSplitShape(int32_t fileId, int32_t index) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mShapes.find(std::make_pair(fileId, index));
    return it != mShapes.end() ? it->second : nullptr;
}

void MeshSplitManager::clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& entry : mShapes)
        entry.second->setSplitRegistration(-1, -1);
    mShapes.clear();
    mNextIndex.clear();
    mCutAway.clear();
}

#include "base/3d/geometry/MeshSplitShape.h"

#include "base/3d/geometry/MeshSplitManager.h"

MeshSplitShape::MeshSplitShape(const char* name, Geometry* geometry, uint32_t splitType, MeshSplitUvRecord* splitUvs)
    : QsShape(name, geometry), mSplitType(splitType & SPLIT_TYPE_MASK), mSplitUvs(splitUvs)
{
    addTypeBits(EntityType::MeshSplitShape);
    if (mSplitUvs != nullptr)
        mSplitUvs->addRef();
}

MeshSplitShape::~MeshSplitShape()
{
    if (mSplitFileId != -1)
        MeshSplitManager::getInstance().removeSplitShape(this);
    if (mSplitUvs != nullptr)
        mSplitUvs->release();
}

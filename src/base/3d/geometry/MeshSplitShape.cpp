#include "base/3d/geometry/MeshSplitShape.h"

MeshSplitShape::MeshSplitShape(const char* name, Geometry* geometry, uint32_t splitType, MeshSplitUvRecord* splitUvs)
    : QsShape(name, geometry), mSplitType(splitType & SPLIT_TYPE_MASK), mSplitUvs(splitUvs)
{
    addTypeBits(EntityType::MeshSplitShape);
    if (mSplitUvs != nullptr)
        mSplitUvs->addRef();
}

MeshSplitShape::~MeshSplitShape()
{
    if (mSplitUvs != nullptr)
        mSplitUvs->release();
}

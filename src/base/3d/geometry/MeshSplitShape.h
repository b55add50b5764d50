#pragma once
// A shape whose mesh can be cut by planes (a tree that is felled and cut into pieces). Besides the
// shape it carries its split type (6 bits, what kind of wood it gives), the texture area used for
// the cut surfaces (shared by all shapes of a load that name the same area) and its registration
// with the split manager, (file id, shape index), both -1 until registered.
#include <cstdint>

#include "base/3d/scene/QsShape.h"
#include "base/misc/RefCounted.h"

// The texture area of cut surfaces: minimum u and v, width, height and a scale.
struct MeshSplitUvRecord : public RefCounted
{
    float u = 0.0f;
    float v = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float scale = 0.0f;
};

class MeshSplitShape : public QsShape
{
public:
    static constexpr uint32_t SPLIT_TYPE_MASK = 0x3F;

    // Keeps the low 6 bits of the split type; takes a reference of the record (may be null).
    MeshSplitShape(const char* name, Geometry* geometry, uint32_t splitType, MeshSplitUvRecord* splitUvs);
    ~MeshSplitShape() override;

    uint32_t getSplitType() const { return mSplitType; }
    const MeshSplitUvRecord* getSplitUvs() const { return mSplitUvs; }
    int32_t getSplitFileId() const { return mSplitFileId; }
    int32_t getSplitShapeIndex() const { return mSplitShapeIndex; }
    // Set by the split manager.
    void setSplitRegistration(int32_t fileId, int32_t index)
    {
        mSplitFileId = fileId;
        mSplitShapeIndex = index;
    }

private:
    uint32_t mSplitType;
    MeshSplitUvRecord* mSplitUvs;
    int32_t mSplitFileId = -1;
    int32_t mSplitShapeIndex = -1;
};

#pragma once
// Geometry drawn from plain vertex buffers without an index buffer: one primitive type, vertex
// count, vertex buffer and vertex declaration per material slot, with the position offset and the
// decode scales handed to every draw record.
#include <cstdint>
#include <vector>

#include "base/3d/scene/Geometry.h"
#include "base/misc/Vector3.h"

class IVertexBuffer;
class IVertexDeclaration;

class VertexBufferGeometry : public Geometry
{
public:
    explicit VertexBufferGeometry(const char* name);
    // Destroys the buffers and declarations.
    ~VertexBufferGeometry() override;

    void deleteThis() override { delete this; }

    // The smaller of the request and the number of vertex buffers.
    uint32_t getNumMaterialSlots(uint32_t requested) override;
    uint32_t mapMaterialSlot(uint32_t slot) override { return slot; }
    void addDrawCalls(RenderList* renderList, uint32_t slotCount) override;
    // The first vertex declaration, or null.
    IVertexDeclaration* getRenderData() override;
    // The first primitive type (uint32_t), or null without buffers.
    const void* getPrimitiveInfo() override { return mPrimitiveTypes.empty() ? nullptr : &mPrimitiveTypes[0]; }

    // Destroys every vertex buffer and declaration and empties the arrays.
    void releaseBuffers();

    uint32_t getNumVertexBuffers() const { return static_cast<uint32_t>(mVertexBuffers.size()); }
    uint32_t getVertexCount(uint32_t i) const { return i < mVertexCounts.size() ? mVertexCounts[i] : 0; }
    uint32_t getPrimitiveType(uint32_t i) const { return i < mPrimitiveTypes.size() ? mPrimitiveTypes[i] : 0; }
    IVertexBuffer* getVertexBuffer(uint32_t i) const { return i < mVertexBuffers.size() ? mVertexBuffers[i] : nullptr; }
    const Vector3& getPositionOffset() const { return mPositionOffset; }
    float getPositionDecodeScale() const { return mPositionDecodeScale; }
    float getUVDecodeScale() const { return mUVDecodeScale; }

protected:
    std::vector<uint32_t> mPrimitiveTypes;
    std::vector<uint32_t> mVertexCounts;
    std::vector<IVertexBuffer*> mVertexBuffers;
    std::vector<IVertexDeclaration*> mVertexDeclarations;
    Vector3 mPositionOffset;
    float mPositionDecodeScale = 1.0f;
    float mUVDecodeScale = 1.0f;
};

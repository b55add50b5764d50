#include "base/3d/scene/VertexBufferGeometry.h"

#include <algorithm>

#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/renderer/RenderList.h"

VertexBufferGeometry::VertexBufferGeometry(const char* name) : Geometry(name, false)
{
}

VertexBufferGeometry::~VertexBufferGeometry()
{
    releaseBuffers();
}

uint32_t VertexBufferGeometry::getNumMaterialSlots(uint32_t requested)
{
    return std::min(requested, static_cast<uint32_t>(mVertexBuffers.size()));
}

IVertexDeclaration* VertexBufferGeometry::getRenderData()
{
    return mVertexDeclarations.empty() ? nullptr : mVertexDeclarations[0];
}

void VertexBufferGeometry::releaseBuffers()
{
    for (IVertexBuffer* buffer : mVertexBuffers)
        delete buffer;
    for (IVertexDeclaration* declaration : mVertexDeclarations)
        delete declaration;
    mVertexBuffers.clear();
    mVertexDeclarations.clear();
    mPrimitiveTypes.clear();
    mVertexCounts.clear();
}

void VertexBufferGeometry::addDrawCalls(RenderList* renderList, uint32_t slotCount)
{
    if (renderList == nullptr)
        return;
    uint32_t n = std::min(slotCount, static_cast<uint32_t>(mVertexBuffers.size()));
    bool accepted = false;
    const float noDensity[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < n; ++i)
    {
        RenderDrawRecord* record = nullptr;
        RenderItem* item = nullptr;
        uint32_t rangeIndex = 0;
        if (!renderList->prepare(i, 1, mVertexFormat, noDensity, accepted, record, item, rangeIndex) ||
            record == nullptr || item == nullptr)
            continue;
        accepted = true;
        if (rangeIndex == 0)
        {
            record->vertexDeclaration = i < mVertexDeclarations.size() ? mVertexDeclarations[i] : nullptr;
            record->vertexBuffers[0] = mVertexBuffers[i];
            for (uint32_t s = 1; s < RenderDrawRecord::MAX_STREAMS; ++s)
                record->vertexBuffers[s] = nullptr;
            record->indexBuffer = nullptr;
            record->primitiveType = i < mPrimitiveTypes.size() ? mPrimitiveTypes[i] : 0;
            record->instanceCount = 0;
            record->ranges.clear();
            record->stateBits = (record->stateBits & 0xFFFFu) | (1u << 16) | (1u << 18);
            record->positionOffset[0] = mPositionOffset.x;
            record->positionOffset[1] = mPositionOffset.y;
            record->positionOffset[2] = mPositionOffset.z;
            record->positionDecodeScale = mPositionDecodeScale;
            record->uvDecodeScale = mUVDecodeScale;
            item->sortKey = static_cast<uint64_t>(getId()) | (static_cast<uint64_t>(i & 0xFFFFu) << 32);
        }
        if (record->ranges.size() <= rangeIndex)
            record->ranges.resize(rangeIndex + 1);
        // Without an index buffer a range counts vertices from the first one.
        record->ranges[rangeIndex] = DrawRange{i < mVertexCounts.size() ? mVertexCounts[i] : 0, 0};
        item->sortKey = (item->sortKey & 0x0000FFFFFFFFFFFFull) | (static_cast<uint64_t>(record->listValue) << 48);
    }
}

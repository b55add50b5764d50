#pragma once
// The renderer's collector of draw records for one pass, as geometry sees it: a geometry asks for a
// record per material slot (the binding checks the slot's material against the geometry's vertex
// format) and fills in its buffers and index ranges. The passes implement prepare.
#include <cstdint>
#include <vector>

class IIndexBuffer;
class IVertexBuffer;
class IVertexDeclaration;

struct DrawRange
{
    uint32_t indexCount = 0;
    uint32_t firstIndex = 0;
};

struct RenderDrawRecord
{
    static constexpr uint32_t MAX_STREAMS = 4;
    IVertexDeclaration* vertexDeclaration = nullptr;
    IVertexBuffer* vertexBuffers[MAX_STREAMS] = {nullptr, nullptr, nullptr, nullptr};
    IIndexBuffer* indexBuffer = nullptr;
    uint32_t stateBits = 0;
    float positionOffset[3] = {0.0f, 0.0f, 0.0f};
    float positionDecodeScale = 1.0f;
    float uvDecodeScale = 1.0f;
    uint32_t primitiveType = 0;
    uint32_t instanceCount = 0;
    // The render list's own number of the record, placed in the top 16 bits of item sort keys.
    uint16_t listValue = 0;
    std::vector<DrawRange> ranges;
};

struct RenderItem
{
    uint64_t sortKey = 0;
};

class RenderList
{
public:
    virtual ~RenderList() = default;
    // For material slot of the geometry being added: false when the slot is refused (its material
    // lacks vertex attributes or has no shader for the pass). Otherwise the draw record, the item
    // and the range index within the record (0 when a new record was opened).
    virtual bool prepare(uint32_t slot, uint32_t instanceCount, uint32_t vertexFormat, const float* uvDensity,
                         bool earlierSlotAccepted, RenderDrawRecord*& outRecord, RenderItem*& outItem,
                         uint32_t& outRangeIndex) = 0;
};

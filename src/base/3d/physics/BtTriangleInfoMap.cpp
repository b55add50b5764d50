#include "base/3d/physics/BtTriangleInfoMap.h"

#include <cmath>
#include <cstring>

BtTriangleInfoMap::~BtTriangleInfoMap()
{
    delete[] records;
    delete[] partOffsets;
}

int BtTriangleInfoMap::calculateSerializeBufferSize() const
{
    return static_cast<int>(sizeof(BtTriangleInfoMapData));
}

const char* BtTriangleInfoMap::serialize(void* dataBuffer, btSerializer* serializer) const
{
    auto* data = static_cast<BtTriangleInfoMapData*>(dataBuffer);
    data->convexEpsilon = m_convexEpsilon;
    data->planarEpsilon = m_planarEpsilon;
    data->equalVertexThreshold = m_equalVertexThreshold;
    data->edgeDistanceThreshold = m_edgeDistanceThreshold;
    data->zeroAreaThreshold = m_zeroAreaThreshold;
    data->recordCount = recordCount;
    data->partCount = partCount;
    std::memset(data->padding, 0, sizeof(data->padding));
    data->records = nullptr;
    data->partOffsets = nullptr;
    if (recordCount != 0)
    {
        data->records = static_cast<BtTriangleInfoData*>(serializer->getUniquePointer(records));
        btChunk* chunk = serializer->allocate(sizeof(BtTriangleInfoData), recordCount);
        std::memcpy(chunk->m_oldPtr, records, sizeof(BtTriangleInfoData) * static_cast<size_t>(recordCount));
        serializer->finalizeChunk(chunk, "BtTriangleInfoData", BT_ARRAY_CODE, records);
    }
    if (partCount != 0)
    {
        data->partOffsets = static_cast<int32_t*>(serializer->getUniquePointer(partOffsets));
        btChunk* chunk = serializer->allocate(sizeof(int32_t), partCount);
        std::memcpy(chunk->m_oldPtr, partOffsets, sizeof(int32_t) * static_cast<size_t>(partCount));
        serializer->finalizeChunk(chunk, "int", BT_ARRAY_CODE, partOffsets);
    }
    return "BtTriangleInfoMapData";
}

int32_t BtTriangleInfoMap::appendPart(int32_t faceCount)
{
    const int32_t total = recordCount + (faceCount > 0 ? faceCount : 0);
    auto* grown = new BtTriangleInfoData[static_cast<size_t>(total)];
    for (int32_t i = 0; i < recordCount; ++i)
        grown[i] = records[i];
    delete[] records;
    records = grown;
    auto* offsets = new int32_t[static_cast<size_t>(partCount) + 1];
    for (int32_t i = 0; i < partCount; ++i)
        offsets[i] = partOffsets[i];
    offsets[partCount] = recordCount;
    delete[] partOffsets;
    partOffsets = offsets;
    recordCount = total;
    return partCount++;
}

void BtTriangleInfoMap::assign(int32_t count, const BtTriangleInfoData* source, int32_t parts, const int32_t* offsets)
{
    delete[] records;
    delete[] partOffsets;
    records = count > 0 ? new BtTriangleInfoData[static_cast<size_t>(count)] : nullptr;
    partOffsets = parts > 0 ? new int32_t[static_cast<size_t>(parts)] : nullptr;
    recordCount = count > 0 ? count : 0;
    partCount = parts > 0 ? parts : 0;
    if (recordCount != 0)
        std::memcpy(records, source, sizeof(BtTriangleInfoData) * static_cast<size_t>(recordCount));
    if (partCount != 0)
        std::memcpy(partOffsets, offsets, sizeof(int32_t) * static_cast<size_t>(partCount));
}

const BtTriangleInfoData* BtTriangleInfoMap::find(int32_t partId, int32_t triangleIndex) const
{
    if (partId < 0 || partId >= partCount || triangleIndex < 0)
        return nullptr;
    const int64_t index = static_cast<int64_t>(partOffsets[partId]) + triangleIndex;
    if (index < 0 || index >= recordCount)
        return nullptr;
    if (partId + 1 < partCount && index >= partOffsets[partId + 1])
        return nullptr;
    return &records[index];
}

BtTriangleInfoData* BtTriangleInfoMap::find(int32_t partId, int32_t triangleIndex)
{
    return const_cast<BtTriangleInfoData*>(static_cast<const BtTriangleInfoMap*>(this)->find(partId, triangleIndex));
}

int16_t BtTriangleInfoMap::encodeEdgeAngle(float angle)
{
    if (!std::isfinite(angle))
        return 0;
    float t = angle * 0.15915494f;
    if (t > 1.0f)
        t = t - std::floor(t);
    if (t < -1.0f)
        t = t + std::floor(-t);
    return static_cast<int16_t>(std::floor(t * 32767.0f + 0.5f));
}

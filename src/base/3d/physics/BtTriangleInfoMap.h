#pragma once
// The triangle connectivity map of a triangle-mesh collision shape: per triangle, the signed angle
// to the neighbour across each edge, so that contacts sliding over an inner edge keep the surface's
// normal. Compact 8-byte records in one array, addressed per mesh part through part offsets. The map
// derives from Bullet's so that it sits in the shape's map pointer; Bullet's hash map stays empty.
// Only physics code includes this header; it brings in Bullet.
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <cstdint>

// One triangle's record, written raw into cooked data.
struct BtTriangleInfoData
{
    uint8_t flags = 0;
    uint8_t padding = 0;
    int16_t edgeV0V1Angle = 32767;
    int16_t edgeV1V2Angle = 32767;
    int16_t edgeV2V0Angle = 32767;
};
static_assert(sizeof(BtTriangleInfoData) == 8);

// The serialised header of the map: thresholds, counts, padding and the two array addresses.
struct BtTriangleInfoMapData
{
    float convexEpsilon;
    float planarEpsilon;
    float equalVertexThreshold;
    float edgeDistanceThreshold;
    float zeroAreaThreshold;
    int32_t recordCount;
    int32_t partCount;
    char padding[4];
    BtTriangleInfoData* records;
    int32_t* partOffsets;
};
static_assert(sizeof(BtTriangleInfoMapData) == 48);

struct BtTriangleInfoMap : public btTriangleInfoMap
{
    // Flag bits of a record besides Bullet's TRI_INFO_ ones: the triangle shares an edge.
    static constexpr uint8_t FLAG_CONNECTED = 0x40;
    // The stored angle of an edge without neighbour; it decodes to 2 pi.
    static constexpr int16_t UNCONNECTED_ANGLE = 32767;

    // Bullet's thresholds (maxEdgeAngleThreshold 2 pi), no parts.
    BtTriangleInfoMap() = default;
    ~BtTriangleInfoMap() override;
    BtTriangleInfoMap(const BtTriangleInfoMap&) = delete;
    BtTriangleInfoMap& operator=(const BtTriangleInfoMap&) = delete;

    int calculateSerializeBufferSize() const override;
    // Fills a BtTriangleInfoMapData; the record and part-offset arrays go into array chunks keyed by
    // their addresses, which the pointer fields hold.
    const char* serialize(void* dataBuffer, btSerializer* serializer) const override;

    // Appends a part of faceCount triangles with new records; returns its part id.
    int32_t appendPart(int32_t faceCount);
    // Replaces the contents with copies of the given arrays.
    void assign(int32_t recordCount, const BtTriangleInfoData* records, int32_t partCount, const int32_t* offsets);
    // The record of a triangle, or null when the map holds none for it.
    BtTriangleInfoData* find(int32_t partId, int32_t triangleIndex);
    const BtTriangleInfoData* find(int32_t partId, int32_t triangleIndex) const;

    static int16_t encodeEdgeAngle(float angle);
    static float decodeEdgeAngle(int16_t value) { return static_cast<float>(value) * 0.00019175345f; }

    int32_t partCount = 0;
    int32_t recordCount = 0;
    BtTriangleInfoData* records = nullptr;
    int32_t* partOffsets = nullptr;
};

#pragma once
// The compact vertex encoding of triangle-mesh geometry: which attributes a vertex format holds,
// their render-device format codes and sizes in the compact (16-bit position) and wide (32-bit
// position) size classes, position and texture-coordinate quantisation, the packed tangent frame
// and the vertex declaration of the streams. The builder of IndexedTriangleSetGeometry and the
// spline geometry share it.
#include <cstdint>

#include "base/3d/vulkan/VertexFormat.h"
#include "base/misc/Vector3.h"

struct VertexDeclarationDesc;

namespace VertexAttribute
{
constexpr uint32_t POSITION = 0x1;
constexpr uint32_t BLENDWEIGHT = 0x2;
constexpr uint32_t NORMAL = 0x4;  // the packed normal and tangent frame
constexpr uint32_t COLOR0 = 0x8;
constexpr uint32_t BLENDINDICES = 0x10;
constexpr uint32_t TEXCOORD0 = 0x20;
constexpr uint32_t TEXCOORD1 = 0x40;
constexpr uint32_t TEXCOORD2 = 0x80;
constexpr uint32_t TEXCOORD3 = 0x100;
constexpr uint32_t TANGENT = 0x200;
constexpr uint32_t SBOFFSET = 0x400;
constexpr uint32_t NUM_ATTRIBUTES = 11;
}

// The shader-side name of attribute bit index i ("QS_ATTR_POSITION" ...); null beyond 10.
const char* getVertexAttributeName(uint32_t bitIndex);
// Format code of attribute bit index i in the size class; 0 for the unused tangent bit.
uint32_t getVertexAttributeFormat(uint32_t bitIndex, bool wide);
// Sum of the attribute sizes of mask in the size class.
uint32_t computeVertexStride(uint32_t mask, bool wide);
// The vertex format of a triangle set's attribute flags: position and first texture coordinate
// always, four-bone skinning as weights and indices, normals, colours and UV sets 1 to 3.
uint32_t computeVertexFormat(uint32_t triangleSetFlags);

// N / P with N = 2^24 (wide) or 2^15 (compact) and P the smallest power of two not below
// ceil(1.001 x radius), at least 16 when the radius was derived from bounds.
float computePositionScale(float radius, bool wide, bool radiusGiven);
// Origin and scale of position quantisation; a radius of 0 takes half the largest extent.
void computeQuantisation(const Vector3& min, const Vector3& max, bool wide, float radius, Vector3& outCentre,
                         float& outScale);
// Bounds of packed x, y, z points, then the wide quantisation without a radius.
void computePointListQuantisation(uint32_t count, const float* points, Vector3& outCentre, float& outScale);

// Fills the declaration of streamCount vertex streams (masks in streamMasks) and the trailing
// per-instance stream that carries SBOFFSET.
void buildVertexDeclaration(const uint32_t* streamMasks, uint32_t streamCount, bool wide, VertexDeclarationDesc& out);

// Round half away from zero. Saturates at the int32 range and gives 0 for NaN: the packers feed it
// scaled file data, and a float the integer cannot hold has no defined conversion.
inline int32_t roundHalfAway(float x)
{
    if (x != x)
        return 0;
    if (x >= 2147483648.0f)
        return INT32_MAX;
    if (x <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(x >= 0.0f ? x + 0.5f : x - 0.5f);
}
// Four unsigned bytes, value x 255 truncated (clamped to 0..255), first component lowest.
uint32_t packUnorm8x4(const float* values);
// Normal and optional tangent (w = handedness) as a unit quaternion in four int16 (x, y, z, w).
void packTangentFrame(const float* normal, const float* tangent, int16_t* out);
// count frames from arrays of normals (3 floats) and tangents (4 floats, may be null).
void packTangentFrames(uint32_t count, const float* normals, const float* tangents, int16_t* out, uint32_t stride);
// Two int16 round(uv x uvScale x 32767).
void packTexCoords(const float* uv, float uvScale, int16_t* out);

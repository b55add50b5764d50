#include "base/3d/scene/VertexEncoding.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/MathUtil.h"

namespace vertex_encoding_detail
{
constexpr uint32_t COMPACT_FORMATS[VertexAttribute::NUM_ATTRIBUTES] = {6, 10, 9, 10, 7, 8, 8, 8, 8, 0, 15};
constexpr const char* ATTRIBUTE_NAMES[VertexAttribute::NUM_ATTRIBUTES] = {
    "QS_ATTR_POSITION", "QS_ATTR_BLENDWEIGHT", "QS_ATTR_NORMAL",    "QS_ATTR_COLOR0",
    "QS_ATTR_BLENDINDICES", "QS_ATTR_TEXCOORD0", "QS_ATTR_TEXCOORD1", "QS_ATTR_TEXCOORD2",
    "QS_ATTR_TEXCOORD3", "QS_ATTR_TANGENT",  "QS_ATTR_SBOFFSET"};

uint32_t nextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

int16_t clampInt16(int32_t v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

int16_t snorm16(float v)
{
    return clampInt16(roundHalfAway(v * 32767.0f));
}
}

const char* getVertexAttributeName(uint32_t bitIndex)
{
    return bitIndex < VertexAttribute::NUM_ATTRIBUTES ? vertex_encoding_detail::ATTRIBUTE_NAMES[bitIndex] : nullptr;
}

uint32_t getVertexAttributeFormat(uint32_t bitIndex, bool wide)
{
    if (bitIndex >= VertexAttribute::NUM_ATTRIBUTES)
        return 0;
    if (bitIndex == 0 && wide)
        return VertexFormatCode::SINT32X3;
    return vertex_encoding_detail::COMPACT_FORMATS[bitIndex];
}

uint32_t computeVertexStride(uint32_t mask, bool wide)
{
    uint32_t stride = 0;
    for (uint32_t i = 0; i < VertexAttribute::NUM_ATTRIBUTES; ++i)
        if ((mask & (1u << i)) != 0)
            stride += getVertexFormatSize(getVertexAttributeFormat(i, wide));
    return stride;
}

uint32_t computeVertexFormat(uint32_t flags)
{
    bool fourBoneSkinning =
        (flags & TriangleSet::ATTR_BLEND_WEIGHTS) != 0 && (flags & TriangleSet::ATTR_SINGLE_BONE) == 0;
    uint32_t format = fourBoneSkinning ? 0x13u : 0x1u;
    if ((flags & TriangleSet::ATTR_NORMAL) != 0)
        format |= VertexAttribute::NORMAL;
    if ((flags & TriangleSet::ATTR_COLOR) != 0)
        format |= VertexAttribute::COLOR0;
    format |= VertexAttribute::TEXCOORD0;
    for (uint32_t k = 1; k < TriangleSet::NUM_UV_SETS; ++k)
        if ((flags & (TriangleSet::ATTR_UV0 << k)) != 0)
            format |= VertexAttribute::TEXCOORD0 << k;
    return format;
}

float computePositionScale(float radius, bool wide, bool radiusGiven)
{
    float numerator = wide ? 16777216.0f : 32768.0f;
    double m = 1.001 * static_cast<double>(radius);
    uint32_t c = m <= 0.0 ? 0u : (m >= 2147483648.0 ? 0x80000000u : static_cast<uint32_t>(std::ceil(m)));
    if (!radiusGiven && c <= 15)
        c = 16;
    return numerator / static_cast<float>(vertex_encoding_detail::nextPowerOfTwo(c));
}

void computeQuantisation(const Vector3& min, const Vector3& max, bool wide, float radius, Vector3& outCentre,
                         float& outScale)
{
    bool radiusGiven = radius != 0.0f;
    float r = radius;
    if (!radiusGiven)
        r = 0.5f * std::max({max.x - min.x, max.y - min.y, max.z - min.z});
    float scale = computePositionScale(r, wide, radiusGiven);
    float exact[3] = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    float snapped[3];
    float error = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        snapped[i] = std::trunc(exact[i] * scale) / scale;
        error = std::max(error, std::fabs(snapped[i] - exact[i]));
    }
    if (!radiusGiven)
    {
        double c = std::ceil((static_cast<double>(error) + r) * 1.001);
        uint32_t ci = c >= 2147483648.0 ? 0x80000000u : static_cast<uint32_t>(std::max(c, 16.0));
        scale = (wide ? 16777216.0f : 32768.0f) / static_cast<float>(vertex_encoding_detail::nextPowerOfTwo(ci));
    }
    outCentre = Vector3(snapped[0], snapped[1], snapped[2]);
    outScale = scale;
}

void computePointListQuantisation(uint32_t count, const float* points, Vector3& outCentre, float& outScale)
{
    Vector3 min(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* p = points + 3 * i;
        min = Vector3(std::min(min.x, p[0]), std::min(min.y, p[1]), std::min(min.z, p[2]));
        max = Vector3(std::max(max.x, p[0]), std::max(max.y, p[1]), std::max(max.z, p[2]));
    }
    if (count == 0)
        min = max = Vector3(0.0f, 0.0f, 0.0f);
    computeQuantisation(min, max, true, 0.0f, outCentre, outScale);
}

void buildVertexDeclaration(const uint32_t* streamMasks, uint32_t streamCount, bool wide, VertexDeclarationDesc& out)
{
    out = VertexDeclarationDesc();
    streamCount = std::min(streamCount, VertexDeclarationDesc::MAX_STREAMS - 1);
    for (uint32_t i = 0; i < VertexAttribute::NUM_ATTRIBUTES; ++i)
    {
        uint32_t bit = 1u << i;
        for (uint32_t s = 0; s < streamCount; ++s)
        {
            if ((streamMasks[s] & bit) != 0)
            {
                out.attributeFormat[i] = getVertexAttributeFormat(i, wide);
                out.attributeStream[i] = s;
                break;
            }
        }
    }
    out.streamCount = streamCount + 1;
    out.streamInputRate[streamCount] = 1;
    out.attributeFormat[10] = VertexFormatCode::UINT32;
    out.attributeStream[10] = streamCount;
}

uint32_t packUnorm8x4(const float* values)
{
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i)
    {
        float v = values[i] * 255.0f;
        uint32_t b = v <= 0.0f || std::isnan(v) ? 0u : (v >= 255.0f ? 255u : static_cast<uint32_t>(v));
        packed |= b << (8 * i);
    }
    return packed;
}

void packTangentFrame(const float* normal, const float* tangent, int16_t* out)
{
    Vector3 n(normal[0], normal[1], normal[2]);
    Matrix4x4 m;
    m.setRow(0, n, 0.0f);
    float sign = 1.0f;
    if (tangent != nullptr)
    {
        Vector3 t(tangent[0], tangent[1], tangent[2]);
        Vector3 nxt = n.cross(t);
        Vector3 b = tangent[3] < 0.0f ? nxt * -1.0f : nxt;
        m.setRow(1, t, 0.0f);
        m.setRow(2, nxt, 0.0f);
        sign = nxt.dot(b) < 0.0f ? -1.0f : 1.0f;
    }
    else
    {
        m.setRow(1, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
        m.setRow(2, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    }
    Quaternion q;
    MathUtil::matrixToQuaternion(q, m);
    if (q.w < 0.0f)
        q = Quaternion(-q.w, -q.x, -q.y, -q.z);
    // A stored w of 0 would lose the handedness sign that rides on it.
    q.w = std::max(q.w, 1.0f / 32767.0f);
    if (sign < 0.0f)
        q = Quaternion(-q.w, -q.x, -q.y, -q.z);
    out[0] = vertex_encoding_detail::snorm16(q.x);
    out[1] = vertex_encoding_detail::snorm16(q.y);
    out[2] = vertex_encoding_detail::snorm16(q.z);
    out[3] = vertex_encoding_detail::snorm16(q.w);
}

void packTangentFrames(uint32_t count, const float* normals, const float* tangents, int16_t* out, uint32_t stride)
{
    uint8_t* base = reinterpret_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < count; ++i)
    {
        int16_t frame[4];
        packTangentFrame(normals + 3 * i, tangents != nullptr ? tangents + 4 * i : nullptr, frame);
        std::memcpy(base + static_cast<size_t>(i) * stride, frame, sizeof(frame));
    }
}

void packTexCoords(const float* uv, float uvScale, int16_t* out)
{
    out[0] = vertex_encoding_detail::snorm16(uv[0] * uvScale);
    out[1] = vertex_encoding_detail::snorm16(uv[1] * uvScale);
}

void IndexedTriangleSet::writeVertexStream(const float* positions, const float* normals, uint8_t* out, uint32_t mask,
                                           bool wide, const Vector3& centre, float scale, float uvScale) const
{
    const uint32_t stride = computeVertexStride(mask, wide);
    const uint32_t n = mNumVertices;
    uint32_t offset = 0;
    for (uint32_t a = 0; a < VertexAttribute::NUM_ATTRIBUTES; ++a)
    {
        const uint32_t bit = 1u << a;
        if ((mask & bit) == 0)
            continue;
        uint8_t* dst = out + offset;
        switch (bit)
        {
        case VertexAttribute::POSITION:
            for (uint32_t i = 0; i < n; ++i, dst += stride)
            {
                const float* p = positions + 3 * i;
                float q[3] = {(p[0] - centre.x) * scale, (p[1] - centre.y) * scale, (p[2] - centre.z) * scale};
                if (wide)
                {
                    int32_t v[3];
                    for (int c = 0; c < 3; ++c)
                        v[c] = std::clamp(roundHalfAway(q[c]), -8388608, 8388607);
                    std::memcpy(dst, v, sizeof(v));
                }
                else
                {
                    int16_t v[4];
                    for (int c = 0; c < 3; ++c)
                        v[c] = vertex_encoding_detail::clampInt16(roundHalfAway(q[c]));
                    if ((mAttributeFlags & ATTR_GENERIC) != 0 && mGeneric)
                        v[3] = vertex_encoding_detail::snorm16(mGeneric[i]);
                    else if (isSingleBone() && mBlendIndices)
                        v[3] = static_cast<int16_t>(mBlendIndices[i]);
                    else
                        v[3] = 0;
                    std::memcpy(dst, v, sizeof(v));
                }
            }
            break;
        case VertexAttribute::BLENDWEIGHT:
            for (uint32_t i = 0; i < n; ++i, dst += stride)
            {
                uint32_t v = mBlendWeights ? packUnorm8x4(mBlendWeights.get() + 4 * i) : 0u;
                std::memcpy(dst, &v, 4);
            }
            break;
        case VertexAttribute::NORMAL:
            if (normals != nullptr)
                packTangentFrames(n, normals, (mAttributeFlags & ATTR_TANGENT) != 0 ? mTangents.get() : nullptr,
                                  reinterpret_cast<int16_t*>(dst), stride);
            else
                for (uint32_t i = 0; i < n; ++i, dst += stride)
                    std::memset(dst, 0, 8);
            break;
        case VertexAttribute::COLOR0:
            for (uint32_t i = 0; i < n; ++i, dst += stride)
            {
                uint32_t v = mColors ? packUnorm8x4(mColors.get() + 4 * i) : 0u;
                std::memcpy(dst, &v, 4);
            }
            break;
        case VertexAttribute::BLENDINDICES:
            for (uint32_t i = 0; i < n; ++i, dst += stride)
            {
                if (mBlendIndices && !isSingleBone())
                    std::memcpy(dst, mBlendIndices.get() + 4 * i, 4);
                else
                    std::memset(dst, 0, 4);
            }
            break;
        case VertexAttribute::TEXCOORD0:
        case VertexAttribute::TEXCOORD1:
        case VertexAttribute::TEXCOORD2:
        case VertexAttribute::TEXCOORD3:
        {
            const float* uvs = mUvs[a - 5].get();
            for (uint32_t i = 0; i < n; ++i, dst += stride)
            {
                int16_t v[2] = {0, 0};
                if (uvs != nullptr)
                    packTexCoords(uvs + 2 * i, uvScale, v);
                std::memcpy(dst, v, sizeof(v));
            }
            break;
        }
        default:
            // The per-instance value is the renderer's; the tangent bit has no data of its own.
            for (uint32_t i = 0; i < n; ++i, dst += stride)
                std::memset(dst, 0, getVertexFormatSize(getVertexAttributeFormat(a, wide)));
            break;
        }
        offset += getVertexFormatSize(getVertexAttributeFormat(a, wide));
    }
}

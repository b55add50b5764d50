// Compiled with -msse4.1 and kept out of unity batches (src/CMakeLists.txt): nothing here may run on
// a processor without SSE4.1, and the factory makes this object only on one that has it.
#include "base/3d/occlusion/OcclusionRasterizerSse41.h"

#include "base/3d/occlusion/OcclusionRasterizerLanes128.h"

namespace
{
// The SSE2 lane operations with one-instruction forms where SSE4.1 (and SSSE3) has them; every
// replacement gives the same bits.
struct Sse41Lanes : OcclusionLanes128<Sse41Lanes>
{
    static VANTOR_OCCLUSION_INLINE F selectF(F a, F b, F mask) { return _mm_blendv_ps(a, b, mask); }
    static VANTOR_OCCLUSION_INLINE I selectI(I a, I b, I mask)
    {
        return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _mm_castsi128_ps(mask)));
    }
    static VANTOR_OCCLUSION_INLINE I mulLoI(I a, I b) { return _mm_mullo_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I minI(I a, I b) { return _mm_min_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I maxI(I a, I b) { return _mm_max_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I absI(I v) { return _mm_abs_epi32(v); }

    // Byte k of (all ones << c) is 0xFF << clamp(c - 8k, 0, 8), looked up with a byte shuffle.
    static VANTOR_OCCLUSION_INLINE I onesShl(I count)
    {
        const I clamped = _mm_min_epi32(count, _mm_set1_epi32(32));
        const I spread = _mm_shuffle_epi8(clamped, _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
        const I shift = _mm_min_epu8(_mm_subs_epu8(spread, _mm_setr_epi8(0, 8, 16, 24, 0, 8, 16, 24, 0, 8, 16, 24, 0,
                                                                          8, 16, 24)),
                                     _mm_set1_epi8(8));
        const I bytes = _mm_setr_epi8(static_cast<char>(0xFF), static_cast<char>(0xFE), static_cast<char>(0xFC),
                                      static_cast<char>(0xF8), static_cast<char>(0xF0), static_cast<char>(0xE0),
                                      static_cast<char>(0xC0), static_cast<char>(0x80), 0, 0, 0, 0, 0, 0, 0, 0);
        return _mm_shuffle_epi8(bytes, shift);
    }
    static VANTOR_OCCLUSION_INLINE I transposeRows(I rows)
    {
        return _mm_shuffle_epi8(rows, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    }
    // The dot-product instruction adds the products pairwise, like the base implementation.
    static VANTOR_OCCLUSION_INLINE float dot4(const float* a, const float* b)
    {
        return _mm_cvtss_f32(_mm_dp_ps(_mm_loadu_ps(a), _mm_loadu_ps(b), 0xF1));
    }
};

using Sse41Kernel = OcclusionKernel<Sse41Lanes, OcclusionRasterizerSse2>;
}

OcclusionRasterizerSse41::OcclusionRasterizerSse41() = default;

OcclusionRasterizerSse41::~OcclusionRasterizerSse41() = default;

void OcclusionRasterizerSse41::mergeFrom(const QsMaskedOcclusionCulling& other)
{
    Sse41Kernel::mergeFrom(*this, other);
}

OcclusionTestResult OcclusionRasterizerSse41::rasterizeOccluders(const float* vertices, const uint16_t* indices,
                                                                 int32_t triangleCount, const Matrix4x4* matrix,
                                                                 uint32_t backfaceMode, uint32_t clipPlaneMask,
                                                                 const OccluderVertexLayout& layout)
{
    return Sse41Kernel::drawOrTestMesh<false>(*this, vertices, indices, triangleCount, matrix, backfaceMode, clipPlaneMask,
                                         layout);
}

OcclusionTestResult OcclusionRasterizerSse41::testScreenRect(float xMin, float yMin, float xMax, float yMax,
                                                             float wMin) const
{
    return Sse41Kernel::testScreenRect(*this, xMin, yMin, xMax, yMax, wMin);
}

OcclusionTestResult OcclusionRasterizerSse41::testOccludeeTriangles(const float* vertices, const uint16_t* indices,
                                                                    int32_t triangleCount, const Matrix4x4* matrix,
                                                                    uint32_t backfaceMode, uint32_t clipPlaneMask,
                                                                    const OccluderVertexLayout& layout) const
{
    return Sse41Kernel::drawOrTestMesh<true>(*this, vertices, indices, triangleCount, matrix, backfaceMode, clipPlaneMask,
                                        layout);
}

void OcclusionRasterizerSse41::binOccluders(const float* vertices, const uint16_t* indices, int32_t triangleCount,
                                            BinTriangleList* binLists, uint32_t binsAcross, uint32_t binsDown,
                                            const Matrix4x4* matrix, uint32_t backfaceMode, uint32_t clipPlaneMask,
                                            const OccluderVertexLayout& layout) const
{
    Sse41Kernel::binOccluders(*this, vertices, indices, triangleCount, binLists, binsAcross, binsDown, matrix, backfaceMode,
                         clipPlaneMask, layout);
}

void OcclusionRasterizerSse41::rasterizeBin(const BinTriangleList& binList, const ScreenRect* scissor)
{
    Sse41Kernel::rasterizeBin(*this, binList, scissor);
}

int32_t OcclusionRasterizerSse41::getSimdLevel() const
{
    return 1;
}

// Compiled with -mavx2 -mfma -mbmi -mbmi2 -mlzcnt -mmovbe and kept out of unity batches
// (src/CMakeLists.txt): nothing here may run on a processor below level 2, and the factory calls
// into this file only on one that has the instructions. For the same reason this file has no
// objects with dynamic initialisation: they would run at start-up on every processor.
#include "base/3d/occlusion/OcclusionRasterizerAvx2.h"

#include <new>

#include "base/3d/occlusion/OcclusionRasterizerKernel.h"

namespace
{
// Eight lanes; the projection, depth plane, clipper crossings, merge and rectangle mapping fuse their
// products, and coverage comes from per-lane variable shifts.
struct Avx2Lanes
{
    using F = __m256;
    using I = __m256i;
    static constexpr int32_t LANES = 8;
    static constexpr int32_t TILE_HEIGHT = 8;
    static constexpr int32_t LOG2_TILE_HEIGHT = 3;

    static VANTOR_OCCLUSION_INLINE F loadF(const float* p) { return _mm256_load_ps(p); }
    static VANTOR_OCCLUSION_INLINE void storeF(float* p, F v) { _mm256_store_ps(p, v); }
    static VANTOR_OCCLUSION_INLINE I loadI(const int32_t* p)
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    static VANTOR_OCCLUSION_INLINE void storeI(int32_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    static VANTOR_OCCLUSION_INLINE F set1F(float v) { return _mm256_set1_ps(v); }
    static VANTOR_OCCLUSION_INLINE I set1I(int32_t v) { return _mm256_set1_epi32(v); }
    static VANTOR_OCCLUSION_INLINE F zeroF() { return _mm256_setzero_ps(); }
    static VANTOR_OCCLUSION_INLINE I zeroI() { return _mm256_setzero_si256(); }

    static VANTOR_OCCLUSION_INLINE F addF(F a, F b) { return _mm256_add_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F subF(F a, F b) { return _mm256_sub_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F mulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F divF(F a, F b) { return _mm256_div_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F minF(F a, F b) { return _mm256_min_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F maxF(F a, F b) { return _mm256_max_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F mulAdd(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    static VANTOR_OCCLUSION_INLINE F mulSub(F a, F b, F c) { return _mm256_fmsub_ps(a, b, c); }
    static VANTOR_OCCLUSION_INLINE F cmpLtF(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    static VANTOR_OCCLUSION_INLINE F cmpLeF(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
    static VANTOR_OCCLUSION_INLINE F andF(F a, F b) { return _mm256_and_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F orF(F a, F b) { return _mm256_or_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE F andNotF(F a, F b) { return _mm256_andnot_ps(a, b); }
    static VANTOR_OCCLUSION_INLINE int signBitsF(F v) { return _mm256_movemask_ps(v); }
    static VANTOR_OCCLUSION_INLINE F selectF(F a, F b, F mask) { return _mm256_blendv_ps(a, b, mask); }
    static VANTOR_OCCLUSION_INLINE F castToF(I v) { return _mm256_castsi256_ps(v); }
    static VANTOR_OCCLUSION_INLINE I castToI(F v) { return _mm256_castps_si256(v); }

    static VANTOR_OCCLUSION_INLINE I cvtRound(F v) { return _mm256_cvtps_epi32(v); }
    static VANTOR_OCCLUSION_INLINE I cvtTrunc(F v) { return _mm256_cvttps_epi32(v); }
    static VANTOR_OCCLUSION_INLINE F cvtToF(I v) { return _mm256_cvtepi32_ps(v); }

    static VANTOR_OCCLUSION_INLINE I addI(I a, I b) { return _mm256_add_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I subI(I a, I b) { return _mm256_sub_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I andI(I a, I b) { return _mm256_and_si256(a, b); }
    static VANTOR_OCCLUSION_INLINE I orI(I a, I b) { return _mm256_or_si256(a, b); }
    static VANTOR_OCCLUSION_INLINE I xorI(I a, I b) { return _mm256_xor_si256(a, b); }
    static VANTOR_OCCLUSION_INLINE I andNotI(I a, I b) { return _mm256_andnot_si256(a, b); }
    static VANTOR_OCCLUSION_INLINE I cmpGtI(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I cmpEqI(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE int signBitsI(I v) { return _mm256_movemask_ps(_mm256_castsi256_ps(v)); }
    template <int N>
    static VANTOR_OCCLUSION_INLINE I sraI(I v)
    {
        return _mm256_srai_epi32(v, N);
    }
    template <int N>
    static VANTOR_OCCLUSION_INLINE I sllI(I v)
    {
        return _mm256_slli_epi32(v, N);
    }
    template <int N>
    static VANTOR_OCCLUSION_INLINE I srlI(I v)
    {
        return _mm256_srli_epi32(v, N);
    }
    static VANTOR_OCCLUSION_INLINE I selectI(I a, I b, I mask) { return _mm256_blendv_epi8(a, b, mask); }
    static VANTOR_OCCLUSION_INLINE I mulLoI(I a, I b) { return _mm256_mullo_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I minI(I a, I b) { return _mm256_min_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I maxI(I a, I b) { return _mm256_max_epi32(a, b); }
    static VANTOR_OCCLUSION_INLINE I absI(I v) { return _mm256_abs_epi32(v); }

    // Counts of 32 and more shift everything out.
    static VANTOR_OCCLUSION_INLINE I onesShl(I count) { return _mm256_sllv_epi32(_mm256_set1_epi32(-1), count); }
    // Rows 0 to 3 lie in the lower 128 bits and become blocks 0 to 3, rows 4 to 7 blocks 4 to 7.
    static VANTOR_OCCLUSION_INLINE I transposeRows(I rows)
    {
        return _mm256_shuffle_epi8(rows, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4,
                                                          8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    }
    static VANTOR_OCCLUSION_INLINE I subSat16(I a, I b) { return _mm256_subs_epu16(a, b); }

    // Vertex positions of the eight lanes with three gathers; offsets are the lanes' byte offsets.
    static constexpr bool GATHERS = true;
    static VANTOR_OCCLUSION_INLINE void gatherVertex(const float* vertices, const int32_t* offsets,
                                                     const OccluderVertexLayout& layout, F& x, F& y, F& z)
    {
        const I offset = loadI(offsets);
        const char* base = reinterpret_cast<const char*>(vertices);
        x = _mm256_i32gather_ps(reinterpret_cast<const float*>(base), offset, 1);
        y = _mm256_i32gather_ps(reinterpret_cast<const float*>(base + layout.offsetY), offset, 1);
        z = _mm256_i32gather_ps(reinterpret_cast<const float*>(base + layout.offsetZ), offset, 1);
    }

    static VANTOR_OCCLUSION_INLINE float dot4(const float* a, const float* b)
    {
        return _mm_cvtss_f32(_mm_dp_ps(_mm_loadu_ps(a), _mm_loadu_ps(b), 0xF1));
    }
    static VANTOR_OCCLUSION_INLINE void crossing4(float* out, const float* p, const float* c, float t)
    {
        const __m128 vp = _mm_loadu_ps(p);
        _mm_storeu_ps(out, _mm_fmadd_ps(_mm_sub_ps(_mm_loadu_ps(c), vp), _mm_set1_ps(t), vp));
    }
    static VANTOR_OCCLUSION_INLINE __m128 rectPixels(__m128 ndc, __m128 scale, __m128 offset)
    {
        return _mm_fmadd_ps(ndc, scale, offset);
    }
};

using Avx2Kernel = OcclusionKernel<Avx2Lanes, OcclusionRasterizerAvx2>;
}

OcclusionRasterizerAvx2* OcclusionRasterizerAvx2::create()
{
    void* memory = ::allocateAligned(64, sizeof(OcclusionRasterizerAvx2));
    if (!memory)
        return nullptr;
    OcclusionRasterizerAvx2* object = new (memory) OcclusionRasterizerAvx2();
    object->setBufferSize(8, 4);
    return object;
}

OcclusionRasterizerAvx2::OcclusionRasterizerAvx2()
{
    Avx2Kernel::initialize(*this);
}

OcclusionRasterizerAvx2::~OcclusionRasterizerAvx2()
{
    if (tiles)
        freeAligned(tiles);
    tiles = nullptr;
}

void OcclusionRasterizerAvx2::setBufferSize(int32_t newWidth, int32_t newHeight)
{
    Avx2Kernel::setBufferSize(*this, newWidth, newHeight);
}

void OcclusionRasterizerAvx2::getBufferSize(uint32_t& outWidth, uint32_t& outHeight) const
{
    Avx2Kernel::getBufferSize(*this, outWidth, outHeight);
}

void OcclusionRasterizerAvx2::computeBinSize(uint32_t binsAcross, uint32_t binsDown, uint32_t& binWidth,
                                             uint32_t& binHeight) const
{
    Avx2Kernel::computeBinSize(*this, binsAcross, binsDown, binWidth, binHeight);
}

void OcclusionRasterizerAvx2::setNearDistance(float distance)
{
    Avx2Kernel::setNearDistance(*this, distance);
}

float OcclusionRasterizerAvx2::getNearDistance() const
{
    return nearDistance;
}

void OcclusionRasterizerAvx2::clearDepth()
{
    Avx2Kernel::clearDepth(*this);
}

void OcclusionRasterizerAvx2::mergeFrom(const QsMaskedOcclusionCulling& other)
{
    Avx2Kernel::mergeFrom(*this, other);
}

OcclusionTestResult OcclusionRasterizerAvx2::rasterizeOccluders(const float* vertices, const uint16_t* indices,
                                                                int32_t triangleCount, const Matrix4x4* matrix,
                                                                uint32_t backfaceMode, uint32_t clipPlaneMask,
                                                                const OccluderVertexLayout& layout)
{
    return Avx2Kernel::drawOrTestMesh<false>(*this, vertices, indices, triangleCount, matrix, backfaceMode, clipPlaneMask,
                                         layout);
}

OcclusionTestResult OcclusionRasterizerAvx2::testScreenRect(float xMin, float yMin, float xMax, float yMax,
                                                            float wMin) const
{
    return Avx2Kernel::testScreenRect(*this, xMin, yMin, xMax, yMax, wMin);
}

OcclusionTestResult OcclusionRasterizerAvx2::testOccludeeTriangles(const float* vertices, const uint16_t* indices,
                                                                   int32_t triangleCount, const Matrix4x4* matrix,
                                                                   uint32_t backfaceMode, uint32_t clipPlaneMask,
                                                                   const OccluderVertexLayout& layout) const
{
    return Avx2Kernel::drawOrTestMesh<true>(*this, vertices, indices, triangleCount, matrix, backfaceMode, clipPlaneMask,
                                        layout);
}

void OcclusionRasterizerAvx2::binOccluders(const float* vertices, const uint16_t* indices, int32_t triangleCount,
                                           BinTriangleList* binLists, uint32_t binsAcross, uint32_t binsDown,
                                           const Matrix4x4* matrix, uint32_t backfaceMode, uint32_t clipPlaneMask,
                                           const OccluderVertexLayout& layout) const
{
    Avx2Kernel::binOccluders(*this, vertices, indices, triangleCount, binLists, binsAcross, binsDown, matrix, backfaceMode,
                         clipPlaneMask, layout);
}

void OcclusionRasterizerAvx2::rasterizeBin(const BinTriangleList& binList, const ScreenRect* scissor)
{
    Avx2Kernel::rasterizeBin(*this, binList, scissor);
}

void OcclusionRasterizerAvx2::readDepthImage(float* destination, bool flipRows) const
{
    Avx2Kernel::readDepthImage(*this, destination, flipRows);
}

OcclusionCounters OcclusionRasterizerAvx2::getCounters() const
{
    return counters;
}

int32_t OcclusionRasterizerAvx2::getSimdLevel() const
{
    return 2;
}

#pragma once
// The occlusion rasterizer's algorithms, written once over a lane type S and an object type Obj.
// Each implementation's source file defines its own S (4 lanes with the base instruction set, 4
// lanes with SSE4.1, 8 lanes with AVX2 and FMA) inside an anonymous namespace and instantiates this
// template with it. Because S has internal linkage, so has every instantiation: each implementation
// gets its own compiled copy of the front end, the set-up, the traversal and the per-tile steps, and
// the linker can never hand one file's wider instructions to another. For the same reason nothing in
// here calls an inline function of another header: only intrinsics, the lane type and libc.
//
// S provides (all lane-wise on L lanes): the float vector F and the 32-bit integer vector I with
// load/store/set, arithmetic, comparisons giving all-ones masks, selects, the float-to-integer
// conversions (rounding by the control register, and truncation), mulAdd/mulSub (fused only in the
// 256-bit type), onesShl (all ones shifted left by a count, 0 from 32 on), transposeRows (rows of a
// tile to the coverage words of its blocks), subSat16, dot4 and crossing4 for the clipper and
// rectPixels for the rectangle test.
#include <immintrin.h>

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "base/3d/occlusion/QsMaskedOcclusionCulling.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"

#define VANTOR_OCCLUSION_INLINE __attribute__((always_inline)) inline

template <class S, class Obj>
struct OcclusionKernel
{
    using F = typename S::F;
    using I = typename S::I;
    using DepthTile = typename Obj::DepthTile;

    static constexpr int32_t L = S::LANES;
    static constexpr int32_t T = S::TILE_HEIGHT;
    static constexpr int32_t LOG2_T = S::LOG2_TILE_HEIGHT;
    static constexpr uint32_t ALL_LANES = (1u << L) - 1u;
    // A batch appends at most 6 triangles per lane and the ring is drained before new triangles are
    // read, so 8 entries per lane never overflow.
    static constexpr uint32_t RING_CAPACITY = 8u * L;
    static constexpr uint32_t ROUNDING_BITS = 0x6000u;

    static_assert(T == L, "a tile holds one 8 x 4 block per lane");
    static_assert((1 << LOG2_T) == T, "tile height is a power of two");

    // --- Small helpers (no std:: functions: see the file comment) ---

    static VANTOR_OCCLUSION_INLINE int32_t minInt(int32_t a, int32_t b) { return a < b ? a : b; }
    static VANTOR_OCCLUSION_INLINE int32_t maxInt(int32_t a, int32_t b) { return a > b ? a : b; }
    // Wrapping 32-bit arithmetic: the fixed-point set-up relies on it and signed overflow would be
    // undefined in C++.
    static VANTOR_OCCLUSION_INLINE int32_t wrapAdd(int32_t a, int32_t b)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    }
    static VANTOR_OCCLUSION_INLINE int32_t wrapMul(int32_t a, int32_t b)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    }
    static VANTOR_OCCLUSION_INLINE int lowestLane(uint32_t mask) { return __builtin_ctz(mask); }

    // Forces round-to-nearest-even for the operations that round projected coordinates and puts back
    // only the caller's rounding field on every return (the flush-to-zero bits stay as they are).
    struct RoundingScope
    {
        uint32_t saved;
        RoundingScope()
        {
            uint32_t csr = _mm_getcsr();
            saved = csr & ROUNDING_BITS;
            _mm_setcsr(csr & ~ROUNDING_BITS);
        }
        ~RoundingScope() { _mm_setcsr((_mm_getcsr() & ~ROUNDING_BITS) | saved); }
        RoundingScope(const RoundingScope&) = delete;
        RoundingScope& operator=(const RoundingScope&) = delete;
    };

    // --- Small operations ---

    static void initialize(Obj& o)
    {
        o.tiles = nullptr;
        o.fullScissor = ScreenRect{0, 0, 0, 0};
        o.nearDistance = 0.0f;
        const float planes[5][4] = {
            {0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 1.0f, 0.0f},
            {0.0f, 1.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 1.0f, 0.0f},
        };
        memcpy(o.clipPlanes, planes, sizeof(planes));
        o.width = 0;
        o.height = 0;
        o.tilesAcross = 0;
        o.tilesDown = 0;
        memset(&o.counters, 0, sizeof(o.counters));
    }

    static void setBufferSize(Obj& o, int32_t width, int32_t height)
    {
        if (o.tiles)
        {
            o.freeAligned(o.tiles);
            o.tiles = nullptr;
        }
        if (width < 0 || height < 0)
        {
            Log::getInstance().printError("Error: QsMaskedOcclusionCulling: invalid buffer size %d x %d\n", width,
                                          height);
            width = maxInt(width, 0);
            height = maxInt(height, 0);
        }
        o.width = width;
        o.height = height;
        o.tilesAcross = static_cast<int32_t>((static_cast<int64_t>(width) + 31) >> 5);
        o.tilesDown = static_cast<int32_t>((static_cast<int64_t>(height) + T - 1) >> LOG2_T);

        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        for (int32_t i = 0; i < L; ++i)
        {
            o.screenScaleX[i] = w * 0.5f;
            o.screenOffsetX[i] = w * 0.5f;
            o.screenScaleY[i] = -h * 0.5f;
            o.screenOffsetY[i] = h * 0.5f;
        }
        o.rectScale[0] = o.rectScale[1] = w * 0.5f;
        o.rectScale[2] = o.rectScale[3] = -h * 0.5f;
        o.rectOffset[0] = o.rectOffset[1] = w * 0.5f;
        o.rectOffset[2] = o.rectOffset[3] = h * 0.5f;
        o.pixelMax[0] = o.pixelMax[1] = width - 1;
        o.pixelMax[2] = o.pixelMax[3] = height - 1;

        // The side planes lie about one pixel outside the buffer, so that clipping never cuts a
        // triangle at a pixel the buffer holds.
        const float dx = 2.0f / w;
        const float dy = 2.0f / h;
        const float planes[4][4] = {
            {1.0f - dx, 0.0f, 1.0f, 0.0f}, {dx - 1.0f, 0.0f, 1.0f, 0.0f},
            {0.0f, 1.0f - dy, 1.0f, 0.0f}, {0.0f, dy - 1.0f, 1.0f, 0.0f},
        };
        memcpy(o.clipPlanes[1], planes, sizeof(planes));
        o.fullScissor = ScreenRect{0, 0, wrapMul(o.tilesAcross, 32), wrapMul(o.tilesDown, T)};

        const int64_t tileCount = static_cast<int64_t>(o.tilesAcross) * o.tilesDown;
        if (tileCount <= 0)
            return;
        // Tile indices are 32-bit throughout the drawing code.
        if (tileCount <= INT32_MAX)
            o.tiles = static_cast<DepthTile*>(
                o.allocateAligned(64, static_cast<uint64_t>(tileCount) * sizeof(DepthTile)));
        if (!o.tiles)
            Log::getInstance().printError(
                "Error: QsMaskedOcclusionCulling: cannot allocate the depth tiles of a %d x %d buffer\n", width,
                height);
    }

    static void getBufferSize(const Obj& o, uint32_t& width, uint32_t& height)
    {
        width = static_cast<uint32_t>(o.width);
        height = static_cast<uint32_t>(o.height);
    }

    static void computeBinSize(const Obj& o, uint32_t binsAcross, uint32_t binsDown, uint32_t& binWidth,
                               uint32_t& binHeight)
    {
        // A grid of 0 bins has no bin size; 0 keeps callers from dividing by zero.
        if (binsAcross == 0 || binsDown == 0)
        {
            binWidth = 0;
            binHeight = 0;
            return;
        }
        binWidth = (static_cast<uint32_t>(o.width) / binsAcross) & ~31u;
        binHeight = (static_cast<uint32_t>(o.height) / binsDown) & ~static_cast<uint32_t>(T - 1);
    }

    static void setNearDistance(Obj& o, float distance)
    {
        o.nearDistance = distance;
        o.clipPlanes[0][0] = 0.0f;
        o.clipPlanes[0][1] = 0.0f;
        o.clipPlanes[0][2] = 1.0f;
        o.clipPlanes[0][3] = -distance;
    }

    static int32_t tileCount(const Obj& o) { return o.tiles ? o.tilesAcross * o.tilesDown : 0; }

    static void clearDepth(Obj& o)
    {
        const F farDepth = S::set1F(-1.0f);
        const F emptyDepth = S::set1F(FLT_MAX);
        const I none = S::zeroI();
        const int32_t count = tileCount(o);
        for (int32_t i = 0; i < count; ++i)
        {
            DepthTile& tile = o.tiles[i];
            S::storeF(tile.depth0, farDepth);
            S::storeF(tile.depth1, emptyDepth);
            S::storeI(reinterpret_cast<int32_t*>(tile.coverage), none);
        }
    }

    static void mergeFrom(Obj& o, const QsMaskedOcclusionCulling& otherBase)
    {
        const Obj& other = static_cast<const Obj&>(otherBase);
        if (otherBase.getSimdLevel() != o.getSimdLevel() || other.width != o.width || other.height != o.height)
        {
            Log::getInstance().printError(
                "Internal Error: QsMaskedOcclusionCulling::mergeFrom: the other buffer differs in class or size\n");
            return;
        }
        if (!other.tiles)
            return;
        const I allOnes = S::set1I(-1);
        const I none = S::zeroI();
        const F two = S::set1F(2.0f);
        const F emptyDepth = S::set1F(FLT_MAX);
        const int32_t count = tileCount(o);
        for (int32_t i = 0; i < count; ++i)
        {
            DepthTile& a = o.tiles[i];
            const DepthTile& b = other.tiles[i];
            F a0 = S::loadF(a.depth0);
            F a1 = S::loadF(a.depth1);
            I aCoverage = S::loadI(reinterpret_cast<const int32_t*>(a.coverage));
            const F b0 = S::loadF(b.depth0);
            const F b1 = S::loadF(b.depth1);
            const I bCoverage = S::loadI(reinterpret_cast<const int32_t*>(b.coverage));

            // Layer 0 of the other buffer holds content where its sign bit is clear.
            if (S::signBitsF(b0) != static_cast<int>(ALL_LANES))
            {
                a0 = S::maxF(a0, b0);
                const I behind = S::template sraI<31>(S::castToI(S::subF(a1, a0)));
                aCoverage = S::andNotI(behind, aCoverage);
            }
            if (S::signBitsI(S::cmpEqI(bCoverage, none)) != static_cast<int>(ALL_LANES))
            {
                const I unusable = S::orI(S::cmpEqI(bCoverage, none), S::template sraI<31>(S::castToI(S::subF(b1, a0))));
                const I incoming = S::andNotI(unusable, bCoverage);
                const F spread = S::mulSub(two, a1, S::addF(a0, b1));
                const I replace =
                    S::andNotI(unusable, S::orI(S::cmpEqI(incoming, allOnes), S::template sraI<31>(S::castToI(spread))));
                const I mask = S::orI(S::andNotI(replace, aCoverage), incoming);
                const F z = S::minF(S::selectF(b1, a1, S::castToF(unusable)), S::selectF(a1, b1, S::castToF(replace)));
                const I full = S::cmpEqI(mask, allOnes);
                const F fullF = S::castToF(full);
                a0 = S::selectF(a0, z, fullF);
                a1 = S::selectF(z, emptyDepth, fullF);
                aCoverage = S::andNotI(full, mask);
            }
            S::storeF(a.depth0, a0);
            S::storeF(a.depth1, a1);
            S::storeI(reinterpret_cast<int32_t*>(a.coverage), aCoverage);
        }
    }

    static void readDepthImage(const Obj& o, float* destination, bool flipRows)
    {
        if (!o.tiles || !destination)
            return;
        for (int32_t y = 0; y < o.height; ++y)
        {
            float* row = destination + static_cast<int64_t>(flipRows ? o.height - 1 - y : y) * o.width;
            const int32_t rowTile = (y >> LOG2_T) * o.tilesAcross;
            const int32_t laneRow = ((y & (T - 1)) >> 2) * 4;
            const int32_t bitRow = (y & 3) * 8;
            for (int32_t x = 0; x < o.width; ++x)
            {
                const DepthTile& tile = o.tiles[rowTile + (x >> 5)];
                const int32_t lane = laneRow + ((x & 31) >> 3);
                const uint32_t bit = 1u << (bitRow + (x & 7));
                row[x] = (tile.coverage[lane] & bit) ? tile.depth1[lane] : tile.depth0[lane];
            }
        }
    }

    // --- Triangle batch front end ---

    struct Batch
    {
        F x[3];
        F y[3];
        F w[3];
    };

    struct RingEntry
    {
        alignas(16) float v[3][4];
    };

    struct ClippedTriangleRing
    {
        RingEntry entries[RING_CAPACITY];
        uint32_t head = 0;
        uint32_t tail = 0;
    };

    struct Cursor
    {
        int64_t consumed = 0;
        const uint16_t* indices = nullptr;
    };

    static VANTOR_OCCLUSION_INLINE bool isPackedLayout(const OccluderVertexLayout& layout)
    {
        return layout.stride == 16 && layout.offsetY == 4 && layout.offsetZ == 12;
    }

    static VANTOR_OCCLUSION_INLINE float readFloat(const char* p)
    {
        float v;
        memcpy(&v, p, sizeof(v));
        return v;
    }

    static VANTOR_OCCLUSION_INLINE const char* vertexAddress(const float* vertices, uint16_t index, int32_t stride)
    {
        return reinterpret_cast<const char*>(vertices) + wrapMul(index, stride);
    }

    // One polygon clip against one plane (Sutherland-Hodgman), starting with the edge from the last
    // point to the first. Returns the new point count. Exact arithmetic never yields more than 8
    // points; the cap keeps rounding in nearly collinear corners from writing past the buffer.
    static int clipPolygon(const float (*in)[4], int count, float (*out)[4], const float* plane)
    {
        int n = 0;
        const float* p = in[count - 1];
        float dp = S::dot4(p, plane);
        for (int j = 0; j < count; ++j)
        {
            const float* c = in[j];
            const float dc = S::dot4(c, plane);
            const bool pInside = !__builtin_signbit(dp);
            const bool cInside = !__builtin_signbit(dc);
            if (pInside && n < 8)
                memcpy(out[n++], p, sizeof(float) * 4);
            if (pInside != cInside && n < 8)
            {
                if (pInside)
                    S::crossing4(out[n++], p, c, dp / (dp - dc));
                else
                    S::crossing4(out[n++], c, p, dc / (dc - dp));
            }
            p = c;
            dp = dc;
        }
        return n;
    }

    // Fills one batch, from the ring of clipped triangles while it holds any, else from the mesh
    // (transformed to clip space). Fresh mesh triangles wholly outside an enabled plane are dropped;
    // when any lane crosses a plane, every live lane is clipped into the ring and the batch comes back
    // empty, so that the triangles keep mesh order.
    static void assembleTriangleBatch(const Obj& o, ClippedTriangleRing& ring, int32_t triangleCount, Cursor& cursor,
                                      Batch& batch, const float* vertices, const OccluderVertexLayout& layout, bool packed,
                                      const Matrix4x4* matrix, uint32_t& triangleLaneMask, uint32_t clipPlaneMask)
    {
        alignas(32) float x[3][L];
        alignas(32) float y[3][L];
        alignas(32) float w[3][L];

        const uint32_t queued = (ring.head - ring.tail) & (RING_CAPACITY - 1);
        if (queued != 0)
        {
            const uint32_t taken = queued < static_cast<uint32_t>(L) ? queued : static_cast<uint32_t>(L);
            for (uint32_t i = 0; i < static_cast<uint32_t>(L); ++i)
            {
                // Lanes past the taken ones repeat the first entry; no mask holds them.
                const RingEntry& e = ring.entries[(ring.tail + (i < taken ? i : 0)) & (RING_CAPACITY - 1)];
                for (int k = 0; k < 3; ++k)
                {
                    x[k][i] = e.v[k][0];
                    y[k][i] = e.v[k][1];
                    w[k][i] = e.v[k][2];
                }
            }
            ring.tail = (ring.tail + taken) & (RING_CAPACITY - 1);
            for (int k = 0; k < 3; ++k)
            {
                batch.x[k] = S::loadF(x[k]);
                batch.y[k] = S::loadF(y[k]);
                batch.w[k] = S::loadF(w[k]);
            }
            triangleLaneMask = (1u << taken) - 1u;
            return;
        }

        const int64_t left = static_cast<int64_t>(triangleCount) - cursor.consumed;
        const int32_t m = left < L ? static_cast<int32_t>(left) : L;
        const uint16_t* idx = cursor.indices;
        if (packed)
        {
            // Whole vertices of four floats, transposed four lanes at a time; element 2 is not used.
            for (int32_t g = 0; g < L; g += 4)
            {
                for (int k = 0; k < 3; ++k)
                {
                    __m128 v[4];
                    for (int32_t j = 0; j < 4; ++j)
                    {
                        const int32_t lane = g + j < m ? g + j : 0;
                        v[j] = _mm_loadu_ps(reinterpret_cast<const float*>(vertexAddress(vertices, idx[3 * lane + k], 16)));
                    }
                    _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
                    _mm_storeu_ps(&x[k][g], v[0]);
                    _mm_storeu_ps(&y[k][g], v[1]);
                    _mm_storeu_ps(&w[k][g], v[3]);
                }
            }
        }
        else if constexpr (S::GATHERS)
        {
            // The indices of all lanes at once; lanes from m on read the batch's first triangle.
            for (int k = 0; k < 3; ++k)
            {
                alignas(32) int32_t offsets[L];
                for (int32_t lane = 0; lane < L; ++lane)
                    offsets[lane] = wrapMul(idx[3 * (lane < m ? lane : 0) + k], layout.stride);
                S::gatherVertex(vertices, offsets, layout, batch.x[k], batch.y[k], batch.w[k]);
            }
        }
        else
        {
            for (int32_t lane = 0; lane < L; ++lane)
            {
                const int32_t t = lane < m ? lane : 0;
                for (int k = 0; k < 3; ++k)
                {
                    const char* p = vertexAddress(vertices, idx[3 * t + k], layout.stride);
                    x[k][lane] = readFloat(p);
                    y[k][lane] = readFloat(p + layout.offsetY);
                    w[k][lane] = readFloat(p + layout.offsetZ);
                }
            }
        }
        for (int k = 0; k < 3; ++k)
        {
            F vx;
            F vy;
            F vz;
            if (S::GATHERS && !packed)
            {
                vx = batch.x[k];
                vy = batch.y[k];
                vz = batch.w[k];
            }
            else
            {
                vx = S::loadF(x[k]);
                vy = S::loadF(y[k]);
                vz = S::loadF(w[k]);
            }
            if (matrix)
            {
                const float(*mm)[4] = matrix->m;
                batch.x[k] = S::mulAdd(vx, S::set1F(mm[0][0]),
                                       S::mulAdd(vy, S::set1F(mm[1][0]), S::mulAdd(vz, S::set1F(mm[2][0]), S::set1F(mm[3][0]))));
                batch.y[k] = S::mulAdd(vx, S::set1F(mm[0][1]),
                                       S::mulAdd(vy, S::set1F(mm[1][1]), S::mulAdd(vz, S::set1F(mm[2][1]), S::set1F(mm[3][1]))));
                batch.w[k] = S::mulAdd(vx, S::set1F(mm[0][3]),
                                       S::mulAdd(vy, S::set1F(mm[1][3]), S::mulAdd(vz, S::set1F(mm[2][3]), S::set1F(mm[3][3]))));
            }
            else
            {
                batch.x[k] = vx;
                batch.y[k] = vy;
                batch.w[k] = vz;
            }
        }
        // Always the full batch width: only the last batch of a mesh is partial.
        cursor.consumed += L;
        cursor.indices += 3 * L;

        triangleLaneMask = (1u << m) - 1u;
        const uint32_t reclipLaneMask = triangleLaneMask;
        if (clipPlaneMask == 0 || reclipLaneMask == 0)
            return;

        uint32_t straddle[5] = {0, 0, 0, 0, 0};
        uint32_t anyStraddle = 0;
        const F nearDistance = S::set1F(o.nearDistance);
        for (int plane = 0; plane < 5; ++plane)
        {
            if (!(clipPlaneMask & (1u << plane)))
                continue;
            uint32_t outside[3];
            for (int k = 0; k < 3; ++k)
            {
                F value;
                switch (plane)
                {
                case 0: value = S::subF(batch.w[k], nearDistance); break;
                case 1: value = S::addF(batch.x[k], batch.w[k]); break;
                case 2: value = S::subF(batch.w[k], batch.x[k]); break;
                case 3: value = S::addF(batch.y[k], batch.w[k]); break;
                default: value = S::subF(batch.w[k], batch.y[k]); break;
                }
                outside[k] = static_cast<uint32_t>(S::signBitsF(value));
            }
            const uint32_t allOutside = outside[0] & outside[1] & outside[2];
            const uint32_t anyOutside = outside[0] | outside[1] | outside[2];
            triangleLaneMask &= ~allOutside;
            straddle[plane] = anyOutside & ~allOutside;
            anyStraddle |= straddle[plane];
        }
        uint32_t clipLanes = triangleLaneMask & reclipLaneMask;
        if ((clipLanes & anyStraddle) == 0)
            return;

        // Some lane crosses a plane: every live lane goes through the clipper, in lane order, so that
        // the triangles keep mesh order when they come back from the ring.
        for (int k = 0; k < 3; ++k)
        {
            S::storeF(x[k], batch.x[k]);
            S::storeF(y[k], batch.y[k]);
            S::storeF(w[k], batch.w[k]);
        }
        while (clipLanes)
        {
            const int lane = lowestLane(clipLanes);
            clipLanes &= clipLanes - 1;
            float polygon[2][8][4];
            for (int k = 0; k < 3; ++k)
            {
                polygon[0][k][0] = x[k][lane];
                polygon[0][k][1] = y[k][lane];
                polygon[0][k][2] = w[k][lane];
                polygon[0][k][3] = 1.0f;
            }
            int count = 3;
            int current = 0;
            for (int plane = 0; plane < 5 && count > 0; ++plane)
            {
                if (!(clipPlaneMask & (1u << plane)) || !(straddle[plane] & (1u << lane)))
                    continue;
                count = clipPolygon(polygon[current], count, polygon[current ^ 1], o.clipPlanes[plane]);
                current ^= 1;
            }
            for (int j = 1; j + 1 < count; ++j)
            {
                RingEntry& e = ring.entries[ring.head];
                memcpy(e.v[0], polygon[current][0], sizeof(e.v[0]));
                memcpy(e.v[1], polygon[current][j], sizeof(e.v[1]));
                memcpy(e.v[2], polygon[current][j + 1], sizeof(e.v[2]));
                ring.head = (ring.head + 1) & (RING_CAPACITY - 1);
            }
        }
        triangleLaneMask = 0;
    }

    // --- Projection and face test ---

    // Vertices of a batch in screen space: fixed-point x, y in 1/256 pixel, their float copies and
    // z = 1/w.
    struct Projected
    {
        I fx[3];
        I fy[3];
        F px[3];
        F py[3];
        F z[3];
    };

    static VANTOR_OCCLUSION_INLINE void project(const Obj& o, const Batch& batch, Projected& p)
    {
        const F one = S::set1F(1.0f);
        const F scaleX = S::loadF(o.screenScaleX);
        const F scaleY = S::loadF(o.screenScaleY);
        const F offsetX = S::loadF(o.screenOffsetX);
        const F offsetY = S::loadF(o.screenOffsetY);
        const F toFixed = S::set1F(256.0f);
        const F fromFixed = S::set1F(1.0f / 256.0f);
        for (int k = 0; k < 3; ++k)
        {
            const F r = S::divF(one, batch.w[k]);
            p.z[k] = r;
            const F sx = S::mulAdd(S::mulF(batch.x[k], scaleX), r, offsetX);
            const F sy = S::mulAdd(S::mulF(batch.y[k], scaleY), r, offsetY);
            p.fx[k] = S::cvtRound(S::mulF(sx, toFixed));
            p.fy[k] = S::cvtRound(S::mulF(sy, toFixed));
            p.px[k] = S::mulF(S::cvtToF(p.fx[k]), fromFixed);
            p.py[k] = S::mulF(S::cvtToF(p.fy[k]), fromFixed);
        }
    }

    static VANTOR_OCCLUSION_INLINE void swapLanes(I& a, I& b, I mask)
    {
        const I t = S::selectI(a, b, mask);
        b = S::selectI(b, a, mask);
        a = t;
    }
    static VANTOR_OCCLUSION_INLINE void swapLanes(F& a, F& b, F mask)
    {
        const F t = S::selectF(a, b, mask);
        b = S::selectF(b, a, mask);
        a = t;
    }

    // Bit 0 of backfaceMode drops triangles of non-positive screen area, bit 1 those of positive
    // area; with bit 0 clear the non-positive ones are turned (vertices 0 and 2 swapped).
    static VANTOR_OCCLUSION_INLINE uint32_t applyBackfaceMode(Projected& p, uint32_t backfaceMode,
                                                             uint32_t triangleLaneMask)
    {
        const F area = S::subF(S::mulF(S::subF(p.px[1], p.px[2]), S::subF(p.py[0], p.py[2])),
                               S::mulF(S::subF(p.px[2], p.px[0]), S::subF(p.py[2], p.py[1])));
        const F positive = S::cmpLtF(S::zeroF(), area);
        const uint32_t positiveLanes = static_cast<uint32_t>(S::signBitsF(positive));
        if (!(backfaceMode & 1u))
        {
            const F turn = S::andNotF(positive, S::castToF(S::set1I(-1)));
            const I turnI = S::castToI(turn);
            swapLanes(p.fx[0], p.fx[2], turnI);
            swapLanes(p.fy[0], p.fy[2], turnI);
            swapLanes(p.px[0], p.px[2], turn);
            swapLanes(p.py[0], p.py[2], turn);
            swapLanes(p.z[0], p.z[2], turn);
        }
        uint32_t keep = 0;
        if (!(backfaceMode & 2u))
            keep |= positiveLanes;
        if (!(backfaceMode & 1u))
            keep |= ~positiveLanes & ALL_LANES;
        return triangleLaneMask & keep;
    }

    // --- Triangle set-up ---

    // Per-lane set-up values, read back one lane at a time by the traversal.
    struct Setup
    {
        alignas(32) int32_t widthTiles[L];
        alignas(32) int32_t heightTiles[L];
        alignas(32) int32_t firstIndex[L];
        alignas(32) int32_t middleIndex[L];
        alignas(32) int32_t endIndex[L];
        alignas(32) int32_t middleRight[L];
        alignas(32) float planeStart[L];
        alignas(32) float depthSlopeX[L];
        alignas(32) float depthSlopeY[L];
        alignas(32) float tileStepX[L];
        alignas(32) float rowStep[L];
        alignas(32) float triangleDepthMin[L];
        alignas(32) float triangleDepthMax[L];
        alignas(32) int32_t sign[3][L];
        alignas(32) int32_t absDx[3][L];
        alignas(32) int32_t dy[3][L];
        alignas(32) float slope[3][L];
        alignas(32) int32_t crossingStep[3][L];
        alignas(32) int32_t stepRemainder[3][L];
        alignas(32) int32_t startEdgeCrossing[3][L];
        alignas(32) int32_t startCrossingRemainder[3][L];
    };

    static VANTOR_OCCLUSION_INLINE F min3(F a, F b, F c) { return S::minF(S::minF(a, b), c); }
    static VANTOR_OCCLUSION_INLINE F max3(F a, F b, F c) { return S::maxF(S::maxF(a, b), c); }

    // Tile box, depth plane, vertex rotation and edges of every lane. The occludee test takes the
    // plane's largest value over a block, drawing its smallest. Returns the lanes whose box holds at
    // least one tile.
    template <bool OCCLUDEE>
    static uint32_t setupTriangles(const Obj& o, Projected& p, uint32_t triangleLaneMask, const ScreenRect& scissor,
                                   Setup& s)
    {
        const I notTileX = S::set1I(~31);
        const I notTileY = S::set1I(~(T - 1));

        // Tile box, clamped to the scissor.
        I minX = S::andI(S::cvtTrunc(min3(p.px[0], p.px[1], p.px[2])), notTileX);
        I maxX = S::andI(S::addI(S::cvtTrunc(max3(p.px[0], p.px[1], p.px[2])), S::set1I(32)), notTileX);
        I minY = S::andI(S::cvtTrunc(min3(p.py[0], p.py[1], p.py[2])), notTileY);
        I maxY = S::andI(S::addI(S::cvtTrunc(max3(p.py[0], p.py[1], p.py[2])), S::set1I(T)), notTileY);
        minX = S::maxI(minX, S::set1I(scissor.minX));
        minY = S::maxI(minY, S::set1I(scissor.minY));
        maxX = S::minI(maxX, S::set1I(scissor.maxX));
        maxY = S::minI(maxY, S::set1I(scissor.maxY));
        const I firstColumn = S::template sraI<5>(minX);
        const I widthTiles = S::subI(S::template sraI<5>(maxX), firstColumn);
        const I firstRow = S::template sraI<LOG2_T>(minY);
        const I endRow = S::template sraI<LOG2_T>(maxY);
        const I heightTiles = S::subI(endRow, firstRow);
        const I zero = S::zeroI();
        const I emptyBox = S::orI(S::cmpGtI(S::set1I(1), widthTiles), S::cmpGtI(S::set1I(1), heightTiles));
        triangleLaneMask &= ~static_cast<uint32_t>(S::signBitsI(emptyBox));
        if (!triangleLaneMask)
            return 0;

        // Depth plane z = 1/w over the screen.
        const F x02 = S::subF(p.px[0], p.px[2]);
        const F x12 = S::subF(p.px[1], p.px[2]);
        const F y02 = S::subF(p.py[0], p.py[2]);
        const F y12 = S::subF(p.py[1], p.py[2]);
        const F z02 = S::subF(p.z[0], p.z[2]);
        const F z12 = S::subF(p.z[1], p.z[2]);
        const F d = S::mulSub(x12, y02, S::mulF(x02, y12));
        const F inv = S::divF(S::set1F(1.0f), d);
        const F depthSlopeX = S::mulF(S::mulSub(z12, y02, S::mulF(z02, y12)), inv);
        const F depthSlopeY = S::mulF(S::mulSub(z02, x12, S::mulF(z12, x02)), inv);
        const F corner = S::mulAdd(S::subF(S::cvtToF(minX), p.px[2]), depthSlopeX,
                                   S::mulAdd(S::subF(S::cvtToF(minY), p.py[2]), depthSlopeY, p.z[2]));
        const F stepX8 = S::mulF(depthSlopeX, S::set1F(8.0f));
        const F stepY4 = S::mulF(depthSlopeY, S::set1F(4.0f));
        // The two terms of the subtile depth offset: the plane's smallest (drawing) or largest (occludee
        // test) value over an 8 x 4 block, taken at one of its corners.
        const F subtileDepthOffsetX = OCCLUDEE ? S::maxF(S::zeroF(), stepX8) : S::minF(S::zeroF(), stepX8);
        const F subtileDepthOffsetY = OCCLUDEE ? S::maxF(S::zeroF(), stepY4) : S::minF(S::zeroF(), stepY4);
        S::storeF(s.planeStart, S::addF(S::addF(corner, subtileDepthOffsetX), subtileDepthOffsetY));
        S::storeF(s.depthSlopeX, depthSlopeX);
        S::storeF(s.depthSlopeY, depthSlopeY);
        S::storeF(s.tileStepX, S::mulF(depthSlopeX, S::set1F(32.0f)));
        S::storeF(s.rowStep, S::mulF(depthSlopeY, S::set1F(static_cast<float>(T))));
        S::storeF(s.triangleDepthMin, min3(p.z[0], p.z[1], p.z[2]));
        S::storeF(s.triangleDepthMax, max3(p.z[0], p.z[1], p.z[2]));

        // Rotate until vertex 2 is the top vertex; the rotation keeps the winding.
        I vx[3] = {p.fx[0], p.fx[1], p.fx[2]};
        I vy[3] = {p.fy[0], p.fy[1], p.fy[2]};
        for (int r = 0; r < 2; ++r)
        {
            const I rotate = S::orI(S::orI(S::cmpGtI(vy[2], vy[1]), S::cmpGtI(vy[2], vy[0])), S::cmpEqI(vy[0], vy[2]));
            const I x0 = S::selectI(vx[0], vx[2], rotate);
            const I x1 = S::selectI(vx[1], vx[0], rotate);
            const I x2 = S::selectI(vx[2], vx[1], rotate);
            const I y0 = S::selectI(vy[0], vy[2], rotate);
            const I y1 = S::selectI(vy[1], vy[0], rotate);
            const I y2 = S::selectI(vy[2], vy[1], rotate);
            vx[0] = x0;
            vx[1] = x1;
            vx[2] = x2;
            vy[0] = y0;
            vy[1] = y1;
            vy[2] = y2;
        }
        // The middle vertex is vertex 1 (on the right) when Y0 >= Y1, else vertex 0.
        const I middleLeft = S::cmpGtI(vy[1], vy[0]);
        const I middleRight = S::andNotI(middleLeft, S::set1I(-1));
        S::storeI(s.middleRight, middleRight);
        const I middleX = S::selectI(vx[1], vx[0], middleLeft);
        const I middleY = S::selectI(vy[1], vy[0], middleLeft);
        const I middleRow = S::template sraI<8 + LOG2_T>(S::maxI(middleY, zero));
        const I clampedMiddleRow = S::minI(S::maxI(middleRow, firstRow), endRow);

        // Edges: 0 from the top vertex to vertex 1, 1 from the middle to the bottom vertex, 2 from the
        // top vertex to vertex 0.
        const I cornerX = S::template sllI<8>(minX);
        const I cornerY = S::template sllI<8>(minY);
        I dx[3];
        I dy[3];
        I startX[3];
        I startY[3];
        dx[0] = S::subI(vx[1], vx[2]);
        dy[0] = S::subI(vy[1], vy[2]);
        dx[1] = S::selectI(S::subI(vx[0], vx[1]), S::subI(vx[1], vx[0]), middleLeft);
        dy[1] = S::absI(S::subI(vy[0], vy[1]));
        dx[2] = S::subI(vx[0], vx[2]);
        dy[2] = S::subI(vy[0], vy[2]);
        startX[0] = startX[2] = S::subI(vx[2], cornerX);
        startY[0] = startY[2] = S::subI(vy[2], cornerY);
        startX[1] = S::subI(middleX, cornerX);
        startY[1] = S::subI(middleY, S::template sllI<8 + LOG2_T>(clampedMiddleRow));

        F slope[3];
        for (int e = 0; e < 3; ++e)
            slope[e] = S::divF(S::cvtToF(dx[e]), S::cvtToF(dy[e]));
        // A horizontal edge moves its crossing more than the buffer's width within half a pixel row:
        // a top edge admits the pixel centres on it, a bottom edge does not.
        const float flatSlope = (static_cast<float>(o.width) + 4.0f) * 2.0f;
        const I roundToPixel = S::set1I(127);
        const I pixelMask = S::set1I(~255);
        const I flat0 = S::cmpEqI(dy[0], zero);
        const I flat1 = S::cmpEqI(dy[1], zero);
        slope[0] = S::selectF(slope[0], S::set1F(flatSlope), S::castToF(flat0));
        slope[1] = S::selectF(slope[1], S::set1F(-flatSlope), S::castToF(flat1));
        startY[0] = S::selectI(startY[0], S::andI(S::addI(startY[0], roundToPixel), pixelMask), flat0);
        startY[1] = S::selectI(startY[1], S::andI(S::addI(startY[1], roundToPixel), pixelMask), flat1);
        // That push only clears the buffer when the edge starts near it, as clipping guarantees. With
        // clipping off a vertex far outside would leave the crossing inside the buffer and cover
        // pixels past the edge's end; a flat edge's x matters only through that push, so it starts
        // within two pixels of the buffer.
        const I flatLow = S::set1I(-512);
        const I flatHigh = S::set1I(wrapMul(wrapAdd(o.width, 2), 256));
        startX[0] = S::selectI(startX[0], S::subI(S::minI(S::maxI(vx[2], flatLow), flatHigh), cornerX), flat0);
        startX[1] = S::selectI(startX[1], S::subI(S::minI(S::maxI(middleX, flatLow), flatHigh), cornerX), flat1);

        const F rowScale = S::set1F(256.0f * T);
        const I one = S::set1I(1);
        for (int e = 0; e < 3; ++e)
        {
            const I sign = S::orI(S::template sraI<31>(dx[e]), one);
            const I absDx = S::absI(dx[e]);
            const I crossingStep = S::cvtTrunc(S::mulF(slope[e], rowScale));
            const I stepRemainder =
                S::subI(S::template sllI<8 + LOG2_T>(absDx), S::mulLoI(S::absI(crossingStep), dy[e]));
            // The crossing at the top of the edge's first tile row, with its Bresenham remainder.
            const I above = S::template sraI<31>(startY[e]);
            const I s2 = S::subI(S::xorI(sign, above), above);
            const I bias = S::template srlI<31>(s2);
            const I o2 = S::cvtTrunc(S::mulF(S::cvtToF(S::subI(zero, startY[e])), slope[e]));
            I err = S::subI(S::subI(S::mulLoI(absDx, S::absI(startY[e])), S::mulLoI(S::absI(o2), dy[e])), bias);
            I crossing = S::addI(startX[e], o2);
            const I under = S::template sraI<31>(err);
            crossing = S::addI(crossing, S::andI(under, s2));
            err = S::addI(err, S::andI(under, dy[e]));
            const I startCrossingRemainder = S::selectI(err, S::subI(S::subI(dy[e], err), one), above);
            S::storeI(s.sign[e], sign);
            S::storeI(s.absDx[e], absDx);
            S::storeI(s.dy[e], dy[e]);
            S::storeF(s.slope[e], slope[e]);
            S::storeI(s.crossingStep[e], crossingStep);
            S::storeI(s.stepRemainder[e], stepRemainder);
            S::storeI(s.startEdgeCrossing[e], S::addI(S::addI(crossing, roundToPixel), bias));
            S::storeI(s.startCrossingRemainder[e], startCrossingRemainder);
        }

        const I tilesAcross = S::set1I(o.tilesAcross);
        S::storeI(s.firstIndex, S::addI(S::mulLoI(firstRow, tilesAcross), firstColumn));
        S::storeI(s.middleIndex, S::addI(S::mulLoI(middleRow, tilesAcross), firstColumn));
        S::storeI(s.endIndex, S::addI(S::mulLoI(endRow, tilesAcross), firstColumn));
        S::storeI(s.widthTiles, widthTiles);
        S::storeI(s.heightTiles, heightTiles);
        return triangleLaneMask;
    }

    // --- Tile traversal ---

    // One edge of the triangle being traversed, for the T pixel rows of the current tile row.
    struct EdgeRows
    {
        I edgeCrossing;
        I crossingRemainder;
        I sign;
        I dy;
        I stepRemainder;
        I crossingStep;
    };

    static VANTOR_OCCLUSION_INLINE void stepEdge(EdgeRows& e)
    {
        e.crossingRemainder = S::subI(e.crossingRemainder, e.stepRemainder);
        const I under = S::template sraI<31>(e.crossingRemainder);
        e.crossingRemainder = S::addI(e.crossingRemainder, S::andI(under, e.dy));
        e.edgeCrossing = S::addI(e.edgeCrossing, S::addI(S::andI(under, e.sign), e.crossingStep));
    }

    // The occluder merge of one tile: per block, the triangle's coverage and its farthest depth there
    // join the working layer, which is dropped when the triangle lies much nearer or covers the whole
    // block, and folded into layer 0 once all 32 pixels belong to it.
    static VANTOR_OCCLUSION_INLINE void updateOccluderTile(DepthTile& tile, I coverage, F planeDepth, F triangleDepthMin,
                                                           F depth0)
    {
        const I none = S::zeroI();
        const I allOnes = S::set1I(-1);
        const F z = S::maxF(planeDepth, triangleDepthMin);
        const F depth1 = S::loadF(tile.depth1);
        const I oldCoverage = S::loadI(reinterpret_cast<const int32_t*>(tile.coverage));
        const F dead = S::orF(S::cmpLtF(z, depth0), S::castToF(S::cmpEqI(coverage, none)));
        const I full = S::cmpEqI(coverage, allOnes);
        const F spread = S::subF(S::mulF(S::set1F(2.0f), depth1), S::addF(z, depth0));
        const I discard = S::orI(full, S::template sraI<31>(S::castToI(spread)));
        const I mask = S::orI(S::andNotI(discard, oldCoverage), coverage);
        const F newDepth1 = S::selectF(S::minF(z, depth1), z, S::castToF(discard));
        const I promote = S::cmpEqI(mask, allOnes);
        const F promoteF = S::castToF(promote);
        const F outDepth0 = S::selectF(S::selectF(depth0, newDepth1, promoteF), depth0, dead);
        const F outDepth1 = S::selectF(S::selectF(newDepth1, S::set1F(FLT_MAX), promoteF), depth1, dead);
        const I outCoverage = S::selectI(S::andNotI(promote, mask), oldCoverage, S::castToI(dead));
        S::storeF(tile.depth0, outDepth0);
        S::storeF(tile.depth1, outDepth1);
        S::storeI(reinterpret_cast<int32_t*>(tile.coverage), outCoverage);
    }

    // The tiles of one tile row from column start on: coverage from the edges' crossings, then the
    // operation's per-tile step. Returns true when the occludee test found a visible block.
    template <bool OCCLUDEE, int NUM_LEFT, int NUM_RIGHT>
    static VANTOR_OCCLUSION_INLINE bool traverseTileRow(DepthTile* tiles, int32_t rowIndex, int32_t start, int32_t end,
                                                        const EdgeRows* const* leftEdges,
                                                        const EdgeRows* const* rightEdges, F rowDepth, F tileStepX,
                                                        F triangleDepthMin, F triangleDepthMax)
    {
        const I zero = S::zeroI();
        const I startPixel = S::set1I(start * 32);
        I left[NUM_LEFT > 0 ? NUM_LEFT : 1];
        I right[NUM_RIGHT > 0 ? NUM_RIGHT : 1];
        for (int e = 0; e < NUM_LEFT; ++e)
            left[e] = S::maxI(S::subI(S::template sraI<8>(leftEdges[e]->edgeCrossing), startPixel), zero);
        for (int e = 0; e < NUM_RIGHT; ++e)
            right[e] = S::maxI(S::subI(S::template sraI<8>(rightEdges[e]->edgeCrossing), startPixel), zero);
        F depth = S::addF(rowDepth, S::mulF(S::set1F(static_cast<float>(start)), tileStepX));
        const I tileWidth = S::set1I(32);
        DepthTile* tile = tiles + rowIndex + start;
        for (int32_t column = start;;)
        {
            const F depth0 = S::loadF(tile->depth0);
            // Skipped when the triangle lies behind layer 0 in every block of the tile.
            if (S::signBitsF(S::cmpLtF(triangleDepthMax, depth0)) != static_cast<int>(ALL_LANES))
            {
                I rows = S::set1I(-1);
                for (int e = 0; e < NUM_LEFT; ++e)
                    rows = S::andI(rows, S::onesShl(left[e]));
                for (int e = 0; e < NUM_RIGHT; ++e)
                    rows = S::andNotI(S::onesShl(right[e]), rows);
                const I coverage = S::transposeRows(rows);
                if constexpr (OCCLUDEE)
                {
                    const F bound = S::minF(depth, triangleDepthMax);
                    const F visible = S::andNotF(S::castToF(S::cmpEqI(coverage, zero)), S::cmpLeF(depth0, bound));
                    if (S::signBitsF(visible))
                        return true;
                }
                else
                {
                    updateOccluderTile(*tile, coverage, depth, triangleDepthMin, depth0);
                }
            }
            if (++column >= end)
                break;
            ++tile;
            depth = S::addF(depth, tileStepX);
            for (int e = 0; e < NUM_LEFT; ++e)
                left[e] = S::subSat16(left[e], tileWidth);
            for (int e = 0; e < NUM_RIGHT; ++e)
                right[e] = S::subSat16(right[e], tileWidth);
        }
        return false;
    }

    // Span accumulators of the edge-bounded traversal, in 1/256 pixel; a tile is 8192 wide.
    struct SpanLimits
    {
        int32_t left;
        int32_t leftStep;
        int32_t right;
        int32_t rightStep;
    };

    template <bool EDGE_BOUNDED>
    static VANTOR_OCCLUSION_INLINE void nextSpan(SpanLimits& span, int32_t widthTiles, int32_t& start, int32_t& end)
    {
        if constexpr (EDGE_BOUNDED)
        {
            start = maxInt(0, minInt(widthTiles - 1, span.left >> 13));
            end = minInt(widthTiles, span.right >> 13);
            span.left = wrapAdd(span.left, span.leftStep);
            span.right = wrapAdd(span.right, span.rightStep);
        }
        else
        {
            start = 0;
            end = widthTiles;
        }
    }

    // Walks one triangle's tiles, tile row by tile row: the part above the middle vertex's tile row,
    // that row, and the part below, each with its own edges on the left and on the right.
    template <bool OCCLUDEE, bool EDGE_BOUNDED, bool MIDDLE_RIGHT>
    static bool traverseTriangle(const Obj& o, const Setup& s, int lane)
    {
        alignas(32) static constexpr int32_t rowOffsets[8] = {128, 384, 640, 896, 1152, 1408, 1664, 1920};
        alignas(32) static constexpr float rowOffsetsF[8] = {128, 384, 640, 896, 1152, 1408, 1664, 1920};
        alignas(32) static constexpr float blockX[8] = {0, 8, 16, 24, 0, 8, 16, 24};
        alignas(32) static constexpr float blockY[8] = {0, 0, 0, 0, 4, 4, 4, 4};

        const I yi = S::loadI(rowOffsets);
        const F yf = S::loadF(rowOffsetsF);
        EdgeRows edges[3];
        for (int e = 0; e < 3; ++e)
        {
            EdgeRows& edge = edges[e];
            edge.sign = S::set1I(s.sign[e][lane]);
            edge.dy = S::set1I(s.dy[e][lane]);
            edge.stepRemainder = S::set1I(s.stepRemainder[e][lane]);
            edge.crossingStep = S::set1I(s.crossingStep[e][lane]);
            const I absDx = S::set1I(s.absDx[e][lane]);
            const I offset = S::cvtTrunc(S::mulF(S::set1F(s.slope[e][lane]), yf));
            I remainder = S::subI(S::set1I(s.startCrossingRemainder[e][lane]),
                                  S::subI(S::mulLoI(absDx, yi), S::mulLoI(S::absI(offset), edge.dy)));
            I crossing = S::addI(S::set1I(s.startEdgeCrossing[e][lane]), offset);
            const I under = S::template sraI<31>(remainder);
            edge.crossingRemainder = S::addI(remainder, S::andI(under, edge.dy));
            edge.edgeCrossing = S::addI(crossing, S::andI(under, edge.sign));
        }

        DepthTile* tiles = o.tiles;
        const int32_t tilesAcross = o.tilesAcross;
        const int32_t widthTiles = s.widthTiles[lane];
        int32_t rowIndex = s.firstIndex[lane];
        const int32_t middleIndex = s.middleIndex[lane];
        const int32_t endIndex = s.endIndex[lane];
        const F depthSlopeX = S::set1F(s.depthSlopeX[lane]);
        F rowDepth;
        if constexpr (L == 8)
            rowDepth = S::mulAdd(depthSlopeX, S::loadF(blockX),
                                 S::mulAdd(S::set1F(s.depthSlopeY[lane]), S::loadF(blockY), S::set1F(s.planeStart[lane])));
        else
            rowDepth = S::addF(S::set1F(s.planeStart[lane]), S::mulF(depthSlopeX, S::loadF(blockX)));
        const F tileStepX = S::set1F(s.tileStepX[lane]);
        const F rowStep = S::set1F(s.rowStep[lane]);
        const F triangleDepthMin = S::set1F(s.triangleDepthMin[lane]);
        const F triangleDepthMax = S::set1F(s.triangleDepthMax[lane]);

        SpanLimits span = {0, 0, 0, 0};
        int32_t lower = 0;
        int32_t lowerStep = 0;
        if constexpr (EDGE_BOUNDED)
        {
            const int32_t step0 = s.crossingStep[0][lane];
            const int32_t step1 = s.crossingStep[1][lane];
            const int32_t step2 = s.crossingStep[2][lane];
            span.leftStep = wrapAdd(step2, -1);
            span.left = wrapAdd(s.startEdgeCrossing[2][lane], minInt(0, span.leftStep));
            span.rightStep = wrapAdd(step0, 1);
            span.right = wrapAdd(wrapAdd(s.startEdgeCrossing[0][lane], maxInt(0, span.rightStep)), 8192);
            if constexpr (MIDDLE_RIGHT)
            {
                lowerStep = wrapAdd(step1, 1);
                lower = wrapAdd(wrapAdd(s.startEdgeCrossing[1][lane], maxInt(0, lowerStep)), 8192);
            }
            else
            {
                lowerStep = wrapAdd(step1, -1);
                lower = wrapAdd(s.startEdgeCrossing[1][lane], minInt(0, lowerStep));
            }
        }

        const EdgeRows* upperLeft[1] = {&edges[2]};
        const EdgeRows* upperRight[1] = {&edges[0]};
        // Below the middle vertex's tile row edge 1 replaces the edge on the middle vertex's side.
        constexpr int LOWER_LEFT = MIDDLE_RIGHT ? 2 : 1;
        constexpr int LOWER_RIGHT = MIDDLE_RIGHT ? 1 : 0;
        const EdgeRows* lowerLeft[1] = {&edges[LOWER_LEFT]};
        const EdgeRows* lowerRight[1] = {&edges[LOWER_RIGHT]};
        const EdgeRows* middleLeft[2] = {&edges[2], &edges[1]};
        const EdgeRows* middleRight[2] = {&edges[0], &edges[1]};
        int32_t start = 0;
        int32_t end = 0;

        if (rowIndex <= middleIndex)
        {
            const int32_t upperEnd = minInt(middleIndex, endIndex);
            while (rowIndex < upperEnd)
            {
                nextSpan<EDGE_BOUNDED>(span, widthTiles, start, end);
                if (traverseTileRow<OCCLUDEE, 1, 1>(tiles, rowIndex, start, end, upperLeft, upperRight, rowDepth,
                                                    tileStepX, triangleDepthMin, triangleDepthMax))
                    return true;
                rowIndex += tilesAcross;
                rowDepth = S::addF(rowDepth, rowStep);
                stepEdge(edges[0]);
                stepEdge(edges[2]);
            }
            if (rowIndex >= endIndex)
                return false;

            // The middle vertex's tile row: edge 1 joins the edges of its side.
            nextSpan<EDGE_BOUNDED>(span, widthTiles, start, end);
            if constexpr (EDGE_BOUNDED)
            {
                // Edge 1's accumulator starts in this row and takes over for the rows below it.
                if constexpr (MIDDLE_RIGHT)
                {
                    span.right = wrapAdd(lower, lowerStep);
                    span.rightStep = lowerStep;
                }
                else
                {
                    span.left = wrapAdd(lower, lowerStep);
                    span.leftStep = lowerStep;
                }
            }
            bool visible;
            if constexpr (MIDDLE_RIGHT)
                visible = traverseTileRow<OCCLUDEE, 1, 2>(tiles, rowIndex, start, end, upperLeft, middleRight, rowDepth,
                                                          tileStepX, triangleDepthMin, triangleDepthMax);
            else
                visible = traverseTileRow<OCCLUDEE, 2, 1>(tiles, rowIndex, start, end, middleLeft, upperRight, rowDepth,
                                                          tileStepX, triangleDepthMin, triangleDepthMax);
            if (visible)
                return true;
            rowIndex += tilesAcross;
            if (rowIndex >= endIndex)
                return false;
            rowDepth = S::addF(rowDepth, rowStep);
            stepEdge(edges[LOWER_LEFT]);
            stepEdge(edges[LOWER_RIGHT]);
        }
        else if constexpr (EDGE_BOUNDED)
        {
            // The middle vertex lies above the box: edge 1 starts in the first row.
            if constexpr (MIDDLE_RIGHT)
            {
                span.right = lower;
                span.rightStep = lowerStep;
            }
            else
            {
                span.left = lower;
                span.leftStep = lowerStep;
            }
        }

        for (;;)
        {
            nextSpan<EDGE_BOUNDED>(span, widthTiles, start, end);
            if (traverseTileRow<OCCLUDEE, 1, 1>(tiles, rowIndex, start, end, lowerLeft, lowerRight, rowDepth, tileStepX,
                                                triangleDepthMin, triangleDepthMax))
                return true;
            rowIndex += tilesAcross;
            if (rowIndex >= endIndex)
                return false;
            rowDepth = S::addF(rowDepth, rowStep);
            stepEdge(edges[LOWER_LEFT]);
            stepEdge(edges[LOWER_RIGHT]);
        }
    }

    template <bool OCCLUDEE>
    static VANTOR_OCCLUSION_INLINE bool traverse(const Obj& o, const Setup& s, int lane)
    {
        const bool edgeBounded = s.widthTiles[lane] > 3 && s.heightTiles[lane] > 3;
        if (edgeBounded)
            return s.middleRight[lane] ? traverseTriangle<OCCLUDEE, true, true>(o, s, lane)
                                       : traverseTriangle<OCCLUDEE, true, false>(o, s, lane);
        return s.middleRight[lane] ? traverseTriangle<OCCLUDEE, false, true>(o, s, lane)
                                   : traverseTriangle<OCCLUDEE, false, false>(o, s, lane);
    }

    // --- Occluder drawing and the occludee triangle test ---

    template <bool OCCLUDEE>
    static OcclusionTestResult drawOrTestMesh(const Obj& o, const float* vertices, const uint16_t* indices,
                                              int32_t triangleCount, const Matrix4x4* matrix, uint32_t backfaceMode,
                                              uint32_t clipPlaneMask, const OccluderVertexLayout& layout)
    {
        // Without a tile array (a side of 0, or a failed allocation) nothing can be drawn or read.
        if (!o.tiles || triangleCount <= 0)
            return OCCLUSION_OUTSIDE_VIEW;
        RoundingScope rounding;
        const bool packed = isPackedLayout(layout);
        ClippedTriangleRing ring;
        Cursor cursor;
        cursor.indices = indices;
        int32_t result = OCCLUSION_OUTSIDE_VIEW;
        while (cursor.consumed < triangleCount || ring.head != ring.tail)
        {
            Batch batch;
            uint32_t triangleLaneMask = 0;
            assembleTriangleBatch(o, ring, triangleCount, cursor, batch, vertices, layout, packed, matrix,
                                  triangleLaneMask, clipPlaneMask);
            if (!triangleLaneMask)
                continue;
            Projected projected;
            project(o, batch, projected);
            triangleLaneMask = applyBackfaceMode(projected, backfaceMode, triangleLaneMask);
            if (!triangleLaneMask)
                continue;
            Setup s;
            triangleLaneMask = setupTriangles<OCCLUDEE>(o, projected, triangleLaneMask, o.fullScissor, s);
            if (!triangleLaneMask)
                continue;
            // Strictly in lane order, which is mesh order: the merge depends on it.
            while (triangleLaneMask)
            {
                const int lane = lowestLane(triangleLaneMask);
                triangleLaneMask &= triangleLaneMask - 1;
                if (traverse<OCCLUDEE>(o, s, lane))
                    return OCCLUSION_VISIBLE;
            }
            result &= OCCLUDEE ? OCCLUSION_HIDDEN : OCCLUSION_VISIBLE;
        }
        return static_cast<OcclusionTestResult>(result);
    }

    // --- Screen rectangle test ---

    static OcclusionTestResult testScreenRect(const Obj& o, float xMin, float yMin, float xMax, float yMax, float wMin)
    {
        // An object without tiles has nothing to test against (the clamp below would name tile 0).
        if (!o.tiles)
            return OCCLUSION_OUTSIDE_VIEW;
        const __m128 ndc = _mm_setr_ps(xMin, xMax, yMax, yMin);
        const __m128 pixels = S::rectPixels(ndc, _mm_load_ps(o.rectScale), _mm_load_ps(o.rectOffset));
        alignas(16) int32_t bounds[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(bounds), _mm_cvttps_epi32(pixels));
        for (int i = 0; i < 4; ++i)
            bounds[i] = maxInt(minInt(bounds[i], o.pixelMax[i]), 0);
        const int32_t x0 = bounds[0];
        const int32_t x1 = bounds[1];
        const int32_t y0 = bounds[2];
        const int32_t y1 = bounds[3];
        const int32_t tileX0 = x0 & ~31;
        const int32_t tileX1 = (x1 + 32) & ~31;
        const int32_t tileY0 = y0 & ~(T - 1);
        const int32_t tileY1 = (y1 + T) & ~(T - 1);
        if (tileX0 == tileX1 || tileY0 == tileY1)
            return OCCLUSION_OUTSIDE_VIEW;
        const I blockX0 = S::set1I(x0 & ~7);
        const I blockX1 = S::set1I((x1 + 8) & ~7);
        const I blockY0 = S::set1I(y0 & ~3);
        const I blockY1 = S::set1I((y1 + 4) & ~3);
        const F depth = S::set1F(1.0f / wMin);

        alignas(32) static constexpr int32_t laneX[8] = {0, 8, 16, 24, 0, 8, 16, 24};
        alignas(32) static constexpr int32_t laneY[8] = {0, 0, 0, 0, 4, 4, 4, 4};
        const I offsetX = S::loadI(laneX);
        const I offsetY = S::loadI(laneY);
        const int32_t lastRow = tileY1 >> LOG2_T;
        const int32_t firstColumn = tileX0 >> 5;
        const int32_t lastColumn = tileX1 >> 5;
        int32_t row = tileY0 >> LOG2_T;
        do
        {
            // Block rows of this tile row inside [blockY0, blockY1).
            const I y = S::addI(S::set1I(row * T), offsetY);
            const I rowInside = S::andNotI(S::cmpGtI(blockY0, y), S::cmpGtI(blockY1, y));
            const DepthTile* tile = o.tiles + row * o.tilesAcross + firstColumn;
            int32_t column = firstColumn;
            do
            {
                const I x = S::addI(S::set1I(column * 32), offsetX);
                const I inside = S::andI(rowInside, S::andNotI(S::cmpGtI(blockX0, x), S::cmpGtI(blockX1, x)));
                const F witness = S::andF(S::castToF(inside), S::cmpLeF(S::loadF(tile->depth0), depth));
                if (S::signBitsF(witness))
                    return OCCLUSION_VISIBLE;
                ++tile;
            } while (++column < lastColumn);
        } while (++row < lastRow);
        return OCCLUSION_HIDDEN;
    }

    // --- Binning ---

    static void binOccluders(const Obj& o, const float* vertices, const uint16_t* indices, int32_t triangleCount,
                             BinTriangleList* binLists, uint32_t binsAcross, uint32_t binsDown, const Matrix4x4* matrix,
                             uint32_t backfaceMode, uint32_t clipPlaneMask, const OccluderVertexLayout& layout)
    {
        if (!binLists || triangleCount <= 0)
            return;
        uint32_t binWidth = 0;
        uint32_t binHeight = 0;
        o.computeBinSize(binsAcross, binsDown, binWidth, binHeight);
        // Bins of 0 pixels (0 bins, or more bins than whole tiles) hold nothing.
        if (binWidth == 0 || binHeight == 0)
            return;
        RoundingScope rounding;
        const bool packed = isPackedLayout(layout);
        ClippedTriangleRing ring;
        Cursor cursor;
        cursor.indices = indices;
        const I notTileX = S::set1I(~31);
        const I notTileY = S::set1I(~(T - 1));
        while (cursor.consumed < triangleCount || ring.head != ring.tail)
        {
            Batch batch;
            uint32_t triangleLaneMask = 0;
            assembleTriangleBatch(o, ring, triangleCount, cursor, batch, vertices, layout, packed, matrix,
                                  triangleLaneMask, clipPlaneMask);
            if (!triangleLaneMask)
                continue;
            Projected p;
            project(o, batch, p);
            triangleLaneMask = applyBackfaceMode(p, backfaceMode, triangleLaneMask);
            if (!triangleLaneMask)
                continue;

            alignas(32) int32_t words[9][L];
            for (int k = 0; k < 3; ++k)
            {
                // Stored in the reverse of the set-up order: vertex 2 first.
                S::storeI(words[3 * (2 - k)], p.fx[k]);
                S::storeI(words[3 * (2 - k) + 1], p.fy[k]);
                S::storeI(words[3 * (2 - k) + 2], S::castToI(p.z[k]));
            }
            alignas(32) int32_t box[4][L];
            S::storeI(box[0], S::maxI(S::andI(S::cvtTrunc(min3(p.px[0], p.px[1], p.px[2])), notTileX),
                                      S::set1I(o.fullScissor.minX)));
            S::storeI(box[1], S::maxI(S::andI(S::cvtTrunc(min3(p.py[0], p.py[1], p.py[2])), notTileY),
                                      S::set1I(o.fullScissor.minY)));
            S::storeI(box[2], S::minI(S::andI(S::addI(S::cvtTrunc(max3(p.px[0], p.px[1], p.px[2])), S::set1I(32)),
                                              notTileX),
                                      S::set1I(o.fullScissor.maxX)));
            S::storeI(box[3], S::minI(S::andI(S::addI(S::cvtTrunc(max3(p.py[0], p.py[1], p.py[2])), S::set1I(T)),
                                              notTileY),
                                      S::set1I(o.fullScissor.maxY)));
            while (triangleLaneMask)
            {
                const int lane = lowestLane(triangleLaneMask);
                triangleLaneMask &= triangleLaneMask - 1;
                const uint32_t minX = static_cast<uint32_t>(box[0][lane]);
                const uint32_t minY = static_cast<uint32_t>(box[1][lane]);
                const int32_t maxX = box[2][lane];
                const int32_t maxY = box[3][lane];
                const uint32_t firstX = (minX / binWidth) < binsAcross - 1 ? minX / binWidth : binsAcross - 1;
                const uint32_t firstY = (minY / binHeight) < binsDown - 1 ? minY / binHeight : binsDown - 1;
                const int64_t endXDividend = static_cast<int64_t>(maxX) + binWidth - 1;
                const int64_t endYDividend = static_cast<int64_t>(maxY) + binHeight - 1;
                const uint64_t endXBins = endXDividend > 0 ? static_cast<uint64_t>(endXDividend) / binWidth : 0;
                const uint64_t endYBins = endYDividend > 0 ? static_cast<uint64_t>(endYDividend) / binHeight : 0;
                const uint32_t endX = endXBins < binsAcross ? static_cast<uint32_t>(endXBins) : binsAcross;
                const uint32_t endY = endYBins < binsDown ? static_cast<uint32_t>(endYBins) : binsDown;
                for (uint32_t by = firstY; by < endY; ++by)
                {
                    for (uint32_t bx = firstX; bx < endX; ++bx)
                    {
                        BinTriangleList& list = binLists[static_cast<uint64_t>(by) * binsAcross + bx];
                        // A full list keeps its count: nothing is written beyond its storage.
                        if (list.count >= list.capacity || !list.triangles)
                            continue;
                        uint32_t* out = list.triangles + static_cast<uint64_t>(list.count) * 9;
                        for (int word = 0; word < 9; ++word)
                            out[word] = static_cast<uint32_t>(words[word][lane]);
                        ++list.count;
                    }
                }
            }
        }
    }

    // --- Bin drawing ---

    static void rasterizeBin(const Obj& o, const BinTriangleList& list, const ScreenRect* scissorArgument)
    {
        if (!o.tiles || !list.triangles)
            return;
        // A scissor reaching past the buffer would write past the tile array.
        ScreenRect scissor = o.fullScissor;
        if (scissorArgument)
        {
            scissor.minX = maxInt(scissorArgument->minX, o.fullScissor.minX);
            scissor.minY = maxInt(scissorArgument->minY, o.fullScissor.minY);
            scissor.maxX = minInt(scissorArgument->maxX, o.fullScissor.maxX);
            scissor.maxY = minInt(scissorArgument->maxY, o.fullScissor.maxY);
        }
        const F fromFixed = S::set1F(1.0f / 256.0f);
        for (uint32_t done = 0;; done += L)
        {
            const uint32_t count = list.count < list.capacity ? list.count : list.capacity;
            if (done >= count)
                break;
            const uint32_t n = count - done;
            uint32_t triangleLaneMask = n > static_cast<uint32_t>(L) ? ALL_LANES : (1u << n) - 1u;
            alignas(32) int32_t words[9][L];
            for (int32_t lane = 0; lane < L; ++lane)
            {
                const uint32_t entry = done + ((triangleLaneMask & (1u << lane)) ? lane : 0);
                const uint32_t* stored = list.triangles + static_cast<uint64_t>(entry) * 9;
                for (int word = 0; word < 9; ++word)
                    words[word][lane] = static_cast<int32_t>(stored[word]);
            }
            Projected p;
            for (int k = 0; k < 3; ++k)
            {
                // Stored vertex 2 first: words 6 to 8 hold set-up vertex 0.
                p.fx[k] = S::loadI(words[3 * (2 - k)]);
                p.fy[k] = S::loadI(words[3 * (2 - k) + 1]);
                p.z[k] = S::castToF(S::loadI(words[3 * (2 - k) + 2]));
                p.px[k] = S::mulF(S::cvtToF(p.fx[k]), fromFixed);
                p.py[k] = S::mulF(S::cvtToF(p.fy[k]), fromFixed);
            }
            Setup s;
            triangleLaneMask = setupTriangles<false>(o, p, triangleLaneMask, scissor, s);
            while (triangleLaneMask)
            {
                const int lane = lowestLane(triangleLaneMask);
                triangleLaneMask &= triangleLaneMask - 1;
                traverse<false>(o, s, lane);
            }
        }
    }
};

#pragma once
// The software occlusion buffer of the render lists: a masked hierarchical depth buffer drawn on the
// processor. Occluder meshes are rasterized into it and the screen rectangles or meshes of other
// objects are tested against it before they are submitted. The buffer is cut into tiles 32 pixels
// wide; each 8 x 4 pixel block of a tile keeps two depths (1/w, larger is nearer) and a coverage
// mask instead of a depth per pixel.
//
// Three implementations exist, one per instruction-set level (128-bit base, 128-bit with SSE4.1,
// 256-bit with AVX2 and FMA); `create` picks the best one the processor runs. No operation takes a
// lock: one thread draws, any number of threads may test while nothing draws.
//
// Objects live in memory from their own `allocateAligned` callback; the owner ends them with
// `finish` (or the `Deleter`), never with delete.
#include <cstdint>

struct Matrix4x4;

// How a vertex array is laid out: x at byte 0 of each vertex, y at offsetY, the third value (z, or
// clip-space w when no matrix is given) at offsetZ. Offsets and stride in bytes.
struct OccluderVertexLayout
{
    int32_t stride;
    int32_t offsetY;
    int32_t offsetZ;
};

// Clip planes that cull and clip triangles; CLIP_ALL enables all five.
constexpr uint32_t CLIP_NEAR = 1;
constexpr uint32_t CLIP_LEFT = 2;
constexpr uint32_t CLIP_RIGHT = 4;
constexpr uint32_t CLIP_BOTTOM = 8;
constexpr uint32_t CLIP_TOP = 16;
constexpr uint32_t CLIP_ALL = 31;

// Results of the drawing and test operations. Two results combine by bitwise AND, which keeps the
// more visible one.
enum OcclusionTestResult : int32_t
{
    OCCLUSION_VISIBLE = 0,
    OCCLUSION_HIDDEN = 1,
    OCCLUSION_OUTSIDE_VIEW = 3,
};

// A pixel rectangle, minimum inclusive, maximum exclusive.
struct ScreenRect
{
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
};

// Nine counters that no operation fills; kept so that statistics readers find them.
struct OcclusionCounters
{
    uint64_t values[9];
};

// One screen bin's triangles, filled by `binOccluders` and drawn by `rasterizeBin`. The caller owns
// the storage. A stored triangle is 9 words: per vertex the fixed-point x and y (1/256 pixel) and the
// float 1/w, vertices in the reverse of the set-up order.
struct BinTriangleList
{
    // Room in `triangles`, in triangles: binning never stores beyond it and drawing never reads
    // beyond it.
    uint32_t capacity;
    // Triangles stored so far; the caller sets it to 0 before binning a new frame.
    uint32_t count;
    uint32_t* triangles;
};

class QsMaskedOcclusionCulling
{
public:
    using AllocateAlignedFunction = void* (*)(uint64_t alignment, uint64_t size);
    using FreeAlignedFunction = void (*)(void* pointer);

    // Ends an object with the two steps its memory needs: the destructor, then the object's own
    // `freeAligned` (read before the destructor runs). Accepts null.
    static void finish(QsMaskedOcclusionCulling* object);
    struct Deleter
    {
        void operator()(QsMaskedOcclusionCulling* object) const;
    };

    // A new object for this processor's level with an 8 x 4 buffer (tiles not yet cleared), near
    // distance 0 and zero counters; null only when not even the 128-bit object can be allocated.
    static QsMaskedOcclusionCulling* create();
    // As `create`, for the given level clamped to the processor's: lets tests run every
    // implementation the processor has.
    static QsMaskedOcclusionCulling* createForSimdLevel(int32_t level);

    // Sets the size in pixels and allocates a new, uncleared tile array (none when a side is 0 or
    // the allocation fails).
    virtual void setBufferSize(int32_t width, int32_t height) = 0;
    virtual void getBufferSize(uint32_t& width, uint32_t& height) const = 0;
    // The size of one bin of a binsAcross x binsDown grid, rounded down to whole tiles (0 when a
    // count is 0).
    virtual void computeBinSize(uint32_t binsAcross, uint32_t binsDown, uint32_t& binWidth,
                                uint32_t& binHeight) const = 0;
    virtual void setNearDistance(float distance) = 0;
    virtual float getNearDistance() const = 0;
    // Layer 0 at -1 (farther than anything), nothing covered.
    virtual void clearDepth() = 0;
    // Merges another buffer of the same class and size into this one.
    virtual void mergeFrom(const QsMaskedOcclusionCulling& other) = 0;
    // Draws an occluder mesh: 16-bit indices, three per triangle; the matrix maps the vertices to
    // clip space (none: the vertices are clip-space x, y, w). backfaceMode bit 0 drops triangles
    // whose screen area is not positive, bit 1 those whose area is positive. OCCLUSION_VISIBLE when
    // some triangle reached the buffer, else OCCLUSION_OUTSIDE_VIEW.
    virtual OcclusionTestResult rasterizeOccluders(const float* vertices, const uint16_t* indices,
                                                   int32_t triangleCount, const Matrix4x4* matrix,
                                                   uint32_t backfaceMode, uint32_t clipPlaneMask,
                                                   const OccluderVertexLayout& layout) = 0;
    // Tests a rectangle in normalized device coordinates at the depth 1/wMin.
    virtual OcclusionTestResult testScreenRect(float xMin, float yMin, float xMax, float yMax,
                                               float wMin) const = 0;
    // Tests a mesh (arguments as for rasterizeOccluders); returns at the first visible block.
    virtual OcclusionTestResult testOccludeeTriangles(const float* vertices, const uint16_t* indices,
                                                      int32_t triangleCount, const Matrix4x4* matrix,
                                                      uint32_t backfaceMode, uint32_t clipPlaneMask,
                                                      const OccluderVertexLayout& layout) const = 0;
    // Projects a mesh and appends each surviving triangle to the lists of the bins its box touches.
    virtual void binOccluders(const float* vertices, const uint16_t* indices, int32_t triangleCount,
                              BinTriangleList* binLists, uint32_t binsAcross, uint32_t binsDown,
                              const Matrix4x4* matrix, uint32_t backfaceMode, uint32_t clipPlaneMask,
                              const OccluderVertexLayout& layout) const = 0;
    // Draws one bin's list, writing only tiles inside the scissor (none: the whole buffer).
    virtual void rasterizeBin(const BinTriangleList& binList, const ScreenRect* scissor) = 0;
    // Writes width x height depths, row 0 at the top unless flipRows.
    virtual void readDepthImage(float* destination, bool flipRows) const = 0;
    virtual OcclusionCounters getCounters() const = 0;
    // 0 base 128-bit, 1 SSE4.1, 2 AVX2.
    virtual int32_t getSimdLevel() const = 0;
    virtual ~QsMaskedOcclusionCulling();

    AllocateAlignedFunction allocateAligned;
    FreeAlignedFunction freeAligned;
    OcclusionCounters counters;

protected:
    QsMaskedOcclusionCulling();
    QsMaskedOcclusionCulling(const QsMaskedOcclusionCulling&) = delete;
    QsMaskedOcclusionCulling& operator=(const QsMaskedOcclusionCulling&) = delete;
};

// Processor identification as the level detection reads it: tests fill it with tables of leaves.
class ICpuIdentification
{
public:
    virtual ~ICpuIdentification() = default;
    // EAX, EBX, ECX, EDX of a leaf, sub-leaf 0.
    virtual void readLeaf(uint32_t leaf, uint32_t registers[4]) const = 0;
    // The register state the operating system has enabled (XCR0); read only when OSXSAVE is set.
    virtual uint64_t readEnabledRegisterState() const = 0;
};

// The processor's SIMD level, read anew on every call: 0 base instruction set, 1 SSE4.1, 2 AVX2 with
// FMA, BMI1/2, LZCNT and MOVBE, 3 the AVX-512 F/DQ/BW extensions in addition.
int32_t detectSimdLevel();
int32_t detectSimdLevel(const ICpuIdentification& identification);

// The default memory callbacks: aligned memory (size rounded up to the alignment), null when out of
// memory; the release accepts null.
void* allocateAligned(uint64_t alignment, uint64_t size);
void freeAligned(void* pointer);

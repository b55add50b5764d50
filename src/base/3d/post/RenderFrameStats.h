#pragma once
// Small helpers the renderer shares with the rest of the engine: per-pass render statistics, the
// line printer of the statistics pages, the default settings of an offscreen scene render, the
// GPU frame-time queue and the choice of a separate resolve target.
#include <cstdint>
#include <vector>

#include "base/misc/Matrix4x4.h"

class IRenderDevice;
class IRenderQuery;
class TextureFont;
struct TextureObjectDesc;
using RenderTextureDesc = TextureObjectDesc;

// The rendering work of one frame or one pass. Counter MAX_COUNTER holds a peak value, every
// other counter a count.
struct RenderFrameStats
{
    static constexpr uint32_t NUM_COUNTERS = 32;
    static constexpr uint32_t MAX_COUNTER = 24;

    uint32_t counters[NUM_COUNTERS] = {};

    // Sums the counts (wrapping at 32 bits) and keeps the larger peak.
    RenderFrameStats& add(const RenderFrameStats& other);
};

// The output position of a statistics page; each printed line moves it down.
struct StatsTextCursor
{
    TextureFont* font = nullptr;
    float x = 0.0f;
    float y = 0.0f;
    float size = 1.0f;

    // Draws the label left-aligned at (x, y) and the printf-formatted value (cut to 511 characters)
    // right-aligned at (x + valueOffsetX, y); either may be null. Then moves down one line.
    void printLine(const char* label, float valueOffsetX, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
};

// The settings of a scene rendered into a texture (screenshots, captures). The screenshot and
// capture code gives the fields their meaning; here only their default state is fixed.
struct RenderToTextureSettings
{
    RenderToTextureSettings();

    uint16_t shortValue;
    uint32_t wordValue;
    uint64_t slots[18];
    float factors[4];
    uint8_t flag;
    void* pointers[6];
    float scale;
    Matrix4x4 transformA;
    Matrix4x4 transformB;
    uint64_t trailingSlot;
};

// The renderer's queue of GPU frame-time measurements; its update keeps the last MAX_RESULTS.
struct GpuFrameTimeQueue
{
    static constexpr uint32_t MAX_RESULTS = 8;

    struct QueryPair
    {
        uint64_t frameId = 0;
        IRenderQuery* begin = nullptr;
        IRenderQuery* end = nullptr;
    };
    struct Result
    {
        uint64_t frameId = 0;
        uint64_t gpuTime = 0;
    };

    // Empty: no pending pairs, no free queries, no results.
    GpuFrameTimeQueue();

    bool mode;
    std::vector<IRenderQuery*> freeQueries;
    std::vector<QueryPair> pending;
    uint32_t pendingCount;
    uint32_t pendingHead;
    std::vector<Result> results;
};

// Usage bits of a render texture description.
constexpr uint32_t RENDER_USAGE_BINDING_MASK = 0xF;
constexpr uint32_t RENDER_USAGE_RESOLVE_TARGET = 0x90;
constexpr uint32_t RENDER_USAGE_MAY_NEED_RESOLVE = 0x100;

// Decides whether a target described by desc needs its own single-sampled resolve target: when it
// is multisampled, or may need a resolve (usage 0x100) on a device whose targets in fast video
// memory must be resolved. Needed: outDesc describes the resolve target (sample count 1, the
// resolve name, usageFlags with the resolve bits) and desc stays as it is. Not needed: usageFlags
// are merged into desc and outDesc is a copy of it. A usage without a binding kind gets bit 0x1.
// Returns outNeedsResolve.
bool makeResolveTargetDesc(uint32_t usageFlags, const char* resolveName, IRenderDevice* device,
                           RenderTextureDesc& desc, RenderTextureDesc& outDesc, bool& outNeedsResolve);

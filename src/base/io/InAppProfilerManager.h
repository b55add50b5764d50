#pragma once
// The in-app profiler: where the time of a frame goes, measured without outside tools and printed
// as two text columns (names, numbers) for the statistics pages.
//
// CPU half (static): any thread brackets numbered zones with beginZone/endZone; each thread keeps
// a tree of nested zones with tick counts of the last 16 frames. Nothing is measured until someone
// sets the request (getGameRootTimeMs, the profiler export); newFrame takes it over.
//
// GPU half (getInstance): renderer passes bracket numbered GPU zones on a command buffer; the
// profiler writes debug markers and timestamp queries and reads the results two frames later.
// It measures only for the frames up to 5 after the GPU statistics page last asked.
//
// Zone ids are small constants of the callers; ids without a name are ignored.
#include <cstdint>
#include <string>
#include <vector>

class ICommandBuffer;
class IRenderQuery;

// The render device's side of GPU zones: debug markers and queries recorded on a command buffer, and
// the query objects. The render device installs it (RenderDevice.cpp); while none is installed, or
// the device is gone (hasDevice false), GPU zones are bracketed but not timed.
class IGpuZoneQueries
{
public:
    virtual ~IGpuZoneQueries() = default;
    virtual bool hasDevice() = 0;
    virtual void beginMarker(ICommandBuffer* commandBuffer, const char* name) = 0;
    virtual void endMarker(ICommandBuffer* commandBuffer) = 0;
    virtual void beginQuery(ICommandBuffer* commandBuffer, IRenderQuery* query) = 0;
    virtual void endQuery(ICommandBuffer* commandBuffer, IRenderQuery* query) = 0;
    // type as the device's query description: 0 timestamp, 1 elapsed time. Null without a device.
    virtual IRenderQuery* createQuery(uint32_t type) = 0;
    virtual bool getQueryResult(IRenderQuery* query, bool wait, uint64_t* result) = 0;
    virtual void deleteQuery(IRenderQuery* query) = 0;
};

class InAppProfilerManager
{
public:
    static constexpr uint32_t NUM_CPU_ZONES = 61;
    static constexpr uint32_t NUM_FRAME_SLOTS = 16;
    static constexpr uint32_t STACK_SIZE = 128;
    static constexpr uint32_t NUM_GPU_ZONES = 55;
    static constexpr uint32_t GPU_ZONE_NONE = 55;
    static constexpr uint32_t NUM_QUERY_SETS = 3;
    static constexpr uint32_t GPU_HISTORY = 64;
    // Frames measured after the last capture request.
    static constexpr uint32_t GPU_CAPTURE_FRAMES = 5;

    // One zone under one parent on one thread; created once and reused every frame.
    struct ZoneNode
    {
        ZoneNode() = default;
        ~ZoneNode();
        ZoneNode(const ZoneNode&) = delete;
        ZoneNode& operator=(const ZoneNode&) = delete;

        // Count, order and the slot's ticks of this node and every node below it to 0.
        void resetSlot(uint32_t slot);
        // Average (sum of the 16 slots / 16), minimum and maximum of ticks, and the average of
        // childTicks, all in ticks.
        void getStats(uint32_t& average, uint32_t& minimum, uint32_t& maximum, uint32_t& childAverage) const;

        // NUM_CPU_ZONES owned nodes by zone id; null until the node gets its first child.
        ZoneNode** children = nullptr;
        uint16_t valid = 0;
        // Entries in the current frame.
        uint16_t count = 0;
        // Position of the first entry in the current frame.
        uint16_t order = 0;
        uint16_t zoneId = 0;
        uint32_t childTicks[NUM_FRAME_SLOTS] = {};
        uint32_t ticks[NUM_FRAME_SLOTS] = {};
    };

    struct StackEntry
    {
        ZoneNode* node;
        uint64_t start;
    };

    // The zones of one thread; created on its first zone, deleted when the thread ends.
    struct ThreadData
    {
        ThreadData();
        ~ThreadData();

        ZoneNode root;
        StackEntry stack[STACK_SIZE];
        // Entry 0 holds the root and is never popped.
        uint32_t top = 0;
        uint32_t orderCounter = 0;
        int32_t slot = 0;
        // Begins refused because the stack was full; their ends are dropped too.
        uint32_t overflow = 0;
    };

    // ---- CPU half ----
    static const char* getCpuZoneName(uint32_t id);
    // The calling thread's data, created and registered on first use.
    static ThreadData& getThreadData();
    static void beginZone(uint32_t id);
    // Ends the innermost open zone; the id is only checked for a name.
    static void endZone(uint32_t id);
    // Frame start on the main thread: takes over the request and moves every thread to its next
    // frame slot with no zone open.
    static void newFrame();
    // Appends one line per zone entered this frame below node, in call order, to labels (indented
    // names) and values ("count average self percent minimum maximum", microseconds).
    static void printCpuZones(const ZoneNode& node, uint32_t parentAverage, uint32_t depth, std::string& labels,
                              std::string& values);
    // Frame end: while active, prints the calling (main) thread's tree into the stored texts.
    static void printCpuZones();
    static std::string getCpuLabelsText();
    static std::string getCpuValuesText();
    // Sets the request; the calling thread's time of its first "Game Root" zone in the current
    // slot in milliseconds, 0 when there is none.
    static double getGameRootTimeMs();
    static void setRequested(bool requested);
    static bool isRequested();
    static bool isActive();
    // The tick source of the CPU zones; the performance counter unless replaced (tests).
    using CounterFunction = uint64_t (*)();
    static void setCounterFunction(CounterFunction function);

    // ---- GPU half ----
    // The device side of GPU zones (not owned; null removes it). Queries made through a previous
    // one must have been released (releaseGpuQueries).
    static void setGpuZoneQueries(IGpuZoneQueries* queries);
    struct GpuZone
    {
        struct QueryPair
        {
            IRenderQuery* begin = nullptr;
            IRenderQuery* end = nullptr;
        };

        const char* name = nullptr;
        uint32_t ticks = 0;
        uint32_t childTicks = 0;
        uint32_t history[GPU_HISTORY] = {};
        int32_t parent = GPU_ZONE_NONE;
        int32_t depth = 0;
        int32_t order = 0;
        int32_t nesting = 0;
        std::vector<QueryPair> queries[NUM_QUERY_SETS];
        uint32_t counts[NUM_QUERY_SETS] = {};
    };

    static InAppProfilerManager& getInstance();
    static const char* getGpuZoneName(uint32_t id);

    // Inactive, frame counter 100, no capture request, two queries per zone instance.
    InAppProfilerManager();
    ~InAppProfilerManager();
    InAppProfilerManager(const InAppProfilerManager&) = delete;
    InAppProfilerManager& operator=(const InAppProfilerManager&) = delete;

    // Debug markers always; queries only while active, for the outermost instance of a zone.
    void beginGpuZone(uint32_t id, ICommandBuffer* commandBuffer);
    void endGpuZone(uint32_t id, ICommandBuffer* commandBuffer);
    // Frame start: decides whether this frame is measured and creates the queries it needs on the
    // global render device.
    void beginGpuFrame();
    // Frame end: reads the queries written two frames ago and rebuilds the GPU texts.
    void collectGpuResults();
    // Deletes every query; called before the render device goes away.
    void releaseGpuQueries();

    // Measures the frames up to GPU_CAPTURE_FRAMES after this one (the GPU statistics page).
    void requestCapture() { mCaptureRequestFrame = mFrameCounter; }
    bool isGpuActive() const { return mActive; }
    uint32_t getFrameCounter() const { return mFrameCounter; }
    void setTwoQueryMode(bool twoQueries) { mTwoQueryMode = twoQueries; }
    const GpuZone& getGpuZone(uint32_t id) const { return mZones[id]; }
    const std::string& getGpuLabelsText() const { return mLabelsText; }
    const std::string& getGpuValuesText() const { return mValuesText; }

private:
    GpuZone mZones[NUM_GPU_ZONES];
    uint32_t mSortedIds[NUM_GPU_ZONES];
    std::string mLabelsText;
    std::string mValuesText;
    bool mActive = false;
    uint32_t mZoneStack[STACK_SIZE];
    uint32_t mStackTop = 0;
    int32_t mDepth = 0;
    int32_t mOrderCounter = 0;
    uint32_t mQuerySet = 0;
    uint32_t mFrameCounter = 100;
    uint32_t mCaptureRequestFrame = 0;
    bool mTwoQueryMode = true;
};

#include "base/io/InAppProfilerManager.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "base/misc/CriticalSection.h"
#include "base/misc/ThreadLocalUtil.h"
#include "base/platform/PerformanceCounter.h"

namespace in_app_profiler_detail
{
const char* const CPU_ZONE_NAMES[InAppProfilerManager::NUM_CPU_ZONES] = {
    "Game Root",
    "Process Events",
    "Process Voice Chat",
    "Process Network",
    "Process Input Update",
    "Process Save Game Update",
    "Process System Update",
    "Update",
    "Render",
    "Swap Buffers",
    "Frame Limiter",
    "Streaming",
    "Texture Streaming",
    "Physics",
    "Debug Rendering",
    "Create New Objects",
    "Update",
    "Remove Objects",
    "Fetch Results",
    "Simulate",
    "Audio Update",
    "Render Audio",
    "Render Geometry",
    "Pre-render",
    "Generate Command Buffers (MT)",
    "Render PostFx",
    "Render Composite",
    "Debug Rendering",
    "Collect Shadow Casters",
    "ShadowGen",
    "Build Render Queues ShadowGen",
    "Render Queue ShadowGen",
    "Light Grid Build",
    "Light Grid Upload",
    "Collect Shapes and Lights",
    "Build Render Queues",
    "Render Queue",
    "Render Refractive Shapes",
    "Update Refraction Map",
    "Update Depth Texture",
    "Animation Update",
    "Scripting Update",
    "Scenegraph Render",
    "Scripting Render",
    "Render Stats",
    "Render Font",
    "Update Terrain Rendering",
    nullptr,
    nullptr,
    "Update Culling",
    "Update Rendering",
    "Update Foliage Bending",
    "Occluder Rendering",
    "Virtual Texture Scroll",
    "Virtual Texture Maths",
    "Virtual Texture GPU Setup",
    "Virtual Texture Index Upload",
    "Virtual Texture GPU Render",
    "Virtual Texture Update Scan",
    "Shallow Water Simulation Update",
    "Shallow Water Obstacle Update",
};

const char* const GPU_ZONE_NAMES[InAppProfilerManager::NUM_GPU_ZONES] = {
    "Game Root",
    "Virtual Texture Tile Rendering",
    "EnvMap Blending",
    "EnvMap Rendering",
    "Shadow Map Renderer",
    "Z Pre Pass",
    "Screen Space Shadows Buffer",
    "Shadow Denoising",
    "Cluster Upload",
    "Shallow Water Simulation",
    "VRS Shading Image Generation",
    "Rain Simulation Update",
    "Atmosphere",
    "Fog",
    "Sky",
    "Shading Pass",
    "Screen Space Opaque",
    "Alpha Pass",
    "Opaque Refraction",
    "Non Antialiased",
    "Update Refraction Map",
    "Update Depth Map",
    "Screen Space Depth Processing",
    "Resolve Depth Buffer",
    "SSAO",
    "XeGTAO",
    "HiZ Generation",
    "Cloud Setup",
    "Fog Setup",
    "Screen Space Color Processing",
    "TAA",
    "DLSS",
    "XeSS",
    "FidelityFx SR 3.0",
    "Bloom",
    "LensFlare",
    "DOF",
    "Compute Avg. Luminance",
    "Screen Space Final Composite",
    "Tone Mapping",
    "FidelityFx SR",
    "CAS",
    "Qualcomm SGSR",
    "Screen Space Reflections",
    "Screen Space Reflections Blur",
    "Screen Space Reflections Main Pass",
    "Screen Space Reflections Apply Pass",
    "Scripting Render",
    "Indirect Lighting SH",
    "EnvMap Mipmap-Chain Processing",
    "EnvMap Filtering",
    "Foliage Bending",
    "Render Font",
    "Render Outline",
    "Swap Buffers",
};

// The CPU half's process-wide state.
struct CpuState
{
    CriticalSection lock;
    std::vector<InAppProfilerManager::ThreadData*> threads;
    std::string labelsText;
    std::string valuesText;
    // Read by every thread's zones; written at the frame boundary on the main thread.
    std::atomic<bool> requested{false};
    std::atomic<bool> active{false};
    InAppProfilerManager::CounterFunction counter = &queryPerformanceCounter;
};

CpuState& cpuState()
{
    static CpuState state;
    return state;
}

thread_local InAppProfilerManager::ThreadData* tThreadData = nullptr;

bool hasCpuName(uint32_t id)
{
    return id < InAppProfilerManager::NUM_CPU_ZONES && CPU_ZONE_NAMES[id] != nullptr;
}

double ticksToMicroseconds(uint32_t ticks)
{
    return static_cast<double>(ticks) / (static_cast<double>(PERFORMANCE_COUNTER_FREQUENCY) / 1000.0) * 1000.0;
}

void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendFormat(std::string& out, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (written > 0)
        out.append(line, std::min<size_t>(static_cast<size_t>(written), sizeof(line) - 1));
}

void appendIndent(std::string& out, uint32_t depth)
{
    for (uint32_t i = 0; i < depth; ++i)
        out += "   ";
}

const InAppProfilerManager::ZoneNode* findGameRoot(const InAppProfilerManager::ZoneNode& node)
{
    if (node.children == nullptr)
        return nullptr;
    if (node.children[0] != nullptr)
        return node.children[0];
    for (uint32_t i = 1; i < InAppProfilerManager::NUM_CPU_ZONES; ++i)
    {
        if (node.children[i] == nullptr)
            continue;
        if (const InAppProfilerManager::ZoneNode* found = findGameRoot(*node.children[i]))
            return found;
    }
    return nullptr;
}
}

// ---- zone nodes and thread data ----

InAppProfilerManager::ZoneNode::~ZoneNode()
{
    if (children == nullptr)
        return;
    for (uint32_t i = 0; i < NUM_CPU_ZONES; ++i)
        delete children[i];
    delete[] children;
}

void InAppProfilerManager::ZoneNode::resetSlot(uint32_t slot)
{
    count = 0;
    order = 0;
    ticks[slot] = 0;
    childTicks[slot] = 0;
    if (children == nullptr)
        return;
    for (uint32_t i = 0; i < NUM_CPU_ZONES; ++i)
    {
        if (children[i] != nullptr)
            children[i]->resetSlot(slot);
    }
}

void InAppProfilerManager::ZoneNode::getStats(uint32_t& average, uint32_t& minimum, uint32_t& maximum,
                                              uint32_t& childAverage) const
{
    uint64_t sum = 0;
    uint64_t childSum = 0;
    minimum = ticks[0];
    maximum = ticks[0];
    for (uint32_t i = 0; i < NUM_FRAME_SLOTS; ++i)
    {
        sum += ticks[i];
        childSum += childTicks[i];
        minimum = std::min(minimum, ticks[i]);
        maximum = std::max(maximum, ticks[i]);
    }
    average = static_cast<uint32_t>(sum >> 4);
    childAverage = static_cast<uint32_t>(childSum >> 4);
}

InAppProfilerManager::ThreadData::ThreadData()
{
    stack[0] = {&root, 0};
}

InAppProfilerManager::ThreadData::~ThreadData()
{
    in_app_profiler_detail::CpuState& state = in_app_profiler_detail::cpuState();
    ScopedLock lock(state.lock);
    auto it = std::find(state.threads.begin(), state.threads.end(), this);
    if (it != state.threads.end())
        state.threads.erase(it);
}

// ---- CPU half ----

const char* InAppProfilerManager::getCpuZoneName(uint32_t id)
{
    return id < NUM_CPU_ZONES ? in_app_profiler_detail::CPU_ZONE_NAMES[id] : nullptr;
}

InAppProfilerManager::ThreadData& InAppProfilerManager::getThreadData()
{
    ThreadData* data = in_app_profiler_detail::tThreadData;
    if (data != nullptr)
        return *data;
    data = new ThreadData();
    {
        in_app_profiler_detail::CpuState& state = in_app_profiler_detail::cpuState();
        ScopedLock lock(state.lock);
        state.threads.push_back(data);
    }
    in_app_profiler_detail::tThreadData = data;
    ThreadLocalUtil::addDeleter(data);
    return *data;
}

void InAppProfilerManager::beginZone(uint32_t id)
{
    in_app_profiler_detail::CpuState& state = in_app_profiler_detail::cpuState();
    if (!in_app_profiler_detail::hasCpuName(id) || !state.active)
        return;
    ThreadData& data = getThreadData();
    if (data.top + 1 >= STACK_SIZE)
    {
        ++data.overflow;
        return;
    }
    ZoneNode* parent = data.stack[data.top].node;
    if (parent->children == nullptr)
        parent->children = new ZoneNode*[NUM_CPU_ZONES]();
    ZoneNode*& child = parent->children[id];
    if (child == nullptr)
    {
        child = new ZoneNode();
        child->valid = 1;
        child->zoneId = static_cast<uint16_t>(id);
    }
    if (child->count == 0)
        child->order = static_cast<uint16_t>(data.orderCounter++);
    ++data.top;
    data.stack[data.top] = {child, state.counter()};
}

void InAppProfilerManager::endZone(uint32_t id)
{
    in_app_profiler_detail::CpuState& state = in_app_profiler_detail::cpuState();
    if (!in_app_profiler_detail::hasCpuName(id) || !state.active)
        return;
    const uint64_t now = state.counter();
    ThreadData& data = getThreadData();
    if (data.overflow > 0)
    {
        --data.overflow;
        return;
    }
    // An end without an open zone (a frame started in between) has nothing to close.
    if (data.top == 0)
        return;
    const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(data.stack[data.top].start);
    ZoneNode* node = data.stack[data.top].node;
    ++node->count;
    node->ticks[data.slot] += elapsed;
    --data.top;
    data.stack[data.top].node->childTicks[data.slot] += elapsed;
}

void InAppProfilerManager::newFrame()
{
    in_app_profiler_detail::CpuState& state = in_app_profiler_detail::cpuState();
    state.active.store(state.requested.load(std::memory_order_relaxed), std::memory_order_relaxed);
    ScopedLock lock(state.lock);
    for (ThreadData* data : state.threads)
    {
        data->slot = (data->slot + 1) % static_cast<int32_t>(NUM_FRAME_SLOTS);
        data->root.resetSlot(static_cast<uint32_t>(data->slot));
        data->top = 0;
        data->overflow = 0;
        data->orderCounter = 0;
    }
}

void InAppProfilerManager::printCpuZones(const ZoneNode& node, uint32_t parentAverage, uint32_t depth,
                                         std::string& labels, std::string& values)
{
    if (node.children == nullptr)
        return;
    std::vector<const ZoneNode*> children;
    for (uint32_t i = 0; i < NUM_CPU_ZONES; ++i)
    {
        if (node.children[i] != nullptr && node.children[i]->valid != 0)
            children.push_back(node.children[i]);
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const ZoneNode* a, const ZoneNode* b) { return a->order < b->order; });
    for (const ZoneNode* child : children)
    {
        if (child->count == 0)
            continue;
        in_app_profiler_detail::appendIndent(labels, depth);
        labels += in_app_profiler_detail::CPU_ZONE_NAMES[child->zoneId];
        labels += "\n";
        uint32_t average = 0;
        uint32_t minimum = 0;
        uint32_t maximum = 0;
        uint32_t childAverage = 0;
        child->getStats(average, minimum, maximum, childAverage);
        const uint32_t self = childAverage < average ? average - childAverage : 0;
        const double percent =
            parentAverage == 0 ? 0.0 : static_cast<double>(average) * 100.0 / static_cast<double>(parentAverage);
        in_app_profiler_detail::appendFormat(values, "%5u %8.0f %8.0f   %3.0f %8.0f %8.0f\n",
                                             static_cast<unsigned>(child->count),
                                             in_app_profiler_detail::ticksToMicroseconds(average),
                                             in_app_profiler_detail::ticksToMicroseconds(self), percent,
                                             in_app_profiler_detail::ticksToMicroseconds(minimum),
                                             in_app_profiler_detail::ticksToMicroseconds(maximum));
        printCpuZones(*child, average, depth + 1, labels, values);
    }
}

void InAppProfilerManager::printCpuZones()
{
    in_app_profiler_detail::CpuState& state = in_app_profiler_detail::cpuState();
    if (!state.active)
        return;
    std::string labels;
    std::string values;
    printCpuZones(getThreadData().root, 0, 0, labels, values);
    ScopedLock lock(state.lock);
    state.labelsText = std::move(labels);
    state.valuesText = std::move(values);
}

std::string InAppProfilerManager::getCpuLabelsText()
{
    in_app_profiler_detail::CpuState& state = in_app_profiler_detail::cpuState();
    ScopedLock lock(state.lock);
    return state.labelsText;
}

std::string InAppProfilerManager::getCpuValuesText()
{
    in_app_profiler_detail::CpuState& state = in_app_profiler_detail::cpuState();
    ScopedLock lock(state.lock);
    return state.valuesText;
}

double InAppProfilerManager::getGameRootTimeMs()
{
    in_app_profiler_detail::CpuState& state = in_app_profiler_detail::cpuState();
    state.requested = true;
    ThreadData& data = getThreadData();
    const ZoneNode* node = in_app_profiler_detail::findGameRoot(data.root);
    if (node == nullptr)
        return 0.0;
    return in_app_profiler_detail::ticksToMicroseconds(node->ticks[data.slot]) / 1000.0;
}

void InAppProfilerManager::setRequested(bool requested)
{
    in_app_profiler_detail::cpuState().requested = requested;
}

bool InAppProfilerManager::isRequested()
{
    return in_app_profiler_detail::cpuState().requested;
}

bool InAppProfilerManager::isActive()
{
    return in_app_profiler_detail::cpuState().active;
}

void InAppProfilerManager::setCounterFunction(CounterFunction function)
{
    in_app_profiler_detail::cpuState().counter = function != nullptr ? function : &queryPerformanceCounter;
}

// ---- GPU half ----

namespace in_app_profiler_detail
{
std::atomic<IGpuZoneQueries*> gGpuZoneQueries{nullptr};
}

void InAppProfilerManager::setGpuZoneQueries(IGpuZoneQueries* queries)
{
    in_app_profiler_detail::gGpuZoneQueries.store(queries, std::memory_order_release);
}

InAppProfilerManager& InAppProfilerManager::getInstance()
{
    static InAppProfilerManager instance;
    return instance;
}

const char* InAppProfilerManager::getGpuZoneName(uint32_t id)
{
    return id < NUM_GPU_ZONES ? in_app_profiler_detail::GPU_ZONE_NAMES[id] : nullptr;
}

InAppProfilerManager::InAppProfilerManager()
{
    for (uint32_t i = 0; i < NUM_GPU_ZONES; ++i)
    {
        mZones[i].name = in_app_profiler_detail::GPU_ZONE_NAMES[i];
        mSortedIds[i] = i;
    }
    mZoneStack[0] = GPU_ZONE_NONE;
}

// Queries still held here are left alone: at exit their device may be gone already.
InAppProfilerManager::~InAppProfilerManager() = default;

void InAppProfilerManager::beginGpuZone(uint32_t id, ICommandBuffer* commandBuffer)
{
    if (id >= NUM_GPU_ZONES || mZones[id].name == nullptr)
        return;
    GpuZone& zone = mZones[id];
    IGpuZoneQueries* queries = in_app_profiler_detail::gGpuZoneQueries.load(std::memory_order_acquire);
    if (queries == nullptr)
        commandBuffer = nullptr;
    if (id != 0 && commandBuffer != nullptr)
        queries->beginMarker(commandBuffer, zone.name);
    if (zone.nesting++ > 0 || !mActive)
        return;
    // A zone that cannot be pushed is not measured; its end then finds no instance to close.
    if (mStackTop + 1 >= STACK_SIZE)
        return;
    const uint32_t index = zone.counts[mQuerySet];
    const int32_t parent = static_cast<int32_t>(mZoneStack[mStackTop]);
    if (index == 0)
    {
        zone.order = mOrderCounter++;
        zone.depth = mDepth;
        zone.parent = parent;
    }
    else if (parent != zone.parent)
    {
        zone.parent = GPU_ZONE_NONE;
    }
    mZoneStack[++mStackTop] = id;
    ++mDepth;
    std::vector<GpuZone::QueryPair>& pairs = zone.queries[mQuerySet];
    if (pairs.size() < index + 1)
        pairs.resize(index + 1);
    if (pairs[index].begin != nullptr && commandBuffer != nullptr)
    {
        if (mTwoQueryMode)
            queries->endQuery(commandBuffer, pairs[index].begin);
        else
            queries->beginQuery(commandBuffer, pairs[index].begin);
    }
}

void InAppProfilerManager::endGpuZone(uint32_t id, ICommandBuffer* commandBuffer)
{
    if (id >= NUM_GPU_ZONES || mZones[id].name == nullptr)
        return;
    GpuZone& zone = mZones[id];
    IGpuZoneQueries* queries = in_app_profiler_detail::gGpuZoneQueries.load(std::memory_order_acquire);
    if (queries == nullptr)
        commandBuffer = nullptr;
    if (id != 0 && commandBuffer != nullptr)
        queries->endMarker(commandBuffer);
    if (zone.nesting > 0)
        --zone.nesting;
    if (zone.nesting != 0 || !mActive)
        return;
    // Only an instance pushed by its begin is closed here.
    if (mStackTop == 0 || mZoneStack[mStackTop] != id)
        return;
    std::vector<GpuZone::QueryPair>& pairs = zone.queries[mQuerySet];
    const uint32_t index = zone.counts[mQuerySet];
    if (index < pairs.size() && commandBuffer != nullptr)
    {
        IRenderQuery* query = mTwoQueryMode ? pairs[index].end : pairs[index].begin;
        if (query != nullptr)
            queries->endQuery(commandBuffer, query);
    }
    --mDepth;
    ++zone.counts[mQuerySet];
    --mStackTop;
}

void InAppProfilerManager::beginGpuFrame()
{
    ++mFrameCounter;
    mActive = mFrameCounter <= mCaptureRequestFrame + GPU_CAPTURE_FRAMES;
    if (!mActive)
        return;
    mDepth = 0;
    mOrderCounter = 0;
    mStackTop = 0;
    mQuerySet = (mQuerySet + 1) % NUM_QUERY_SETS;
    IGpuZoneQueries* queries = in_app_profiler_detail::gGpuZoneQueries.load(std::memory_order_acquire);
    const bool device = queries != nullptr && queries->hasDevice();
    const uint32_t queryType = mTwoQueryMode ? 0 : 1;
    for (GpuZone& zone : mZones)
    {
        zone.counts[mQuerySet] = 0;
        zone.parent = GPU_ZONE_NONE;
        zone.depth = 0;
        zone.order = 0;
        zone.history[mFrameCounter % GPU_HISTORY] = 0;
        zone.ticks = 0;
        zone.childTicks = 0;
        zone.nesting = 0;
        if (!device)
            continue;
        for (std::vector<GpuZone::QueryPair>& pairs : zone.queries)
        {
            for (GpuZone::QueryPair& pair : pairs)
            {
                if (pair.begin == nullptr)
                    pair.begin = queries->createQuery(queryType);
                if (mTwoQueryMode && pair.end == nullptr)
                    pair.end = queries->createQuery(queryType);
            }
        }
    }
}

void InAppProfilerManager::collectGpuResults()
{
    if (!mActive)
        return;
    const uint32_t set = (mQuerySet + 1) % NUM_QUERY_SETS;
    const uint32_t historySlot = mFrameCounter % GPU_HISTORY;
    IGpuZoneQueries* queries = in_app_profiler_detail::gGpuZoneQueries.load(std::memory_order_acquire);
    const bool device = queries != nullptr && queries->hasDevice();
    for (GpuZone& zone : mZones)
    {
        const uint32_t count = std::min<uint32_t>(zone.counts[set], static_cast<uint32_t>(zone.queries[set].size()));
        for (uint32_t i = 0; i < count && device; ++i)
        {
            const GpuZone::QueryPair& pair = zone.queries[set][i];
            uint64_t value = 0;
            if (mTwoQueryMode)
            {
                uint64_t begin = 0;
                uint64_t end = 0;
                if (pair.begin != nullptr && pair.end != nullptr && queries->getQueryResult(pair.begin, true, &begin) &&
                    queries->getQueryResult(pair.end, true, &end))
                    value = end - begin;
            }
            else if (pair.begin != nullptr && !queries->getQueryResult(pair.begin, true, &value))
            {
                value = 0;
            }
            const uint32_t ticks = static_cast<uint32_t>(value);
            zone.history[historySlot] += ticks;
            zone.ticks += ticks;
            if (zone.parent != static_cast<int32_t>(GPU_ZONE_NONE))
                mZones[zone.parent].childTicks += ticks;
        }
    }
    uint64_t frameTotal = 0;
    for (const GpuZone& zone : mZones)
    {
        if (zone.depth == 0)
            frameTotal += zone.ticks;
    }
    mLabelsText.clear();
    mValuesText.clear();
    std::stable_sort(mSortedIds, mSortedIds + NUM_GPU_ZONES,
                     [this](uint32_t a, uint32_t b) { return mZones[a].order < mZones[b].order; });
    for (uint32_t id : mSortedIds)
    {
        const GpuZone& zone = mZones[id];
        if (zone.counts[set] == 0)
            continue;
        in_app_profiler_detail::appendIndent(mLabelsText, static_cast<uint32_t>(std::max(zone.depth, 0)));
        mLabelsText += zone.name;
        mLabelsText += "\n";
        double percent = 0.0;
        if (zone.depth == 0)
        {
            if (frameTotal != 0)
                percent = static_cast<double>(zone.ticks) / static_cast<double>(frameTotal) * 100.0;
        }
        else if (zone.parent != static_cast<int32_t>(GPU_ZONE_NONE) && mZones[zone.parent].ticks != 0)
        {
            percent = static_cast<double>(zone.ticks) / static_cast<double>(mZones[zone.parent].ticks) * 100.0;
        }
        uint64_t historySum = 0;
        uint32_t historyMin = zone.history[0];
        uint32_t historyMax = zone.history[0];
        for (uint32_t value : zone.history)
        {
            historySum += value;
            historyMin = std::min(historyMin, value);
            historyMax = std::max(historyMax, value);
        }
        in_app_profiler_detail::appendFormat(
            mValuesText, "%5u %8u %8u   %3.0f %8u %8u %8u\n", zone.counts[set], zone.ticks,
            zone.ticks - std::min(zone.childTicks, zone.ticks), percent,
            static_cast<uint32_t>(historySum / GPU_HISTORY), historyMin, historyMax);
    }
}

void InAppProfilerManager::releaseGpuQueries()
{
    IGpuZoneQueries* queries = in_app_profiler_detail::gGpuZoneQueries.load(std::memory_order_acquire);
    for (GpuZone& zone : mZones)
    {
        for (std::vector<GpuZone::QueryPair>& pairs : zone.queries)
        {
            for (GpuZone::QueryPair& pair : pairs)
            {
                if (queries != nullptr)
                {
                    queries->deleteQuery(pair.begin);
                    queries->deleteQuery(pair.end);
                }
                pair = {};
            }
        }
    }
}

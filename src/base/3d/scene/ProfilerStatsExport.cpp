#include "base/3d/scene/ProfilerStatsExport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <locale.h>
#include <sstream>
#include <unistd.h>

#include "base/3d/scene/GpuPerformanceRating.h"
#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/RenderDeviceCaps.h"
#include "base/io/File.h"
#include "base/io/FileError.h"
#include "base/io/FileManager.h"
#include "base/io/InAppProfilerManager.h"
#include "base/io/JsonValue.h"
#include "base/io/SystemQueries.h"
#include "base/misc/Log.h"
#include "base/3d/vulkan/RenderDeviceTypeName.h"

namespace profiler_stats_export_detail
{
constexpr double BYTES_TO_GIB = 1.0 / 1073741824.0;
constexpr uint32_t DEFAULT_CPU_MHZ = 2000;
// File modes of FileManager::openFile.
constexpr uint32_t MODE_WRITE = 1;
constexpr uint32_t MODE_APPEND = 2;

// Numbers as in the "C" locale, whatever locale the program runs in.
std::string format(const char* text, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* text, ...)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char buffer[256];
    const locale_t previous = uselocale(cLocale);
    va_list args;
    va_start(args, text);
    const int written = std::vsnprintf(buffer, sizeof(buffer), text, args);
    va_end(args);
    uselocale(previous);
    return written > 0 ? std::string(buffer) : std::string();
}

// A name already present keeps its first value.
void addStringOnce(JsonValue::Object& object, const char* name, const std::string& value)
{
    const char* key = name != nullptr ? name : "";
    if (object.count(key) != 0)
        return;
    JsonValue::addStringMember(object, key, value.c_str());
}

void printInitMissing()
{
    Log::getInstance().printError("Error: profiler export init missing\n");
}
}

const char* const ProfilerStatsExport::FRAME_COUNTER_NAMES[NUM_FRAME_COUNTERS] = {
    "objsCount", "pointLightsCount", "spotLightsCount", "shadowSpotLightsCount", "dirLightsCount",
    "shadowDirLightsCount", "lightGridsCount", "renderTargetCount", "renderQueueCount", "renderPassCount",
    "vertexBuffersCount", "drawCallsCount", "instancesCount", "softInstancesCount", "dispatchCount",
    "trianglesCount", "verticesCount", "numUploadedDetailCells", "numUploadedFoliageCells", "numOccluders",
    "numOcclusionCulledShapes", "numOccluderTriangles", "maxNumSoftInstances",
};

ProfilerStatsExport& ProfilerStatsExport::getInstance()
{
    static ProfilerStatsExport instance;
    return instance;
}

ProfilerStatsExport::ProfilerStatsExport() = default;
ProfilerStatsExport::~ProfilerStatsExport() = default;

IRenderDevice* ProfilerStatsExport::getRenderDevice() const
{
    return mSceneRenderer != nullptr ? mSceneRenderer->getRenderDevice() : nullptr;
}

void ProfilerStatsExport::reset()
{
    mDocument.reset();
    mCurrentSample.reset();
    mSampleIndex = 0;
    mGpuBenchmarkSamples.clear();
}

bool ProfilerStatsExport::init()
{
    using namespace profiler_stats_export_detail;
    IRenderDevice* device = getRenderDevice();
    if (device == nullptr)
        return false;
    InAppProfilerManager::setRequested(true);
    mSampleIndex = 0;
    mCurrentSample.reset();
    mDocument.reset(JsonValue::makeObject());
    JsonValue::Object& root = *mDocument->getObject();

    const HardwareScalability& scalability = HardwareScalability::getInstance();
    const auto& classes = HardwareScalability::getEnumType<HardwareScalability::PERFORMANCE_CLASS>();
    const int32_t performanceClass = static_cast<int32_t>(scalability.getCurrentPerformanceClass());
    std::string className;
    classes.toString(className, &performanceClass);
    addStringOnce(root, "hardwareProfile", className);

    std::string os;
    getOsVersionString(os);
    addStringOnce(root, "osVersionName", os);
    // The name as a 16-character buffer holds it.
    char computer[16] = {};
    std::string computerName;
    if (gethostname(computer, sizeof(computer) - 1) == 0)
        computerName = computer;
    addStringOnce(root, "computerName", computerName);
    addStringOnce(root, "renderDriver", getRenderDeviceTypeName(mSceneRenderer->getRenderDeviceType()));

    const RenderDeviceCaps* caps = device->getCaps();
    const char* gpuName = caps != nullptr && caps->deviceName.has_value() && *caps->deviceName != nullptr ? *caps->deviceName : nullptr;
    const char* vendor = caps != nullptr && caps->vendorNameText.has_value() && *caps->vendorNameText != nullptr ? *caps->vendorNameText : "";
    const char* driver = caps != nullptr && caps->driverVersionText.has_value() && *caps->driverVersionText != nullptr
                             ? *caps->driverVersionText
                             : nullptr;
    addStringOnce(root, "gpuName", gpuName != nullptr ? gpuName : "Unknown");
    addStringOnce(root, "gpuVendor", vendor);
    addStringOnce(root, "gpuDriverVersion", driver != nullptr ? driver : "Unknown");

    std::string cpu;
    getCpuName(cpu);
    addStringOnce(root, "cpuName", cpu);
    uint32_t mhz = DEFAULT_CPU_MHZ;
    if (!getCpuClockMHz(mhz))
        mhz = DEFAULT_CPU_MHZ;
    addStringOnce(root, "cpuFrequency", format("%f GHz", static_cast<double>(mhz) * 1000000.0 / 1000000000.0));
    addStringOnce(root, "cpuNumProcessors", format("%u", getProcessorCount()));

    uint64_t localUsage = 0, localUnoccupied = 0, localBudget = 0, otherUsage = 0, otherUnoccupied = 0, otherBudget = 0;
    device->getVideoMemoryInfo(&localUsage, &localUnoccupied, &localBudget, &otherUsage, &otherUnoccupied, &otherBudget);
    addStringOnce(root, "memoryVramBudget", format("%f GB", static_cast<double>(localBudget) * BYTES_TO_GIB));
    addStringOnce(root, "memoryMainTotal", format("%f GB", static_cast<double>(otherBudget) * BYTES_TO_GIB));
    return true;
}

void ProfilerStatsExport::addMetadata(const char* name, const char* value)
{
    if (mDocument == nullptr)
    {
        profiler_stats_export_detail::printInitMissing();
        return;
    }
    profiler_stats_export_detail::addStringOnce(*mDocument->getObject(), name, value != nullptr ? value : "");
}

void ProfilerStatsExport::beginSample()
{
    using namespace profiler_stats_export_detail;
    if (mDocument == nullptr)
    {
        printInitMissing();
        return;
    }
    IRenderDevice* device = getRenderDevice();
    if (device == nullptr)
        return;
    mCurrentSample.reset(JsonValue::makeObject());
    JsonValue::Object& sample = *mCurrentSample->getObject();
    addStringOnce(sample, "index", format("%u", mSampleIndex));
    addStringOnce(sample, "time", format("%lld", static_cast<long long>(std::time(nullptr))));
    addStringOnce(sample, "frameTime", format("%f", InAppProfilerManager::getGameRootTimeMs()));

    uint64_t localUsage = 0, localUnoccupied = 0, localBudget = 0, otherUsage = 0, otherUnoccupied = 0, otherBudget = 0;
    device->getVideoMemoryInfo(&localUsage, &localUnoccupied, &localBudget, &otherUsage, &otherUnoccupied, &otherBudget);
    uint64_t localAllocated = 0, otherAllocated = 0;
    uint64_t localStats[7] = {};
    uint64_t otherStats[7] = {};
    device->getAdapterMemoryInfo(&localAllocated, localStats, &otherAllocated, otherStats);
    addStringOnce(sample, "memoryVramUsage", format("%llu", static_cast<unsigned long long>(localUsage)));
    addStringOnce(sample, "memoryVramReserved", format("%llu", static_cast<unsigned long long>(localAllocated)));
    addStringOnce(sample, "memoryMainUsage", format("%llu", static_cast<unsigned long long>(otherUsage)));
    addStringOnce(sample, "memoryMainReserved", format("%llu", static_cast<unsigned long long>(otherAllocated)));
    // Device memory by resource kind: the allocator's categories 0 to 3, 5 and 6.
    const struct
    {
        const char* name;
        uint32_t category;
    } kinds[] = {{"memoryRenderTarget", 0}, {"memoryRWTexture", 1},    {"memoryRWBuffer", 2},
                 {"memoryROTexture", 3},    {"memoryVertexBuffer", 5}, {"memoryIndexBuffer", 6}};
    for (const auto& kind : kinds)
        addStringOnce(sample, kind.name, format("%llu", static_cast<unsigned long long>(localStats[kind.category])));

    uint32_t counters[NUM_FRAME_COUNTERS] = {};
    mSceneRenderer->getFrameCounters(counters);
    for (uint32_t i = 0; i < NUM_FRAME_COUNTERS; ++i)
        addStringOnce(sample, FRAME_COUNTER_NAMES[i], format("%u", counters[i]));

    const InAppProfilerManager& profiler = InAppProfilerManager::getInstance();
    for (uint32_t i = 0; i < InAppProfilerManager::NUM_GPU_ZONES; ++i)
    {
        const char* zone = InAppProfilerManager::getGpuZoneName(i);
        if (zone != nullptr)
            addStringOnce(sample, zone, format("%u", profiler.getGpuZone(i).ticks));
    }

    Vector3 camera;
    if (mSceneRenderer->getActiveCameraPosition(camera))
    {
        addStringOnce(sample, "camX", format("%f", static_cast<double>(camera.x)));
        addStringOnce(sample, "camY", format("%f", static_cast<double>(camera.y)));
        addStringOnce(sample, "camZ", format("%f", static_cast<double>(camera.z)));
    }
}

void ProfilerStatsExport::addSampleData(const char* name, const char* value)
{
    if (mDocument == nullptr)
    {
        profiler_stats_export_detail::printInitMissing();
        return;
    }
    if (mCurrentSample == nullptr)
    {
        Log::getInstance().printError("Error: profiler export sample begin missing\n");
        return;
    }
    profiler_stats_export_detail::addStringOnce(*mCurrentSample->getObject(), name, value != nullptr ? value : "");
}

void ProfilerStatsExport::endSample()
{
    if (mDocument == nullptr)
    {
        profiler_stats_export_detail::printInitMissing();
        return;
    }
    if (mCurrentSample == nullptr)
    {
        Log::getInstance().printError("Error: profiler export sample begin missing\n");
        return;
    }
    JsonValue::Object& root = *mDocument->getObject();
    auto found = root.find("samples");
    if (found == root.end())
    {
        JsonValue* samples = JsonValue::makeArray();
        samples->getArray()->push_back(JsonValue::clone(*mCurrentSample));
        JsonValue::addMember(root, "samples", samples);
    }
    else if (JsonValue::Array* samples = found->second->getArray())
    {
        samples->push_back(JsonValue::clone(*mCurrentSample));
    }
    // A "samples" member that is no array (a script's metadata) keeps its value; the sample is lost.
    mCurrentSample.reset();
    ++mSampleIndex;
}

std::string ProfilerStatsExport::printDocument() const
{
    if (mDocument == nullptr)
        return std::string();
    std::ostringstream stream;
    JsonValue::writeObject(*mDocument->getObject(), stream, JsonValue::WRITE_SCALARS_FIRST, 0);
    return stream.str();
}

bool ProfilerStatsExport::finalize(const char* path)
{
    if (mDocument == nullptr)
    {
        profiler_stats_export_detail::printInitMissing();
        return false;
    }
    const char* name = path != nullptr ? path : "";
    FileError::clear();
    File* file = FileManager::getInstance().openFile(name, profiler_stats_export_detail::MODE_WRITE, false);
    if (file == nullptr)
    {
        Log::getInstance().printError("Error: Can't create json file '%s'%s\n", name, FileError::suffix(": ").c_str());
        return false;
    }
    const std::string text = printDocument();
    const uint32_t size = static_cast<uint32_t>(text.size());
    const bool written = file->write(text.data(), size) == size;
    if (!written)
        file->discard();
    const bool closed = file->close();
    delete file;
    // A file that did not reach the disk whole counts as not created; the document stays.
    if (!written || !closed)
    {
        Log::getInstance().printError("Error: Can't create json file '%s'%s\n", name, FileError::suffix(": ").c_str());
        return false;
    }
    mDocument.reset();
    mCurrentSample.reset();
    return true;
}

bool ProfilerStatsExport::writeGpuBenchmarkStats(const char* path)
{
    using namespace profiler_stats_export_detail;
    const char* name = path != nullptr ? path : "";
    FileError::clear();
    File* file = FileManager::getInstance().openFile(name, MODE_APPEND, false);
    if (file == nullptr)
    {
        Log::getInstance().printError("Error: Can't create gpu benchmark output file '%s'%s\n", name,
                                      FileError::suffix(": ").c_str());
        return false;
    }
    std::string block;
    bool result = true;
    IRenderDevice* device = getRenderDevice();
    if (mGpuBenchmarkSamples.empty())
    {
        block = "No data available\n\n";
    }
    else if (device == nullptr)
    {
        result = false;
    }
    else
    {
        std::vector<float>& samples = mGpuBenchmarkSamples;
        std::sort(samples.begin(), samples.end());
        const size_t n = samples.size();
        double sum = 0.0;
        for (float sample : samples)
            sum += sample;
        const RenderDeviceCaps* caps = device->getCaps();
        const char* gpuName =
            caps != nullptr && caps->deviceName.has_value() && *caps->deviceName != nullptr ? *caps->deviceName : nullptr;
        const uint64_t videoMemory =
            caps != nullptr && caps->currentVideoMemory.has_value() ? *caps->currentVideoMemory : 0;
        const uint32_t rating = gpuName != nullptr ? getGpuScore(gpuName) : 0;
        block = format("%s - %.1fGB - %u\n", gpuName != nullptr ? gpuName : "Unknown",
                       static_cast<double>(videoMemory) * BYTES_TO_GIB, rating);
        block += format("Average  = %f\nDecile1  = %f\nMedian   = %f\nDecile9  = %f\nDecile99 = %f\n\n",
                        sum / static_cast<double>(n), static_cast<double>(samples[n / 10]),
                        static_cast<double>(samples[n / 2]), static_cast<double>(samples[9 * n / 10]),
                        static_cast<double>(samples[99 * n / 100]));
    }
    if (!block.empty())
    {
        const uint32_t size = static_cast<uint32_t>(block.size());
        if (file->write(block.data(), size) != size)
            result = false;
    }
    if (!file->close())
        result = false;
    delete file;
    return result;
}

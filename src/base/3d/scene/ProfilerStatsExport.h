#pragma once
// Recorders of performance data for automated performance runs, driven by scripts: a JSON document
// of machine and run metadata plus samples (frame time, GPU memory, renderer counters, GPU zone
// times, camera position), and the GPU benchmark statistics appended to a text file. Used on the
// main thread only; the state has no lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/misc/Vector3.h"

class IRenderDevice;
class JsonValue;

class ProfilerStatsExport
{
public:
    static constexpr uint32_t NUM_FRAME_COUNTERS = 23;
    // The scene renderer's frame counters in the order getFrameCounters delivers them.
    static const char* const FRAME_COUNTER_NAMES[NUM_FRAME_COUNTERS];
    // Render-device type of the editor's device ("Vulkan").
    static constexpr int32_t RENDER_DEVICE_TYPE_VULKAN = 5;

    // What the export reads of the scene renderer. The renderer registers itself while it exists.
    class ISceneRenderer
    {
    public:
        virtual ~ISceneRenderer() = default;
        virtual IRenderDevice* getRenderDevice() = 0;
        virtual int32_t getRenderDeviceType() { return RENDER_DEVICE_TYPE_VULKAN; }
        virtual void getFrameCounters(uint32_t out[NUM_FRAME_COUNTERS]) = 0;
        // World position of the active camera, its transform brought up to date; false without one.
        virtual bool getActiveCameraPosition(Vector3& out) = 0;
    };

    static ProfilerStatsExport& getInstance();
    void setSceneRenderer(ISceneRenderer* renderer) { mSceneRenderer = renderer; }

    // Starts a new document with the machine's metadata; false (nothing changed) without a scene
    // renderer or render device.
    bool init();
    void addMetadata(const char* name, const char* value);
    void beginSample();
    void addSampleData(const char* name, const char* value);
    void endSample();
    // Writes the document to path (created or replaced) and discards it. Without a document, or
    // when the file cannot be written (the document is then kept), false with an error.
    bool finalize(const char* path);
    // The document as finalize writes it; empty without one.
    std::string printDocument() const;

    // GPU frame times in milliseconds, kept for the whole run.
    void addGpuBenchmarkSample(float milliseconds) { mGpuBenchmarkSamples.push_back(milliseconds); }
    // Appends the statistics block of every sample taken so far to the file.
    bool writeGpuBenchmarkStats(const char* path);

    bool hasDocument() const { return mDocument != nullptr; }
    uint32_t getSampleIndex() const { return mSampleIndex; }
    const JsonValue* getDocument() const { return mDocument.get(); }

    // Drops document, sample and benchmark samples (tests).
    void reset();

private:
    ProfilerStatsExport();
    ~ProfilerStatsExport();

    IRenderDevice* getRenderDevice() const;

    ISceneRenderer* mSceneRenderer = nullptr;
    std::unique_ptr<JsonValue> mDocument;
    std::unique_ptr<JsonValue> mCurrentSample;
    uint32_t mSampleIndex = 0;
    std::vector<float> mGpuBenchmarkSamples;
};

#pragma once
// The shared scene cache: one loaded copy (the template) of a scene file per file name, handed out
// as clones. The first request of a file loads it (in the background, or at once on the
// synchronous path); later requests only clone the template. Each request holds one reference on
// its file's SharedI3D until released; the template goes with the last reference, and a file whose
// load failed is forgotten as soon as its last request has been completed. Background requests
// are completed by the per-frame update, which calls their callbacks after an optional random
// delay. Everything runs on the main thread; request ids come from the streaming manager's counter.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/misc/IStreamingCallback.h"

class TransformGroup;
struct splitShapeContext;

class I3DManager
{
public:
    static constexpr uint32_t MAX_CALLBACKS_PER_UPDATE = 100;

    struct SharedI3D
    {
        // The template: null until loaded, or after a failed load.
        TransformGroup* root = nullptr;
        bool loaded = false;
        // 0 success, 2 not found, 3 failed.
        uint32_t result = 0;
        uint32_t refCount = 0;
        // The streaming manager's id of the pending load, 0 when none.
        uint32_t backgroundRequestId = 0;
        std::string fileName;
    };

    struct SharedI3DRequest
    {
        uint32_t requestId = 0;
        // Null once failed or released.
        SharedI3D* shared = nullptr;
        bool addToPhysics = false;
        bool runOnCreate = false;
        splitShapeContext* splitContext = nullptr;
        // Owned; null for a pin.
        IStreamingCallback* callback = nullptr;
        TransformGroup* root = nullptr;
        bool completed = false;
        float callbackDelay = 0.0f;
        float totalTime = 0.0f;
        uint32_t result = 0;
    };

    // The listener of the background loads; completes the requests waiting for its file.
    class I3DLoadStreamingCallback : public IStreamingCallback
    {
    public:
        void onLoaded(uint32_t requestId, TransformGroup* root, uint32_t result) override;
        const char* getName() const override { return "I3DManager::I3DLoadStreamingCallback"; }
    };

    static I3DManager& getInstance();
    static bool exists();
    // The engine's shut-down: every request and template is deleted without a callback.
    static void destroyInstance();

    // The result arrives through the callback (owned from here on; null makes a pin-like request
    // that keeps its reference until released).
    uint32_t loadSharedI3DFile(const char* fileName, bool addToPhysics, bool runOnCreate,
                               splitShapeContext* splitContext, bool printTiming, IStreamingCallback* callback,
                               bool lowPriority);
    // The clone at once; 0 (with result 2 or 3) when the file could not be loaded.
    uint32_t loadSharedI3DFileSync(const char* fileName, bool addToPhysics, bool runOnCreate,
                                   splitShapeContext* splitContext, bool printTiming, TransformGroup** rootOut,
                                   uint32_t* resultOut);
    void releaseSharedI3DFile(uint32_t requestId, bool silent);
    // With deleteAllRequests the waiting requests go without callback and the pins are forgotten;
    // otherwise their callbacks report result 1 at the next update and the pinned list stays (a
    // file pinned before still counts as pinned).
    void clearCache(bool deleteAllRequests);
    void update(float elapsedSeconds);
    // Whether the request is pending and still has its file, with its state (6 once the file is
    // loaded), total time, file name and callback.
    bool getProgressInfo(uint32_t requestId, int32_t& state, float& totalTime, std::string& fileName,
                         IStreamingCallback*& callback);
    // -1 when the file is not cached.
    int32_t getSharedI3DFileRefCount(const char* fileName) const;
    // Cached files, loading ones included.
    uint32_t getNumSharedI3DFiles() const { return static_cast<uint32_t>(mCache.size()); }
    // The cached file at index in file-name order: its name, reference count and whether it is
    // loaded without failure. False (nothing written) for an index past the end.
    bool getSharedI3DFileData(uint32_t index, std::string& fileName, uint32_t& refCount, bool& loaded) const;
    // The ids of the pending requests in request order (completed ones held until released are not
    // pending).
    void getPendingRequestIds(std::vector<uint32_t>& out) const;

    // A pin is a request without callback, kept until unpinned; pinning a pinned file warns and
    // changes nothing, unpinning a file that is not pinned is an error.
    // Returns the pin's request id.
    uint32_t pinSharedI3DFileInCache(const char* fileName, bool printTiming);
    void unpinSharedI3DFileInCache(const char* fileName);

    void setLoadCallbackDelays(float minimumSeconds, float maximumSeconds);
    void setCachedCallbackDelays(float minimumSeconds, float maximumSeconds);
    void setTrace(bool enabled) { mTrace = enabled; }

    // Called by I3DLoadStreamingCallback.
    void onBackgroundLoadFinished(uint32_t backgroundRequestId, TransformGroup* root, uint32_t result);

    ~I3DManager();

private:
    I3DManager() = default;
    I3DManager(const I3DManager&) = delete;
    I3DManager& operator=(const I3DManager&) = delete;

    void traceMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void completeRequest(SharedI3DRequest* request);
    void releaseShared(SharedI3D* shared);
    // Deletes the template or cancels its pending load.
    void dropSharedContent(SharedI3D* shared);
    TransformGroup* cloneTemplate(SharedI3D* shared, bool addToPhysics, bool runOnCreate,
                                  splitShapeContext* splitContext);
    static float randomDelay(float minimum, float maximum);

    std::vector<SharedI3DRequest*> mPendingRequests;
    std::unordered_map<uint32_t, SharedI3D*> mStoredRequests;
    // Ordered by file name (byte-wise), the order scripts list the cache in.
    std::map<std::string, SharedI3D*> mCache;
    std::map<std::string, uint32_t> mPinnedFiles;
    float mMinLoadDelay = 0.0f;
    float mMaxLoadDelay = 0.0f;
    float mMinCachedDelay = 0.0f;
    float mMaxCachedDelay = 0.0f;
    bool mTrace = false;
};

#include "base/3d/i3d/I3DManager.h"

#include <cstdarg>
#include <iterator>
#include <memory>

#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DStreamingManager.h"
#include "base/misc/Log.h"
#include "base/misc/PCGRand.h"
#include "base/misc/Streamable.h"

namespace i3d_manager_detail
{
I3DManager* gInstance = nullptr;
} // namespace i3d_manager_detail

void I3DManager::I3DLoadStreamingCallback::onLoaded(uint32_t requestId, TransformGroup* root, uint32_t result)
{
    I3DManager::getInstance().onBackgroundLoadFinished(requestId, root, result);
}

I3DManager& I3DManager::getInstance()
{
    if (!i3d_manager_detail::gInstance)
        i3d_manager_detail::gInstance = new I3DManager();
    return *i3d_manager_detail::gInstance;
}

bool I3DManager::exists()
{
    return i3d_manager_detail::gInstance != nullptr;
}

void I3DManager::destroyInstance()
{
    I3DManager* instance = i3d_manager_detail::gInstance;
    i3d_manager_detail::gInstance = nullptr;
    delete instance;
}

I3DManager::~I3DManager()
{
    clearCache(true);
}

void I3DManager::traceMessage(const char* format, ...)
{
    if (!mTrace)
        return;
    va_list args;
    va_start(args, format);
    Log::getInstance().vprint(format, args);
    va_end(args);
}

float I3DManager::randomDelay(float minimum, float maximum)
{
    return minimum + MathUtil::getRandomFloat() * (maximum - minimum);
}

void I3DManager::setLoadCallbackDelays(float minimumSeconds, float maximumSeconds)
{
    mMinLoadDelay = minimumSeconds;
    mMaxLoadDelay = maximumSeconds;
}

void I3DManager::setCachedCallbackDelays(float minimumSeconds, float maximumSeconds)
{
    mMinCachedDelay = minimumSeconds;
    mMaxCachedDelay = maximumSeconds;
}

TransformGroup* I3DManager::cloneTemplate(SharedI3D* shared, bool addToPhysics, bool runOnCreate,
                                          splitShapeContext* splitContext)
{
    traceMessage("I3DManager:Cloning scenegraph node\n");
    return ScenegraphNode::clone(shared->root, addToPhysics, runOnCreate, Streamable::MODE_SYNCHRONOUS, nullptr,
                                 splitContext, nullptr);
}

uint32_t I3DManager::loadSharedI3DFile(const char* fileName, bool addToPhysics, bool runOnCreate,
                                       splitShapeContext* splitContext, bool printTiming, IStreamingCallback* callback,
                                       bool lowPriority)
{
    const std::string name = fileName ? fileName : "";
    SharedI3DRequest* request = new SharedI3DRequest();
    request->requestId = I3DStreamingManager::allocateRequestId();
    request->addToPhysics = addToPhysics;
    request->runOnCreate = runOnCreate;
    request->splitContext = splitContext;
    request->callback = callback;
    request->callbackDelay = randomDelay(mMinLoadDelay, mMaxLoadDelay);

    auto it = mCache.find(name);
    if (it == mCache.end())
    {
        SharedI3D* shared = new SharedI3D();
        shared->refCount = 1;
        shared->fileName = name;
        traceMessage("I3DManager:Creating new SharedI3D for '%s' (%p)\n", name.c_str(), static_cast<void*>(shared));
        shared->backgroundRequestId = I3DStreamingManager::getInstance().addI3DLoadTask(
            name.c_str(), false, false, nullptr, printTiming, new I3DLoadStreamingCallback(), lowPriority, true);
        mCache.emplace(name, shared);
        request->shared = shared;
    }
    else
    {
        SharedI3D* shared = it->second;
        traceMessage("I3DManager:Using cached SharedI3D for '%s' (%p)\n", name.c_str(), static_cast<void*>(shared));
        ++shared->refCount;
        request->shared = shared;
        if (shared->loaded)
        {
            request->callbackDelay = randomDelay(mMinCachedDelay, mMaxCachedDelay);
            completeRequest(request);
        }
    }
    mPendingRequests.push_back(request);
    traceMessage("I3DManager:Returning request ID %u\n", request->requestId);
    return request->requestId;
}

void I3DManager::completeRequest(SharedI3DRequest* request)
{
    SharedI3D* shared = request->shared;
    traceMessage("I3DManager:Completing request %u node %p fail %u SharedI3D %p\n", request->requestId,
                 static_cast<void*>(shared ? shared->root : nullptr), shared ? shared->result : 1u,
                 static_cast<void*>(shared));
    if (!shared)
    {
        request->completed = true;
        request->result = 1;
        return;
    }
    if (shared->root && request->callback)
        request->root = cloneTemplate(shared, request->addToPhysics, request->runOnCreate, request->splitContext);
    request->result = shared->result;
    request->completed = true;
    if (request->result != 0)
    {
        request->shared = nullptr;
        releaseShared(shared);
    }
}

void I3DManager::onBackgroundLoadFinished(uint32_t backgroundRequestId, TransformGroup* root, uint32_t result)
{
    traceMessage("I3DManager:Finished streaming request node %p fail %u\n", static_cast<void*>(root), result);
    // A file without a scene has nothing to clone.
    if (result == 0 && !root)
        result = 3;
    if (result != 0)
    {
        delete root;
        root = nullptr;
    }
    // Looked up in the cache rather than through the requests: a synchronous request waiting for
    // this load holds a reference without being a pending request.
    SharedI3D* shared = nullptr;
    for (auto& entry : mCache)
    {
        if (!entry.second->loaded && entry.second->backgroundRequestId == backgroundRequestId)
        {
            shared = entry.second;
            break;
        }
    }
    if (!shared)
    {
        // Every request of the file was released while it loaded.
        delete root;
        return;
    }
    shared->root = root;
    shared->loaded = true;
    shared->result = result;
    shared->backgroundRequestId = 0;
    traceMessage("I3DManager:Matches to SharedI3D %p\n", static_cast<void*>(shared));
    if (result == 2)
        Log::getInstance().printError("Error: I3D file '%s' not found.\n", shared->fileName.c_str());
    else if (result != 0)
        Log::getInstance().printError("Error: Failed to load i3d file '%s'.\n", shared->fileName.c_str());
    std::vector<SharedI3DRequest*> waiting;
    for (SharedI3DRequest* request : mPendingRequests)
    {
        if (request->shared == shared && !request->completed)
            waiting.push_back(request);
    }
    // Completing the last failed request forgets the file.
    for (SharedI3DRequest* request : waiting)
        completeRequest(request);
}

uint32_t I3DManager::loadSharedI3DFileSync(const char* fileName, bool addToPhysics, bool runOnCreate,
                                           splitShapeContext* splitContext, bool printTiming, TransformGroup** rootOut,
                                           uint32_t* resultOut)
{
    const std::string name = fileName ? fileName : "";
    if (rootOut)
        *rootOut = nullptr;
    SharedI3D* shared = nullptr;
    auto it = mCache.find(name);
    if (it == mCache.end())
    {
        std::unique_ptr<SharedI3D> created(new SharedI3D());
        traceMessage("I3DManager:Creating new SharedI3D for '%s' (%p)\n", name.c_str(),
                     static_cast<void*>(created.get()));
        int32_t error = I3DLoad::ERROR_NONE;
        TransformGroup* root = I3DLoad::loadFile(name.c_str(), false, false, nullptr, printTiming, nullptr, &error);
        if (!root)
        {
            const uint32_t result = error == I3DLoad::ERROR_NOT_FOUND ? 2 : 3;
            if (result == 2)
                Log::getInstance().printError("Error: i3d file '%s' not found.\n", name.c_str());
            else
                Log::getInstance().printError("Error: Failed to load i3d file '%s'.\n", name.c_str());
            traceMessage("I3DManager:Load failed\n");
            if (resultOut)
                *resultOut = result;
            return 0;
        }
        shared = created.release();
        shared->root = root;
        shared->loaded = true;
        shared->refCount = 1;
        shared->fileName = name;
        mCache.emplace(name, shared);
    }
    else
    {
        shared = it->second;
        traceMessage("I3DManager:Using cached SharedI3D for '%s' (%p)\n", name.c_str(), static_cast<void*>(shared));
        ++shared->refCount;
        if (!shared->loaded && shared->backgroundRequestId != 0)
        {
            traceMessage("I3DManager:Waiting for background load ...\n");
            I3DStreamingManager::getInstance().waitI3DLoadTask(shared->backgroundRequestId);
        }
        if (!shared->root)
        {
            traceMessage("I3DManager:Background load failed\n");
            if (resultOut)
                *resultOut = shared->loaded ? shared->result : 3;
            releaseShared(shared);
            return 0;
        }
    }
    TransformGroup* clone = cloneTemplate(shared, addToPhysics, runOnCreate, splitContext);
    if (rootOut)
        *rootOut = clone;
    else
        delete clone;
    if (resultOut)
        *resultOut = 0;
    const uint32_t requestId = I3DStreamingManager::allocateRequestId();
    mStoredRequests.emplace(requestId, shared);
    traceMessage("I3DManager:Returning request ID %u\n", requestId);
    return requestId;
}

void I3DManager::update(float elapsedSeconds)
{
    uint32_t budget = MAX_CALLBACKS_PER_UPDATE;
    std::vector<SharedI3DRequest*> issued;
    std::vector<SharedI3DRequest*> kept;
    kept.reserve(mPendingRequests.size());
    // Taken out first: a callback may make or release requests.
    std::vector<SharedI3DRequest*> pending;
    pending.swap(mPendingRequests);
    for (SharedI3DRequest* request : pending)
    {
        if (!request->completed)
        {
            request->totalTime += elapsedSeconds;
            kept.push_back(request);
            continue;
        }
        if (request->callbackDelay > elapsedSeconds || budget == 0)
        {
            request->totalTime += elapsedSeconds;
            request->callbackDelay -= elapsedSeconds;
            kept.push_back(request);
            continue;
        }
        traceMessage("I3DManager:Issuing callback : root %p fail %u SharedI3D %p\n", static_cast<void*>(request->root),
                     request->result, static_cast<void*>(request->shared));
        if (request->result != 0)
        {
            delete request->root;
            request->root = nullptr;
        }
        else if (request->shared)
        {
            traceMessage("I3DManager:Adding request %u to stored list\n", request->requestId);
            mStoredRequests.emplace(request->requestId, request->shared);
        }
        if (request->callback)
        {
            issued.push_back(request);
            --budget;
        }
        else
        {
            traceMessage("I3DManager:Callback was NULL; deleting root\n");
            delete request->root;
            delete request;
        }
    }
    // Requests made while walking (none can be: nothing above calls out) stay behind the kept ones.
    kept.insert(kept.end(), mPendingRequests.begin(), mPendingRequests.end());
    mPendingRequests.swap(kept);

    for (SharedI3DRequest* request : issued)
    {
        IStreamingCallback* callback = request->callback;
        TransformGroup* root = request->root;
        const uint32_t id = request->requestId;
        const uint32_t result = request->result;
        delete request;
        callback->onLoaded(id, root, result);
        delete callback;
    }
}

void I3DManager::releaseSharedI3DFile(uint32_t requestId, bool silent)
{
    traceMessage("I3DManager:Releasing request ID %u\n", requestId);
    if (requestId == 0)
        return;
    for (size_t i = 0; i < mPendingRequests.size(); ++i)
    {
        SharedI3DRequest* request = mPendingRequests[i];
        if (request->requestId != requestId)
            continue;
        traceMessage("I3DManager:Matched to pending load requests; SharedI3D = %p\n",
                     static_cast<void*>(request->shared));
        mPendingRequests.erase(mPendingRequests.begin() + static_cast<std::ptrdiff_t>(i));
        SharedI3D* shared = request->shared;
        delete request->root;
        delete request->callback;
        delete request;
        if (shared)
            releaseShared(shared);
        return;
    }
    auto it = mStoredRequests.find(requestId);
    if (it != mStoredRequests.end())
    {
        SharedI3D* shared = it->second;
        traceMessage("I3DManager:Matched to loaded file; SharedI3D = %p\n", static_cast<void*>(shared));
        mStoredRequests.erase(it);
        releaseShared(shared);
        return;
    }
    if (!silent)
        Log::getInstance().printError("Error: I3D streaming request ID %u is not valid\n", requestId);
}

void I3DManager::dropSharedContent(SharedI3D* shared)
{
    if (shared->root)
    {
        delete shared->root;
        shared->root = nullptr;
    }
    else if (shared->backgroundRequestId != 0)
    {
        traceMessage("I3DManager:Cancelling load\n");
        if (I3DStreamingManager::exists())
            I3DStreamingManager::getInstance().cancelI3DLoadTasks(shared->backgroundRequestId);
        shared->backgroundRequestId = 0;
    }
}

void I3DManager::releaseShared(SharedI3D* shared)
{
    traceMessage("I3DManager:Decreasing SharedI3D ref count (%p)\n", static_cast<void*>(shared));
    if (shared->refCount > 0)
        --shared->refCount;
    if (shared->refCount != 0)
        return;
    traceMessage("I3DManager:SharedI3D ref count zero; deleting\n");
    dropSharedContent(shared);
    auto cached = mCache.find(shared->fileName);
    if (cached != mCache.end() && cached->second == shared)
        mCache.erase(cached);
    for (auto it = mStoredRequests.begin(); it != mStoredRequests.end();)
    {
        if (it->second == shared)
        {
            traceMessage("I3DManager:!!! FOUND SHAREDI3D STILL HAS A LONG-TERM REQUEST ID STORED !!!\n");
            it = mStoredRequests.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (SharedI3DRequest* request : mPendingRequests)
    {
        if (request->shared != shared)
            continue;
        traceMessage("I3DManager:!!! FOUND SHAREDI3D STILL HAS A PENDING LOAD REQUEST !!!\n");
        request->shared = nullptr;
        request->completed = true;
        request->result = 1;
        request->callbackDelay = 0.0f;
    }
    delete shared;
}

void I3DManager::clearCache(bool deleteAllRequests)
{
    traceMessage("I3DManager:Clearing cache: delete all requests = %s\n", deleteAllRequests ? "TRUE" : "FALSE");
    if (deleteAllRequests)
    {
        for (SharedI3DRequest* request : mPendingRequests)
        {
            delete request->root;
            delete request->callback;
            delete request;
        }
        mPendingRequests.clear();
    }
    else
    {
        for (SharedI3DRequest* request : mPendingRequests)
        {
            delete request->root;
            request->root = nullptr;
            request->shared = nullptr;
            request->completed = true;
            request->result = 1;
            request->callbackDelay = 0.0f;
        }
    }
    mStoredRequests.clear();
    for (auto& entry : mCache)
    {
        dropSharedContent(entry.second);
        delete entry.second;
    }
    mCache.clear();
    if (deleteAllRequests)
        mPinnedFiles.clear();
}

bool I3DManager::getProgressInfo(uint32_t requestId, int32_t& state, float& totalTime, std::string& fileName,
                                 IStreamingCallback*& callback)
{
    for (SharedI3DRequest* request : mPendingRequests)
    {
        // One that lost its file (released or cleared) only waits to report the cancel.
        if (request->requestId != requestId || !request->shared)
            continue;
        state = I3DStreamingManager::STATE_FINISHED;
        fileName.clear();
        if (request->shared)
        {
            if (request->shared->loaded)
            {
                fileName = request->shared->fileName;
            }
            else
            {
                IStreamingCallback* taskCallback = nullptr;
                I3DStreamingManager::getInstance().getTaskInfo(request->shared->backgroundRequestId, state, fileName,
                                                               taskCallback);
            }
        }
        totalTime = request->totalTime;
        callback = request->callback;
        return true;
    }
    state = 0;
    totalTime = 0.0f;
    fileName.clear();
    callback = nullptr;
    return false;
}

int32_t I3DManager::getSharedI3DFileRefCount(const char* fileName) const
{
    auto it = mCache.find(fileName ? fileName : "");
    return it != mCache.end() ? static_cast<int32_t>(it->second->refCount) : -1;
}

bool I3DManager::getSharedI3DFileData(uint32_t index, std::string& fileName, uint32_t& refCount, bool& loaded) const
{
    if (index >= mCache.size())
        return false;
    auto it = mCache.begin();
    std::advance(it, index);
    fileName = it->first;
    refCount = it->second->refCount;
    loaded = it->second->loaded && it->second->result == 0;
    return true;
}

void I3DManager::getPendingRequestIds(std::vector<uint32_t>& out) const
{
    out.clear();
    out.reserve(mPendingRequests.size());
    for (const SharedI3DRequest* request : mPendingRequests)
        out.push_back(request->requestId);
}

uint32_t I3DManager::pinSharedI3DFileInCache(const char* fileName, bool printTiming)
{
    const std::string name = fileName ? fileName : "";
    auto pinned = mPinnedFiles.find(name);
    if (pinned != mPinnedFiles.end())
    {
        Log::getInstance().printWarning("Warning: i3d file '%s' is already pinned in the cache\n", name.c_str());
        return pinned->second;
    }
    const uint32_t id = loadSharedI3DFile(name.c_str(), false, false, nullptr, printTiming, nullptr, false);
    traceMessage("I3DManager:Marking '%s' as pinned with request ID %u\n", name.c_str(), id);
    mPinnedFiles.emplace(name, id);
    return id;
}

void I3DManager::unpinSharedI3DFileInCache(const char* fileName)
{
    auto it = mPinnedFiles.find(fileName ? fileName : "");
    if (it == mPinnedFiles.end())
    {
        Log::getInstance().printError("Error: i3d file '%s' is not pinned in the cache\n", fileName ? fileName : "");
        return;
    }
    const uint32_t id = it->second;
    traceMessage("I3DManager:Unpinning '%s' with request ID %u\n", it->first.c_str(), id);
    mPinnedFiles.erase(it);
    releaseSharedI3DFile(id, true);
}

#pragma once
// Scene files served from memory for the reference, streaming and cache tests: thread-safe (the
// streaming thread opens them too), with a count of opens per path so that tests can tell how often
// a file was parsed, and an optional gate that holds a read until the test releases it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/3d/scene/TransformGroup.h"
#include "base/misc/IStreamingCallback.h"
#include "support/TestMemoryFiles.h"

namespace i3d_test_scenes
{
class SceneStore;

class StoredSceneFile : public testutil::MemoryFile
{
public:
    StoredSceneFile(std::string content, SceneStore* store) : testutil::MemoryFile(std::move(content)), mStore(store) {}
    inline uint32_t read(void* buffer, uint32_t size) override;

private:
    SceneStore* mStore;
};

class SceneStore : public testutil::MemoryLoaderBase
{
public:
    File* openFile(const char* path, int32_t, bool, bool) override
    {
        std::lock_guard<std::mutex> guard(mMutex);
        auto it = mScenes.find(path);
        if (it == mScenes.end())
            return nullptr;
        ++mOpens[path];
        return new StoredSceneFile(it->second, this);
    }
    bool fileExists(const char* path, bool) override
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mScenes.count(path) != 0;
    }

    void put(const std::string& path, const std::string& content)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mScenes[path] = content;
        mOpens[path] = 0;
    }
    int opens(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mOpens[path];
    }

    // While closed, every read waits (bounded) until the gate opens: keeps the streaming thread
    // inside a parse.
    void setGateOpen(bool open)
    {
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mGateOpen = open;
            if (!open)
                mReadsWaiting = 0;
        }
        mGateChanged.notify_all();
    }
    void waitAtGate()
    {
        std::unique_lock<std::mutex> guard(mMutex);
        ++mReadsWaiting;
        mGateChanged.wait_for(guard, std::chrono::seconds(10), [this] { return mGateOpen; });
    }
    // True once a read waits at the closed gate (bounded wait).
    bool waitForReadAtGate()
    {
        for (int i = 0; i < 5000; ++i)
        {
            {
                std::lock_guard<std::mutex> guard(mMutex);
                if (mReadsWaiting > 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    std::mutex mMutex;
    std::condition_variable mGateChanged;
    bool mGateOpen = true;
    int mReadsWaiting = 0;
    std::map<std::string, std::string> mScenes;
    std::map<std::string, int> mOpens;
};

inline uint32_t StoredSceneFile::read(void* buffer, uint32_t size)
{
    mStore->waitAtGate();
    return testutil::MemoryFile::read(buffer, size);
}

inline SceneStore& sceneStore()
{
    static SceneStore& store = testutil::registerMemoryLoader<SceneStore>();
    return store;
}

// A scene document with a Files section (fileId 1, 2, ... for the given names) and a Scene body.
inline std::string sceneWithFiles(const std::vector<std::string>& files, const std::string& body)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"scene\" version=\"1.6\">\n";
    if (!files.empty())
    {
        text += "  <Files>\n";
        for (size_t i = 0; i < files.size(); ++i)
            text += "    <File fileId=\"" + std::to_string(i + 1) + "\" filename=\"" + files[i] + "\"/>\n";
        text += "  </Files>\n";
    }
    return text + "  <Scene>\n" + body + "  </Scene>\n</i3D>\n";
}

// What a load callback was handed: the root's id and name (the root is deleted right away).
struct Delivery
{
    uint32_t requestId;
    uint32_t rootId;
    std::string rootName;
    bool hadRoot;
    uint32_t result;
};

struct Journal
{
    std::vector<Delivery> deliveries;
    int callbacksDeleted = 0;
};

// Records every delivery and its own deletion in a journal.
class JournalCallback : public IStreamingCallback
{
public:
    explicit JournalCallback(Journal* journal) : mJournal(journal) {}
    ~JournalCallback() override { ++mJournal->callbacksDeleted; }
    void onLoaded(uint32_t requestId, TransformGroup* root, uint32_t result) override
    {
        mJournal->deliveries.push_back(
            {requestId, root ? root->getId() : 0, root ? root->getName() : "", root != nullptr, result});
        delete root;
    }
    const char* getName() const override { return "JournalCallback"; }

private:
    Journal* mJournal;
};

// Calls step until done returns true, for at most about five seconds.
inline bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done)
{
    for (int i = 0; i < 5000; ++i)
    {
        step();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
} // namespace i3d_test_scenes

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

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"

namespace i3d_test_scenes
{
class SceneStore;

class StoredSceneFile : public File
{
public:
    StoredSceneFile(std::string content, SceneStore* store) : mContent(std::move(content)), mStore(store) {}
    bool isOpen() override { return true; }
    uint32_t getType() override { return TYPE_STREAM; }
    inline uint32_t read(void* buffer, uint32_t size) override;
    uint32_t write(const void*, uint32_t) override { return IO_ERROR; }
    bool seek(uint64_t position) override
    {
        mPosition = position;
        return true;
    }
    int64_t tell() override { return static_cast<int64_t>(mPosition); }
    int64_t getSize() override { return static_cast<int64_t>(mContent.size()); }
    bool isEof() override { return mPosition >= mContent.size(); }
    int64_t getModificationTime() override { return 0; }

private:
    std::string mContent;
    SceneStore* mStore;
    size_t mPosition = 0;
};

class SceneStore : public IFileLoader
{
public:
    SceneStore() : IFileLoader(0) {}

    File* openFile(const char* path, int32_t, bool, bool) override
    {
        std::lock_guard<std::mutex> guard(mMutex);
        auto it = mScenes.find(path);
        if (it == mScenes.end())
            return nullptr;
        ++mOpens[path];
        return new StoredSceneFile(it->second, this);
    }
    void listDirectory(const char*, std::vector<FileEntry>&) override {}
    void releaseArchive(const char*, bool) override {}
    bool fileExists(const char* path, bool) override
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mScenes.count(path) != 0;
    }
    void replaceRootPath(const char*, const char*) override {}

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
    const size_t left = mContent.size() - mPosition;
    const uint32_t count = static_cast<uint32_t>(left < size ? left : size);
    std::memcpy(buffer, mContent.data() + mPosition, count);
    mPosition += count;
    return count;
}

inline SceneStore& sceneStore()
{
    static SceneStore* store = [] {
        auto* created = new SceneStore();
        FileManager::getInstance().addFileLoader(created);
        return created;
    }();
    return *store;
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

#include "base/io/FileManager.h"

#include <algorithm>

#include "base/io/File.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFile.h"
#include "base/misc/PathUtil.h"
#include "base/platform/PlatformThread.h"

void FileAccessHistory::record(const char* path, uint32_t mode)
{
    std::lock_guard<std::mutex> lock(mMutex);
    FileAccessRecord& slot = mEntries[(mStart + mCount) % CAPACITY];
    slot.path = path != nullptr ? path : "";
    slot.mode = mode;
    ++mCount;
    if (mCount > CAPACITY)
    {
        mCount = CAPACITY;
        mStart = (mStart + 1) % CAPACITY;
    }
    ++mTotal;
}

uint32_t FileAccessHistory::copyEntries(std::vector<FileAccessRecord>& out)
{
    std::lock_guard<std::mutex> lock(mMutex);
    out.clear();
    out.reserve(mCount);
    for (uint32_t i = 0; i < mCount; ++i)
        out.push_back(mEntries[(mStart + i) % CAPACITY]);
    return mTotal;
}

FileManager& FileManager::getInstance()
{
    static FileManager instance;
    return instance;
}

FileManager::FileManager() = default;

FileManager::~FileManager()
{
    for (IFileLoader* loader : mLoaders)
        delete loader;
}

bool FileManager::isAbsolute(const char* path)
{
    return isAbsolutePath(path);
}

void FileManager::addFileLoader(IFileLoader* loader)
{
    ScopedLock lock(mLoaderLock);
    mLoaders.push_back(loader);
    std::stable_sort(mLoaders.begin(), mLoaders.end(),
                     [](const IFileLoader* a, const IFileLoader* b) { return a->getPriority() < b->getPriority(); });
}

void FileManager::removeFileLoader(IFileLoader* loader)
{
    ScopedLock lock(mLoaderLock);
    auto it = std::find(mLoaders.begin(), mLoaders.end(), loader);
    if (it != mLoaders.end())
        mLoaders.erase(it);
}

File* FileManager::openFile(const char* path, uint32_t mode, bool async)
{
    trackFileAccess(path, mode);
    if (path == nullptr)
        return nullptr;
    const bool absolute = isAbsolute(path);
    ScopedLock lock(mLoaderLock);
    for (IFileLoader* loader : mLoaders)
    {
        if (File* file = loader->openFile(path, static_cast<int32_t>(mode), absolute, async))
            return file;
    }
    return nullptr;
}

bool FileManager::fileExists(const char* path)
{
    if (path == nullptr)
        return false;
    const bool absolute = isAbsolute(path);
    ScopedLock lock(mLoaderLock);
    for (IFileLoader* loader : mLoaders)
    {
        if (loader->fileExists(path, absolute))
            return true;
    }
    return false;
}

void FileManager::listDirectory(const char* path, std::vector<FileEntry>& entries, bool withDetails)
{
    if (path == nullptr)
        return;
    ScopedLock lock(mLoaderLock);
    for (IFileLoader* loader : mLoaders)
    {
        if (withDetails)
            loader->listDirectory(path, entries);
        else
            loader->listDirectoryNames(path, entries);
    }
}

void FileManager::releaseArchive(const char* path)
{
    if (path == nullptr)
        return;
    const bool absolute = isAbsolute(path);
    ScopedLock lock(mLoaderLock);
    for (IFileLoader* loader : mLoaders)
        loader->releaseArchive(path, absolute);
}

bool FileManager::copyFile(const char* source, const char* target, bool overwrite)
{
    if (!overwrite && fileExists(target))
        return false;
    std::unique_ptr<File> in(openFile(source, 0, false));
    if (!in)
        return false;
    std::unique_ptr<File> out(openFile(target, 1, false));
    if (!out)
        return false;
    auto* nativeIn = dynamic_cast<NativeFile*>(in.get());
    auto* nativeOut = dynamic_cast<NativeFile*>(out.get());
    if (nativeIn != nullptr && nativeOut != nullptr)
    {
        // The disk copy takes the paths the loaders resolved: a relative request names a file
        // below a loader's root, not below the working folder.
        const std::string sourcePath = nativeIn->getPath();
        const std::string targetPath = nativeOut->getPath();
        in.reset();
        // The open only located the target; the disk copy replaces it.
        out->discard();
        out.reset();
        return ::copyFile(sourcePath.c_str(), targetPath.c_str(), true);
    }
    char buffer[8192];
    for (;;)
    {
        uint32_t count = in->read(buffer, sizeof(buffer));
        if (count == File::IO_ERROR || (count > 0 && out->write(buffer, count) != count))
        {
            out->discard();
            return false;
        }
        if (count == 0)
            return out->close();
    }
}

void FileManager::addFileErrorListener(FileErrorListener* listener)
{
    ScopedLock lock(mListenerLock);
    mFileErrorListeners.push_back(listener);
}

void FileManager::removeFileErrorListener(FileErrorListener* listener)
{
    ScopedLock lock(mListenerLock);
    auto it = std::find(mFileErrorListeners.begin(), mFileErrorListeners.end(), listener);
    if (it != mFileErrorListeners.end())
        mFileErrorListeners.erase(it);
}

void FileManager::reportFileError(const char* path, uint32_t kind)
{
    ScopedLock lock(mListenerLock);
    for (FileErrorListener* listener : mFileErrorListeners)
        listener->onFileError(path, kind);
}

void FileManager::trackFileAccess(const char* path, uint32_t mode)
{
    const uint64_t threadId = platformCurrentThreadId();
    std::lock_guard<std::mutex> lock(mHistoryMutex);
    std::unique_ptr<FileAccessHistory>& history = mHistory[threadId];
    if (!history)
        history = std::make_unique<FileAccessHistory>();
    history->record(path, mode);
}

std::vector<uint64_t> FileManager::getFileAccessThreads()
{
    std::lock_guard<std::mutex> lock(mHistoryMutex);
    std::vector<uint64_t> ids;
    for (const auto& entry : mHistory)
        ids.push_back(entry.first);
    return ids;
}

uint32_t FileManager::getFileAccessHistory(uint64_t threadId, std::vector<FileAccessRecord>& out)
{
    std::lock_guard<std::mutex> lock(mHistoryMutex);
    auto it = mHistory.find(threadId);
    if (it == mHistory.end())
    {
        out.clear();
        return 0;
    }
    return it->second->copyEntries(out);
}

void FileManager::setBaseDirectory(const std::string& path)
{
    ScopedLock lock(mLoaderLock);
    mBaseDirectory = path;
}

std::string FileManager::getBaseDirectory()
{
    ScopedLock lock(mLoaderLock);
    return mBaseDirectory;
}

void FileManager::setGameRootPath(const std::string& path)
{
    ScopedLock lock(mLoaderLock);
    mGameRootPath = path;
}

std::atomic<bool> FileManager::gameInstallationPathUsed{false};

std::string FileManager::getGameRootPath()
{
    ScopedLock lock(mLoaderLock);
    return mGameRootPath;
}

void FileManager::setSecondDirectory(const std::string& path)
{
    ScopedLock lock(mLoaderLock);
    mSecondDirectory = path;
}

std::string FileManager::getSecondDirectory()
{
    ScopedLock lock(mLoaderLock);
    return mSecondDirectory;
}

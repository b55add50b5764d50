#pragma once
// The process-wide entry to every file the engine and the editor touch: an ordered list of file
// loaders, the listeners told about disk-full and corrupt-disk errors, and a per-thread history of
// the last opened paths (the editor's file statistics page).
//
// Lock order: the loader lock before any loader's own lock (archive caches); the history mutex
// before a thread's ring mutex. Both the loader and the listener lock may be entered again by the
// thread that holds them, so a loader may call back into the manager.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/io/FileEntry.h"
#include "base/misc/CriticalSection.h"

class File;
class IFileLoader;

struct FileAccessRecord
{
    std::string path;
    uint32_t mode = 0;
};

// The last opened paths of one thread, oldest first once the ring is full.
class FileAccessHistory
{
public:
    static constexpr uint32_t CAPACITY = 100;

    void record(const char* path, uint32_t mode);
    // Copies the entries, oldest first, and returns the total ever recorded.
    uint32_t copyEntries(std::vector<FileAccessRecord>& out);

private:
    std::mutex mMutex;
    FileAccessRecord mEntries[CAPACITY];
    uint32_t mStart = 0;
    uint32_t mCount = 0;
    uint32_t mTotal = 0;
};

class FileManager
{
public:
    static constexpr uint32_t FILE_ERROR_CORRUPT = 0;
    static constexpr uint32_t FILE_ERROR_DISK_FULL = 1;

    class FileErrorListener
    {
    public:
        virtual ~FileErrorListener() = default;
        // kind: FILE_ERROR_CORRUPT (a read failed), FILE_ERROR_DISK_FULL (a write failed).
        virtual void onFileError(const char* path, uint32_t kind) = 0;
    };

    static FileManager& getInstance();

    FileManager();
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The list owns the loader from then on.
    void addFileLoader(IFileLoader* loader);
    // Takes the loader out of the list without deleting it.
    void removeFileLoader(IFileLoader* loader);

    // The first loader that serves the path wins; null when none does. The caller owns the file.
    File* openFile(const char* path, uint32_t mode, bool async);
    bool fileExists(const char* path);
    // Every loader in list order appends the folder's entries (a folder loader leaves out names
    // starting with "." and names an earlier loader listed), under the loader lock. Without details
    // the entries carry names and kinds only.
    void listDirectory(const char* path, std::vector<FileEntry>& entries, bool withDetails = true);
    void releaseArchive(const char* path);
    bool copyFile(const char* source, const char* target, bool overwrite);

    void addFileErrorListener(FileErrorListener* listener);
    void removeFileErrorListener(FileErrorListener* listener);
    void reportFileError(const char* path, uint32_t kind);

    void trackFileAccess(const char* path, uint32_t mode);
    // The threads (kernel ids) that have a history, and one thread's entries, oldest first;
    // returns that thread's total count of accesses (0 for a thread without history).
    std::vector<uint64_t> getFileAccessThreads();
    uint32_t getFileAccessHistory(uint64_t threadId, std::vector<FileAccessRecord>& out);

    // Folders other subsystems set and read; the file layer itself does not use them.
    void setBaseDirectory(const std::string& path);
    std::string getBaseDirectory();
    void setSecondDirectory(const std::string& path);
    std::string getSecondDirectory();
    // The game installation folder (set by the editor from its preferences; empty when not set).
    // Scene files name files below it with a leading "$".
    void setGameRootPath(const std::string& path);
    std::string getGameRootPath();
    // Raised whenever a scene file or placement path names a file below the game installation
    // folder ("$..."); the editor checks it after a load and asks for the folder when it is empty.
    static std::atomic<bool> gameInstallationPathUsed;

    // The path kind every loader is told: a drive, a network path or, here, a leading "/".
    static bool isAbsolute(const char* path);

private:
    std::vector<IFileLoader*> mLoaders;
    std::vector<FileErrorListener*> mFileErrorListeners;
    std::string mBaseDirectory;
    std::string mSecondDirectory;
    std::string mGameRootPath;
    CriticalSection mLoaderLock;
    CriticalSection mListenerLock;
    std::mutex mHistoryMutex;
    std::map<uint64_t, std::unique_ptr<FileAccessHistory>> mHistory;
};

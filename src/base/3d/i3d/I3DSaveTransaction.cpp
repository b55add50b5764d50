#include "base/3d/i3d/I3DSaveTransaction.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io/BufferedFileWriter.h"
#include "base/io/FileError.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFile.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/platform/PlatformFileSystem.h"

namespace i3d_save_transaction_detail
{
// Gives up on a folder that holds this many temporaries of one target: something else is wrong.
constexpr uint32_t MAX_TEMP_CANDIDATES = 100000;

bool pathExists(const std::string& path)
{
    std::string native;
    if (!platform::toNativePath(path.c_str(), native))
        return false;
    struct stat info;
    return lstat(native.c_str(), &info) == 0;
}

bool isRegularFile(const std::string& path)
{
    std::string native;
    if (!platform::toNativePath(path.c_str(), native))
        return false;
    struct stat info;
    return stat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void removeFile(const std::string& path)
{
    std::string native;
    if (platform::toNativePath(path.c_str(), native))
        ::unlink(native.c_str());
}

bool renameFile(const std::string& from, const std::string& to, int& error)
{
    std::string nativeFrom;
    std::string nativeTo;
    if (!platform::toNativePath(from.c_str(), nativeFrom) || !platform::toNativePath(to.c_str(), nativeTo))
    {
        error = ENOENT;
        return false;
    }
    if (::rename(nativeFrom.c_str(), nativeTo.c_str()) != 0)
    {
        error = errno;
        return false;
    }
    return true;
}

// A second name for the old target, so that a rename failing later can put it back. Empty when the
// file system cannot link (the old file is then not restorable, but nothing is lost before the
// renames start).
std::string keepOldTarget(const std::string& target)
{
    std::string nativeTarget;
    if (!isRegularFile(target) || !platform::toNativePath(target.c_str(), nativeTarget))
        return std::string();
    for (uint32_t j = 0; j < MAX_TEMP_CANDIDATES; ++j)
    {
        const std::string candidate = target + "_backup" + std::to_string(j);
        std::string nativeCandidate;
        if (!platform::toNativePath(candidate.c_str(), nativeCandidate))
            return std::string();
        if (::link(nativeTarget.c_str(), nativeCandidate.c_str()) == 0)
            return candidate;
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}
} // namespace i3d_save_transaction_detail

namespace I3DSave
{
SaveTransaction::SaveTransaction(const std::string& targetPath) : mTargetPath(convertToSlashes(targetPath.c_str()))
{
    getPathDirectoryOrEmpty(mTargetPath, mTargetFolder);
    getPathFileName(mTargetPath, mTargetFileName, true);
}

SaveTransaction::~SaveTransaction()
{
    if (!mCommitted)
        rollback();
}

const std::string& SaveTransaction::getSceneTempPath() const
{
    static const std::string empty;
    return mScene ? mScene->tempPath : empty;
}

bool SaveTransaction::isInsideFolderTree(const std::string& relativePath)
{
    if (relativePath.empty() || isAbsolutePath(relativePath.c_str()))
        return false;
    std::string canonical;
    canonicalizePath(convertToSlashes(relativePath.c_str()), canonical);
    return canonical != "." && canonical != ".." && canonical.compare(0, 3, "../") != 0;
}

File* SaveTransaction::openEntry(const std::string& targetPath)
{
    using namespace i3d_save_transaction_detail;
    for (const std::unique_ptr<Entry>& entry : mEntries)
    {
        if (entry->targetPath == targetPath)
        {
            Log::getInstance().printError("Error: File '%s' is written twice by one save.\n", targetPath.c_str());
            return nullptr;
        }
    }
    for (uint32_t j = 0; j < MAX_TEMP_CANDIDATES; ++j)
    {
        std::string candidate = targetPath + "_temp" + std::to_string(j);
        if (pathExists(candidate))
            continue;
        auto file = std::make_unique<NativeFile>();
        // Created only when missing: a file appearing between the check and the open is not
        // overwritten, the next name is tried instead.
        if (!file->open(candidate.c_str(), NativeFile::MODE_CREATE_NEW, true))
        {
            if (pathExists(candidate))
                continue;
            return nullptr;
        }
        auto entry = std::make_unique<Entry>();
        entry->targetPath = targetPath;
        entry->tempPath = std::move(candidate);
        entry->file = std::move(file);
        entry->writer = std::make_unique<BufferedFileWriter>(entry->file.get(), false);
        File* result = entry->writer.get();
        mEntries.push_back(std::move(entry));
        return result;
    }
    return nullptr;
}

File* SaveTransaction::openSceneFile()
{
    if (mScene)
        return mScene->writer.get();
    File* file = openEntry(mTargetPath);
    if (file)
        mScene = mEntries.back().get();
    return file;
}

File* SaveTransaction::openSideFile(const std::string& relativePath)
{
    if (!isInsideFolderTree(relativePath))
    {
        Log::getInstance().printWarning(
            "Warning: Side file '%s' is not written: files saved with a scene must lie in the scene's folder.\n",
            relativePath.c_str());
        return nullptr;
    }
    std::string canonical;
    canonicalizePath(convertToSlashes(relativePath.c_str()), canonical);
    return openEntry(mTargetFolder + canonical);
}

bool SaveTransaction::finishEntry(Entry& entry)
{
    int error = 0;
    bool ok = entry.writer->flush();
    entry.writer.reset();
    // The data must be on the disk before any rename makes it the target: a crash after the rename
    // would otherwise leave an empty or short file in the target's place.
    if (ok && fsync(entry.file->getDescriptor()) != 0)
    {
        error = errno;
        FileError::set(error);
        ok = false;
    }
    // close also reports a write that failed earlier.
    if (!entry.file->close())
        ok = false;
    if (!ok)
    {
        if (error != 0 && platform::isDiskFullError(error))
            FileManager::getInstance().reportFileError(entry.tempPath.c_str(), FileManager::FILE_ERROR_DISK_FULL);
        Log::getInstance().printError("Error: Failed to write file '%s'.%s\n", entry.targetPath.c_str(),
                                      FileError::suffix(" ").c_str());
    }
    return ok;
}

bool SaveTransaction::commit()
{
    using namespace i3d_save_transaction_detail;
    if (mCommitted)
        return true;
    if (!mScene)
    {
        rollback();
        return false;
    }
    for (std::unique_ptr<Entry>& entry : mEntries)
    {
        if (!finishEntry(*entry))
        {
            rollback();
            return false;
        }
    }

    // Side files first, the scene last: a scene file never names a side file of another save.
    std::vector<Entry*> order;
    for (std::unique_ptr<Entry>& entry : mEntries)
        if (entry.get() != mScene)
            order.push_back(entry.get());
    order.push_back(mScene);

    for (Entry* entry : order)
        entry->backupPath = keepOldTarget(entry->targetPath);
    for (Entry* entry : order)
    {
        int error = 0;
        if (!renameFile(entry->tempPath, entry->targetPath, error))
        {
            FileError::set(error);
            Log::getInstance().printError("Error: Failed to write file '%s'.%s\n", entry->targetPath.c_str(),
                                          FileError::suffix(" ").c_str());
            // Puts back what the earlier renames replaced.
            for (Entry* done : order)
            {
                if (!done->renamed)
                    continue;
                int restoreError = 0;
                if (done->backupPath.empty())
                    removeFile(done->targetPath);
                else if (!renameFile(done->backupPath, done->targetPath, restoreError))
                    Log::getInstance().printError("Error: The previous content of '%s' is kept in '%s'.\n",
                                                  done->targetPath.c_str(), done->backupPath.c_str());
                // Either restored or the only copy left: not removed below.
                done->backupPath.clear();
                done->renamed = false;
            }
            rollback();
            return false;
        }
        entry->renamed = true;
    }
    for (Entry* entry : order)
    {
        if (!entry->backupPath.empty())
            removeFile(entry->backupPath);
        entry->backupPath.clear();
        std::string native;
        if (platform::toNativePath(entry->targetPath.c_str(), native))
            platform::syncParentFolder(native);
    }
    mCommitted = true;
    mEntries.clear();
    mScene = nullptr;
    return true;
}

void SaveTransaction::removeTemporaries()
{
    using namespace i3d_save_transaction_detail;
    for (std::unique_ptr<Entry>& entry : mEntries)
    {
        // Closed first, so the writer drops its buffered bytes instead of writing them.
        if (entry->file)
            entry->file->discard();
        entry->writer.reset();
        if (!entry->renamed)
            removeFile(entry->tempPath);
        if (!entry->backupPath.empty())
            removeFile(entry->backupPath);
    }
}

void SaveTransaction::rollback()
{
    removeTemporaries();
    mEntries.clear();
    mScene = nullptr;
}
} // namespace I3DSave

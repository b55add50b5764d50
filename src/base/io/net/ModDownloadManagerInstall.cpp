// The working half of the mod download manager: the download loop of its main thread, the scans of
// the installed mods and DLCs that every list load runs, local-only records from "modDesc.xml" and
// the update thread that moves downloaded updates into the mods folder.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/io/DomXMLFile.h"
#include "base/io/ExternalProcess.h"
#include "base/io/File.h"
#include "base/io/FileEntry.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFile.h"
#include "base/io/ZIPFileArchive.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/net/ModDownloadManager.h"
#include "base/io/net/ModHashCache.h"
#include "base/io/net/WebSiteAddresses.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StringUtil.h"
#include "base/platform/Sleep.h"

namespace mod_download_install_detail
{
// The largest chunk of one ranged request: 5 MiB and one byte.
constexpr uint32_t CHUNK_SPAN = 0x500000;
constexpr uint32_t CHUNK_ATTEMPTS = 5;
constexpr uint32_t MAXIMUM_RETRIES = 3;

std::string lowered(std::string text)
{
    toLowerInPlace(text);
    return text;
}

bool hasExtension(const std::string& name, const char* extension)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && strcasecmp(name.c_str() + dot, extension) == 0;
}

std::string withoutExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool progressToTransferred(void* userData, uint64_t received, uint64_t, uint64_t)
{
    static_cast<ModInfo*>(userData)->transferredBytes = static_cast<uint32_t>(received);
    return true;
}

// Sleeps in short steps so that a stop is seen soon; false when the stop flag was set.
bool sleepUnlessStopped(uint64_t microseconds, const std::atomic<bool>* stopFlag)
{
    constexpr uint64_t STEP = 50000;
    while (microseconds > 0)
    {
        if (stopFlag->load())
            return false;
        const uint64_t step = std::min(microseconds, STEP);
        sleepMicroseconds(static_cast<uint32_t>(step));
        microseconds -= step;
    }
    return !stopFlag->load();
}

bool hashMatches(const std::string& path, const std::string& modName, const std::string& expected, bool useCache)
{
    char hash[33] = {};
    return ModHashCache::getInstance().computeHash(path.c_str(), modName.c_str(), hash, useCache) &&
           strcasecmp(hash, expected.c_str()) == 0;
}

// The description text of a local mod: "modDesc.xml" of the archive or of the folder.
bool readModDescription(bool isArchive, const std::string& path, std::string& text)
{
    text.clear();
    File* file = nullptr;
    std::unique_ptr<ZIPFileArchive> archive;
    NativeFile native;
    if (isArchive)
    {
        archive = std::make_unique<ZIPFileArchive>(path.c_str(), false);
        if (!archive->isOpen())
            return false;
        file = archive->openFile("modDesc.xml");
    }
    else
    {
        if (!native.open((path + "/modDesc.xml").c_str(), NativeFile::MODE_READ, false))
            return false;
        file = &native;
    }
    if (file == nullptr)
        return false;
    const int64_t size = file->getSize();
    bool ok = size > 0 && size < 16 * 1024 * 1024;
    if (ok)
    {
        text.resize(static_cast<size_t>(size));
        ok = file->read(text.data(), static_cast<uint32_t>(size)) == static_cast<uint32_t>(size);
    }
    if (file != &native)
        delete file;
    if (!ok)
        text.clear();
    return ok;
}
} // namespace mod_download_install_detail

using namespace mod_download_install_detail;

int ModDownloadManager::updateThreadEntry(void* userData, const std::atomic<bool>*)
{
    static_cast<ModDownloadManager*>(userData)->runUpdateThread();
    return 0;
}

void ModDownloadManager::requestRefresh()
{
    mRefreshRequested.store(true);
    mDownloadSemaphore.release();
}

bool ModDownloadManager::takeModsChanged()
{
    std::lock_guard<std::mutex> lock(mModsChangedLock);
    const bool changed = mModsChanged;
    mModsChanged = false;
    return changed;
}

void ModDownloadManager::setUserDirectory(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    mUserDirectory = name;
}

void ModDownloadManager::runMainThread(const std::atomic<bool>* stopFlag)
{
    loadModList(stopFlag);
    if (mPrefabList)
        return;
    mDownloadSemaphore.wait();
    for (;;)
    {
        if (stopFlag->load())
            return;
        if (mRefreshRequested.load())
        {
            mListLoaded.store(false);
            loadModList(stopFlag);
            mRefreshRequested.store(false);
            if (stopFlag->load())
                return;
        }
        auto frontJob = [this]() -> ModDownloadJob* {
            std::lock_guard<std::mutex> lock(mModsLock);
            return mDownloadQueue.empty() ? nullptr : &mDownloadQueue.front();
        };
        ModDownloadJob* job = frontJob();
        CurlHTTPSRequest request;
        const bool ready = request.init();
        request.setUserAgent("Vantor Engine");
        const std::string referer = WebSiteAddresses::getInstance().siteBaseAddress;
        if (!referer.empty())
            request.setReferer(referer.c_str());
        request.setAbortFlag(stopFlag);
        while (ready && job != nullptr && !mRefreshRequested.load() && !mServers.empty())
        {
            bool succeeded = false;
            if (!runJob(*job, request, stopFlag, succeeded))
                return;
            job = frontJob();
        }
        mDownloadSemaphore.wait();
    }
}

bool ModDownloadManager::runJob(ModDownloadJob& job, CurlHTTPSRequest& request, const std::atomic<bool>* stopFlag,
                                bool& succeeded)
{
    ModInfo& mod = *job.mod;
    for (;;)
    {
        succeeded = false;
        mod.isDownloading = true;
        mod.isFailed = false;
        uint32_t server = pickServer(mServers);
        bool error = false;
        while (!job.cancelled && mod.downloadedBytes < mod.filesize && !error)
        {
            if (stopFlag->load())
                return false;
            const uint32_t first = mod.downloadedBytes;
            const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(first) + CHUNK_SPAN, mod.filesize - 1));
            const uint32_t expected = last - first + 1;
            bool chunkDone = false;
            for (uint32_t attempt = 1; attempt <= CHUNK_ATTEMPTS && !chunkDone; ++attempt)
            {
                const std::string url = mServers[server].url + "/" + mod.filePath +
                                        (mod.isUpdate ? "?update=true" : "?update=false");
                mod.transferredBytes = 0;
                request.setProgressCallback(&progressToTransferred, &mod);
                // A server that ignores the range may send the whole archive, never more.
                request.setMaxResponseSize(mod.filesize);
                std::string body;
                const CurlHTTPSRequest::ByteRange range{first, last};
                if (request.get(url.c_str(), body, &range, nullptr) && body.size() >= expected)
                {
                    chunkDone = true;
                    NativeFile partial;
                    if (!partial.open(mPartialFilePath.c_str(), NativeFile::MODE_APPEND, false) ||
                        !partial.seek(first) ||
                        partial.write(body.data(), static_cast<uint32_t>(body.size())) != body.size())
                    {
                        error = true;
                    }
                    else
                    {
                        mod.downloadedBytes += static_cast<uint32_t>(body.size());
                        mod.transferredBytes = 0;
                    }
                    break;
                }
                if (stopFlag->load())
                    return false;
                if (!sleepUnlessStopped(uint64_t(mAttemptSleepMicroseconds) * attempt * attempt, stopFlag))
                    return false;
                server = pickServer(mServers);
            }
            if (!chunkDone)
                error = true;
        }
        if (stopFlag->load())
            return false;

        if (mod.downloadedBytes == mod.filesize && !error && !job.cancelled &&
            mod.filename.find('.') != std::string::npos && isPlainFileName(mod.filename))
        {
            const std::string modName = withoutExtension(mod.filename);
            if (hashMatches(mPartialFilePath, modName, mod.hash, false))
            {
                const std::string destination = (mod.isUpdate ? mDownloadDirectory : mModsDirectory) + mod.filename;
                const bool intoModsFolder = !mod.isUpdate;
                if (moveFile(mPartialFilePath.c_str(), destination.c_str()))
                {
                    if (intoModsFolder)
                    {
                        char hash[33] = {};
                        ModHashCache::getInstance().computeHash(destination.c_str(), modName.c_str(), hash, true);
                    }
                    mod.isUpdate = false;
                    {
                        std::lock_guard<std::mutex> lock(mModsLock);
                        if (ModCategory* update = category(stateCategory(2)))
                            update->removeMod(static_cast<uint32_t>(mod.id));
                        if (ModCategory* installed = category(stateCategory(3)))
                            installed->addMod(static_cast<uint32_t>(mod.id), mod.dateValue);
                    }
                    std::lock_guard<std::mutex> lock(mModsChangedLock);
                    mModsChanged = true;
                    succeeded = true;
                }
            }
        }
        deleteFile(mPartialFilePath.c_str());
        mod.isDownloading = false;
        mod.transferredBytes = 0;

        bool drop = succeeded || job.cancelled;
        if (!succeeded)
        {
            mod.downloadedBytes = 0;
            if (!job.cancelled)
            {
                ++job.retryCount;
                if (job.retryCount > MAXIMUM_RETRIES)
                {
                    mod.isFailed = true;
                    drop = true;
                }
                else
                {
                    // Wait 5, 20 or 45 s in 5-second steps, ending early on a stop or a cancel.
                    for (uint32_t step = 0; step < job.retryCount * job.retryCount && !job.cancelled; ++step)
                    {
                        if (!sleepUnlessStopped(mRetryStepMicroseconds, stopFlag))
                            return false;
                    }
                    drop = job.cancelled;
                }
            }
        }
        if (!drop)
            continue;
        std::lock_guard<std::mutex> lock(mModsLock);
        const uint32_t id = static_cast<uint32_t>(mod.id);
        const bool failedOrCancelled = !succeeded;
        if (failedOrCancelled)
            mod.isDownload = false;
        if (!mDownloadQueue.empty() && &mDownloadQueue.front() == &job)
            mDownloadQueue.erase(mDownloadQueue.begin());
        savePendingDownloadQueue();
        if (ModCategory* download = category(stateCategory(1)))
            download->removeMod(id);
        return true;
    }
}

void ModDownloadManager::listFolderSorted(const std::string& folder, std::vector<FileEntry>& entries)
{
    entries.clear();
    FileManager::getInstance().listDirectory(folder.c_str(), entries, false);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.kind < b.kind; });
}

void ModDownloadManager::markInstalledCopy(ModInfo& mod, const std::string& entryName, const std::string& hashPath,
                                           const std::string& hashText, bool alwaysUpdate)
{
    mod.isDownload = false;
    mod.isDownloading = false;
    mod.isFailed = false;
    mod.downloadedBytes = 0;
    mod.transferredBytes = 0;
    mod.queuePosition = 0;
    mod.isInstalled = true;
    mod.isExternal = false;
    mod.isIconImageLocal = false;
    mod.filename = entryName;
    mod.isUpdate = alwaysUpdate || !hashMatches(hashPath, hashText, mod.hash, true);
}

void ModDownloadManager::scanInstalledMods(const std::atomic<bool>* stopFlag)
{
    if (mModsDirectory.empty())
        return;
    std::vector<FileEntry> entries;
    listFolderSorted(mModsDirectory, entries);
    int32_t idCounter = -1;
    for (const FileEntry& entry : entries)
    {
        if (stopFlag != nullptr && stopFlag->load())
            return;
        const bool isArchive = entry.kind == FileEntry::KIND_FILE;
        if (isArchive && !hasExtension(entry.name, ".zip"))
            continue;
        if (!isArchive && entry.kind != FileEntry::KIND_FOLDER)
            continue;
        const std::string modName = isArchive ? withoutExtension(entry.name) : entry.name;
        const std::string path = mModsDirectory + entry.name;
        const std::string key = lowered(modName);
        auto found = mModsByFilename[0].find(key);
        if (found != mModsByFilename[0].end())
        {
            ModInfo& mod = *found->second;
            if (!mod.isExternal && !mod.isInstalled)
                markInstalledCopy(mod, entry.name, path, modName, !isArchive);
            continue;
        }
        std::string text;
        if (!readModDescription(isArchive, path, text))
            continue;
        std::unique_ptr<ModInfo> mod =
            createLocalModInfo(isArchive, path, entry.name, modName, text.data(), text.size(), idCounter);
        if (mod == nullptr)
            continue;
        mModsById[mod->id] = mod.get();
        mModsByFilename[0][key] = mod.get();
        mMods.push_back(std::move(mod));
    }
}

std::unique_ptr<ModInfo> ModDownloadManager::createLocalModInfo(bool isArchive, const std::string& path,
                                                                const std::string& fileName,
                                                                const std::string& modName, const char* xml,
                                                                size_t size, int32_t& idCounter)
{
    DomXMLFile document;
    if (size > 0xFFFFFFFFu || !document.loadFromMemory(xml, static_cast<uint32_t>(size), "modDesc", false))
        return nullptr;
    bool hasVersion = false;
    uint32_t descVersion = document.tryGetUInt("modDesc#descVersion", hasVersion);
    if (!hasVersion)
        descVersion = 0;
    if (descVersion < mMinDescVersion || descVersion > mMaxDescVersion)
        return nullptr;
    const char* titleEn = document.getValue("modDesc.title.en", false);
    if (titleEn == nullptr)
        return nullptr;

    auto mod = std::make_unique<ModInfo>();
    mod->id = --idCounter;
    mod->descVersion = descVersion;
    const char* version = document.getValue("modDesc.version", false);
    mod->versionString = version != nullptr ? version : "1.0.0.0";
    mod->version = version != nullptr ? parseIPv4Address(version) : 0x1000000u;
    const char* author = document.getValue("modDesc.author", false);
    mod->author = author != nullptr ? author : "";
    mod->title_en = mod->title_de = mod->title_fr = titleEn;
    if (const char* de = document.getValue("modDesc.title.de", false))
        mod->title_de = de;
    if (const char* fr = document.getValue("modDesc.title.fr", false))
        mod->title_fr = fr;
    if (const char* en = document.getValue("modDesc.description.en", false))
        mod->description_en = mod->description_de = mod->description_fr = en;
    if (const char* de = document.getValue("modDesc.description.de", false))
        mod->description_de = de;
    if (const char* fr = document.getValue("modDesc.description.fr", false))
        mod->description_fr = fr;
    if (const char* icon = document.getValue("modDesc.iconFilename", false))
    {
        mod->iconImage = mModsDirectory + modName + "/" + icon;
        mod->isIconImageLocal = true;
    }
    mod->dateValue = getFileModificationTime(path.c_str());
    const time_t seconds = static_cast<time_t>(mod->dateValue);
    struct tm local = {};
    char date[64] = {};
    if (localtime_r(&seconds, &local) != nullptr && std::strftime(date, sizeof(date), "%d.%m.%Y", &local) > 0)
        mod->date = date;
    if (isArchive)
    {
        NativeFile file;
        if (file.open(path.c_str(), NativeFile::MODE_READ, false))
            mod->filesize = static_cast<uint32_t>(file.getSize());
        char hash[33] = {};
        if (ModHashCache::getInstance().computeHash(path.c_str(), modName.c_str(), hash, true))
            mod->hash.assign(hash, 32);
    }
    mod->filename = fileName;
    mod->isInstalled = true;
    mod->isExternal = true;
    return mod;
}

void ModDownloadManager::scanInstalledDlcs()
{
    std::vector<std::string> folders;
    std::string documents;
    if (!mUserDirectory.empty() && getUserDocumentsDirectory(documents, false, false))
    {
        std::string folder = documents + mUserDirectory;
        if (folder.empty() || folder.back() != '/')
            folder += "/";
        folders.push_back(folder + "pdlc/");
    }
    std::string installed;
    if (getDlcDirectory(1, "", installed))
        folders.push_back(installed);
    std::vector<FileEntry> entries;
    for (const std::string& folder : folders)
    {
        listFolderSorted(folder, entries);
        for (const FileEntry& entry : entries)
        {
            bool isDlc;
            std::string name;
            if (entry.kind == FileEntry::KIND_FILE && hasExtension(entry.name, ".dlc"))
            {
                isDlc = true;
                name = withoutExtension(entry.name);
            }
            else if (entry.kind == FileEntry::KIND_FILE && hasExtension(entry.name, ".zip"))
            {
                isDlc = false;
                name = withoutExtension(entry.name);
            }
            else if (entry.kind == FileEntry::KIND_FOLDER)
            {
                isDlc = true;
                name = entry.name;
            }
            else
            {
                continue;
            }
            if (isDlc && !FileManager::getInstance().fileExists((folder + name + "/dlcDesc.xml").c_str()))
                continue;
            auto& byName = mModsByFilename[isDlc ? 1 : 0];
            auto found = byName.find(lowered(name));
            if (found == byName.end())
                continue;
            ModInfo& mod = *found->second;
            if (!mod.isExternal && !mod.isInstalled)
                markInstalledCopy(mod, entry.name, folder + entry.name, name, false);
        }
    }
}

void ModDownloadManager::startUpdatePendingMods()
{
    if (mUpdateThread != nullptr)
        return;
    mPendingUpdateFiles.clear();
    if (mDownloadDirectory.empty())
    {
        mUpdateRunning.store(false);
        return;
    }
    std::vector<FileEntry> entries;
    FileManager::getInstance().listDirectory(mDownloadDirectory.c_str(), entries, false);
    for (const FileEntry& entry : entries)
    {
        if (entry.kind == FileEntry::KIND_FILE && entry.name.size() > 3 && hasExtension(entry.name, ".zip") &&
            isPlainFileName(entry.name))
            mPendingUpdateFiles.push_back(entry.name);
    }
    if (mPendingUpdateFiles.empty())
    {
        mUpdateRunning.store(false);
        return;
    }
    mUpdateRunning.store(true);
    mUpdateThread = std::make_unique<Thread>();
    mUpdateThread->start(&ModDownloadManager::updateThreadEntry, this, Thread::NO_AFFINITY,
                         "Vantor ModDownloadManager Update", 2, 524288);
}

void ModDownloadManager::joinUpdateThread()
{
    if (mUpdateThread == nullptr)
        return;
    mUpdateThread->join();
    mUpdateThread.reset();
}

void ModDownloadManager::runUpdateThread()
{
    for (const std::string& name : mPendingUpdateFiles)
    {
        const std::string source = mDownloadDirectory + name;
        const std::string destination = mModsDirectory + name;
        FileManager::getInstance().releaseArchive(destination.c_str());
        moveFile(source.c_str(), destination.c_str());
        const std::string modName = name.substr(0, name.size() - 4);
        ModHashCache::getInstance().invalidate(destination.c_str(), modName.c_str());
        std::lock_guard<std::mutex> lock(mModsLock);
        const std::string key = lowered(modName);
        ModInfo* mod = nullptr;
        for (auto& byName : mModsByFilename)
        {
            auto found = byName.find(key);
            if (found != byName.end())
            {
                mod = found->second;
                break;
            }
        }
        char hash[33] = {};
        if (mod != nullptr && ModHashCache::getInstance().computeHash(destination.c_str(), modName.c_str(), hash, true))
            mod->hash.assign(hash, 32);
    }
    if (!mPendingUpdateFiles.empty())
    {
        std::lock_guard<std::mutex> lock(mModsChangedLock);
        mModsChanged = true;
    }
    mUpdateRunning.store(false);
}

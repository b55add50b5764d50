// The two service threads of the mod download manager: the rating thread sends a user's star rating
// of a mod, signed, to the rating service and remembers per user which rating the service accepted;
// the recommender thread sends a signed description of the player's setting and installed mods and
// marks the mods of the answer as recommended.
#include <cstdio>
#include <cstring>

#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFile.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/net/ModDownloadManager.h"
#include "base/io/net/WebSiteAddresses.h"
#include "base/misc/Log.h"
#include "base/misc/Md5Hash.h"
#include "base/misc/PathUtil.h"
#include "base/misc/SystemUtil.h"
#include "base/platform/Sleep.h"

namespace mod_rating_detail
{
constexpr size_t FORMAT_BUFFER = 512;
constexpr uint32_t RECORD_SIZE = 12;
constexpr uint32_t SEND_ATTEMPTS = 3;

void putU32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

uint32_t getU32(const uint8_t* in)
{
    return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
}

void prepareRequest(CurlHTTPSRequest& request, const std::atomic<bool>* stopFlag)
{
    request.setUserAgent("Vantor Engine");
    const std::string referer = WebSiteAddresses::getInstance().siteBaseAddress;
    if (!referer.empty())
        request.setReferer(referer.c_str());
    request.setAbortFlag(stopFlag);
}

// snprintf into a bounded buffer; false (with the error logged) when the text does not fit.
template <typename... Args>
bool formatBounded(std::string& out, const char* what, const char* format, Args... args)
{
    char buffer[FORMAT_BUFFER];
    const int length = std::snprintf(buffer, sizeof(buffer), format, args...);
    if (length < 0 || size_t(length) >= sizeof(buffer))
    {
        Log::getInstance().printError("Error: The %s does not fit its buffer; nothing is sent.\n", what);
        return false;
    }
    out.assign(buffer, size_t(length));
    return true;
}
} // namespace mod_rating_detail

using namespace mod_rating_detail;

int ModDownloadManager::ratingThreadEntry(void* userData, const std::atomic<bool>* stopRequested)
{
    static_cast<ModDownloadManager*>(userData)->runRatingThread(stopRequested);
    return 0;
}

int ModDownloadManager::recommenderThreadEntry(void* userData, const std::atomic<bool>* stopRequested)
{
    static_cast<ModDownloadManager*>(userData)->runRecommenderThread(stopRequested);
    return 0;
}

void ModDownloadManager::startServiceThreads()
{
    mRatingThread = std::make_unique<Thread>();
    mRatingThread->start(&ModDownloadManager::ratingThreadEntry, this, Thread::NO_AFFINITY,
                         "Vantor ModDownloadManager Mod Rating", 2, 524288);
    mRecommenderThread = std::make_unique<Thread>();
    mRecommenderThread->start(&ModDownloadManager::recommenderThreadEntry, this, Thread::NO_AFFINITY,
                              "Vantor ModDownloadManager Mod Recommender", 2, 524288);
}

void ModDownloadManager::stopServiceThreads()
{
    const std::pair<std::unique_ptr<Thread>*, Semaphore*> threads[] = {{&mRatingThread, &mRatingSemaphore},
                                                                       {&mRecommenderThread, &mRecommenderSemaphore}};
    for (const auto& [thread, semaphore] : threads)
    {
        if (*thread == nullptr)
            continue;
        (*thread)->requestStop();
        semaphore->release();
        (*thread)->join();
        thread->reset();
    }
}

std::string ModDownloadManager::md5Hex(const std::string& text)
{
    uint8_t digest[16];
    Md5Hash::compute(text.data(), text.size(), digest);
    static const char* digits = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i)
    {
        out[i * 2] = digits[digest[i] >> 4];
        out[i * 2 + 1] = digits[digest[i] & 15];
    }
    return out;
}

std::string ModDownloadManager::ratingsFilePath(const std::string& userId)
{
    std::string folder;
    if (!getUserDocumentsDirectory(folder, false, true))
        return userId;
    if (folder.empty() || folder.back() != '/')
        folder += "/";
    folder += "Tillwright2025";
    folder += "/";
    createDirectory(folder.c_str());
    return folder + userId;
}

void ModDownloadManager::setUserId(const std::string& id)
{
    std::string safe = id;
    while (!safe.empty() && safe.back() == '=')
        safe.pop_back();
    for (char& c : safe)
    {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    {
        std::lock_guard<std::mutex> lock(mUserIdLock);
        if (safe == mUserId)
            return;
        mUserId = safe;
    }
    readRatingsFile();
    mRecommenderParamsSet.store(false);
}

std::string ModDownloadManager::getUserId()
{
    std::lock_guard<std::mutex> lock(mUserIdLock);
    return mUserId;
}

void ModDownloadManager::readRatingsFile()
{
    const std::string path = ratingsFilePath(getUserId());
    std::lock_guard<std::mutex> lock(mRatingsLock);
    mRatings.clear();
    NativeFile file;
    if (!file.open(path.c_str(), NativeFile::MODE_READ, false))
        return;
    const int64_t size = file.getSize();
    if (size <= 0 || size > 64 * 1024 * 1024)
        return;
    std::vector<uint8_t> bytes(size_t(size / RECORD_SIZE) * RECORD_SIZE);
    if (bytes.empty() || file.read(bytes.data(), uint32_t(bytes.size())) != bytes.size())
        return;
    for (size_t at = 0; at + RECORD_SIZE <= bytes.size(); at += RECORD_SIZE)
    {
        RatingRecord record;
        record.stars = getU32(bytes.data() + at + 4);
        record.httpStatus = getU32(bytes.data() + at + 8);
        mRatings.emplace(getU32(bytes.data() + at), record);
    }
}

bool ModDownloadManager::getRating(uint32_t modId, uint32_t& stars, uint32_t& httpStatus)
{
    std::lock_guard<std::mutex> lock(mRatingsLock);
    auto found = mRatings.find(modId);
    if (found == mRatings.end())
        return false;
    stars = found->second.stars;
    httpStatus = found->second.httpStatus;
    return true;
}

void ModDownloadManager::rateMod(uint32_t modId, uint32_t stars)
{
    RatingRequest request;
    request.modId = modId;
    request.stars = stars;
    request.userId = getUserId();
    {
        std::lock_guard<std::mutex> lock(mRatingQueueLock);
        mRatingQueue.push_back(std::move(request));
    }
    mRatingSemaphore.release();
}

bool ModDownloadManager::rewriteRatingsFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(mRatings.size() * RECORD_SIZE);
    for (const auto& [modId, record] : mRatings)
    {
        uint8_t out[RECORD_SIZE];
        putU32(out, modId);
        putU32(out + 4, record.stars);
        putU32(out + 8, record.httpStatus);
        bytes.insert(bytes.end(), out, out + RECORD_SIZE);
    }
    // Replace mode writes beside the file and renames at close: a failed write keeps the old file.
    NativeFile file;
    if (!file.open(path.c_str(), NativeFile::MODE_WRITE, false))
        return false;
    const bool written = bytes.empty() || file.write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
    return file.close() && written;
}

void ModDownloadManager::runRatingThread(const std::atomic<bool>* stopFlag)
{
    for (;;)
    {
        mRatingSemaphore.wait();
        if (stopFlag->load())
            return;
        RatingRequest request;
        {
            std::lock_guard<std::mutex> lock(mRatingQueueLock);
            if (mRatingQueue.empty())
                continue;
            request = std::move(mRatingQueue.front());
            mRatingQueue.pop_front();
        }
        {
            std::lock_guard<std::mutex> lock(mRatingsLock);
            auto found = mRatings.find(request.modId);
            if (found != mRatings.end() && found->second.httpStatus == 200 && found->second.stars == request.stars)
                continue;
        }
        const WebSiteAddresses& addresses = WebSiteAddresses::getInstance();
        // Without a service address nothing is sent anywhere.
        if (addresses.ratingServiceAddress.empty())
            continue;
        std::string sealText;
        std::string query;
        if (!formatBounded(sealText, "rating seal", "modId=%u&uuid=%s&stars=%u%s", request.modId,
                           request.userId.c_str(), request.stars, addresses.ratingSigningSuffix.c_str()))
            continue;
        const std::string seal = md5Hex(sealText);
        if (!formatBounded(query, "rating address", "/api/modRating_v1.php?modId=%u&uuid=%s&stars=%u&seal=%s",
                           request.modId, request.userId.c_str(), request.stars, seal.c_str()))
            continue;
        const std::string url = addresses.ratingServiceAddress + query;

        CurlHTTPSRequest http;
        int32_t status = 0;
        if (http.init())
        {
            prepareRequest(http, stopFlag);
            for (uint32_t attempt = 0; attempt < SEND_ATTEMPTS; ++attempt)
            {
                std::string response;
                int32_t attemptStatus = 0;
                const bool sent = http.get(url.c_str(), response, nullptr, &attemptStatus);
                status = attemptStatus;
                if (sent && status == 200)
                    break;
                Log::getInstance().printError("Info: Rate mod %u %s, attemp %u, HTTP code %u\n", request.modId,
                                              response.c_str(), attempt, uint32_t(status));
                if (stopFlag->load())
                    return;
                sleepMicroseconds((attempt + 1) * 30000);
            }
        }

        const std::string path = ratingsFilePath(request.userId);
        std::lock_guard<std::mutex> lock(mRatingsLock);
        auto found = mRatings.find(request.modId);
        if (found != mRatings.end())
        {
            found->second.stars = request.stars;
            found->second.httpStatus = uint32_t(status);
            rewriteRatingsFile(path);
        }
        else
        {
            RatingRecord record;
            record.stars = request.stars;
            record.httpStatus = uint32_t(status);
            mRatings.emplace(request.modId, record);
            uint8_t out[RECORD_SIZE];
            putU32(out, request.modId);
            putU32(out + 4, record.stars);
            putU32(out + 8, record.httpStatus);
            NativeFile file;
            if (file.open(path.c_str(), NativeFile::MODE_APPEND, false))
            {
                const int64_t before = file.getSize();
                if (file.write(out, RECORD_SIZE) != RECORD_SIZE && before >= 0)
                {
                    // A record cut short would shift every later one: cut it back.
                    file.truncate(uint64_t(before));
                }
            }
        }
    }
}

void ModDownloadManager::setRecommenderParams(const RecommenderParams& params)
{
    {
        std::lock_guard<std::mutex> lock(mRecommenderQueueLock);
        mRecommenderParams = params;
    }
    mRecommenderParamsSet.store(true);
    // The records are read under the mods lock, taken before the call lock as the list load does.
    std::lock_guard<std::mutex> mods(mModsLock);
    std::unique_lock<std::mutex> call(mRecommenderCallLock, std::try_to_lock);
    if (call.owns_lock())
        requestRecommendations();
}

void ModDownloadManager::requestRecommendations()
{
    if (!mListValid.load() || !mConfigReceived || !mRecommenderParamsSet.load())
        return;
    RecommendationRequest request;
    for (const auto& [id, mod] : mModsById)
    {
        if (mod->isInstalled && !mod->isExternal)
            request.ids.push_back(uint32_t(id));
    }
    static const uint32_t language = [] {
        detectSystemLanguage();
        return systemLanguageIndex;
    }();
    {
        std::lock_guard<std::mutex> lock(mRecommenderQueueLock);
        const RecommenderParams& p = mRecommenderParams;
        const bool flags[6] = {p.flagA, false, false, p.flagB, p.flagC, p.flagD};
        std::memcpy(request.flags, flags, sizeof(flags));
        const uint32_t numbers[11] = {1,        p.valueA, p.valueB, 6,        language, 7,
                                      p.valueC, p.valueD, p.valueE, p.valueF, uint32_t(request.ids.size())};
        std::memcpy(request.numbers, numbers, sizeof(numbers));
        mRecommenderQueue.push_back(std::move(request));
    }
    mRecommenderSemaphore.release();
}

void ModDownloadManager::runRecommenderThread(const std::atomic<bool>* stopFlag)
{
    for (;;)
    {
        mRecommenderSemaphore.wait();
        if (stopFlag->load() || !mListValid.load())
            return;
        RecommendationRequest request;
        {
            std::lock_guard<std::mutex> lock(mRecommenderQueueLock);
            if (mRecommenderQueue.empty())
                continue;
            request = std::move(mRecommenderQueue.front());
            mRecommenderQueue.pop_front();
        }
        const WebSiteAddresses& addresses = WebSiteAddresses::getInstance();
        if (addresses.recommenderServiceAddress.empty())
            continue;
        std::string query = "812;";
        for (bool flag : request.flags)
            query += flag ? "1;" : "0;";
        std::string numbers;
        const uint32_t* n = request.numbers;
        if (!formatBounded(numbers, "recommender query", "%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u", n[0], n[1], n[2], n[3],
                           n[4], n[5], n[6], n[7], n[8], n[9], n[10]))
            continue;
        query += numbers;
        for (uint32_t id : request.ids)
            query += ";" + std::to_string(id);
        const std::string check = md5Hex(query + addresses.recommenderSigningSuffix);
        const std::string url = addresses.recommenderServiceAddress + "/?query=" + query + "&check=" + check;

        CurlHTTPSRequest http;
        if (!http.init())
            continue;
        prepareRequest(http, stopFlag);
        std::string response;
        int32_t status = 0;
        bool answered = false;
        for (uint32_t attempt = 1; attempt <= SEND_ATTEMPTS && !answered; ++attempt)
        {
            response.clear();
            answered = http.get(url.c_str(), response, nullptr, &status) && status == 200;
            if (answered)
                break;
            for (uint32_t step = 0; step < 50 * attempt; ++step)
            {
                if (stopFlag->load())
                    return;
                sleepMicroseconds(mRecommenderStepMicroseconds);
            }
        }
        if (!answered)
        {
            Log::getInstance().print("Info: Failed to request rc, HTTP code %u\n", uint32_t(status));
            continue;
        }
        const std::string wrapped = ";" + response + ";";
        std::lock_guard<std::mutex> lock(mModsLock);
        for (const std::unique_ptr<ModInfo>& mod : mMods)
        {
            const uint32_t id = uint32_t(mod->id);
            const bool listed = wrapped.find(";" + std::to_string(id) + ";") != std::string::npos;
            mod->isRecommended = listed;
            if (ModCategory* recommended = category(stateCategory(8)))
            {
                if (listed)
                    recommended->addMod(id, mod->dateValue);
                else
                    recommended->removeMod(id);
            }
        }
    }
}

#pragma once
// The process-wide client of the maker's mod portal. Started with a list address and the list kind,
// its thread "Vantor ModDownloadManager" downloads the encrypted, compressed XML list (six attempts
// with growing waits), decrypts and inflates it and turns it into mod records sorted into
// categories. The editor starts it with the prefab list at start-up and stops it at exit; without
// an address (no web API address configured) the load ends at once as after failed downloads, so
// nothing is ever sent anywhere.
//
// Records, maps and categories change only under the mods lock; every query takes it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/misc/Semaphore.h"
#include "base/misc/Thread.h"

class CurlHTTPSRequest;
class DomXMLFile;
struct FileEntry;

struct ModInfo
{
    int32_t id = 0;
    uint32_t version = 0;
    std::string versionString;
    uint32_t descVersion = 0;
    bool isNew = false, isFeatured = false, isDLC = false, isContest = false, isBeta = false, isTesting = false;
    std::string title_en, title_de, title_fr;
    std::string author;
    std::string manufacturer;
    std::string date;
    int64_t dateValue = 0;
    std::string description_en, description_de, description_fr;
    std::string filePath;
    std::string filename;
    uint32_t filesize = 0;
    std::string hash;
    uint32_t downloads = 0;
    int32_t category1 = 0, category2 = 0, category3 = 0;
    int32_t prefabCategory1 = 0, prefabCategory2 = 0, prefabCategory3 = 0;
    float ratingScore = 0.0f;
    int32_t numRating = 0;
    std::string iconImage;
    bool isIconImageLocal = false;
    std::vector<std::string> screenshots;
    std::string DLCLink, DLCSteamLink, DLCPriceEUR, DLCPriceUSD;
    std::vector<uint32_t> dependencies;
    bool isDownload = false, isDownloading = false, isFailed = false;
    uint32_t downloadedBytes = 0, transferredBytes = 0, queuePosition = 0;
    bool isInstalled = false, isUpdate = false, isExternal = false, isRecommended = false;
};

class ModCategory
{
public:
    // Whether a record belongs (given the category number and whether beta mods are shown), and
    // its sort key.
    using Filter = std::function<bool(const ModInfo&, int32_t number, bool betaEnabled, int64_t& key)>;

    ModCategory(const std::string& name, Filter filter, int32_t number);

    // Entries of the records that belong, largest key first.
    void rebuild(const std::vector<std::unique_ptr<ModInfo>>& mods, bool betaEnabled);
    void addMod(uint32_t id, int64_t key);
    void removeMod(uint32_t id);

    const std::string& getName() const { return mName; }
    const std::vector<std::pair<uint32_t, int64_t>>& getEntries() const { return mEntries; }

private:
    void sortEntries();

    std::vector<std::pair<uint32_t, int64_t>> mEntries;
    std::string mName;
    Filter mFilter;
    int32_t mNumber;
};

struct ModServer
{
    std::string url;
    float load = 0.0f;
    std::string location;
};

class ModDownloadManager
{
public:
    static constexpr uint32_t NO_CATEGORY = 0xFFFFFFFFu;
    static constexpr uint32_t MAX_LIST_SIZE = 26214400;
    static constexpr uint32_t NUM_DOWNLOAD_ATTEMPTS = 6;

    static ModDownloadManager& getInstance();
    // A manager of its own (tests); the process has the one of getInstance.
    ModDownloadManager();
    ~ModDownloadManager();
    ModDownloadManager(const ModDownloadManager&) = delete;
    ModDownloadManager& operator=(const ModDownloadManager&) = delete;

    // Remembers the list address and kind, builds the list's category set and starts the thread
    // that loads the list. A second start before stop changes nothing.
    void start(const std::string& listUrl, bool prefabList);
    // Stops the thread (a running download is aborted), forgets records, servers and categories
    // and resets the state; the manager may be started again. Called at exit.
    void stop();

    // Mod list only: the configuration of the game's scripts, which the load waits for before it
    // filters the records by description version and testing flag. The folders end in "/".
    void setConfiguration(const std::string& modsDirectory, const std::string& downloadDirectory,
                          uint32_t minDescVersion, uint32_t maxDescVersion, bool includeTesting);

    // Queues the mod for download (force: also when installed or queued); true also for unknown ids.
    bool installMod(int32_t id, bool force);
    // Deletes an installed or queued mod's file or folder from the mods folder and cancels its job;
    // true when it is gone afterwards. A listed file name that is not a plain name is refused.
    bool uninstallMod(int32_t id);
    // Marks the mod of a present file installed; an update when its content hash differs.
    void setModInstalled(const std::string& path, bool isDlc);
    // Ids of the queued jobs that are not cancelled, in queue order.
    std::vector<int32_t> getQueuedIds();
    // Starts the update thread when the download folder holds downloaded ".zip" updates.
    void startUpdatePendingMods();
    // The update thread works; once it reads false the caller may free it with joinUpdateThread.
    bool isUpdateRunning() const { return mUpdateRunning.load(); }
    void joinUpdateThread();
    // A new list load is wanted; the main thread serves it at its next wake-up.
    void requestRefresh();
    // The installed set changed since the last call (reading clears it).
    bool takeModsChanged();
    // The engine's user folder name below the user's documents folder (the user's DLC folder).
    void setUserDirectory(const std::string& name);

    // --- Ratings and recommendations ---
    // The context sent with every recommendation request.
    struct RecommenderParams
    {
        bool flagA = true, flagB = false, flagC = false, flagD = true;
        uint32_t valueA = 2, valueB = 0, valueC = 0, valueD = 0, valueE = 0, valueF = 0;
    };
    // The current user: its ratings file is read, and recommendations wait for new parameters.
    // Trailing "=" are removed, "+" becomes "-" and "/" becomes "_" (the id names a file).
    void setUserId(const std::string& id);
    std::string getUserId();
    // Queues a rating of 1 to 5 stars for the rating thread.
    void rateMod(uint32_t modId, uint32_t stars);
    // Sets the parameters and asks for recommendations unless another request is being made.
    void setRecommenderParams(const RecommenderParams& params);
    // Queues a recommendation request once the list is valid, the configuration arrived and the
    // parameters were set.
    void requestRecommendations();
    // The last stars and HTTP status recorded for a mod of the current user; false when none.
    bool getRating(uint32_t modId, uint32_t& stars, uint32_t& httpStatus);
    // The ratings file of a user: documents folder, "Tillwright2025/" and the user id.
    static std::string ratingsFilePath(const std::string& userId);
    // The 32 lower-case hexadecimal digits of an MD5 digest.
    static std::string md5Hex(const std::string& text);
    // Bodies of the rating and recommender threads.
    void runRatingThread(const std::atomic<bool>* stopFlag);
    void runRecommenderThread(const std::atomic<bool>* stopFlag);
    // The recommender's wait after failed attempt n is 50 x n steps of this (300 ms by default).
    void setRecommenderStepMicroseconds(uint32_t microseconds) { mRecommenderStepMicroseconds = microseconds; }
    // A name a listed file may have on disk: not empty, not "." or "..", no "/", "\\" or control
    // characters.
    static bool isPlainFileName(const std::string& name);

    bool isStarted() const;
    std::string getListUrl() const;
    bool isPrefabList() const;
    bool isListLoaded() const { return mListLoaded.load(); }
    bool isListValid() const { return mListValid.load(); }
    std::vector<std::string> getCategoryNames() const;

    // Queries; an unknown id or name gives false, 0 or an empty text.
    bool getModMetaAttributeBool(int32_t id, const std::string& name);
    int32_t getModMetaAttributeInt(int32_t id, const std::string& name);
    std::string getModMetaAttributeString(int32_t id, const std::string& name);
    // The id of the mod (then the DLC) whose file name without extension is name (any case); 0.
    int32_t getModIdByFilename(const std::string& name);
    uint32_t getCategoryIndex(const std::string& name);
    uint32_t getNumCategories();
    uint32_t getNumModsInCategory(uint32_t category);
    int32_t getModId(uint32_t category, uint32_t index);
    uint32_t getNumMods();
    void setEnableBetaMods(bool enabled);

    // One download attempt's wait in microseconds after failure n (0 to 5), given a draw of rand.
    static uint32_t getRetryWait(uint32_t attempt, int32_t randomDraw);
    // The server picked for a draw of the manager's generator, in proportion to the loads.
    uint32_t pickServer(const std::vector<ModServer>& servers);
    void seedRandom(uint64_t ticks);

    // The list load of the main thread; public for the thread entry.
    void loadModList(const std::atomic<bool>* stopFlag);
    // The main thread: loads the list, then downloads queued jobs whenever it is woken.
    void runMainThread(const std::atomic<bool>* stopFlag);
    // The scans of a list load (mods lock held): which listed mods and DLCs have a copy installed
    // and whether it is out of date; unknown mods in the mods folder become local-only records.
    void scanInstalledMods(const std::atomic<bool>* stopFlag);
    void scanInstalledDlcs();
    // A local-only record from a mod's "modDesc.xml"; null when the text does not qualify. The id
    // counter is decremented for each record made.
    std::unique_ptr<ModInfo> createLocalModInfo(bool isArchive, const std::string& path, const std::string& fileName,
                                                const std::string& modName, const char* xml, size_t size,
                                                int32_t& idCounter);
    // Moves the downloaded updates into the mods folder; the body of the update thread.
    void runUpdateThread();
    // The wait after failed run n of a job, in 5-second steps (5, 20 and 45 s); tests shorten it.
    void setRetryStepMicroseconds(uint32_t microseconds) { mRetryStepMicroseconds = microseconds; }
    // The sleep after failed chunk attempt n is this base times n squared (0.5 s by default).
    void setAttemptSleepMicroseconds(uint32_t microseconds) { mAttemptSleepMicroseconds = microseconds; }

private:
    static int mainThreadEntry(void* userData, const std::atomic<bool>* stopRequested);
    static int updateThreadEntry(void* userData, const std::atomic<bool>* stopRequested);
    static int ratingThreadEntry(void* userData, const std::atomic<bool>* stopRequested);
    static int recommenderThreadEntry(void* userData, const std::atomic<bool>* stopRequested);
    void startServiceThreads();
    void stopServiceThreads();
    void readRatingsFile();
    // Rewrites the whole ratings file (ratings lock held); false when it could not be written.
    bool rewriteRatingsFile(const std::string& path);
    struct ModDownloadJob;
    // One run of the front job; false when the thread must end (stop flag).
    bool runJob(ModDownloadJob& job, CurlHTTPSRequest& request, const std::atomic<bool>* stopFlag,
                bool& succeeded);
    void listFolderSorted(const std::string& folder, std::vector<FileEntry>& entries);
    void markInstalledCopy(ModInfo& mod, const std::string& entryName, const std::string& hashPath,
                           const std::string& hashText, bool alwaysUpdate);
    void resetState();
    void buildCategories(bool prefabList);
    void readServers(DomXMLFile& document, const char* path, std::vector<ModServer>& servers);
    std::unique_ptr<ModInfo> readMod(DomXMLFile& document, const std::string& path);
    void removeRecordAt(size_t index);
    void clearMods();
    bool decodeList(const std::string& body, std::string& xml);
    ModInfo* findMod(int32_t id);
    // Writes the queue file; called with the mods lock held.
    void savePendingDownloadQueue();
    void readPendingDownloadQueue();
    // The "download" (1), "update" (2), "installed" (3) and "recommended" (8) categories of the mod
    // set; the prefab set has none of them, and its state changes go to its first category.
    uint32_t stateCategory(uint32_t modSetIndex) const { return mPrefabList ? 0 : modSetIndex; }
    ModCategory* category(uint32_t index) { return index < mCategories.size() ? &mCategories[index] : nullptr; }

    struct ModDownloadJob
    {
        ModInfo* mod = nullptr;
        uint32_t retryCount = 0;
        bool cancelled = false;
    };
    // A deque: the main thread works the front job by reference while scripts append.
    std::deque<ModDownloadJob> mDownloadQueue;
    std::string mModsDirectory;
    std::string mDownloadDirectory;
    std::string mQueueFilePath;
    std::string mPartialFilePath;

    mutable std::mutex mModsLock;
    std::unique_ptr<Thread> mMainThread;
    std::atomic<bool> mListLoaded{false};
    std::atomic<bool> mListValid{false};
    bool mConfigReceived = false;
    bool mConfigSignalled = false;
    std::mutex mConfigMutex;
    std::condition_variable mConfigEvent;
    uint32_t mMinDescVersion = 0xFFFFFFFFu;
    uint32_t mMaxDescVersion = 0xFFFFFFFFu;
    bool mIncludeTesting = false;
    uint64_t mRandomState = 0;
    std::vector<ModServer> mServers;
    std::vector<ModServer> mImageServers;
    std::vector<std::unique_ptr<ModInfo>> mMods;
    std::unordered_map<int32_t, ModInfo*> mModsById;
    std::unordered_map<std::string, ModInfo*> mModsByFilename[2];
    std::vector<ModCategory> mCategories;
    bool mBetaEnabled = false;
    std::string mListUrl;
    bool mPrefabList = false;
    bool mStarted = false;

    Semaphore mDownloadSemaphore;
    std::atomic<bool> mRefreshRequested{false};
    std::string mUserDirectory;
    std::vector<std::string> mPendingUpdateFiles;
    std::atomic<bool> mUpdateRunning{false};
    std::unique_ptr<Thread> mUpdateThread;
    std::mutex mModsChangedLock;
    bool mModsChanged = false;
    uint32_t mRetryStepMicroseconds = 5000000;

    struct RatingRecord
    {
        uint32_t stars = 0;
        uint32_t httpStatus = 0;
    };
    struct RatingRequest
    {
        uint32_t modId = 0;
        uint32_t stars = 0;
        std::string userId;
    };
    struct RecommendationRequest
    {
        bool flags[6] = {};
        uint32_t numbers[11] = {};
        std::vector<uint32_t> ids;
    };
    std::mutex mUserIdLock;
    std::string mUserId;
    std::mutex mRatingQueueLock;
    std::deque<RatingRequest> mRatingQueue;
    Semaphore mRatingSemaphore;
    std::mutex mRatingsLock;
    std::map<uint32_t, RatingRecord> mRatings;
    RecommenderParams mRecommenderParams;
    std::atomic<bool> mRecommenderParamsSet{false};
    std::mutex mRecommenderQueueLock;
    std::deque<RecommendationRequest> mRecommenderQueue;
    Semaphore mRecommenderSemaphore;
    std::mutex mRecommenderCallLock;
    std::unique_ptr<Thread> mRatingThread;
    std::unique_ptr<Thread> mRecommenderThread;
    uint32_t mRecommenderStepMicroseconds = 300000;
    uint32_t mAttemptSleepMicroseconds = 500000;
};

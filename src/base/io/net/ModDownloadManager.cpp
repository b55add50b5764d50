#include "base/io/net/ModDownloadManager.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFile.h"
#include "base/io/net/ModHashCache.h"
#include "base/io/net/AESCipher.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/net/WebSiteAddresses.h"
#include "base/misc/Log.h"
#include "base/misc/PCGRand.h"
#include "base/misc/StringUtil.h"
#include "base/platform/Sleep.h"

namespace mod_download_manager_detail
{
// The categories of the prefab list, in the order the browser shows them.
const char* const PREFAB_CATEGORIES[] = {"All",   "Building", "Furniture",      "Industrial", "Tool",    "Fence",
                                         "Nature", "Transportation", "Sign", "Static",     "Dynamic", "Other"};

// Numbered mod categories from index 15 on; each has the number index - 4.
const char* const NUMBERED_MOD_CATEGORIES[] = {
    "tractorsS", "tractorsM", "tractorsL", "trucks", "cars", "miscDrivables", "frontLoaderVehicles", "frontLoaders",
    "frontLoaderTools", "teleLoaderVehicles", "teleLoaderTools", "wheelLoaderVehicles", "wheelLoaderTools",
    "skidSteerVehicles", "skidSteerTools", "forklifts", "trailers", "augerWagons", "trailersChangingSystem",
    "trailersFlatbed", "lowloaders", "trailersSemi", "plows", "cultivators", "discHarrows", "powerHarrows",
    "subsoilers", "mulchers", "spaders", "stonePickers", "seeders", "planters", "seedTanks", "palletSeeds",
    "sprayers", "manureSpreaders", "fertilizerSpreaders", "slurryTanks", "slurryTools", "slurryTransport",
    "weeders", "rollers", "palletFertilizerHerbicide", "harvesters", "cutters", "cornHeaders", "specialHeaders",
    "cutterTrailers", "combineWindrower", "forageHarvesters", "forageHarvesterCutters",
    "forageHarvesterCutterTrailers", "leveler", "silocompaction", "palletSilage", "mowers", "tedders", "windrowers",
    "loaderWagons", "grasslandCare", "palletGrassland", "balersSquare", "balersRound", "baleLoaders",
    "baleWrappers", "balingMisc", "palletBaling", "forageMixers", "barrels", "animalTransport", "strawBlowers",
    "palletAnimals", "beetHarvesters", "beetHarvesterCutters", "beetLoading", "potatoPlanting", "potatoHarvesting",
    "vegetablePlanters", "vegetableHarvesters", "spinachHarvesters", "greenBeanHarvesters", "peaHarvesters",
    "palletVegetables", "ricePlanters", "riceHarvesters", "sugarcanePlanters", "sugarcaneHarvesters",
    "sugarcaneTransport", "cottonHarvesters", "cottonTransport", "specialCropsPallets", "oliveHarvesters",
    "grapeHarvesters", "grapeTrailers", "grapeTools", "forestryHarvesters", "forestryForwarders",
    "forestryExcavators", "forestryExcavatorTools", "woodTransport", "woodChippers", "forestryMulchers",
    "forestryWinches", "forestryPlanters", "forestryStumpCutters", "forestryMisc", "palletForestry", "weights",
    "belts", "winterEquipment", "misc", "bigbags", "bigbagPallets", "ibc", "pallets", "bales", "objectAnimal",
    "objectMisc", "chainsaws", "shovels", "flashlights", "markingSpray", "handtoolsMisc", "animalpens", "fences",
    "trees", "storages", "containers", "dieselTanks", "waterTanks", "fillableTanks", "silos", "siloExtensions",
    "sheds", "gardenSheds", "farmhouses", "beeHives", "generators", "floodLighting", "decoration",
    "productionPoints", "sellingPoints", "placeableMisc"};

int64_t performanceCounter()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

bool visible(const ModInfo& mod, bool betaEnabled)
{
    return !(mod.isBeta && !betaEnabled) && !mod.isExternal;
}

// A number whose text parses up to its end or up to a "."; else 0.
int32_t readLooseInt(DomXMLFile& document, const std::string& path)
{
    const char* text = document.getValue(path.c_str(), false);
    if (text == nullptr || text[0] == '\0')
        return 0;
    int32_t value = 0;
    const char* end = parseInt(text, value);
    return end != nullptr && (*end == '\0' || *end == '.') ? value : 0;
}

const char* value(DomXMLFile& document, const std::string& path)
{
    return document.getValue(path.c_str(), false);
}

std::string fileKey(const std::string& filename)
{
    std::string key = filename.substr(0, filename.rfind('.'));
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}
}

ModCategory::ModCategory(const std::string& name, Filter filter, int32_t number)
    : mName(name), mFilter(std::move(filter)), mNumber(number)
{
}

void ModCategory::sortEntries()
{
    std::stable_sort(mEntries.begin(), mEntries.end(),
                     [](const std::pair<uint32_t, int64_t>& a, const std::pair<uint32_t, int64_t>& b) {
                         return a.second > b.second;
                     });
}

void ModCategory::rebuild(const std::vector<std::unique_ptr<ModInfo>>& mods, bool betaEnabled)
{
    mEntries.clear();
    for (const std::unique_ptr<ModInfo>& mod : mods)
    {
        int64_t key = 0;
        if (mFilter(*mod, mNumber, betaEnabled, key))
            mEntries.emplace_back(static_cast<uint32_t>(mod->id), key);
    }
    sortEntries();
}

void ModCategory::addMod(uint32_t id, int64_t key)
{
    for (const auto& entry : mEntries)
    {
        if (entry.first == id)
            return;
    }
    mEntries.emplace_back(id, key);
    sortEntries();
}

void ModCategory::removeMod(uint32_t id)
{
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it)
    {
        if (it->first == id)
        {
            mEntries.erase(it);
            return;
        }
    }
}

ModDownloadManager& ModDownloadManager::getInstance()
{
    static ModDownloadManager manager;
    return manager;
}

ModDownloadManager::ModDownloadManager()
{
    resetState();
}

ModDownloadManager::~ModDownloadManager()
{
    stop();
}

void ModDownloadManager::resetState()
{
    mListLoaded.store(false);
    mListValid.store(false);
    mConfigReceived = false;
    {
        std::lock_guard<std::mutex> lock(mConfigMutex);
        mConfigSignalled = false;
    }
    mMinDescVersion = 0xFFFFFFFFu;
    mMaxDescVersion = 0xFFFFFFFFu;
    mModsDirectory.clear();
    mDownloadDirectory.clear();
    mBetaEnabled = false;
    mPrefabList = false;
    seedRandom(static_cast<uint64_t>(mod_download_manager_detail::performanceCounter()));
}

void ModDownloadManager::seedRandom(uint64_t ticks)
{
    mRandomState = PCGRand::seedState(ticks + 0x2DF726987E4416ull);
}

uint32_t ModDownloadManager::pickServer(const std::vector<ModServer>& servers)
{
    const float r = static_cast<float>(PCGRand::step(mRandomState) >> 8) * (1.0f / 16777216.0f);
    float sum = 0.0f;
    for (uint32_t i = 0; i < servers.size(); ++i)
    {
        sum += servers[i].load;
        if (!(r > sum))
            return i;
    }
    return servers.empty() ? 0 : static_cast<uint32_t>(servers.size() - 1);
}

uint32_t ModDownloadManager::getRetryWait(uint32_t attempt, int32_t randomDraw)
{
    const uint32_t base = 2000000u * (attempt + 1);
    return base + static_cast<uint32_t>(randomDraw) % (3500000u * (attempt + 1) + 1);
}

void ModDownloadManager::buildCategories(bool prefabList)
{
    using namespace mod_download_manager_detail;
    mCategories.clear();
    const auto numbered = [](const ModInfo& mod, int32_t number, bool beta, int64_t& key) {
        key = mod.dateValue;
        return visible(mod, beta) && (mod.category1 == number || mod.category2 == number || mod.category3 == number);
    };
    if (prefabList)
    {
        const auto prefab = [](const ModInfo& mod, int32_t number, bool, int64_t& key) {
            key = mod.dateValue;
            return mod.prefabCategory1 == number || mod.prefabCategory2 == number || mod.prefabCategory3 == number;
        };
        for (int32_t i = 0; i < 12; ++i)
            mCategories.emplace_back(PREFAB_CATEGORIES[i], prefab, i);
        return;
    }
    const auto byDate = [](bool (*test)(const ModInfo&, bool)) {
        return [test](const ModInfo& mod, int32_t, bool beta, int64_t& key) {
            key = mod.dateValue;
            return test(mod, beta);
        };
    };
    mCategories.emplace_back("dlc", byDate([](const ModInfo& m, bool) { return m.isDLC; }), 0);
    mCategories.emplace_back(
        "download",
        [](const ModInfo& m, int32_t, bool, int64_t& key) {
            key = m.queuePosition;
            return m.isDownload;
        },
        0);
    mCategories.emplace_back("update", byDate([](const ModInfo& m, bool) { return m.isUpdate; }), 0);
    mCategories.emplace_back("installed", byDate([](const ModInfo& m, bool) { return m.isInstalled; }), 0);
    mCategories.emplace_back("latest", byDate([](const ModInfo& m, bool beta) { return visible(m, beta); }), 0);
    mCategories.emplace_back(
        "best",
        [](const ModInfo& m, int32_t, bool beta, int64_t& key) {
            key = static_cast<uint32_t>(static_cast<int32_t>(m.ratingScore * 10000.0f));
            return visible(m, beta);
        },
        0);
    mCategories.emplace_back(
        "most_downloaded",
        [](const ModInfo& m, int32_t, bool beta, int64_t& key) {
            key = m.downloads;
            return visible(m, beta);
        },
        0);
    mCategories.emplace_back("contest", byDate([](const ModInfo& m, bool) { return m.isContest && !m.isExternal; }),
                             0);
    mCategories.emplace_back("recommended", byDate([](const ModInfo& m, bool) { return m.isRecommended; }), 0);
    const std::pair<const char*, int32_t> maps[] = {{"mapEurope", 6}, {"mapNorthAmerica", 7}, {"mapSouthAmerica", 8},
                                                    {"mapOthers", 9}, {"gameplay", 10},       {"package", 5}};
    for (const auto& entry : maps)
        mCategories.emplace_back(entry.first, numbered, entry.second);
    int32_t number = 11;
    for (const char* name : NUMBERED_MOD_CATEGORIES)
        mCategories.emplace_back(name, numbered, number++);
}

void ModDownloadManager::start(const std::string& listUrl, bool prefabList)
{
    {
        std::lock_guard<std::mutex> lock(mModsLock);
        if (mStarted)
            return;
        mStarted = true;
        mListUrl = listUrl;
        mPrefabList = prefabList;
        buildCategories(prefabList);
    }
    startServiceThreads();
    mMainThread = std::make_unique<Thread>();
    mMainThread->start(&ModDownloadManager::mainThreadEntry, this, Thread::NO_AFFINITY, "Vantor ModDownloadManager", 2,
                       524288);
}

int ModDownloadManager::mainThreadEntry(void* userData, const std::atomic<bool>* stopRequested)
{
    static_cast<ModDownloadManager*>(userData)->runMainThread(stopRequested);
    return 0;
}

void ModDownloadManager::stop()
{
    joinUpdateThread();
    stopServiceThreads();
    if (mMainThread != nullptr)
    {
        mMainThread->requestStop();
        // Wakes the download loop.
        mDownloadSemaphore.release();
        {
            std::lock_guard<std::mutex> lock(mConfigMutex);
            mConfigSignalled = true;
        }
        mConfigEvent.notify_all();
        mMainThread->join();
        mMainThread.reset();
    }
    std::lock_guard<std::mutex> lock(mModsLock);
    mServers.clear();
    mImageServers.clear();
    clearMods();
    mCategories.clear();
    mStarted = false;
    mListUrl.clear();
    resetState();
}

void ModDownloadManager::setConfiguration(const std::string& modsDirectory, const std::string& downloadDirectory,
                                          uint32_t minDescVersion, uint32_t maxDescVersion, bool includeTesting)
{
    {
        std::lock_guard<std::mutex> lock(mModsLock);
        if (mPrefabList)
            return;
        mModsDirectory = modsDirectory;
        mDownloadDirectory = downloadDirectory;
        mQueueFilePath = downloadDirectory + "pendingDownloadQueue.dat";
        mPartialFilePath = downloadDirectory + "pendingDownload.dat";
        mMinDescVersion = minDescVersion;
        mMaxDescVersion = maxDescVersion;
        mIncludeTesting = includeTesting;
    }
    {
        std::lock_guard<std::mutex> lock(mConfigMutex);
        mConfigSignalled = true;
    }
    mConfigEvent.notify_all();
}

void ModDownloadManager::clearMods()
{
    // Jobs point at records.
    mDownloadQueue.clear();
    mMods.clear();
    mModsById.clear();
    mModsByFilename[0].clear();
    mModsByFilename[1].clear();
}

bool ModDownloadManager::decodeList(const std::string& body, std::string& xml)
{
    const std::string& keyText = WebSiteAddresses::getInstance().modListKey;
    if (keyText.size() < 16 || body.empty())
        return false;
    AESCipher cipher(reinterpret_cast<const uint8_t*>(keyText.data()));
    std::vector<uint8_t> plain(body.size());
    const int32_t plainLength = cipher.decrypt(reinterpret_cast<const uint8_t*>(body.data()),
                                               static_cast<uint32_t>(body.size()), true, 0, plain.data());
    if (plainLength < 4)
        return false;
    const uint8_t* trailer = plain.data() + plainLength - 4;
    const uint32_t size = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (static_cast<uint32_t>(trailer[3]) << 24);
    if (size >= MAX_LIST_SIZE)
        return false;
    xml.assign(size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, 47) != Z_OK)
        return false;
    stream.next_in = plain.data();
    stream.avail_in = static_cast<uInt>(plainLength);
    stream.next_out = reinterpret_cast<Bytef*>(xml.data());
    stream.avail_out = size;
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

void ModDownloadManager::readServers(DomXMLFile& document, const char* path, std::vector<ModServer>& servers)
{
    const uint32_t count = document.getNumElements(path);
    float sum = 0.0f;
    const size_t first = servers.size();
    for (uint32_t j = 0; j < count; ++j)
    {
        const std::string element = std::string(path) + "(" + std::to_string(j) + ")";
        const char* url = document.getValue((element + "#url").c_str(), false);
        const char* load = document.getValue((element + "#load").c_str(), false);
        const char* location = document.getValue((element + "#location").c_str(), false);
        if (url == nullptr || load == nullptr || location == nullptr)
            continue;
        ModServer server;
        server.url = url;
        parseFloat(load, server.load);
        server.load = std::max(server.load, 0.00001f);
        server.location = location;
        sum += server.load;
        servers.push_back(server);
    }
    for (size_t i = first; i < servers.size(); ++i)
        servers[i].load *= 1.0f / sum;
}

std::unique_ptr<ModInfo> ModDownloadManager::readMod(DomXMLFile& document, const std::string& s)
{
    using namespace mod_download_manager_detail;
    const char* const required[] = {"#titleName", "#version",   "#descVersion", ".title.en",  ".title.de", ".title.fr",
                                    ".author",    ".date",      ".file#name",   ".file#hash", ".icon#image"};
    for (const char* key : required)
    {
        if (value(document, s + key) == nullptr)
            return nullptr;
    }
    auto mod = std::make_unique<ModInfo>();
    mod->id = document.getInt((s + "#id").c_str(), 0);
    mod->isNew = document.getBool((s + "#new").c_str(), false);
    mod->isFeatured = document.getBool((s + "#featured").c_str(), false);
    mod->isDLC = document.getBool((s + "#dlc").c_str(), false);
    mod->isContest = document.getBool((s + "#contest").c_str(), false);
    mod->isBeta = document.getBool((s + "#beta").c_str(), false);
    mod->isTesting = document.getBool((s + "#testing").c_str(), false);
    mod->filesize = static_cast<uint32_t>(document.getInt((s + ".file#size").c_str(), 0));
    mod->downloads = static_cast<uint32_t>(document.getInt((s + ".downloads").c_str(), 0));
    mod->category1 = document.getInt((s + ".category#category1").c_str(), 0);
    mod->category2 = document.getInt((s + ".category#category2").c_str(), 0);
    mod->category3 = document.getInt((s + ".category#category3").c_str(), 0);
    if (mPrefabList)
    {
        mod->prefabCategory1 = readLooseInt(document, s + ".category.prefab#category1");
        mod->prefabCategory2 = readLooseInt(document, s + ".category.prefab#category2");
        mod->prefabCategory3 = readLooseInt(document, s + ".category.prefab#category3");
    }
    const char* score = value(document, s + ".rating#score");
    if (score != nullptr && score[0] != '\0')
    {
        float parsed = 0.0f;
        const char* end = parseFloat(score, parsed);
        mod->ratingScore = end != nullptr && *end == '\0' ? parsed : 0.0f;
    }
    mod->numRating = readLooseInt(document, s + ".rating#num");
    mod->versionString = value(document, s + "#version");
    mod->version = parseIPv4Address(mod->versionString.c_str());
    parseUInt(value(document, s + "#descVersion"), mod->descVersion);
    mod->title_en = value(document, s + ".title.en");
    mod->title_de = value(document, s + ".title.de");
    mod->title_fr = value(document, s + ".title.fr");
    mod->author = value(document, s + ".author");
    if (const char* manufacturer = value(document, s + ".manufacturer"))
        mod->manufacturer = manufacturer;

    int year = 0, month = 1, day = 1, hour = 0, minute = 0;
    std::sscanf(value(document, s + ".date"), "%4d-%2d-%2d %2d:%2d", &year, &month, &day, &hour, &minute);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    mod->dateValue = static_cast<int64_t>(std::mktime(&local));
    char dateText[48];
    std::snprintf(dateText, sizeof(dateText), "%4d.%2d.%2d", year, month, day);
    mod->date = dateText;

    if (const char* en = value(document, s + ".description.en"))
        mod->description_en = mod->description_de = mod->description_fr = en;
    if (const char* de = value(document, s + ".description.de"))
        mod->description_de = de;
    if (const char* fr = value(document, s + ".description.fr"))
        mod->description_fr = fr;
    mod->filePath = value(document, s + ".file#name");
    const size_t slash = mod->filePath.rfind('/');
    mod->filename = slash == std::string::npos ? mod->filePath : mod->filePath.substr(slash + 1);
    mod->hash = value(document, s + ".file#hash");

    if (!mImageServers.empty())
    {
        const ModServer& server = mImageServers[pickServer(mImageServers)];
        mod->iconImage = server.url + "/" + value(document, s + ".icon#image");
        const std::string shots = s + ".screenshots";
        const uint32_t count = document.getNumChildElements(shots.c_str());
        for (uint32_t j = 0; j < count; ++j)
        {
            if (const char* shot = value(document, shots + ".screenshot(" + std::to_string(j) + ")"))
                mod->screenshots.push_back(server.url + "/" + shot);
        }
    }
    if (mod->isDLC)
    {
        const char* link = value(document, s + ".dlc#link");
        const char* euro = value(document, s + ".dlc.price.euro");
        const char* usd = value(document, s + ".dlc.price.usd");
        if (link != nullptr && euro != nullptr && usd != nullptr)
        {
            mod->DLCLink = link;
            mod->DLCPriceEUR = euro;
            mod->DLCPriceUSD = usd;
            if (const char* steam = value(document, s + ".dlc#steamLink"))
                mod->DLCSteamLink = steam;
        }
        else
        {
            mod->isDLC = false;
            Log::getInstance().printWarning(
                "Dlc \"%s\" with id %u forced as non-dlc because links or price are partially defined.\n",
                mod->title_en.c_str(), static_cast<uint32_t>(mod->id));
        }
    }
    if (const char* dependencies = value(document, s + ".dependencies"))
    {
        std::vector<std::string> parts;
        splitString(dependencies, " ", parts, true);
        for (const std::string& part : parts)
            mod->dependencies.push_back(part.empty() ? 0 : toUInt(part.c_str()));
    }
    return mod;
}

void ModDownloadManager::removeRecordAt(size_t index)
{
    ModInfo* mod = mMods[index].get();
    auto byId = mModsById.find(mod->id);
    if (byId != mModsById.end() && byId->second == mod)
        mModsById.erase(byId);
    auto& byName = mModsByFilename[mod->isDLC ? 1 : 0];
    auto named = byName.find(mod_download_manager_detail::fileKey(mod->filename));
    if (named != byName.end() && named->second == mod)
        byName.erase(named);
    mMods.erase(mMods.begin() + static_cast<std::ptrdiff_t>(index));
}

void ModDownloadManager::loadModList(const std::atomic<bool>* stopFlag)
{
    using namespace mod_download_manager_detail;
    if (mListLoaded.load())
        return;
    std::string body;
    bool received = false;
    // Without an address nothing is requested: the load ends as after failed downloads.
    if (!mListUrl.empty())
    {
        for (uint32_t attempt = 0; attempt < NUM_DOWNLOAD_ATTEMPTS && !received; ++attempt)
        {
            CurlHTTPSRequest request;
            if (request.init())
            {
                request.setUserAgent("Vantor Engine");
                const std::string referer = WebSiteAddresses::getInstance().siteBaseAddress;
                if (!referer.empty())
                    request.setReferer(referer.c_str());
                request.setAbortFlag(stopFlag);
                request.setMaxResponseSize(MAX_LIST_SIZE);
                received = request.get(mListUrl.c_str(), body, nullptr, nullptr);
            }
            if (!received && !stopFlag->load())
            {
                const uint32_t wait = getRetryWait(attempt, std::rand());
                Log::getInstance().printWarning("Warning: Mod-List download failed... retry in %f s. %u trial\n",
                                                static_cast<double>(static_cast<float>(wait * 0.000001)), attempt);
                sleepMicroseconds(wait);
            }
            if (stopFlag->load())
                return;
        }
    }
    std::string xml;
    DomXMLFile document;
    const bool valid = received && decodeList(body, xml) &&
                       document.loadFromMemory(xml.data(), static_cast<uint32_t>(xml.size()), "modList", false);

    std::unique_lock<std::mutex> lock(mModsLock);
    mServers.clear();
    mImageServers.clear();
    clearMods();
    mListValid.store(valid);
    if (valid)
    {
        readServers(document, "hub.servers.server", mServers);
        readServers(document, "hub.imageServers.imageServer", mImageServers);
        if (mImageServers.empty())
            mImageServers = mServers;
        const uint32_t count = mServers.empty() ? 0 : document.getNumChildElements("hub.mods");
        mModsByFilename[0].reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (stopFlag->load())
                return;
            std::unique_ptr<ModInfo> mod = readMod(document, "hub.mods.mod(" + std::to_string(i) + ")");
            if (mod == nullptr)
                continue;
            mModsById.emplace(mod->id, mod.get());
            mModsByFilename[mod->isDLC ? 1 : 0].emplace(fileKey(mod->filename), mod.get());
            mMods.push_back(std::move(mod));
        }
    }
    if (!mPrefabList)
    {
        if (!mConfigReceived)
        {
            lock.unlock();
            {
                std::unique_lock<std::mutex> configLock(mConfigMutex);
                mConfigEvent.wait(configLock, [this] { return mConfigSignalled; });
                mConfigSignalled = false;
            }
            lock.lock();
            if (stopFlag->load())
                return;
            mConfigReceived = true;
        }
        for (size_t i = mMods.size(); i-- > 0;)
        {
            const ModInfo& mod = *mMods[i];
            if (mod.descVersion < mMinDescVersion || mod.descVersion > mMaxDescVersion ||
                (!mIncludeTesting && mod.isTesting))
                removeRecordAt(i);
        }
        for (const std::unique_ptr<ModInfo>& mod : mMods)
        {
            std::vector<uint32_t>& dependencies = mod->dependencies;
            for (size_t i = dependencies.size(); i-- > 0;)
            {
                if (static_cast<int32_t>(dependencies[i]) == mod->id ||
                    mModsById.find(static_cast<int32_t>(dependencies[i])) == mModsById.end())
                    dependencies.erase(dependencies.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        scanInstalledMods(stopFlag);
        scanInstalledDlcs();
        readPendingDownloadQueue();
        // Jobs read back from the queue file start without waiting for the next install.
        mDownloadSemaphore.release();
    }
    for (ModCategory& category : mCategories)
        category.rebuild(mMods, mBetaEnabled);
    if (!mPrefabList)
    {
        std::lock_guard<std::mutex> call(mRecommenderCallLock);
        requestRecommendations();
    }
    lock.unlock();
    mListLoaded.store(true);
}

bool ModDownloadManager::isStarted() const
{
    std::lock_guard<std::mutex> lock(mModsLock);
    return mStarted;
}

std::string ModDownloadManager::getListUrl() const
{
    std::lock_guard<std::mutex> lock(mModsLock);
    return mListUrl;
}

bool ModDownloadManager::isPrefabList() const
{
    std::lock_guard<std::mutex> lock(mModsLock);
    return mPrefabList;
}

std::vector<std::string> ModDownloadManager::getCategoryNames() const
{
    std::lock_guard<std::mutex> lock(mModsLock);
    std::vector<std::string> names;
    for (const ModCategory& category : mCategories)
        names.push_back(category.getName());
    return names;
}

ModInfo* ModDownloadManager::findMod(int32_t id)
{
    auto found = mModsById.find(id);
    return found != mModsById.end() ? found->second : nullptr;
}

bool ModDownloadManager::getModMetaAttributeBool(int32_t id, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    const ModInfo* m = findMod(id);
    if (m == nullptr)
        return false;
    const std::pair<const char*, bool> table[] = {
        {"isNew", m->isNew},           {"isFeatured", m->isFeatured},       {"isDLC", m->isDLC},
        {"isContest", m->isContest},   {"isBeta", m->isBeta},               {"isDownload", m->isDownload},
        {"isDownloading", m->isDownloading}, {"isInstalled", m->isInstalled}, {"isFailed", m->isFailed},
        {"isUpdate", m->isUpdate},     {"isExternal", m->isExternal},       {"isIconImageLocal", m->isIconImageLocal}};
    for (const auto& entry : table)
    {
        if (name == entry.first)
            return entry.second;
    }
    return false;
}

int32_t ModDownloadManager::getModMetaAttributeInt(int32_t id, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    const ModInfo* m = findMod(id);
    if (m == nullptr)
        return 0;
    const uint32_t downloaded = std::min(m->filesize, m->downloadedBytes + m->transferredBytes);
    const std::pair<const char*, int32_t> table[] = {
        {"filesize", static_cast<int32_t>(m->filesize)},
        {"version", static_cast<int32_t>(m->version)},
        {"ratingScore", static_cast<int32_t>(m->ratingScore * 100.0f)},
        {"numRating", m->numRating},
        {"downloaded", static_cast<int32_t>(downloaded)},
        {"prefabCategory1", m->prefabCategory1},
        {"prefabCategory2", m->prefabCategory2},
        {"prefabCategory3", m->prefabCategory3}};
    for (const auto& entry : table)
    {
        if (name == entry.first)
            return entry.second;
    }
    return 0;
}

std::string ModDownloadManager::getModMetaAttributeString(int32_t id, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    const ModInfo* m = findMod(id);
    if (m == nullptr)
        return std::string();
    if (name.rfind("screenshot", 0) == 0 && name.size() == 11 && name[10] >= '0' && name[10] <= '5')
    {
        const size_t index = static_cast<size_t>(name[10] - '0');
        return index < m->screenshots.size() ? m->screenshots[index] : std::string();
    }
    const std::pair<const char*, const std::string*> table[] = {
        {"versionString", &m->versionString},   {"title_en", &m->title_en},
        {"title_de", &m->title_de},             {"title_fr", &m->title_fr},
        {"author", &m->author},                 {"manufacturer", &m->manufacturer},
        {"date", &m->date},                     {"description_en", &m->description_en},
        {"description_de", &m->description_de}, {"description_fr", &m->description_fr},
        {"filename", &m->filename},             {"iconImage", &m->iconImage},
        {"DLCLink", &m->DLCLink},               {"DLCSteamLink", &m->DLCSteamLink},
        {"DLCPriceEUR", &m->DLCPriceEUR},       {"DLCPriceUSD", &m->DLCPriceUSD},
        {"hash", &m->hash},                     {"filePath", &m->filePath}};
    for (const auto& entry : table)
    {
        if (name == entry.first)
            return *entry.second;
    }
    return std::string();
}

int32_t ModDownloadManager::getModIdByFilename(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::lock_guard<std::mutex> lock(mModsLock);
    for (const auto& map : mModsByFilename)
    {
        auto found = map.find(key);
        if (found != map.end())
            return found->second->id;
    }
    return 0;
}

uint32_t ModDownloadManager::getCategoryIndex(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    for (uint32_t i = 0; i < mCategories.size(); ++i)
    {
        if (mCategories[i].getName() == name)
            return i;
    }
    return NO_CATEGORY;
}

uint32_t ModDownloadManager::getNumCategories()
{
    std::lock_guard<std::mutex> lock(mModsLock);
    return static_cast<uint32_t>(mCategories.size());
}

uint32_t ModDownloadManager::getNumModsInCategory(uint32_t category)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    return category < mCategories.size() ? static_cast<uint32_t>(mCategories[category].getEntries().size()) : 0;
}

int32_t ModDownloadManager::getModId(uint32_t category, uint32_t index)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    if (category >= mCategories.size() || index >= mCategories[category].getEntries().size())
        return 0;
    return static_cast<int32_t>(mCategories[category].getEntries()[index].first);
}

uint32_t ModDownloadManager::getNumMods()
{
    std::lock_guard<std::mutex> lock(mModsLock);
    return static_cast<uint32_t>(mMods.size());
}

void ModDownloadManager::setEnableBetaMods(bool enabled)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    if (enabled == mBetaEnabled)
        return;
    mBetaEnabled = enabled;
    for (ModCategory& category : mCategories)
        category.rebuild(mMods, mBetaEnabled);
}

bool ModDownloadManager::isPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

void ModDownloadManager::readPendingDownloadQueue()
{
    mDownloadQueue.clear();
    NativeFile file;
    if (mQueueFilePath.empty() || !file.open(mQueueFilePath.c_str(), NativeFile::MODE_READ, false))
        return;
    const int64_t size = file.getSize();
    if (size < 4 || size > 64 * 1024 * 1024)
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.read(bytes.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
        return;
    for (uint32_t k = 0; (k + 1) * 4 <= bytes.size(); ++k)
    {
        const uint8_t* b = bytes.data() + k * 4;
        const int32_t id = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
        ModInfo* mod = findMod(id);
        if (mod == nullptr)
            continue;
        mod->isDownload = true;
        mod->isDownloading = false;
        mod->isFailed = false;
        mod->queuePosition = k;
        ModDownloadJob job;
        job.mod = mod;
        mDownloadQueue.push_back(job);
    }
    if (!mDownloadQueue.empty())
    {
        NativeFile partial;
        if (partial.open(mPartialFilePath.c_str(), NativeFile::MODE_READ, false))
            mDownloadQueue.front().mod->downloadedBytes = static_cast<uint32_t>(partial.getSize());
    }
}

void ModDownloadManager::savePendingDownloadQueue()
{
    if (mQueueFilePath.empty())
        return;
    NativeFile file;
    if (!file.open(mQueueFilePath.c_str(), NativeFile::MODE_WRITE, false))
        return;
    for (const ModDownloadJob& job : mDownloadQueue)
    {
        if (job.cancelled)
            continue;
        const uint32_t id = static_cast<uint32_t>(job.mod->id);
        const uint8_t bytes[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                                  static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24)};
        file.write(bytes, 4);
    }
    file.close();
}

bool ModDownloadManager::installMod(int32_t id, bool force)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    ModInfo* mod = findMod(id);
    if (mod == nullptr)
        return true;
    if (!force && (mod->isInstalled || mod->isDownload || mod->isExternal))
        return true;
    mod->isDownload = true;
    mod->downloadedBytes = 0;
    mod->transferredBytes = 0;
    mod->queuePosition = 0;
    if (ModCategory* download = category(stateCategory(1)))
        download->addMod(static_cast<uint32_t>(id), 4294967295ll);
    ModDownloadJob job;
    job.mod = mod;
    mDownloadQueue.push_back(job);
    savePendingDownloadQueue();
    mDownloadSemaphore.release();
    return true;
}

bool ModDownloadManager::uninstallMod(int32_t id)
{
    std::lock_guard<std::mutex> lock(mModsLock);
    ModInfo* mod = findMod(id);
    if (mod == nullptr || mod->isDLC || !(mod->isInstalled || mod->isDownload))
        return false;
    // The name comes from the list: only a plain name may become a path in the mods folder.
    if (!isPlainFileName(mod->filename) || mModsDirectory.empty())
    {
        Log::getInstance().printError("Error: Mod %d is not uninstalled: its file name is not a plain name.\n", id);
        return false;
    }
    const std::string target = mModsDirectory + mod->filename;
    bool gone = true;
    switch (getPathType(target.c_str()))
    {
    case 2:
        gone = deleteDirectory(target.c_str(), false);
        break;
    case 1:
        FileManager::getInstance().releaseArchive(target.c_str());
        gone = deleteFile(target.c_str());
        break;
    default:
        break;
    }
    if (!gone)
        return false;
    for (ModDownloadJob& job : mDownloadQueue)
    {
        if (job.mod == mod)
            job.cancelled = true;
    }
    for (uint32_t index : {1u, 2u, 3u, 8u})
    {
        if (ModCategory* c = category(stateCategory(index)))
            c->removeMod(static_cast<uint32_t>(id));
    }
    mod->isDownload = false;
    mod->isInstalled = false;
    mod->isFailed = false;
    return true;
}

void ModDownloadManager::setModInstalled(const std::string& path, bool isDlc)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string base = name.substr(0, name.rfind('.'));
    const std::string key = mod_download_manager_detail::fileKey(name);
    std::lock_guard<std::mutex> lock(mModsLock);
    auto found = mModsByFilename[isDlc ? 1 : 0].find(key);
    if (found == mModsByFilename[isDlc ? 1 : 0].end())
        return;
    ModInfo* mod = found->second;
    mod->isInstalled = true;
    mod->isDownload = false;
    char hash[33] = {};
    mod->isUpdate = !(ModHashCache::getInstance().computeHash(path.c_str(), base.c_str(), hash, true) &&
                      strcasecmp(hash, mod->hash.c_str()) == 0);
    const uint32_t id = static_cast<uint32_t>(mod->id);
    if (ModCategory* installed = category(stateCategory(3)))
        installed->addMod(id, 4294967295ll);
    if (ModCategory* update = category(stateCategory(2)))
    {
        if (mod->isUpdate)
            update->addMod(id, 4294967295ll);
        else
            update->removeMod(id);
    }
    if (ModCategory* download = category(stateCategory(1)))
        download->removeMod(id);
}

std::vector<int32_t> ModDownloadManager::getQueuedIds()
{
    std::lock_guard<std::mutex> lock(mModsLock);
    std::vector<int32_t> ids;
    for (const ModDownloadJob& job : mDownloadQueue)
    {
        if (!job.cancelled)
            ids.push_back(job.mod->id);
    }
    return ids;
}

#include "base/io/net/ModDownloadManager.h"

namespace mod_download_manager_detail
{
// The categories of the prefab list, in the order the browser shows them.
const char* const PREFAB_CATEGORIES[] = {"All",   "Building", "Furniture",      "Industrial", "Tool",    "Fence",
                                         "Nature", "Transportation", "Sign", "Static",     "Dynamic", "Other"};
}

ModDownloadManager& ModDownloadManager::getInstance()
{
    static ModDownloadManager manager;
    return manager;
}

void ModDownloadManager::start(const std::string& listUrl, bool prefabList)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mStarted || listUrl.empty())
        return;
    mStarted = true;
    mListUrl = listUrl;
    mPrefabList = prefabList;
    mCategoryNames.clear();
    if (prefabList)
    {
        for (const char* name : mod_download_manager_detail::PREFAB_CATEGORIES)
            mCategoryNames.emplace_back(name);
    }
}

void ModDownloadManager::stop()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mStarted = false;
    mListUrl.clear();
    mPrefabList = false;
    mCategoryNames.clear();
}

bool ModDownloadManager::isStarted() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStarted;
}

std::string ModDownloadManager::getListUrl() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mListUrl;
}

bool ModDownloadManager::isPrefabList() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPrefabList;
}

std::vector<std::string> ModDownloadManager::getCategoryNames() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCategoryNames;
}

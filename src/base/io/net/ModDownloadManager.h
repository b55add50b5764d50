#pragma once
// The process-wide manager of the mod and prefab lists of the maker's web portal. The editor starts
// it in prefab mode with the prefab list's address when its start-up is done and stops it at exit.
// So far it keeps the list it was started for and that list's categories; the list download and the
// mod records come with the online mod services. Without an address (no portal host configured) a
// start does nothing, so nothing is ever sent anywhere.
#include <mutex>
#include <string>
#include <vector>

class ModDownloadManager
{
public:
    static ModDownloadManager& getInstance();

    ModDownloadManager(const ModDownloadManager&) = delete;
    ModDownloadManager& operator=(const ModDownloadManager&) = delete;

    // Remembers the list address and kind and builds the list's category set. Returns at once; a
    // second start before stop, or a start with an empty address, changes nothing.
    void start(const std::string& listUrl, bool prefabList);
    // Forgets the list and its categories; the manager may be started again. Called at exit.
    void stop();

    bool isStarted() const;
    std::string getListUrl() const;
    bool isPrefabList() const;
    std::vector<std::string> getCategoryNames() const;

private:
    ModDownloadManager() = default;

    mutable std::mutex mMutex;
    bool mStarted = false;
    std::string mListUrl;
    bool mPrefabList = false;
    std::vector<std::string> mCategoryNames;
};

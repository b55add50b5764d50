#pragma once
// Ad placements: shapes of a scene that show advertising. Each placement is recorded in one
// process-wide registry with the shape's entity id, a key of the scene it came from and its
// placement id; the visibility raycasts that judge how well a placement was seen fill each record's
// raycast state. The scene key is an MD5 digest of where the scene file lives (base game, DLC or
// mod) and its path below that folder, so that it does not depend on the install location.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BillboardShape
{
public:
    static constexpr uint32_t SCENE_KEY_SIZE = 16;

    class AdsRegistry;

    struct AdsRaycastReport
    {
        AdsRegistry* registry = nullptr;
        uint32_t entityId = 0;
        uint8_t sceneKey[SCENE_KEY_SIZE] = {};
        uint32_t placementId = 0;
        // Filled by the visibility raycasts.
        uint32_t raycastsSent = 0;
        uint32_t raycastsVisible = 0;
    };

    // Safe for use from any thread: every access holds the registry's lock.
    class AdsRegistry
    {
    public:
        void add(std::unique_ptr<AdsRaycastReport> report);
        // The placement id of the first record of the entity; 0 when there is none.
        uint32_t findPlacementId(uint32_t entityId) const;
        // Copies of the records, in the order added.
        std::vector<AdsRaycastReport> getRecords() const;
        void clear();

    private:
        mutable std::mutex mMutex;
        std::vector<std::unique_ptr<AdsRaycastReport>> mRecords;
    };

    // Folders a scene's location is named by; each ends in "/" (empty ones never match).
    struct SceneFolders
    {
        // "pdlc/" below the engine's profile folder in the user's documents.
        std::string profileDlcFolder;
        // "pdlc/" below the data root.
        std::string dataDlcFolder;
        std::string dataRootPath;
        // The mod download folder, or "mods/" below the user folder.
        std::string modsFolder;
    };

    static AdsRegistry& getAdsRegistry();
    // The folders the engine runs with; set at start-up, read by scene loads.
    static void setSceneFolders(const SceneFolders& folders);
    static SceneFolders getSceneFolders();
    // The 16-byte key of a scene file: MD5 of a location label ("$dlc$", "$game$" or "$mod$")
    // followed by the path below that location.
    static void computeSceneKey(const char* fileName, const SceneFolders& folders, uint8_t* outKey);
};

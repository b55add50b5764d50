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

#include "base/3d/physics/PhysicsReports.h"

class BillboardShape
{
public:
    static constexpr uint32_t SCENE_KEY_SIZE = 16;

    class AdsRegistry;
    struct AdPlacementRecord;

    // The raycast report embedded in every placement record. It remembers whether a query since the
    // current count began hit anything at a finite distance, counts the queries as they end (with
    // or without a hit), and when the count reaches the record's expected query count stores the
    // remembered flag in the record's result byte and starts a new count.
    class AdsRaycastReport : public IRaycastReport
    {
    public:
        explicit AdsRaycastReport(AdPlacementRecord* record) : mRecord(record) {}
        void onQueryBegin() override;
        void onQueryEnd() override;
        bool onRaycastHit(ScenegraphNode* hitObject, const Vector3& position, float distance, const Vector3& normal,
                          int32_t subShapeIndex, ScenegraphNode* shapeObject, bool isLast) override;
        uint8_t getHitFlag() const { return mHit; }
        uint32_t getCompletedQueries() const { return mCompleted; }

    private:
        AdPlacementRecord* mRecord;
        uint8_t mHit = 0;
        uint32_t mCompleted = 0;
    };

    // What a placement record holds besides its report; copies of it describe the records.
    struct AdPlacementData
    {
        AdsRegistry* registry = nullptr;
        uint32_t entityId = 0;
        uint8_t sceneKey[SCENE_KEY_SIZE] = {};
        uint32_t placementId = 0;
        // Set by the visibility test that sends the raycasts; the report writes the result.
        uint32_t expectedQueries = 0;
        uint8_t result = 0;
    };

    struct AdPlacementRecord : AdPlacementData
    {
        AdPlacementRecord() = default;
        AdPlacementRecord(const AdPlacementRecord&) = delete;
        AdPlacementRecord& operator=(const AdPlacementRecord&) = delete;
        AdsRaycastReport report{this};
    };

    // Safe for use from any thread: every access holds the registry's lock.
    class AdsRegistry
    {
    public:
        void add(std::unique_ptr<AdPlacementRecord> record);
        // The placement id of the first record of the entity; 0 when there is none.
        uint32_t findPlacementId(uint32_t entityId) const;
        // Copies of the records' data, in the order added.
        std::vector<AdPlacementData> getRecords() const;
        void clear();

    private:
        mutable std::mutex mMutex;
        std::vector<std::unique_ptr<AdPlacementRecord>> mRecords;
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

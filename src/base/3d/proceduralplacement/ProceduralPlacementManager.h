#pragma once
// The process-wide owner of the procedural placement set-up of the open scene: the object types
// rules can place (terrain textures, foliage, i3d references), the masks and index masks that rule
// scripts name, the block mask, the rules, and the state of a placement run. Scene files fill it and
// read it back; the placement tools and rule dialogs edit it; rule scripts reach their masks here.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/3d/proceduralplacement/ProceduralPlacementMask.h"
#include "base/3d/proceduralplacement/ProceduralPlacementRule.h"

class Node;
class ScenegraphNode;
class TerrainTransformGroup;
class ProceduralPlacementClearMask;

// Object types; names compare byte-exact.
struct PlacementTextureType
{
    std::string name;
    std::string distanceType;
    // The terrain layer of the same name, set whenever the cache manager reads the existing objects.
    uint8_t layerIndex = 0;
};

struct PlacementFoliageType
{
    std::string name;
    std::string foliageLayerName;
    // The density value written when this foliage is placed.
    int32_t value = 0;
    std::string distanceType;
};

struct PlacementReferenceType
{
    std::string name;
    std::string referenceFile;
    std::string distanceType;
};

// The scene nodes whose entity ids are listed (and their descendants when asked).
struct SceneNodeIdCollector
{
    bool includeDescendants = false;
    std::vector<uint32_t> ids;
    std::set<ScenegraphNode*> nodes;

    // From start, or from the engine's scene root when start is null.
    void collect(ScenegraphNode* start);
    void addDescendants(ScenegraphNode* node);
};

class ProceduralPlacementManager
{
public:
    static constexpr const char* BLOCK_MASK_NAME = "BLOCKMASK";
    // Block mask cell bits: what placement and clearing must leave alone in that cell.
    static constexpr uint32_t BLOCK_TEXTURE = 0x1;
    static constexpr uint32_t BLOCK_FOLIAGE = 0x2;
    static constexpr uint32_t BLOCK_REFERENCES = 0x4;

    static ProceduralPlacementManager& getInstance();
    virtual ~ProceduralPlacementManager();

    // Deletes every type, mask and rule and the block mask, and forgets the main terrain.
    void clear();
    // After a scene load: keeps the first of every mask id, index mask id, rule name and type name.
    void removeDuplicates();

    // The cached main terrain, else the first terrain found below start (the first terrain child,
    // else the same search in start's first child).
    TerrainTransformGroup* getTerrain(Node* start);
    // The main terrain of the engine's scene.
    TerrainTransformGroup* getSceneTerrain();
    // The main terrain's LOD type map size; nothing written without a terrain.
    void getPlacementGridSize(uint32_t& width, uint32_t& height);
    void cellToWorld(int32_t x, int32_t z, float& worldX, float& worldZ) const;

    // "$..." against the game installation path, "X:..." and "\\\\..." unchanged, a leading "/"
    // absolute, anything else against baseFolder.
    std::string resolvePath(const std::string& path) const;

    // 0 texture (also for unknown names), 1 foliage, 2 reference.
    int32_t getObjectTypeCategory(const char* name);
    PlacementTextureType* findTextureType(const char* name);
    PlacementFoliageType* findFoliageType(const char* name);
    PlacementReferenceType* findReferenceType(const char* name);
    PlacementTextureType* addTextureType(const char* name, const char* distanceType);
    PlacementFoliageType* addFoliageType(const char* name, const char* foliageLayerName, int32_t value,
                                         const char* distanceType);
    PlacementReferenceType* addReferenceType(const char* name, const char* referenceFile, const char* distanceType);
    bool isTypeNameFree(const char* name);
    // Copies the distance type of the object type matching the description.
    void resolveDistanceType(ProceduralPlacementRule::ProceduralPlacementObjectDesc& desc);

    // Replaces the block mask by the mask of that image; an empty path leaves none.
    void createBlockMask(const char* filePath, const char* contextText);
    ProceduralPlacementIndexMask* createIndexMask(const char* name, const char* filePath, const char* contextText);
    // Takes ownership of a mask loaded by the scene file.
    ProceduralPlacementMask* addMask(std::unique_ptr<ProceduralPlacementMask> mask);
    ProceduralPlacementMask* findMask(const char* name);
    ProceduralPlacementIndexMask* findIndexMask(const char* name);

    ProceduralPlacementRule* addRule(const char* name, bool isMainRule, uint32_t objectMinDistance,
                                     uint32_t slopeStart, uint32_t slopeEnd);
    // Appends a copy of rules[index] named "<name> (n)" with the first free n.
    ProceduralPlacementRule* duplicateRule(int32_t index);
    // The last rule of that name.
    ProceduralPlacementRule* findRule(const char* name);

    bool isBlockMaskActive();
    // Stores the path, creates the file from the terrain's height map when missing and loads it into
    // the terrain. False when the file could not be created or loaded.
    bool setUnprocessedHeightMapPath(const char* path);
    // Saves every mask, index mask and the block mask to its own file, and the unprocessed heights
    // while the block mask is active. False (after trying all) when anything was not written.
    bool saveMasks();
    // Saves mask to path and reloads every mask of the list that reads that file.
    bool saveMask(const char* path, ProceduralPlacementMask& mask);

    // One log line: the run's elapsed time, ": " and the message as literal text.
    void logTiming(const char* message);
    // The time text of logTiming for a number of seconds.
    static std::string formatElapsed(double seconds);

    std::vector<std::unique_ptr<PlacementTextureType>> mTextureTypes;
    std::vector<std::unique_ptr<PlacementFoliageType>> mFoliageTypes;
    std::vector<std::unique_ptr<PlacementReferenceType>> mReferenceTypes;
    std::vector<std::unique_ptr<ProceduralPlacementMask>> mMasks;
    std::vector<std::unique_ptr<ProceduralPlacementIndexMask>> mIndexMasks;
    std::vector<std::unique_ptr<ProceduralPlacementMask>> mDebugMasks;
    std::unique_ptr<ProceduralPlacementMask> mBlockMask;
    std::vector<std::unique_ptr<ProceduralPlacementRule>> mRules;
    uint32_t mNoiseSeed = 0;
    int32_t mToolValueA = 0;
    float mToolValueB = 0.0f;
    float mVariantNoiseScale = 0.0f;
    ScenegraphNode* mPlacementGroup = nullptr;
    TerrainTransformGroup* mMainTerrain = nullptr;
    // Relative mask and file paths resolve against it (the scene's folder).
    std::string mBaseFolder;
    bool mDebugMasksOnly = false;
    bool mSkipAutomaticClearing = false;
    uint64_t mRunStart = 0;
    // The type-map cells a run may change.
    MaskRect mArea;
    std::unique_ptr<ProceduralPlacementClearMask> mClearMask;
    bool mIsRunning = false;
    bool mExportingSelection = false;
    bool mSavingTerrain = false;
    std::string mUnprocessedHeightMapPath;
    // Set once by the editor at start-up; scene loads read placement elements only then.
    bool mInitialized = false;
    // On while the editor's sculpt tool is active: terrain height reads then sample the terrain's
    // unprocessed heights, when it has them.
    bool mSampleUnprocessedHeights = false;

    // Whether terrain height reads take the unprocessed heights (of a terrain that has them).
    bool isSamplingUnprocessedHeights() const { return mInitialized && mSampleUnprocessedHeights; }

    // Guards the lists: background scene loads add to them.
    std::recursive_mutex mMutex;

private:
    ProceduralPlacementManager();
};

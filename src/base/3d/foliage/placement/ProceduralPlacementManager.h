#pragma once
// The process-wide owner of the procedural placement setup that scene files bring along: placement
// rules, masks and the object types rules can place (textures, foliage, i3d references). Scene files
// add to these lists; a file loaded twice would add everything twice, so loaders prune the lists
// after every load.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ProceduralPlacementRule
{
public:
    ProceduralPlacementRule(const char* name, bool isMainRule, float objectMinDistance, float slopeStart,
                            float slopeEnd)
        : mName(name), mIsMainRule(isMainRule), mObjectMinDistance(objectMinDistance), mSlopeStart(slopeStart),
          mSlopeEnd(slopeEnd)
    {
    }

    const std::string& getName() const { return mName; }
    bool isMainRule() const { return mIsMainRule; }
    float getObjectMinDistance() const { return mObjectMinDistance; }
    float getSlopeStart() const { return mSlopeStart; }
    float getSlopeEnd() const { return mSlopeEnd; }

private:
    std::string mName;
    bool mIsMainRule;
    float mObjectMinDistance;
    float mSlopeStart;
    float mSlopeEnd;
};

class ProceduralPlacementMask
{
public:
    ProceduralPlacementMask(const char* name, const char* fileName, const char* terrainName)
        : mName(name), mFileName(fileName), mTerrainName(terrainName)
    {
    }
    virtual ~ProceduralPlacementMask() = default;

    const std::string& getName() const { return mName; }
    const std::string& getFileName() const { return mFileName; }
    const std::string& getTerrainName() const { return mTerrainName; }

private:
    std::string mName;
    std::string mFileName;
    std::string mTerrainName;
};

// An object type a rule can place; reference objects carry the i3d file they place.
struct ProceduralPlacementObjectType
{
    std::string name;
    std::string fileName;
};

class ProceduralPlacementManager
{
public:
    static ProceduralPlacementManager& getInstance();

    // Creates a rule and appends it to the rule list.
    ProceduralPlacementRule* addRule(const char* name, bool isMainRule, float objectMinDistance, float slopeStart,
                                     float slopeEnd);
    void addMask(ProceduralPlacementMask* mask);
    void addTextureObject(const char* name);
    void addFoliageObject(const char* name);
    void addReferenceObject(const char* name, const char* fileName);

    // Deletes every rule, mask and object type whose name occurred earlier in its list; the first
    // of a name stays.
    void removeDuplicateEntries();
    // 1 when a foliage object has the name, 2 when a reference object has it, 0 otherwise.
    int getObjectTypeCategory(const char* name);
    void clear();

    std::vector<std::unique_ptr<ProceduralPlacementRule>> mRules;
    std::vector<std::unique_ptr<ProceduralPlacementMask>> mMasks;
    std::vector<ProceduralPlacementObjectType> mTextureObjects;
    std::vector<ProceduralPlacementObjectType> mFoliageObjects;
    std::vector<ProceduralPlacementObjectType> mReferenceObjects;
    std::string mSceneFolder;
    bool mEnabled = false;
    // On while the editor's sculpt tool is active: terrain height reads then sample the terrain's
    // unprocessed heights (the height map before placement changed it), when it has them.
    bool mSampleUnprocessedHeights = false;
    // The terrain's unprocessed height map file.
    std::string mUnprocessedHeightMapFile;
    // The height-grid cells the current placement run covers, [x0, x1) x [z0, z1); empty (start
    // above end) until a mask widens it.
    int32_t mWorkingX0 = 2147483647;
    int32_t mWorkingX1 = 0;
    int32_t mWorkingZ0 = 2147483647;
    int32_t mWorkingZ1 = 0;

    // Whether terrain height reads take the unprocessed heights (of a terrain that has them).
    bool isSamplingUnprocessedHeights() const { return mEnabled && mSampleUnprocessedHeights; }

    // Guards the lists: background scene loads add to them.
    std::recursive_mutex mMutex;

private:
    ProceduralPlacementManager() = default;
};

#pragma once
// A placement rule: a named description with a few limits, the script that drives it (with its
// arguments) and the objects it may place, each with a weight and the child rule to run around
// every placed object. The rule also keeps its random state, the objects it placed and the parent
// objects it was given.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DensityMapModifier;

class ProceduralPlacementRule
{
public:
    static constexpr uint64_t RANDOM_START = 10331478277151885571ull;
    static constexpr uint32_t DEFAULT_DENSITY_MAP_SIZE = 2048;

    class ProceduralPlacementObjectDesc
    {
    public:
        ProceduralPlacementObjectDesc(int32_t id, const char* childRule, const char* objectName, int32_t childMinCount,
                                      int32_t childMaxCount, int32_t childMinRadius, int32_t childMaxRadius,
                                      int32_t probability, const char* distanceType);
        virtual ~ProceduralPlacementObjectDesc();
        // 0 texture, 1 foliage, 2 reference.
        virtual int32_t getType() const = 0;

        int32_t probability = 0;
        float share = 0.0f;
        std::string distanceType;
        int32_t id = 0;
        std::string childRule;
        std::string objectName;
        int32_t childMinCount = 0;
        int32_t childMaxCount = 0;
        int32_t childMinRadius = 0;
        int32_t childMaxRadius = 0;
        float scaleMin = 1.0f;
        float scaleMax = 1.0f;
    };

    class ProceduralPlacementTextureObjectDesc : public ProceduralPlacementObjectDesc
    {
    public:
        ProceduralPlacementTextureObjectDesc(int32_t id, const char* childRule, const char* objectName,
                                             int32_t childMinCount, int32_t childMaxCount, int32_t childMinRadius,
                                             int32_t childMaxRadius, int32_t probability);
        int32_t getType() const override { return 0; }
    };

    class ProceduralPlacementFoliageObjectDesc : public ProceduralPlacementObjectDesc
    {
    public:
        ProceduralPlacementFoliageObjectDesc(int32_t id, const char* childRule, const char* objectName,
                                             int32_t childMinCount, int32_t childMaxCount, int32_t childMinRadius,
                                             int32_t childMaxRadius, const char* foliageLayerName, uint32_t value,
                                             int32_t probability);
        ~ProceduralPlacementFoliageObjectDesc() override;
        int32_t getType() const override { return 1; }

        std::string foliageLayerName;
        uint32_t value = 0;
        // Created by the placement on first use.
        std::unique_ptr<DensityMapModifier> modifier;
        uint32_t densityMapSize = DEFAULT_DENSITY_MAP_SIZE;
    };

    class ProceduralPlacementReferenceObjectDesc : public ProceduralPlacementObjectDesc
    {
    public:
        ProceduralPlacementReferenceObjectDesc(int32_t id, const char* childRule, const char* objectName,
                                               int32_t childMinCount, int32_t childMaxCount, int32_t childMinRadius,
                                               int32_t childMaxRadius, const char* referenceFile, float scaleMin,
                                               float scaleMax, int32_t probability);
        int32_t getType() const override { return 2; }

        std::string referenceFile;
        // Filled by the placement; not owned, shared by copies.
        void* loadedReference = nullptr;
    };

    struct ScriptArgument
    {
        std::string name;
        std::string type;
        std::string value;
    };

    struct ScriptEntry
    {
        std::string fileName;
        std::vector<ScriptArgument> arguments;
    };

    class ProceduralPlacementRuleDesc
    {
    public:
        virtual ~ProceduralPlacementRuleDesc() = default;

        std::string name;
        bool isMainRule = false;
        int32_t objectMinDistance = 0;
        int32_t slopeStart = 0;
        int32_t slopeEnd = 0;
        std::vector<ScriptEntry> scripts;
        std::vector<std::unique_ptr<ProceduralPlacementObjectDesc>> objects;
    };

    struct PlacedObject
    {
        uint32_t childCount = 0;
        int32_t x = 0;
        int32_t z = 0;
        ProceduralPlacementObjectDesc* desc = nullptr;
    };

    ProceduralPlacementRule(const char* name, bool isMainRule, int32_t objectMinDistance, int32_t slopeStart,
                            int32_t slopeEnd);
    // Copies the description (objects by kind, without their shares); the random state restarts and
    // placed and parent objects start empty.
    ProceduralPlacementRule(const ProceduralPlacementRule& other);
    ProceduralPlacementRule& operator=(const ProceduralPlacementRule&) = delete;
    virtual ~ProceduralPlacementRule();

    const std::string& getName() const { return mDesc.name; }
    void setName(const std::string& name) { mDesc.name = name; }

    // An id of -1 gets one more than the largest id of the rule's objects.
    ProceduralPlacementTextureObjectDesc* addTextureObject(int32_t id, const char* childRule, const char* objectName,
                                                           int32_t childMinCount, int32_t childMaxCount,
                                                           int32_t childMinRadius, int32_t childMaxRadius,
                                                           int32_t probability);
    ProceduralPlacementFoliageObjectDesc* addFoliageObject(int32_t id, const char* childRule, const char* objectName,
                                                           int32_t childMinCount, int32_t childMaxCount,
                                                           int32_t childMinRadius, int32_t childMaxRadius,
                                                           const char* foliageLayerName, uint32_t value,
                                                           int32_t probability);
    ProceduralPlacementReferenceObjectDesc* addReferenceObject(int32_t id, const char* childRule,
                                                               const char* objectName, int32_t childMinCount,
                                                               int32_t childMaxCount, int32_t childMinRadius,
                                                               int32_t childMaxRadius, const char* referenceFile,
                                                               float scaleMin, float scaleMax, int32_t probability);
    void removeObjectsOfType(const char* objectName);
    // Replaces description index by one of the kind of the named object type, keeping id, child
    // rule, child limits and weight. False for an index outside the list.
    bool setObjectType(int32_t index, const char* objectName);

    void addPlacedObject(ProceduralPlacementObjectDesc* desc, int32_t x, int32_t z);
    uint32_t getNumObjects(int32_t id) const;
    // Placed objects under id, then parent objects under id; null out of range.
    const PlacedObject* getObject(int32_t id, int32_t index) const;
    // The scene nodes with those ids (and descendants) become parent objects of every description
    // they fit.
    void collectParentObjects(uint32_t count, const uint32_t* nodeIds, bool includeDescendants);

    std::string mScriptPath;
    ProceduralPlacementRuleDesc mDesc;
    uint64_t mRandomState = RANDOM_START;
    bool mMainRuleFlag = false;
    std::map<int32_t, std::vector<PlacedObject>> mPlacedObjects;
    std::map<int32_t, std::vector<PlacedObject>> mParentObjects;
    std::vector<float> mCumulativeWeights;

private:
    template <typename Desc>
    Desc* appendObject(std::unique_ptr<Desc> desc);
};

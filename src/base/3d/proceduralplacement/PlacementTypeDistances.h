#pragma once
// How far objects of one distance type keep from objects of another: a symmetric table of integer
// distances in placement-grid cells between named distance types. Every object type names its
// distance type; the three built-in types are always present.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct PlacementDistanceType
{
    std::string name;
    // Other type name to distance, in byte-wise name order.
    std::map<std::string, int32_t> distances;
    // The largest distance ever added through addDistanceIfMissing (not lowered on removal).
    float maxDistance = 0.0f;
};

class PlacementTypeDistances
{
public:
    static constexpr const char* DEFAULT_TEXTURE = "defaultTexture";
    static constexpr const char* DEFAULT_FOLIAGE = "defaultFoliage";
    static constexpr const char* DEFAULT_REFERENCE = "defaultReference";

    static bool isBuiltIn(const std::string& name);

    // Nothing when a type of that name exists.
    void addType(const std::string& name);
    // Nothing for a built-in name; otherwise the type and every entry naming it go.
    void removeType(const std::string& name);
    // Adds missing types, then each direction's entry when missing; existing entries keep their value.
    void setDistance(const std::string& a, const std::string& b, int32_t value);
    static void addDistanceIfMissing(PlacementDistanceType& type, const std::string& name, int32_t value);
    // Sets or inserts the entry; maxDistance stays.
    static void setOrAddDistance(PlacementDistanceType& type, const std::string& name, int32_t value);
    // Name and distances; maxDistance recomputed from the distances.
    static void copyType(PlacementDistanceType& target, const PlacementDistanceType& source);
    // 0 without an entry.
    static int32_t getDistance(const PlacementDistanceType& type, const std::string& name);

    PlacementDistanceType* findType(const std::string& name);
    // The type at position index in name order; null when there are not that many.
    PlacementDistanceType* getTypeAt(uint32_t index);
    const std::map<std::string, std::unique_ptr<PlacementDistanceType>>& getTypes() const { return mTypes; }

private:
    std::map<std::string, std::unique_ptr<PlacementDistanceType>> mTypes;
};

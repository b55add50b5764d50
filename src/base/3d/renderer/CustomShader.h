#pragma once
// A custom shader: an XML file that extends the material shader with groups of defines, custom
// textures, texture arrays, four-float parameters, vertex-attribute requirements and named
// variations. Materials keep a variation index and look their slots up by name in that variation.
// The material manager caches one object per file; the last release takes it out of that cache.
// This object holds the declarations; the shader code and its registration with the material
// shader cache belong to the renderer.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/misc/RefCounted.h"

class CustomShader : public RefCounted
{
public:
    static constexpr uint32_t DYNAMIC_ARRAY_SIZE = 0xFFFF;
    static constexpr uint32_t FILE_VERSION = 5;
    static constexpr uint32_t NUM_FIXED_MAPS = 4;

    struct Group
    {
        std::string name;
        std::string define;
    };

    // Single textures and texture arrays.
    struct Texture
    {
        std::string name;
        std::string description;
        std::string defaultFile;
        bool srgb = true;
        bool optional = false;
        bool bindless = false;
        bool isUnsigned = false;
        std::string group = "base";
        uint32_t type = 0;
        uint32_t arraySize = 0;
    };

    struct FixedMap
    {
        bool optional = true;
        bool bindless = true;
        std::string group = "base";
        uint32_t type = 0;
    };

    struct Parameter
    {
        std::string name;
        std::string description;
        std::string target;
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float minimum[4] = {-200.0f, -200.0f, -200.0f, -200.0f};
        float maximum[4] = {200.0f, 200.0f, 200.0f, 200.0f};
        uint32_t componentCount = 4;
        std::string group = "base";
    };

    struct VertexAttributeEntry
    {
        uint32_t bit = 0;
        std::string group;
    };

    struct LodLevel
    {
        float startDistance = 0.0f;
        // 1 "use", 2 "ignore", else 0.
        uint32_t alphaForceMode = 0;
    };

    // A render-pass handler of the shader: its kind (1 and 2 force the alpha mode) and the program
    // index of each variation. Filled by the renderer's shader registration.
    struct PassHandler
    {
        uint32_t kind = 0;
        std::vector<uint32_t> programIndices;
    };

    struct Variation
    {
        bool hasName = false;
        std::string name;
        std::string code;
        // Indices into the shader's lists, in slot order.
        std::vector<uint32_t> parameters;
        std::vector<uint32_t> textures;
        std::vector<uint32_t> textureArrays;
        uint32_t requiredVertexAttributes = 0;
        uint32_t ignoredVertexAttributes = 0;
        uint32_t fixedMapTypes[NUM_FIXED_MAPS] = {0, 0, 0, 0};
        bool fixedMapOptional[NUM_FIXED_MAPS] = {true, true, true, true};
        // Name to slot: texture slot with bit 31 when bindless; array slot with the array size in the
        // upper 16 bits; parameter slot.
        std::map<std::string, uint32_t> textureSlots;
        std::map<std::string, uint32_t> arraySlots;
        std::map<std::string, uint32_t> parameterSlots;
        std::set<std::string> excludedParameters;
    };

    explicit CustomShader(const char* fileName);
    ~CustomShader() override;
    // Takes the shader out of the material manager's cache under its lock, unless a new reference
    // was taken meanwhile, and deletes it.
    void deleteThis() override;

    // (Re)reads the file; false with an error in the log when it cannot be read or has another
    // version. A failed load keeps what was read up to the failure.
    bool load();
    // Empties the shader for a new load (fixed maps and vertex attribute lists stay).
    void clear();

    uint32_t createVariation(const char* name, const std::string& code, const std::vector<std::string>& groups);
    uint32_t getVariationIndex(uint32_t baseIndex, const std::string& code);

    // Slot of the named entry in variation; false for an unknown variation or name.
    bool getTextureIndex(uint32_t variation, const char* name, uint32_t& outIndex) const;
    bool getTextureArrayIndex(uint32_t variation, const char* name, uint32_t& outIndex) const;
    bool getParameterIndex(uint32_t variation, const char* name, uint32_t& outIndex) const;

    void addVertexAttribute(const char* name, const char* group, bool ignored);

    const std::string& getFileName() const { return mFileName; }
    uint32_t getNumVariations() const { return static_cast<uint32_t>(mVariations.size()); }
    const Variation* getVariation(uint32_t index) const
    {
        return index < mVariations.size() ? &mVariations[index] : nullptr;
    }
    // The entries of a variation slot (null when out of range).
    const Parameter* getParameter(uint32_t variation, uint32_t slot) const;
    const Texture* getTexture(uint32_t variation, uint32_t slot) const;
    const Texture* getTextureArray(uint32_t variation, uint32_t slot) const;

    const FixedMap& getFixedMap(uint32_t index) const { return mFixedMaps[index]; }
    uint32_t getShaderType() const { return mShaderType; }
    bool isAlphaIgnoredInAllLods() const { return mAlphaIgnoredInAllLods; }
    bool isAlphaForcedInSomeLod() const { return mAlphaForcedInSomeLod; }

    std::vector<PassHandler> mPassHandlers;

private:
    friend class MaterialManager;

    void fillVariation(Variation& variation, const std::vector<std::string>& groups) const;

    std::string mFileName;
    std::vector<Group> mGroups;
    std::vector<LodLevel> mLodLevels;
    std::vector<Parameter> mParameters;
    std::vector<Texture> mTextures;
    std::vector<Texture> mTextureArrays;
    FixedMap mFixedMaps[NUM_FIXED_MAPS];
    std::vector<Variation> mVariations;
    std::vector<VertexAttributeEntry> mRequiredAttributes;
    std::vector<VertexAttributeEntry> mIgnoredAttributes;
    bool mAlphaIgnoredInAllLods = true;
    bool mAlphaForcedInSomeLod = false;
    bool mBreakOnCompile = false;
    uint32_t mShaderType = 0;
    // Times the cache handed the shader out again after its count had reached zero; each voids one
    // pending deletion. Guarded by the manager's custom shader lock.
    uint32_t mRevivals = 0;
};

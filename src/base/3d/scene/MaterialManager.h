#pragma once
// The process-wide cache that shares materials by content: equal descriptions give one material.
// It re-keys materials after in-place edits, builds the default materials, generates the
// single-colour textures that stand in for missing maps, and caches custom shaders per file,
// carrying materials over when a shader file is reloaded. The maps hold no references: a material
// or shader stays cached exactly as long as it lives.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/3d/scene/MaterialDesc.h"
#include "base/misc/CriticalSection.h"

class CustomShader;
class QsMaterial;
class SingleColorTexture;

class MaterialManager
{
public:
    // updateMaterialKey modes.
    static constexpr int32_t KEY_MODE_KEEP = 0;
    static constexpr int32_t KEY_MODE_TAKE_OVER = 1;
    static constexpr int32_t KEY_MODE_UNSHARE = 3;

    static MaterialManager& getInstance();

    // The shared material of desc, created on first request; one reference for the caller.
    QsMaterial* getMaterial(const MaterialDesc& desc);
    // Defaults with a white diffuse map; not entered in the cache. One reference for the caller.
    QsMaterial* getDefaultMaterial();
    // "Default Spline Material": defaults with a white emissive map.
    QsMaterial* getDefaultSplineMaterial(int32_t streamingMode);
    // The shared texture "gen_singleColorTexture_<id>_<packed colour>" of textureType (2d unless
    // given); one reference for the caller.
    SingleColorTexture* getSingleColorTexture(const float colour[4], uint32_t id, int32_t streamingMode,
                                              uint32_t textureType = 0);
    // Registers an existing material as the shared one for desc; false (out = the holder when it is
    // another material) when an equal key exists.
    bool registerMaterial(QsMaterial* material, const MaterialDesc& desc, QsMaterial** out);
    // Re-keys a cached material after its content changed (modes above).
    bool updateMaterialKey(QsMaterial* material, const MaterialDesc& desc, int32_t mode, QsMaterial** out);
    // Called by a material whose count reached zero: deletes it unless it was revived meanwhile.
    void releaseMaterial(QsMaterial* material);

    // The cached shader of the file (loaded on first request); one reference for the caller.
    CustomShader* loadCustomShader(const char* fileName);
    // Reloads shader from its file and carries every material that uses it over by name; appends
    // each affected material to out.
    void refreshCustomShaderMaterials(CustomShader* shader, std::vector<QsMaterial*>& out);
    // Called by a shader whose count reached zero: takes it out of the cache and returns true,
    // unless a new reference was taken meanwhile.
    bool forgetCustomShader(CustomShader* shader);
    // Appends every cached custom shader (the cache holds no references).
    void getCustomShaders(std::vector<CustomShader*>& out);

    uint32_t getNumSharedMaterials();

    // Custom shaders that mods have replaced: the replacement path by the bare file name of the
    // shader the mod names (exact, case-sensitive). Scene materials whose custom shader lies in the
    // mod folders take the replacement.
    void setReplacedCustomShader(const std::string& fileName, const std::string& replacementPath);
    // False (out untouched) when no replacement is registered.
    bool findReplacedCustomShader(const std::string& fileName, std::string& out);

private:
    MaterialManager() = default;
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;

    QsMaterial* buildDefault(QsMaterial*& slot, const char* name, bool emissive, int32_t streamingMode);

    using DescriptionMap = std::map<MaterialDesc, QsMaterial*>;
    QsMaterial* mDefaultMaterial = nullptr;
    QsMaterial* mDefaultSplineMaterial = nullptr;
    DescriptionMap mDescriptions;
    // Material to its description entry, or mDescriptions.end() when not shared.
    std::map<QsMaterial*, DescriptionMap::iterator> mMaterials;
    std::map<std::string, CustomShader*> mCustomShaders;
    std::map<std::string, std::string> mReplacedCustomShaders;
    CriticalSection mMaterialLock;
    CriticalSection mCustomShaderLock;
    CriticalSection mTextureLock;
};

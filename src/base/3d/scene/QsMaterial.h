#pragma once
// The surface description shapes reference per material slot: four standard maps, reflection and
// refraction settings, an optional custom shader with its variation, custom maps, texture arrays
// and parameters, and the per-pass shader keys from which the renderer picks its programs.
// Materials are shared by content through the MaterialManager; the last release hands the material
// back to it.
#include <cstdint>
#include <vector>

#include "base/misc/Entity.h"
#include "base/3d/scene/MaterialDesc.h"
#include "base/misc/RefCounted.h"

class CustomShader;
class ICommandBuffer;
class QsShape;
class Texture;

// Where a material shader program takes the material's data: float offsets into its constant
// buffer and positions in its texture-index array (NO_SLOT where the program does not use one),
// and the binding slots of custom maps for programs that bind textures directly.
struct MaterialShaderLayout
{
    static constexpr uint16_t NO_SLOT = 0xFFFF;
    static constexpr uint8_t NO_BINDING = 255;

    MaterialShaderLayout();

    uint16_t surfaceConstants;
    uint16_t shadingRate;
    uint16_t parameters[MaterialDesc::MAX_CUSTOM_PARAMETERS];
    uint8_t parameterComponents[MaterialDesc::MAX_CUSTOM_PARAMETERS];
    uint8_t customMapBindings[MaterialDesc::MAX_CUSTOM_MAPS];
    // Diffuse, normal, gloss, emissive.
    uint16_t standardMapIndices[4];
    uint16_t customMapIndices[MaterialDesc::MAX_CUSTOM_MAPS];
    uint16_t arrayBaseIndices[MaterialDesc::MAX_TEXTURE_ARRAYS];
    // The bindless table the program expects the elements of each array in.
    uint32_t arrayBindlessTables[MaterialDesc::MAX_TEXTURE_ARRAYS];
    // Per-draw constants of a shape.
    uint16_t worldMatrix;
    uint16_t previousWorldMatrix;
    uint16_t instanceValues[3];
};

// What the constant writers need of the view being drawn.
struct MaterialConstantContext
{
    float cameraPosition[3] = {0.0f, 0.0f, 0.0f};
};

class QsMaterial final : public RefCounted, public Entity
{
public:
    static constexpr uint32_t NUM_PASS_KINDS = 7;
    static constexpr uint32_t NUM_SHADER_KEYS = 21;
    static constexpr uint64_t HASH_SEED = 0x8f60c8c12a4d8903ull;

    // Adds pass constants of its own (terrain code sets one).
    class ShaderPassHandler
    {
    public:
        virtual ~ShaderPassHandler() = default;
        virtual void writeConstants(float* buffer, const MaterialShaderLayout& layout,
                                    const MaterialConstantContext& context) = 0;
    };

    // Takes references on the textures and the custom shader of desc; shader keys stay zero until
    // updateShaderVariation.
    explicit QsMaterial(const MaterialDesc& desc);
    ~QsMaterial() override;
    // The MaterialManager takes the material out of its cache and deletes it.
    void deleteThis() override;

    // Fills desc from the current state (no references taken).
    void getDesc(MaterialDesc& desc) const;
    // A new material with one reference for the caller, not entered in the cache.
    QsMaterial* clone() const;

    bool isAlphaTested() const;
    void setDiffuseMap(Texture* texture);
    void setNormalMap(Texture* texture);
    // Attaches a shader (or none) with a variation: maps and arrays emptied and sized, parameters
    // zeroed.
    void setCustomShader(CustomShader* shader, uint32_t variation);
    void setCustomShaderVariation(uint32_t variation, bool keepValues);
    // Releases the custom shader, its maps, arrays and parameter values.
    void clearCustomShader();
    void releaseCustomShader() { clearCustomShader(); }
    // Recomputes the 21 shader keys.
    void updateShaderVariation();
    // The vertex attributes the material's shaders read.
    void updateVertexRequirements();
    void updateRequiredVertexAttributes() { updateVertexRequirements(); }
    // Replaces textures of a wrong type and fills missing ones, then the texture-set hashes; only
    // while textures changed.
    void validateTextures(int32_t streamingMode);
    void replaceInactiveTextures();

    // True without a custom shader; false as soon as a map the layout binds is empty.
    bool bindCustomMaps(ICommandBuffer* commandBuffer, const MaterialShaderLayout& layout) const;
    // Bindless indices of the maps and array elements at the layout's positions; 0 for none.
    void fillTextureIndices(uint32_t* indices, const MaterialShaderLayout& layout) const;
    // Surface constants, shading rate and custom parameters at the layout's offsets, then the pass
    // handler's own.
    void writeMaterialConstants(float* buffer, const MaterialShaderLayout& layout,
                                const MaterialConstantContext& context) const;
    // Not owned; null for none.
    void setShaderPassHandler(ShaderPassHandler* handler) { mPassHandler = handler; }

    // Custom slot edits (a reference taken, the previous one released); out-of-range slots are
    // ignored.
    void setCustomMap(uint32_t slot, Texture* texture);
    void setCustomParameter(uint32_t slot, const float value[4]);
    void setCustomTextureArrayElement(uint32_t array, uint32_t element, Texture* texture);
    void resizeCustomTextureArray(uint32_t array, uint32_t count);

    Texture* getDiffuseMap() const { return mDiffuseMap; }
    Texture* getNormalMap() const { return mNormalMap; }
    Texture* getGlossMap() const { return mGlossMap; }
    Texture* getEmissiveMap() const { return mEmissiveMap; }
    CustomShader* getCustomShader() const { return mCustomShader; }
    uint32_t getCustomShaderVariation() const { return mCustomShaderVariation; }
    uint32_t getNumCustomMaps() const { return static_cast<uint32_t>(mCustomMaps.size()); }
    Texture* getCustomMap(uint32_t slot) const { return slot < mCustomMaps.size() ? mCustomMaps[slot] : nullptr; }
    uint32_t getNumCustomParameters() const { return static_cast<uint32_t>(mCustomParameters.size() / 4); }
    const float* getCustomParameter(uint32_t slot) const
    {
        return slot < getNumCustomParameters() ? &mCustomParameters[4 * slot] : nullptr;
    }
    uint32_t getNumCustomTextureArrays() const { return static_cast<uint32_t>(mCustomTextureArrays.size()); }
    const std::vector<Texture*>& getCustomTextureArray(uint32_t array) const { return mCustomTextureArrays[array]; }
    uint32_t getDynamicArrayMask() const { return mDynamicArrayMask; }
    bool hasRefractionMap() const { return mHasRefractionMap != 0; }
    float getReflectionScaling() const { return mReflectionScaling; }
    uint32_t getRequiredVertexAttributes() const { return mRequiredVertexAttributes; }
    uint64_t getShaderKey(uint32_t index) const { return index < NUM_SHADER_KEYS ? mShaderKeys[index] : 0; }
    uint64_t getTextureSetHash(uint32_t index) const { return mTextureSetHashes[index & 1]; }
    float getF0() const { return mSurfaceConstants[1]; }
    bool areTexturesChanged() const { return mTexturesChanged != 0; }
    void setTexturesChanged() { mTexturesChanged = 1; }
    // The normal-map kind: 0 none, 3 with alpha, 1 two-channel, 2 otherwise.
    uint32_t getNormalMapKind() const;

private:
    friend class MaterialManager;

    void sizeCustomSlots(bool keepParameterDefaults);
    static void swapTexture(Texture*& slot, Texture* texture);

    int32_t mShaderType = 0;
    Texture* mDiffuseMap = nullptr;
    Texture* mNormalMap = nullptr;
    Texture* mGlossMap = nullptr;
    Texture* mEmissiveMap = nullptr;
    float mReflectionScaling = 0.0f;
    uint32_t mShapesObjectMask = 0xFFFFFFFFu;
    uint32_t mLightsObjectMask = 0xFFFFFFFFu;
    uint32_t mReflectionCamera = 0;
    float mLodDistanceScaling = 0.5f;
    float mViewDistanceScaling = 0.5f;
    uint8_t mHasRefractionMap = 0;
    uint8_t mRefractionWithSSRData = 0;
    float mRefractiveIndex = 1.5f;
    // One reference held per non-null entry.
    std::vector<Texture*> mCustomMaps;
    std::vector<std::vector<Texture*>> mCustomTextureArrays;
    uint32_t mDynamicArrayMask = 0;
    std::vector<float> mCustomParameters;
    CustomShader* mCustomShader = nullptr;
    uint32_t mCustomShaderVariation = 0;
    uint32_t mRequiredVertexAttributes = 0x25;
    uint8_t mAlphaBlending = 0;
    uint8_t mAllowFog = 1;
    uint8_t mShadowCastingOff = 0;
    // Bump depth, F0, reflection scaling, reflection bump scale, refraction coefficient, refraction
    // bump scale.
    float mSurfaceConstants[6] = {0.035f, 0.04f, 0.0f, 0.5f, 1.0f, 0.5f};
    uint64_t mShaderKeys[NUM_SHADER_KEYS] = {};
    uint8_t mTexturesChanged = 1;
    uint64_t mTextureSetHashes[2] = {0, 0};
    int32_t mShadingRate = 0;
    // Times the manager handed the material out again after its count had reached zero; each such
    // revival voids one pending release call. Guarded by the manager's material lock.
    uint32_t mRevivals = 0;
    ShaderPassHandler* mPassHandler = nullptr;
};

// The per-draw constants of a shape: its world matrix and previous-frame transform as three rows of
// four floats each (the transposed 3x3 part, translation made relative to the camera), and three
// integers.
void writeInstanceConstants(float* buffer, const MaterialShaderLayout& layout, QsShape* shape,
                            const MaterialConstantContext& context, int32_t a, int32_t b, int32_t c);

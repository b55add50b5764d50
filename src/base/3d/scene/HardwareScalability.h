#pragma once
// The engine's graphics scalability: the quality options as reflected enumerations, the settings
// record HardwareSettings described member by member, and the feature mask that decides which of
// the optional members (upscalers the system has, members of a feature group) take part in loading,
// saving and printing. Settings are stored under "%s.graphic.scalability", one key per member.
#include <cstdint>

#include "base/3d/scene/CppReflectionType.h"

class DomXMLFile;
class IRenderDevice;

class HardwareScalability
{
public:
    // Quality options. Values are stored as 32-bit numbers; the reflected texts are in the .cpp.
    enum class PERFORMANCE_CLASS : int32_t
    {
        VERY_LOW, LOW, MEDIUM, HIGH, VERY_HIGH, ULTRA, XBOX_SERIES_S, XBOX_SERIES_X, PLAYSTATION_5,
        PLAYSTATION_5_PRO, SWITCH, DEGRADED
    };
    enum class SCRIPT_PERFORMANCE_CLASS : int32_t { VERY_LOW, LOW, MEDIUM, HIGH, VERY_HIGH, ULTRA };
    enum class DISCRETE_PERFORMANCE_SETTING : int32_t { P1080, P1080_PLUS, P1440, P2160, HANDHELD, DOCKED };
    enum class DLSS_QUALITY : int32_t { PERFORMANCE, BALANCED, QUALITY, ULTRA_PERFORMANCE, ULTRA_QUALITY, OFF };
    enum class XESS_QUALITY : int32_t { ULTRA_QUALITY_PLUS, ULTRA_QUALITY, QUALITY, BALANCED, PERFORMANCE, OFF };
    enum class POST_PROCESS_ANTI_ALIASING : int32_t { OFF, TAA, TAA_MOBILE, DLAA, FSR3, XESS };
    enum class FIDELITY_FX_SR : int32_t { OFF, ULTRA_QUALITY, QUALITY, BALANCED, PERFORMANCE };
    enum class QUALCOMM_SGSR_QUALITY : int32_t { OFF, ULTRA_QUALITY, QUALITY, BALANCED, PERFORMANCE };
    enum class FIDELITY_FX_SR_30 : int32_t { OFF, QUALITY, BALANCED, PERFORMANCE, ULTRA_PERFORMANCE };
    enum class DRS_QUALITY : int32_t { OFF, LOW, MEDIUM, HIGH, VERY_HIGH };
    enum class SHADOW_FILTER_QUALITY : int32_t { PCF, PCSS };
    enum class SHADOW_DENOISING_QUALITY : int32_t { OFF, ON };
    enum class VALAR_SHADING_RATE_QUALITY : int32_t { OFF, QUALITY, BALANCED, PERFORMANCE };
    enum class VALAR_POWER_MODE : int32_t { LOW, HIGH };
    enum class SCREEN_SPACE_SHADOWS_QUALITY : int32_t { OFF, ON };
    enum class CLOUD_SHADOWS_QUALITY : int32_t { OFF, ON };
    enum class SHADOW_BUFFER_PIXEL_QUALITY : int32_t { BITS_8, BITS_16 };
    enum class ATMOSPHERE_QUALITY : int32_t { OFF, LOW, MEDIUM, HIGH, VERY_HIGH };
    enum class VOLUMETRIC_FOG_QUALITY : int32_t { OFF, LOW, MEDIUM, HIGH, VERY_HIGH, ULTRA };
    enum class LENS_FLARE_QUALITY : int32_t { OFF, MEDIUM, HIGH };
    enum class SSAO_QUALITY : int32_t { OFF, MOBILE, LOW, MEDIUM, HIGH, VERY_HIGH };
    enum class BLOOM_QUALITY : int32_t { OFF, VERY_LOW, LOW, MEDIUM, HIGH, VERY_HIGH };
    enum class SHADER_QUALITY : int32_t { LOW, MEDIUM, HIGH, VERY_HIGH };
    enum class SHADING_RATE_QUALITY : int32_t { LOW, MEDIUM, HIGH, VERY_HIGH };
    enum class TERRAIN_QUALITY : int32_t { LOW, MEDIUM, HIGH, VERY_HIGH };
    enum class SCREEN_SPACE_REFLECTIONS_QUALITY : int32_t { OFF, HIGH, VERY_HIGH, ULTRA };
    enum class SCREEN_SPACE_REFLECTIONS_UPSAMPLING_QUALITY : int32_t { OFF, HIGH };
    enum class SHADOW_DISTANCE_QUALITY : int32_t { LOW, MEDIUM, HIGH };

    // Feature bits of the optional settings members.
    static constexpr uint32_t FEATURE_GROUP = 0x1;
    static constexpr uint32_t FEATURE_DLSS = 0x2;
    static constexpr uint32_t FEATURE_FIDELITY_FX_SR = 0x4;
    static constexpr uint32_t FEATURE_FIDELITY_FX_SR_30 = 0x8;
    static constexpr uint32_t FEATURE_SGSR = 0x10;
    static constexpr uint32_t FEATURE_XESS = 0x20;

    struct SpotShadowSettings
    {
        float m_reducedConeAngleFactor = 0.0f;
        float m_minimumConeAnglePercentage = 0.0f;
        float m_fullResolutionPercentage = 0.0f;
        float m_atlasSlotFactor = 0.0f;
        float m_distanceFrequencyFactor = 0.0f;
    };

    // The graphics settings record; its reflected description lists the members in this order.
    struct HardwareSettings
    {
        SCRIPT_PERFORMANCE_CLASS m_scriptPerformanceClass = SCRIPT_PERFORMANCE_CLASS::VERY_LOW;
        float m_uiScaling = 0.0f;
        float m_3dScaling = 0.0f;
        float m_viewDistanceCoeff = 0.0f;
        float m_LODDistanceCoeff = 0.0f;
        float m_terrainLODDistanceCoeff = 0.0f;
        float m_foliageViewDistanceCoeff = 0.0f;
        float m_maxDynamicFoliageViewDistanceCoeff = 0.0f;
        float m_displacementViewDistanceCoeff = 0.0f;
        bool m_allowFoliageShadows = false;
        float m_volumeMeshTessellationCoeff = 0.0f;
        float m_tyreTracksSegmentsCoeff = 0.0f;
        float m_shadowQuality = 0.0f;
        SHADOW_DISTANCE_QUALITY m_shadowDistanceQuality = SHADOW_DISTANCE_QUALITY::LOW;
        bool m_allowShadowFocusBox = false;
        uint32_t m_shadowMapSize = 0;
        uint32_t m_shadowMapFilterSize = 0;
        uint32_t m_maxNumShadowLights = 0;
        uint32_t m_maxNumSoftShadowLights = 0;
        SHADER_QUALITY m_shaderQuality = SHADER_QUALITY::LOW;
        uint32_t m_skipMipmaps = 0;
        bool m_useTrilinearFiltering = false;
        uint32_t m_anisotropy = 0;
        uint32_t m_maxReflectionPlanes = 0;
        float m_reflectionMapRatio = 0.0f;
        TERRAIN_QUALITY m_terrainQuality = TERRAIN_QUALITY::LOW;
        uint32_t m_msaa = 0;
        POST_PROCESS_ANTI_ALIASING m_postProcessAntiAliasing = POST_PROCESS_ANTI_ALIASING::OFF;
        DLSS_QUALITY m_dlssQuality = DLSS_QUALITY::OFF;
        FIDELITY_FX_SR m_fidelityFxSRQuality = FIDELITY_FX_SR::OFF;
        FIDELITY_FX_SR_30 m_fidelityFxSR30Quality = FIDELITY_FX_SR_30::OFF;
        bool m_fidelityFxSR30FrameInterpolationMode = false;
        XESS_QUALITY m_xessQuality = XESS_QUALITY::OFF;
        QUALCOMM_SGSR_QUALITY m_sgsrQuality = QUALCOMM_SGSR_QUALITY::OFF;
        DRS_QUALITY m_drsQuality = DRS_QUALITY::OFF;
        uint32_t m_drsTargetFps = 0;
        float m_sharpness = 0.0f;
        uint32_t m_maxNumLights = 0;
        uint32_t m_maxNumDirLights = 0;
        uint32_t m_maxNumLightsPerCluster = 0;
        SSAO_QUALITY m_ssaoQuality = SSAO_QUALITY::OFF;
        BLOOM_QUALITY m_bloomQuality = BLOOM_QUALITY::OFF;
        LENS_FLARE_QUALITY m_lensFlareQuality = LENS_FLARE_QUALITY::OFF;
        bool m_useDOF = false;
        bool m_supportTextureStreaming = false;
        bool m_doEnvMapBlending = false;
        bool m_useDynamicSpecularEnvMap = false;
        ATMOSPHERE_QUALITY m_atmosphereQuality = ATMOSPHERE_QUALITY::OFF;
        VOLUMETRIC_FOG_QUALITY m_volumetricFogQuality = VOLUMETRIC_FOG_QUALITY::OFF;
        uint32_t m_maxNumLocalLightScatteringLightSources = 0;
        bool m_useFixedExposure = false;
        bool m_allowMaterialDepthRead = false;
        bool m_useHalfResDOF = false;
        SHADING_RATE_QUALITY m_shadingRateQuality = SHADING_RATE_QUALITY::LOW;
        uint64_t m_textureStreamingMemoryBudget = 0;
        float m_textureStreamingDowngradeDelay = 0.0f;
        float m_textureStreamingTargetTexelToPixelRatio = 0.0f;
        SHADOW_FILTER_QUALITY m_shadowFilterQuality = SHADOW_FILTER_QUALITY::PCF;
        SHADOW_DENOISING_QUALITY m_shadowDenoisingQuality = SHADOW_DENOISING_QUALITY::OFF;
        VALAR_SHADING_RATE_QUALITY m_valarQuality = VALAR_SHADING_RATE_QUALITY::OFF;
        VALAR_POWER_MODE m_valarPowerMode = VALAR_POWER_MODE::LOW;
        SCREEN_SPACE_SHADOWS_QUALITY m_screenSpaceShadowsQuality = SCREEN_SPACE_SHADOWS_QUALITY::OFF;
        CLOUD_SHADOWS_QUALITY m_cloudShadowsQuality = CLOUD_SHADOWS_QUALITY::OFF;
        float m_rainAmountMultiplier = 0.0f;
        SHADOW_BUFFER_PIXEL_QUALITY m_shadowBufferPixelQuality = SHADOW_BUFFER_PIXEL_QUALITY::BITS_8;
        SCREEN_SPACE_REFLECTIONS_QUALITY m_screenSpaceReflectionsQuality = SCREEN_SPACE_REFLECTIONS_QUALITY::OFF;
        SCREEN_SPACE_REFLECTIONS_UPSAMPLING_QUALITY m_screenSpaceReflectionsUpsamplingQuality =
            SCREEN_SPACE_REFLECTIONS_UPSAMPLING_QUALITY::OFF;
        SpotShadowSettings m_spotShadowSettings;

        // Weighted sum of the differences of the compared members (see the weights in the .cpp).
        float distanceTo(const HardwareSettings& other) const;
        // Reads a "hardwareProfile" document; missing or invalid members are logged and keep their
        // values.
        static void readFromProperties(HardwareSettings& settings, DomXMLFile& document);
    };

    static constexpr uint32_t NUM_DESKTOP_PROFILES = 12;
    static constexpr uint32_t NUM_MOBILE_PROFILES = 12;
    static constexpr uint32_t NUM_LOADED_MOBILE_PROFILES = 6;
    // A performance class of 12 or more selects the class from the settings file.
    static constexpr uint32_t AUTOMATIC_PERFORMANCE_CLASS = 12;
    static constexpr uint32_t DEFAULT_FEATURE_MASK = FEATURE_DLSS | FEATURE_FIDELITY_FX_SR | FEATURE_FIDELITY_FX_SR_30 |
                                                     FEATURE_XESS;

    // The reflected type of enumeration T (one of the option enumerations above).
    template <typename T>
    static const CppReflectionTypeEnum<T>& getEnumType();
    // The description of HardwareSettings, named "HardwareScalability::HardwareSettings".
    static const CppReflectionTypeStruct& getSettingsType();

    static HardwareScalability& getInstance();
    HardwareScalability() = default;

    // The built-in profiles, all zero until loaded; a missing file leaves its profile all zero.
    static void loadProfiles();
    static bool areProfilesLoaded();
    static HardwareSettings& getDesktopProfile(uint32_t performanceClass);
    static HardwareSettings& getMobileProfile(uint32_t index);

    // At rendering start: loads the profiles once, keeps the settings file (not owned), rates the
    // device's GPU and selects the profile.
    void initialize(DomXMLFile* settingsFile, IRenderDevice* device, uint32_t performanceClass);
    // 0 to 11 force that class; otherwise the settings file's choice (or the recommendation).
    void selectProfile(uint32_t performanceClass, IRenderDevice* device);
    // Overlays the settings file's values and makes the upscaler settings consistent.
    void readSettings(IRenderDevice* device);
    // Writes the members that differ from the current class's profile; with save set, saves the file.
    void saveSettings(bool save);
    void setDLSSQuality(DLSS_QUALITY quality);
    void setFidelityFxSR30Quality(FIDELITY_FX_SR_30 quality);
    void setXeSSQuality(XESS_QUALITY quality);
    // The closest desktop profile becomes the current class (the lower index among equals); the
    // settings are custom when even that one is farther than 1e-4.
    void updateClosestProfile();
    void printProfile() const;

    HardwareSettings& getSettings() { return mSettings; }
    const HardwareSettings& getSettings() const { return mSettings; }
    void setSettingsFile(DomXMLFile* file) { mSettingsFile = file; }
    uint32_t getCurrentPerformanceClass() const { return mCurrentPerformanceClass; }
    void setCurrentPerformanceClass(uint32_t performanceClass) { mCurrentPerformanceClass = performanceClass; }
    uint32_t getRecommendedPerformanceClass() const { return mRecommendedPerformanceClass; }
    void setRecommendedPerformanceClass(uint32_t performanceClass) { mRecommendedPerformanceClass = performanceClass; }
    bool isForced() const { return mForced; }
    bool isAutomatic() const { return mAutomatic; }
    void setAutomatic(bool automatic) { mAutomatic = automatic; }
    bool isCustom() const { return mCustom; }
    void setCustom(bool custom) { mCustom = custom; }
    uint32_t getRecommendedWindowWidth() const { return mRecommendedWindowWidth; }
    uint32_t getRecommendedWindowHeight() const { return mRecommendedWindowHeight; }
    uint32_t getRendererParameter() const { return mRendererParameter; }
    bool getMaterialPanelFlag() const { return mMaterialPanelFlag; }

    uint32_t getFeatureMask() const { return mFeatureMask; }
    void setFeatureMask(uint32_t mask) { mFeatureMask = mask; }
    // Whether a settings member with this feature mask takes part in loading, saving and printing.
    bool isFeatureEnabled(uint32_t memberFeatureMask) const
    {
        return memberFeatureMask == 0 || (memberFeatureMask & mFeatureMask) != 0;
    }

private:
    void applyUpscalerChange();

    uint32_t mRendererParameter = 0;
    bool mMaterialPanelFlag = true;
    uint32_t mRecommendedWindowWidth = 1280;
    uint32_t mRecommendedWindowHeight = 720;
    bool mForced = false;
    bool mAutomatic = true;
    uint32_t mRecommendedPerformanceClass = 0;
    uint32_t mCurrentPerformanceClass = 0;
    bool mCustom = false;
    uint32_t mFeatureMask = DEFAULT_FEATURE_MASK;
    HardwareSettings mSettings;
    const char* mKeyPrefix = "editor";
    DomXMLFile* mSettingsFile = nullptr;
};

#include "base/3d/scene/HardwareScalability.h"

#include <cstddef>
#include <vector>

namespace hardware_scalability_detail
{
// The name and member texts of each option enumeration; member i has value i.
template <typename T>
struct EnumTable;

template <typename T>
const CppReflectionTypeEnum<T>& buildEnumType()
{
    std::vector<CppReflectionTypeEnumBase::MemberText> members;
    uint32_t count = static_cast<uint32_t>(std::size(EnumTable<T>::texts));
    for (uint32_t i = 0; i < count; ++i)
        members.push_back({static_cast<int32_t>(i), EnumTable<T>::texts[i]});
    // Never destroyed: settings may still be printed by destructors of other static objects.
    static const CppReflectionTypeEnum<T>* type =
        new CppReflectionTypeEnum<T>(EnumTable<T>::name, members.data(), count);
    return *type;
}
} // namespace hardware_scalability_detail

template <typename T>
const CppReflectionTypeEnum<T>& HardwareScalability::getEnumType()
{
    static const CppReflectionTypeEnum<T>& type = hardware_scalability_detail::buildEnumType<T>();
    return type;
}

#define VANTOR_SCALABILITY_ENUM(NAME, ...)                                                                    \
    template <>                                                                                               \
    struct hardware_scalability_detail::EnumTable<HardwareScalability::NAME>                                 \
    {                                                                                                         \
        static constexpr const char* name = "HardwareScalability::" #NAME;                                   \
        static constexpr const char* texts[] = {__VA_ARGS__};                                                 \
    };                                                                                                        \
    template const CppReflectionTypeEnum<HardwareScalability::NAME>&                                          \
    HardwareScalability::getEnumType<HardwareScalability::NAME>();

VANTOR_SCALABILITY_ENUM(PERFORMANCE_CLASS, "Very Low", "Low", "Medium", "High", "Very High", "Ultra", "Xbox Series S",
                        "Xbox Series X", "Playstation 5", "Playstation 5 Pro", "Switch", "Degraded")
VANTOR_SCALABILITY_ENUM(SCRIPT_PERFORMANCE_CLASS, "Very Low", "Low", "Medium", "High", "Very High", "Ultra")
VANTOR_SCALABILITY_ENUM(DISCRETE_PERFORMANCE_SETTING, "1080p", "1080p+", "1440p", "2160p", "Handheld", "Docked")
VANTOR_SCALABILITY_ENUM(DLSS_QUALITY, "Performance", "Balanced", "Quality", "Ultra Performance", "Ultra Quality", "Off")
VANTOR_SCALABILITY_ENUM(XESS_QUALITY, "Ultra Quality Plus", "Ultra Quality", "Quality", "Balanced", "Performance",
                        "Off")
VANTOR_SCALABILITY_ENUM(POST_PROCESS_ANTI_ALIASING, "Off", "TAA", "TAA_MOBILE", "DLAA;nVidia DLAA", "FSR3", "XESS ")
VANTOR_SCALABILITY_ENUM(FIDELITY_FX_SR, "Off", "Ultra Quality", "Quality", "Balanced", "Performance")
VANTOR_SCALABILITY_ENUM(QUALCOMM_SGSR_QUALITY, "Off", "Ultra Quality", "Quality", "Balanced", "Performance")
VANTOR_SCALABILITY_ENUM(FIDELITY_FX_SR_30, "Off", "Quality", "Balanced", "Performance", "Ultra Performance")
VANTOR_SCALABILITY_ENUM(DRS_QUALITY, "Off", "Low", "Medium", "High", "Very High")
VANTOR_SCALABILITY_ENUM(SHADOW_FILTER_QUALITY, "PCF;0", "Shadow Buffer PCSS;PCSS;1")
VANTOR_SCALABILITY_ENUM(SHADOW_DENOISING_QUALITY, "Off", "On")
VANTOR_SCALABILITY_ENUM(VALAR_SHADING_RATE_QUALITY, "Off;0", "Quality;1", "Balanced;2", "Performance;3")
VANTOR_SCALABILITY_ENUM(VALAR_POWER_MODE, "Low", "High")
VANTOR_SCALABILITY_ENUM(SCREEN_SPACE_SHADOWS_QUALITY, "Off", "On")
VANTOR_SCALABILITY_ENUM(CLOUD_SHADOWS_QUALITY, "Off", "On")
VANTOR_SCALABILITY_ENUM(SHADOW_BUFFER_PIXEL_QUALITY, "8 Bit", "16 Bit")
VANTOR_SCALABILITY_ENUM(ATMOSPHERE_QUALITY, "Off;Very Low", "Low", "Medium", "High", "Very High;Ultra")
VANTOR_SCALABILITY_ENUM(VOLUMETRIC_FOG_QUALITY, "Off;Very Low", "Low", "Medium", "High", "Very High", "Ultra")
VANTOR_SCALABILITY_ENUM(LENS_FLARE_QUALITY, "Off;Very Low;Low", "Medium", "High;Very High;Ultra")
VANTOR_SCALABILITY_ENUM(SSAO_QUALITY, "Off;Very Low", "Mobile", "Low", "Medium", "High", "Very High;Ultra")
VANTOR_SCALABILITY_ENUM(BLOOM_QUALITY, "Off", "Very Low", "Low", "Medium", "High", "Very High;Ultra")
VANTOR_SCALABILITY_ENUM(SHADER_QUALITY, "Low;Very Low", "Medium", "High", "Very High;Ultra")
VANTOR_SCALABILITY_ENUM(SHADING_RATE_QUALITY, "Low;Very Low", "Medium", "High", "Very High;Ultra")
VANTOR_SCALABILITY_ENUM(TERRAIN_QUALITY, "Low;Very Low", "Medium", "High", "Very High;Ultra")
VANTOR_SCALABILITY_ENUM(SCREEN_SPACE_REFLECTIONS_QUALITY, "Off", "High", "Very High", "Ultra")
VANTOR_SCALABILITY_ENUM(SCREEN_SPACE_REFLECTIONS_UPSAMPLING_QUALITY, "Off", "High")
VANTOR_SCALABILITY_ENUM(SHADOW_DISTANCE_QUALITY, "Low;0", "Medium;1", "High;2")

#undef VANTOR_SCALABILITY_ENUM

const CppReflectionTypeStruct& HardwareScalability::getSettingsType()
{
    using Settings = HardwareScalability::HardwareSettings;
    static const CppReflectionTypeStruct::FieldDesc fields[] = {
        {&HardwareScalability::getEnumType<HardwareScalability::SCRIPT_PERFORMANCE_CLASS>(), "m_scriptPerformanceClass",
         uint32_t(offsetof(Settings, m_scriptPerformanceClass)), "scriptPerformanceClass", "Script Performance Class",
         1},
        {&CppReflectionTypeBasic::getFloat(), "m_uiScaling", uint32_t(offsetof(Settings, m_uiScaling)), "uiScaling",
         "UI Scaling Factor", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_3dScaling", uint32_t(offsetof(Settings, m_3dScaling)), "rtScaling",
         "3D Scaling Factor", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_viewDistanceCoeff", uint32_t(offsetof(Settings, m_viewDistanceCoeff)),
         "viewDistanceCoeff", "View Distance Factor", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_LODDistanceCoeff", uint32_t(offsetof(Settings, m_LODDistanceCoeff)),
         "lodDistanceCoeff", "LOD Distance Factor", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_terrainLODDistanceCoeff",
         uint32_t(offsetof(Settings, m_terrainLODDistanceCoeff)), "terrainLODDistanceCoeff",
         "Terrain LOD Distance Factor", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_foliageViewDistanceCoeff",
         uint32_t(offsetof(Settings, m_foliageViewDistanceCoeff)), "foliageViewDistanceCoeff",
         "Foliage View Distance Factor", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_maxDynamicFoliageViewDistanceCoeff",
         uint32_t(offsetof(Settings, m_maxDynamicFoliageViewDistanceCoeff)), "maxDynamicFoliageViewDistanceCoeff",
         "Max Foliage View Distance Factor", 1},
        {&CppReflectionTypeBasic::getFloat(), "m_displacementViewDistanceCoeff",
         uint32_t(offsetof(Settings, m_displacementViewDistanceCoeff)), "displacementViewDistanceCoeff",
         "Displacement View Distance Factor", 0},
        {&CppReflectionTypeBasic::getBool(), "m_allowFoliageShadows",
         uint32_t(offsetof(Settings, m_allowFoliageShadows)), "allowFoliageShadows", "Foliage Shadows", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_volumeMeshTessellationCoeff",
         uint32_t(offsetof(Settings, m_volumeMeshTessellationCoeff)), "volumeMeshTessellationCoeff",
         "Volume Mesh Tesselation Factor", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_tyreTracksSegmentsCoeff",
         uint32_t(offsetof(Settings, m_tyreTracksSegmentsCoeff)), "tyreTracksSegmentsCoeff",
         "Tyre Track Segments Factor", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_shadowQuality", uint32_t(offsetof(Settings, m_shadowQuality)),
         "shadowQuality", "Shadow Quality", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::SHADOW_DISTANCE_QUALITY>(), "m_shadowDistanceQuality",
         uint32_t(offsetof(Settings, m_shadowDistanceQuality)), "shadowDistanceQuality", "Shadow Distance Quality", 0},
        {&CppReflectionTypeBasic::getBool(), "m_allowShadowFocusBox",
         uint32_t(offsetof(Settings, m_allowShadowFocusBox)), "shadowFocusBox", "Allow Shadow Focus Box", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_shadowMapSize", uint32_t(offsetof(Settings, m_shadowMapSize)),
         "shadowMapSize", "Shadowmap Size", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_shadowMapFilterSize",
         uint32_t(offsetof(Settings, m_shadowMapFilterSize)), "shadowMapFilterSize", "Shadowmap Filter Size", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_maxNumShadowLights",
         uint32_t(offsetof(Settings, m_maxNumShadowLights)), "maxNumShadowLights", "Max. Number of Shadow Lights", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_maxNumSoftShadowLights",
         uint32_t(offsetof(Settings, m_maxNumSoftShadowLights)), "maxNumSoftShadowLights",
         "Max. Number of Soft Shadow Lights", 1},
        {&HardwareScalability::getEnumType<HardwareScalability::SHADER_QUALITY>(), "m_shaderQuality",
         uint32_t(offsetof(Settings, m_shaderQuality)), "shaderQuality", "Shader Quality", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_skipMipmaps", uint32_t(offsetof(Settings, m_skipMipmaps)),
         "skipMipmaps", "Skip Mipmaps", 0},
        {&CppReflectionTypeBasic::getBool(), "m_useTrilinearFiltering",
         uint32_t(offsetof(Settings, m_useTrilinearFiltering)), "useTrilinearFiltering", "Use Trilinear Filtering", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_anisotropy", uint32_t(offsetof(Settings, m_anisotropy)), "anisotropy",
         "Max. Anisotropy", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_maxReflectionPlanes",
         uint32_t(offsetof(Settings, m_maxReflectionPlanes)), "maxReflectionPlanes", "Max. Number of Reflection Planes",
         1},
        {&CppReflectionTypeBasic::getFloat(), "m_reflectionMapRatio",
         uint32_t(offsetof(Settings, m_reflectionMapRatio)), "reflectionMapRatio", "Reflection Map Ratio", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::TERRAIN_QUALITY>(), "m_terrainQuality",
         uint32_t(offsetof(Settings, m_terrainQuality)), "terrainQuality", "Terrain Quality", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_msaa", uint32_t(offsetof(Settings, m_msaa)), "msaa", "MSAA", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::POST_PROCESS_ANTI_ALIASING>(),
         "m_postProcessAntiAliasing", uint32_t(offsetof(Settings, m_postProcessAntiAliasing)), "postProcessAA",
         "Post-process AA", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::DLSS_QUALITY>(), "m_dlssQuality",
         uint32_t(offsetof(Settings, m_dlssQuality)), "dlssQuality", "DLSS Quality", 2},
        {&HardwareScalability::getEnumType<HardwareScalability::FIDELITY_FX_SR>(), "m_fidelityFxSRQuality",
         uint32_t(offsetof(Settings, m_fidelityFxSRQuality)), "fidelityFxSR", "AMD FidelityFx SR Quality", 4},
        {&HardwareScalability::getEnumType<HardwareScalability::FIDELITY_FX_SR_30>(), "m_fidelityFxSR30Quality",
         uint32_t(offsetof(Settings, m_fidelityFxSR30Quality)), "fidelityFxSR30", "AMD FidelityFx SR 3.0 Quality", 8},
        {&CppReflectionTypeBasic::getBool(), "m_fidelityFxSR30FrameInterpolationMode",
         uint32_t(offsetof(Settings, m_fidelityFxSR30FrameInterpolationMode)), "fidelityFxSR30FrameInterpolation",
         "AMD FidelityFx SR 3.0 Frame Interpolation Mode", 8},
        {&HardwareScalability::getEnumType<HardwareScalability::XESS_QUALITY>(), "m_xessQuality",
         uint32_t(offsetof(Settings, m_xessQuality)), "xess", "Intel XeSS Quality", 32},
        {&HardwareScalability::getEnumType<HardwareScalability::QUALCOMM_SGSR_QUALITY>(), "m_sgsrQuality",
         uint32_t(offsetof(Settings, m_sgsrQuality)), "sgsrQuality", "Qualcomm SGSR Quality", 16},
        {&HardwareScalability::getEnumType<HardwareScalability::DRS_QUALITY>(), "m_drsQuality",
         uint32_t(offsetof(Settings, m_drsQuality)), "drs", "DRS Quality", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_drsTargetFps", uint32_t(offsetof(Settings, m_drsTargetFps)),
         "drsTargetFps", "DRS Target FPS", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_sharpness", uint32_t(offsetof(Settings, m_sharpness)), "sharpness",
         "Sharpness", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_maxNumLights", uint32_t(offsetof(Settings, m_maxNumLights)),
         "maxNumLights", "Max. Number of Lights", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_maxNumDirLights", uint32_t(offsetof(Settings, m_maxNumDirLights)),
         "maxNumDirLights", "Max. Number of Dir Lights", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_maxNumLightsPerCluster",
         uint32_t(offsetof(Settings, m_maxNumLightsPerCluster)), "maxNumLightsPerCluster",
         "Max. Number of Lights Per Cluster", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::SSAO_QUALITY>(), "m_ssaoQuality",
         uint32_t(offsetof(Settings, m_ssaoQuality)), "ssaoQuality", "SSAO Quality", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::BLOOM_QUALITY>(), "m_bloomQuality",
         uint32_t(offsetof(Settings, m_bloomQuality)), "bloomQuality", "Bloom Quality", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::LENS_FLARE_QUALITY>(), "m_lensFlareQuality",
         uint32_t(offsetof(Settings, m_lensFlareQuality)), "lensFlareQuality", "Lensflare Quality", 0},
        {&CppReflectionTypeBasic::getBool(), "m_useDOF", uint32_t(offsetof(Settings, m_useDOF)), "dof",
         "Enable Depth-of-Field", 0},
        {&CppReflectionTypeBasic::getBool(), "m_supportTextureStreaming",
         uint32_t(offsetof(Settings, m_supportTextureStreaming)), "supportTextureStreaming", "Enable Texture Streaming",
         0},
        {&CppReflectionTypeBasic::getBool(), "m_doEnvMapBlending", uint32_t(offsetof(Settings, m_doEnvMapBlending)),
         "envMapBlending", "Enable Envmap Blending", 0},
        {&CppReflectionTypeBasic::getBool(), "m_useDynamicSpecularEnvMap",
         uint32_t(offsetof(Settings, m_useDynamicSpecularEnvMap)), "dynamicSpecularEnvMap",
         "Enable Dynamic Specular Envmap", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::ATMOSPHERE_QUALITY>(), "m_atmosphereQuality",
         uint32_t(offsetof(Settings, m_atmosphereQuality)), "atmosphereQuality", "Atmosphere Quality", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::VOLUMETRIC_FOG_QUALITY>(), "m_volumetricFogQuality",
         uint32_t(offsetof(Settings, m_volumetricFogQuality)), "volumetricFogQuality", "Volumetric Fog Quality", 0},
        {&CppReflectionTypeBasic::getUInt32(), "m_maxNumLocalLightScatteringLightSources",
         uint32_t(offsetof(Settings, m_maxNumLocalLightScatteringLightSources)), "maxVolumetricLightSources",
         "Max. Number of Volumetric Lights", 0},
        {&CppReflectionTypeBasic::getBool(), "m_useFixedExposure", uint32_t(offsetof(Settings, m_useFixedExposure)),
         "useFixedExposure", "Use Fixed Exposure", 1},
        {&CppReflectionTypeBasic::getBool(), "m_allowMaterialDepthRead",
         uint32_t(offsetof(Settings, m_allowMaterialDepthRead)), "allowMaterialDepthRead", "Allow Material Depth Read",
         1},
        {&CppReflectionTypeBasic::getBool(), "m_useHalfResDOF", uint32_t(offsetof(Settings, m_useHalfResDOF)),
         "halfResDof", "Half-resolution Depth-of-Field", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::SHADING_RATE_QUALITY>(), "m_shadingRateQuality",
         uint32_t(offsetof(Settings, m_shadingRateQuality)), "shadingRateQuality", "Shading Rate Quality", 0},
        {&CppReflectionTypeBasic::getUInt64(), "m_textureStreamingMemoryBudget",
         uint32_t(offsetof(Settings, m_textureStreamingMemoryBudget)), "textureStreamingMemoryBudget",
         "Texture Streaming Memory Budget", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_textureStreamingDowngradeDelay",
         uint32_t(offsetof(Settings, m_textureStreamingDowngradeDelay)), "textureStreamingDowngradeDelay",
         "Texture Streaming Downgrade Delay", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_textureStreamingTargetTexelToPixelRatio",
         uint32_t(offsetof(Settings, m_textureStreamingTargetTexelToPixelRatio)), "textureStreamingTexelToPixelRatio",
         "Texture Streaming Target Texel-to-Pixel Ratio", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::SHADOW_FILTER_QUALITY>(), "m_shadowFilterQuality",
         uint32_t(offsetof(Settings, m_shadowFilterQuality)), "shadowFilterQuality", "Shadow Filter Quality", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::SHADOW_DENOISING_QUALITY>(), "m_shadowDenoisingQuality",
         uint32_t(offsetof(Settings, m_shadowDenoisingQuality)), "shadowDenoisingQuality", "Shadow Denoising Quality",
         0},
        {&HardwareScalability::getEnumType<HardwareScalability::VALAR_SHADING_RATE_QUALITY>(), "m_valarQuality",
         uint32_t(offsetof(Settings, m_valarQuality)), "valarQuality", "Intel VALAR Quality", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::VALAR_POWER_MODE>(), "m_valarPowerMode",
         uint32_t(offsetof(Settings, m_valarPowerMode)), "valarPowerMode", "Intel VALAR Power Mode", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::SCREEN_SPACE_SHADOWS_QUALITY>(),
         "m_screenSpaceShadowsQuality", uint32_t(offsetof(Settings, m_screenSpaceShadowsQuality)),
         "screenSpaceShadowsQuality", "Screenspace Shadows Quality", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::CLOUD_SHADOWS_QUALITY>(), "m_cloudShadowsQuality",
         uint32_t(offsetof(Settings, m_cloudShadowsQuality)), "cloudShadowsQuality", "Cloud Shadows Quality", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_rainAmountMultiplier",
         uint32_t(offsetof(Settings, m_rainAmountMultiplier)), "rainAmountMultiplier", "Rain Amount Factor", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::SHADOW_BUFFER_PIXEL_QUALITY>(),
         "m_shadowBufferPixelQuality", uint32_t(offsetof(Settings, m_shadowBufferPixelQuality)),
         "shadowBufferPixelQuality", "Shadow Buffer Pixel Quality", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::SCREEN_SPACE_REFLECTIONS_QUALITY>(),
         "m_screenSpaceReflectionsQuality", uint32_t(offsetof(Settings, m_screenSpaceReflectionsQuality)),
         "screenSpaceReflectionsQuality", "Screenspace Reflections Quality", 0},
        {&HardwareScalability::getEnumType<HardwareScalability::SCREEN_SPACE_REFLECTIONS_UPSAMPLING_QUALITY>(),
         "m_screenSpaceReflectionsUpsamplingQuality",
         uint32_t(offsetof(Settings, m_screenSpaceReflectionsUpsamplingQuality)),
         "screenSpaceReflectionsUpsamplingQuality", "Screenspace Reflections Upsampling Quality", 0},
        {&CppReflectionTypeBasic::getFloat(), "m_spotShadowSettings.m_reducedConeAngleFactor",
         uint32_t(offsetof(Settings, m_spotShadowSettings.m_reducedConeAngleFactor)), "reducedConeAngleFactor",
         "Spotlight Shadow Reduced Cone Angle Factor", 1},
        {&CppReflectionTypeBasic::getFloat(), "m_spotShadowSettings.m_minimumConeAnglePercentage",
         uint32_t(offsetof(Settings, m_spotShadowSettings.m_minimumConeAnglePercentage)), "minimumConeAnglePercentage",
         "Spotlight Shadow Minimum Cone Angle Percentage", 1},
        {&CppReflectionTypeBasic::getFloat(), "m_spotShadowSettings.m_fullResolutionPercentage",
         uint32_t(offsetof(Settings, m_spotShadowSettings.m_fullResolutionPercentage)), "fullResolutionPercentage",
         "Spotlight Shadow Full Resolution Percentage", 1},
        {&CppReflectionTypeBasic::getFloat(), "m_spotShadowSettings.m_atlasSlotFactor",
         uint32_t(offsetof(Settings, m_spotShadowSettings.m_atlasSlotFactor)), "atlasSlotFactor",
         "Spotlight Shadow Reduced Atlas Slot Factor", 1},
        {&CppReflectionTypeBasic::getFloat(), "m_spotShadowSettings.m_distanceFrequencyFactor",
         uint32_t(offsetof(Settings, m_spotShadowSettings.m_distanceFrequencyFactor)), "distanceFrequencyFactor",
         "Spotlight Shadow Distance Frequency Factor", 1},
    };
    static const CppReflectionTypeStruct& type =
        CppReflectionTypeStruct::registerStruct(fields, static_cast<uint32_t>(std::size(fields)), sizeof(Settings));
    return type;
}

HardwareScalability& HardwareScalability::getInstance()
{
    static HardwareScalability instance;
    return instance;
}

namespace hardware_scalability_detail
{
// The descriptions exist before any code runs that reads settings.
const bool gSettingsTypeBuilt = (HardwareScalability::getSettingsType(), true);
} // namespace hardware_scalability_detail

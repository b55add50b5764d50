// The built-in quality profiles, their selection by performance class and the user's deviations
// kept in the application's settings file.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <strings.h>

#include "base/3d/scene/GpuPerformanceRating.h"
#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/RenderDeviceCaps.h"
#include "base/io/DomXMLFile.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"

namespace hardware_scalability_profiles_detail
{
struct ProfileTables
{
    HardwareScalability::HardwareSettings desktop[HardwareScalability::NUM_DESKTOP_PROFILES];
    HardwareScalability::HardwareSettings mobile[HardwareScalability::NUM_MOBILE_PROFILES];
    bool loaded = false;
};

ProfileTables& profileTables()
{
    static ProfileTables tables;
    return tables;
}

struct KeyWeight
{
    const char* key;
    float weight;
};

// Members compared by the closest-profile search; the others do not count.
const KeyWeight DISTANCE_WEIGHTS[] = {
    {"viewDistanceCoeff", 1.0f}, {"lodDistanceCoeff", 1.0f}, {"terrainLODDistanceCoeff", 1.0f},
    {"foliageViewDistanceCoeff", 1.0f}, {"maxDynamicFoliageViewDistanceCoeff", 1.0f},
    {"allowFoliageShadows", 1.0f}, {"volumeMeshTessellationCoeff", 1.0f}, {"tyreTracksSegmentsCoeff", 1.0f},
    {"shadowQuality", 1.0f}, {"shadowDistanceQuality", 0.5f}, {"shadowFocusBox", 1.0f},
    {"shadowMapSize", 1.0f / 2048.0f}, {"shadowMapFilterSize", 0.125f}, {"maxNumShadowLights", 0.25f},
    {"shaderQuality", 0.25f}, {"skipMipmaps", 1.0f}, {"useTrilinearFiltering", 1.0f}, {"anisotropy", 0.0625f},
    {"maxReflectionPlanes", 0.25f}, {"reflectionMapRatio", 1.0f}, {"terrainQuality", 0.25f}, {"msaa", 0.0625f},
    {"postProcessAA", 1.0f}, {"dlssQuality", 0.2f}, {"fidelityFxSR", 0.25f}, {"fidelityFxSR30", 0.25f},
    {"fidelityFxSR30FrameInterpolation", 1.0f}, {"xess", 0.2f}, {"sgsrQuality", 0.25f}, {"drs", 1.0f},
    {"sharpness", 1.0f}, {"maxNumLights", 1.0f / 1024.0f}, {"maxNumDirLights", 0.25f},
    {"maxNumLightsPerCluster", 1.0f / 32.0f}, {"ssaoQuality", 1.0f / 15.0f}, {"bloomQuality", 0.2f},
    {"lensFlareQuality", 0.5f}, {"dof", 1.0f}, {"supportTextureStreaming", 1.0f}, {"envMapBlending", 1.0f},
    {"dynamicSpecularEnvMap", 1.0f}, {"atmosphereQuality", 0.25f}, {"volumetricFogQuality", 0.2f},
    {"maxVolumetricLightSources", 0.004f}, {"halfResDof", 1.0f}, {"shadingRateQuality", 1.0f / 3.0f},
    {"shadowFilterQuality", 1.0f}, {"valarQuality", 1.0f}, {"valarPowerMode", 1.0f},
};

const char* const PROFILE_FOLDER = "shared/shader/hardwareScalability/";

// "Very High" -> "VeryHigh".
std::string withoutBlanks(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c != ' ')
            out += c;
    }
    return out;
}

std::string performanceClassWord(uint32_t performanceClass)
{
    std::string word;
    int32_t value = static_cast<int32_t>(performanceClass);
    HardwareScalability::getEnumType<HardwareScalability::PERFORMANCE_CLASS>().toString(word, &value);
    return word;
}

bool loadProfileFile(const std::string& path, HardwareScalability::HardwareSettings& profile)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), 0, false));
    if (!file || !file->isOpen())
        return false;
    int64_t size = file->getSize();
    if (size <= 0)
        return false;
    std::string text(static_cast<size_t>(size), '\0');
    if (file->read(text.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
        return false;
    DomXMLFile document;
    if (!document.loadFromMemory(text.data(), static_cast<uint32_t>(size), path.c_str(), true))
        return false;
    HardwareScalability::HardwareSettings::readFromProperties(profile, document);
    return true;
}

uint8_t* fieldAddress(HardwareScalability::HardwareSettings& settings, const CppReflectionTypeStruct::Field& field)
{
    return reinterpret_cast<uint8_t*>(&settings) + field.position;
}

const uint8_t* fieldAddress(const HardwareScalability::HardwareSettings& settings,
                            const CppReflectionTypeStruct::Field& field)
{
    return reinterpret_cast<const uint8_t*>(&settings) + field.position;
}

std::string settingsKey(const char* prefix, const std::string& key)
{
    return std::string(prefix) + ".graphic.scalability." + key;
}
} // namespace hardware_scalability_profiles_detail

void HardwareScalability::loadProfiles()
{
    using namespace hardware_scalability_profiles_detail;
    ProfileTables& tables = profileTables();
    for (HardwareSettings& profile : tables.desktop)
        std::memset(static_cast<void*>(&profile), 0, sizeof(profile));
    for (HardwareSettings& profile : tables.mobile)
        std::memset(static_cast<void*>(&profile), 0, sizeof(profile));
    Log& log = Log::getInstance();
    for (uint32_t i = 0; i < NUM_DESKTOP_PROFILES + NUM_LOADED_MOBILE_PROFILES; ++i)
    {
        bool desktop = i < NUM_DESKTOP_PROFILES;
        uint32_t index = desktop ? i : i - NUM_DESKTOP_PROFILES;
        std::string path = std::string(PROFILE_FOLDER) + (desktop ? "Desktop" : "Mobile") + "." +
                           withoutBlanks(performanceClassWord(index)) + ".xml";
        HardwareSettings& profile = desktop ? tables.desktop[index] : tables.mobile[index];
        if (!loadProfileFile(path, profile))
            log.printWarning("Failed to load hardware settings file '%s'\n", path.c_str());
    }
    tables.loaded = true;
}

bool HardwareScalability::areProfilesLoaded()
{
    return hardware_scalability_profiles_detail::profileTables().loaded;
}

HardwareScalability::HardwareSettings& HardwareScalability::getDesktopProfile(uint32_t performanceClass)
{
    return hardware_scalability_profiles_detail::profileTables().desktop[performanceClass % NUM_DESKTOP_PROFILES];
}

HardwareScalability::HardwareSettings& HardwareScalability::getMobileProfile(uint32_t index)
{
    return hardware_scalability_profiles_detail::profileTables().mobile[index % NUM_MOBILE_PROFILES];
}

void HardwareScalability::HardwareSettings::readFromProperties(HardwareSettings& settings, DomXMLFile& document)
{
    using namespace hardware_scalability_profiles_detail;
    Log& log = Log::getInstance();
    for (const CppReflectionTypeStruct::Field& field : getSettingsType().getFields())
    {
        if (field.key.empty())
            continue;
        std::string path = "hardwareProfile." + field.key;
        const char* text = document.getValue(path.c_str(), true);
        if (text == nullptr)
            log.printError("ERROR: Missing field '%s' in properties\n", path.c_str());
        else if (!field.type->fromString(fieldAddress(settings, field), text))
            log.printError("ERROR: Invalid field value '%s' in properties ('%s')\n", path.c_str(), text);
    }
}

float HardwareScalability::HardwareSettings::distanceTo(const HardwareSettings& other) const
{
    using namespace hardware_scalability_profiles_detail;
    const CppReflectionType* floatType = &CppReflectionTypeBasic::getFloat();
    const CppReflectionType* boolType = &CppReflectionTypeBasic::getBool();
    float distance = 0.0f;
    for (const CppReflectionTypeStruct::Field& field : getSettingsType().getFields())
    {
        float weight = 0.0f;
        for (const KeyWeight& entry : DISTANCE_WEIGHTS)
        {
            if (field.key == entry.key)
                weight = entry.weight;
        }
        if (weight == 0.0f)
            continue;
        const uint8_t* a = fieldAddress(*this, field);
        const uint8_t* b = fieldAddress(other, field);
        float difference = 0.0f;
        if (field.type == floatType)
        {
            float x = 0.0f;
            float y = 0.0f;
            std::memcpy(&x, a, sizeof(x));
            std::memcpy(&y, b, sizeof(y));
            difference = std::fabs(x - y);
        }
        else if (field.type == boolType)
        {
            difference = (*a != 0) != (*b != 0) ? 1.0f : 0.0f;
        }
        else
        {
            int32_t x = 0;
            int32_t y = 0;
            std::memcpy(&x, a, sizeof(x));
            std::memcpy(&y, b, sizeof(y));
            int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
            difference = static_cast<float>(delta < 0 ? -static_cast<int64_t>(delta) : delta);
        }
        distance += weight * difference;
    }
    return distance;
}

void HardwareScalability::initialize(DomXMLFile* settingsFile, IRenderDevice* device, uint32_t performanceClass)
{
    if (!areProfilesLoaded())
        loadProfiles();
    mKeyPrefix = "editor";
    mSettingsFile = settingsFile;

    const RenderDeviceCaps* caps = device != nullptr ? device->getCaps() : nullptr;
    std::string gpuName;
    uint64_t videoMemory = 0;
    if (caps != nullptr)
    {
        if (caps->deviceName.has_value() && *caps->deviceName != nullptr)
            gpuName = *caps->deviceName;
        if (caps->currentVideoMemory.has_value())
            videoMemory = *caps->currentVideoMemory;
    }
    for (size_t pos = gpuName.find("  "); pos != std::string::npos; pos = gpuName.find("  "))
        gpuName.erase(pos, 1);
    mRecommendedPerformanceClass = ::getRecommendedPerformanceClass(gpuName.c_str(), videoMemory, 0);
    selectProfile(performanceClass, device);
}

void HardwareScalability::selectProfile(uint32_t performanceClass, IRenderDevice* device)
{
    if (!areProfilesLoaded())
        loadProfiles();
    if (performanceClass < NUM_DESKTOP_PROFILES)
    {
        mForced = true;
        mAutomatic = false;
        mCurrentPerformanceClass = performanceClass;
        mSettings = getDesktopProfile(performanceClass);
        mCustom = false;
        mSettings.m_maxDynamicFoliageViewDistanceCoeff = mSettings.m_foliageViewDistanceCoeff;
    }
    else
    {
        std::string key = std::string(mKeyPrefix) + ".graphic.scalability.performanceClass";
        const char* text = mSettingsFile != nullptr ? mSettingsFile->getValue(key.c_str(), false) : nullptr;
        if (text == nullptr || strcasecmp(text, "auto") == 0)
        {
            mCurrentPerformanceClass = mRecommendedPerformanceClass;
            mSettings = getDesktopProfile(mRecommendedPerformanceClass);
            mAutomatic = true;
            mCustom = false;
        }
        else if (strncasecmp(text, "mobile_", 7) == 0)
        {
            mRendererParameter = 0;
            mAutomatic = false;
            mCurrentPerformanceClass = 1;
            mSettings = getDesktopProfile(1);
            if (strcasecmp(text, "mobile_low") == 0)
                mSettings = getMobileProfile(1);
            else if (strcasecmp(text, "mobile_medium") == 0)
                mSettings = getMobileProfile(2);
            else if (strcasecmp(text, "mobile_high") == 0)
                mSettings = getMobileProfile(3);
            else if (strcasecmp(text, "mobile_very_high") == 0)
                mSettings = getMobileProfile(4);
            else
            {
                mSettings = getMobileProfile(4);
                mSettings.m_shadowQuality = 2.0f;
                mSettings.m_shadowDistanceQuality = SHADOW_DISTANCE_QUALITY::HIGH;
                mSettings.m_shadowMapFilterSize = 16;
                mSettings.m_postProcessAntiAliasing = POST_PROCESS_ANTI_ALIASING::TAA;
                mSettings.m_msaa = 1;
                mSettings.m_anisotropy = 4;
                mSettings.m_viewDistanceCoeff = 1.3f;
                mSettings.m_LODDistanceCoeff = 1.3f;
                mSettings.m_terrainLODDistanceCoeff = 2.0f;
                mSettings.m_foliageViewDistanceCoeff = 1.3f;
                mSettings.m_bloomQuality = BLOOM_QUALITY::VERY_HIGH;
                mSettings.m_lensFlareQuality = LENS_FLARE_QUALITY::OFF;
                mSettings.m_ssaoQuality = SSAO_QUALITY::VERY_HIGH;
                mSettings.m_shadingRateQuality = SHADING_RATE_QUALITY::HIGH;
            }
            mCustom = true;
        }
        else
        {
            mAutomatic = false;
            int32_t value = 0;
            if (!getEnumType<PERFORMANCE_CLASS>().fromString(&value, text) || value < 0 ||
                value >= static_cast<int32_t>(NUM_DESKTOP_PROFILES))
                value = 0;
            mCurrentPerformanceClass = static_cast<uint32_t>(value);
            mSettings = getDesktopProfile(mCurrentPerformanceClass);
            mCustom = false;
        }
        mSettings.m_maxDynamicFoliageViewDistanceCoeff = mSettings.m_foliageViewDistanceCoeff;
        readSettings(device);
    }
    if (mRecommendedPerformanceClass > 1)
    {
        mRecommendedWindowWidth = 1920;
        mRecommendedWindowHeight = 1080;
    }
    else
    {
        mRecommendedWindowWidth = 1280;
        mRecommendedWindowHeight = 720;
    }
    mRendererParameter = 8;
}

void HardwareScalability::readSettings(IRenderDevice* device)
{
    using namespace hardware_scalability_profiles_detail;
    if (mSettingsFile != nullptr)
    {
        for (const CppReflectionTypeStruct::Field& field : getSettingsType().getFields())
        {
            if (field.key.empty() || !isFeatureEnabled(field.featureMask))
                continue;
            const char* text = mSettingsFile->getValue(settingsKey(mKeyPrefix, field.key).c_str(), false);
            if (text != nullptr)
                field.type->fromString(fieldAddress(mSettings, field), text);
        }
    }

    HardwareSettings& s = mSettings;
    const RenderDeviceCaps* caps = device != nullptr ? device->getCaps() : nullptr;
    s.m_maxDynamicFoliageViewDistanceCoeff = s.m_foliageViewDistanceCoeff;
    if (caps == nullptr || !caps->shadingRateImage.value_or(false))
        s.m_valarQuality = VALAR_SHADING_RATE_QUALITY::OFF;
    if (s.m_dlssQuality != DLSS_QUALITY::OFF)
        s.m_postProcessAntiAliasing = POST_PROCESS_ANTI_ALIASING::OFF;
    s.m_sgsrQuality = QUALCOMM_SGSR_QUALITY::OFF;
    if (s.m_fidelityFxSR30Quality != FIDELITY_FX_SR_30::OFF)
        s.m_postProcessAntiAliasing = POST_PROCESS_ANTI_ALIASING::OFF;
    bool fsr3 = s.m_fidelityFxSR30Quality != FIDELITY_FX_SR_30::OFF ||
                s.m_postProcessAntiAliasing == POST_PROCESS_ANTI_ALIASING::FSR3;
    const char* mode =
        mSettingsFile != nullptr ? mSettingsFile->getValue("game.graphic.display.fullscreenMode", false) : nullptr;
    if (mode == nullptr)
        mode = "";
    bool exclusive = strcasecmp(mode, "exclusive_fullscreen") == 0 || strcasecmp(mode, "fullscreen") == 0;
    if (!fsr3 || exclusive)
        s.m_fidelityFxSR30FrameInterpolationMode = false;
    if (s.m_xessQuality != XESS_QUALITY::OFF)
        s.m_postProcessAntiAliasing = POST_PROCESS_ANTI_ALIASING::OFF;
    if (s.m_shadowFilterQuality == SHADOW_FILTER_QUALITY::PCF)
        s.m_shadowDenoisingQuality = SHADOW_DENOISING_QUALITY::OFF;
    if (s.m_postProcessAntiAliasing == POST_PROCESS_ANTI_ALIASING::DLAA ||
        s.m_postProcessAntiAliasing == POST_PROCESS_ANTI_ALIASING::FSR3 ||
        s.m_postProcessAntiAliasing == POST_PROCESS_ANTI_ALIASING::XESS || s.m_dlssQuality != DLSS_QUALITY::OFF ||
        s.m_valarQuality != VALAR_SHADING_RATE_QUALITY::OFF)
        s.m_msaa = 1;
    if (caps == nullptr || !caps->supportsTextureStreaming.value_or(false))
        s.m_supportTextureStreaming = false;
    updateClosestProfile();
}

void HardwareScalability::saveSettings(bool save)
{
    using namespace hardware_scalability_profiles_detail;
    if (mSettingsFile == nullptr)
        return;
    if (!mAutomatic || mCurrentPerformanceClass != mRecommendedPerformanceClass)
    {
        std::string key = std::string(mKeyPrefix) + ".graphic.scalability.performanceClass";
        mSettingsFile->setValue(key.c_str(), performanceClassWord(mCurrentPerformanceClass).c_str());
    }
    const HardwareSettings& profile = getDesktopProfile(mCurrentPerformanceClass);
    std::string text;
    for (const CppReflectionTypeStruct::Field& field : getSettingsType().getFields())
    {
        if (field.key.empty())
            continue;
        std::string key = settingsKey(mKeyPrefix, field.key);
        const uint8_t* value = fieldAddress(mSettings, field);
        if (field.type->equals(value, fieldAddress(profile, field)) || !isFeatureEnabled(field.featureMask))
        {
            mSettingsFile->removeProperty(key.c_str());
            continue;
        }
        field.type->toString(text, value);
        mSettingsFile->setValue(key.c_str(), text.c_str());
    }
    if (save)
        mSettingsFile->save();
}

void HardwareScalability::applyUpscalerChange()
{
    updateClosestProfile();
    if (mSettings.m_fidelityFxSRQuality == FIDELITY_FX_SR::OFF &&
        mSettings.m_fidelityFxSR30Quality == FIDELITY_FX_SR_30::OFF && mSettings.m_dlssQuality == DLSS_QUALITY::OFF &&
        mSettings.m_sgsrQuality == QUALCOMM_SGSR_QUALITY::OFF)
        mSettings.m_drsQuality = DRS_QUALITY::OFF;
}

void HardwareScalability::setDLSSQuality(DLSS_QUALITY quality)
{
    if (mSettings.m_dlssQuality == quality)
        return;
    mSettings.m_dlssQuality = quality;
    if (quality != DLSS_QUALITY::OFF)
    {
        mSettings.m_msaa = 1;
        mSettings.m_postProcessAntiAliasing = POST_PROCESS_ANTI_ALIASING::OFF;
        mSettings.m_fidelityFxSRQuality = FIDELITY_FX_SR::OFF;
        mSettings.m_fidelityFxSR30Quality = FIDELITY_FX_SR_30::OFF;
        mSettings.m_fidelityFxSR30FrameInterpolationMode = false;
        mSettings.m_xessQuality = XESS_QUALITY::OFF;
        mSettings.m_sgsrQuality = QUALCOMM_SGSR_QUALITY::OFF;
    }
    applyUpscalerChange();
}

void HardwareScalability::setFidelityFxSR30Quality(FIDELITY_FX_SR_30 quality)
{
    if (mSettings.m_fidelityFxSR30Quality == quality)
        return;
    mSettings.m_fidelityFxSR30Quality = quality;
    if (quality != FIDELITY_FX_SR_30::OFF)
    {
        mSettings.m_msaa = 1;
        mSettings.m_postProcessAntiAliasing = POST_PROCESS_ANTI_ALIASING::OFF;
        mSettings.m_xessQuality = XESS_QUALITY::OFF;
        mSettings.m_sgsrQuality = QUALCOMM_SGSR_QUALITY::OFF;
        mSettings.m_dlssQuality = DLSS_QUALITY::OFF;
        mSettings.m_fidelityFxSRQuality = FIDELITY_FX_SR::OFF;
    }
    else
    {
        mSettings.m_fidelityFxSR30FrameInterpolationMode = false;
    }
    applyUpscalerChange();
}

void HardwareScalability::setXeSSQuality(XESS_QUALITY quality)
{
    if (mSettings.m_xessQuality == quality)
        return;
    mSettings.m_xessQuality = quality;
    if (quality != XESS_QUALITY::OFF)
    {
        mSettings.m_msaa = 1;
        mSettings.m_postProcessAntiAliasing = POST_PROCESS_ANTI_ALIASING::OFF;
        mSettings.m_fidelityFxSRQuality = FIDELITY_FX_SR::OFF;
        mSettings.m_fidelityFxSR30Quality = FIDELITY_FX_SR_30::OFF;
        mSettings.m_fidelityFxSR30FrameInterpolationMode = false;
        mSettings.m_dlssQuality = DLSS_QUALITY::OFF;
        mSettings.m_sgsrQuality = QUALCOMM_SGSR_QUALITY::OFF;
    }
    applyUpscalerChange();
}

void HardwareScalability::updateClosestProfile()
{
    float best = std::numeric_limits<float>::max();
    mCurrentPerformanceClass = 1;
    for (uint32_t i = 0; i < NUM_DESKTOP_PROFILES; ++i)
    {
        float distance = getDesktopProfile(i).distanceTo(mSettings);
        if (distance < best)
        {
            best = distance;
            mCurrentPerformanceClass = i;
        }
    }
    mCustom = best > 1e-4f;
    if (mCustom)
        mAutomatic = false;
}

void HardwareScalability::printProfile() const
{
    using namespace hardware_scalability_profiles_detail;
    Log& log = Log::getInstance();
    log.print("Hardware Profile\n");
    std::string word = performanceClassWord(mCurrentPerformanceClass);
    if (mCustom)
        log.print("  Level: Custom %s\n", word.c_str());
    else
        log.print("  Level: %s (%s)\n", word.c_str(), mAutomatic ? "auto" : "forced");
    log.print("  Recommended Window Size: %u x %upx\n", mRecommendedWindowWidth, mRecommendedWindowHeight);
    std::string text;
    for (const CppReflectionTypeStruct::Field& field : getSettingsType().getFields())
    {
        if (field.key.empty() || !isFeatureEnabled(field.featureMask))
            continue;
        field.type->toString(text, fieldAddress(mSettings, field));
        log.print("%s%s: %s\n", "  ", field.label.c_str(), text.c_str());
    }
}

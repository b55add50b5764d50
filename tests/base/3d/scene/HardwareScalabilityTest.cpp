#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/vulkan/NullRenderDevice.h"
#include "base/3d/vulkan/RenderDeviceCaps.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace hardware_scalability_test
{
using HS = HardwareScalability;

// A device that reports the capabilities the consistency rules test.
class CapsDevice : public NullRenderDevice
{
public:
    CapsDevice()
    {
        caps.shadingRateImage = true;
        caps.supportsTextureStreaming = true;
    }
    const RenderDeviceCaps* getCaps() override { return &caps; }
    RenderDeviceCaps caps;
};

// The settings of desktop profile i as the fixture writes them.
HS::HardwareSettings profileSettings(uint32_t i)
{
    HS::HardwareSettings s;
    s.m_viewDistanceCoeff = 1.0f + 0.5f * static_cast<float>(i);
    s.m_foliageViewDistanceCoeff = s.m_viewDistanceCoeff;
    s.m_maxDynamicFoliageViewDistanceCoeff = s.m_viewDistanceCoeff;
    s.m_shadowMapSize = 1024 * (i + 1);
    s.m_msaa = 1;
    s.m_dlssQuality = HS::DLSS_QUALITY::OFF;
    s.m_xessQuality = HS::XESS_QUALITY::OFF;
    s.m_postProcessAntiAliasing = HS::POST_PROCESS_ANTI_ALIASING::TAA;
    s.m_drsQuality = HS::DRS_QUALITY::MEDIUM;
    s.m_supportTextureStreaming = true;
    return s;
}

std::string profileXml(const HS::HardwareSettings& settings, const char* skipKey = nullptr)
{
    std::string xml = "<hardwareProfile>";
    std::string text;
    for (const CppReflectionTypeStruct::Field& field : HS::getSettingsType().getFields())
    {
        if (skipKey != nullptr && field.key == skipKey)
            continue;
        field.type->toString(text, reinterpret_cast<const uint8_t*>(&settings) + field.position);
        xml += "<" + field.key + ">" + text + "</" + field.key + ">";
    }
    return xml + "</hardwareProfile>";
}

// Desktop profiles 0 to 3 in a folder served by a file loader, loaded into the process tables.
class ProfileFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLoader = new NativeFileLoader(0, (mDir.path().string() + "/").c_str());
        FileManager::getInstance().addFileLoader(mLoader);
        std::filesystem::create_directories(mDir.path() / "shared/shader/hardwareScalability");
        const char* names[] = {"VeryLow", "Low", "Medium", "High"};
        for (uint32_t i = 0; i < 4; ++i)
            writeProfile(std::string("Desktop.") + names[i] + ".xml", profileXml(profileSettings(i)));
        testutil::CaptureLogSink quiet;
        HS::loadProfiles();
        mSettingsFile.create(mDir.file("settings.xml").c_str(), "editor");
    }
    void TearDown() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }
    void writeProfile(const std::string& name, const std::string& xml)
    {
        testutil::writeFileBytes(mDir.path() / "shared/shader/hardwareScalability" / name, xml);
    }
    void setSetting(const char* key, const char* value)
    {
        mSettingsFile.setValue((std::string("editor.graphic.scalability.") + key).c_str(), value);
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader = nullptr;
    DomXMLFile mSettingsFile;
    CapsDevice mDevice;
    HS mScalability;
};

TEST_F(ProfileFixture, MissingAndBadProfileFilesAreLoggedAndLeaveZeros)
{
    writeProfile("Desktop.Ultra.xml", profileXml(profileSettings(5), "shadowQuality"));
    writeProfile("Desktop.Switch.xml", "<hardwareProfile><msaa>many</msaa></hardwareProfile>");
    testutil::CaptureLogSink log;
    HS::loadProfiles();
    std::string warnings;
    for (const auto& entry : log.entries())
    {
        if (entry.channel == testutil::CaptureLogSink::Channel::Warning)
            warnings += entry.text;
    }
    EXPECT_NE(warnings.find("Failed to load hardware settings file "
                            "'shared/shader/hardwareScalability/Desktop.VeryHigh.xml'\n"),
              std::string::npos);
    EXPECT_NE(warnings.find("'shared/shader/hardwareScalability/Mobile.Ultra.xml'\n"), std::string::npos);
    EXPECT_EQ(warnings.find("Desktop.High.xml"), std::string::npos);
    EXPECT_TRUE(log.contains("ERROR: Missing field 'hardwareProfile.shadowQuality' in properties\n"));
    EXPECT_TRUE(log.contains("ERROR: Invalid field value 'hardwareProfile.msaa' in properties ('many')\n"));
    EXPECT_EQ(HS::getDesktopProfile(4).m_shadowMapSize, 0u);
    EXPECT_EQ(HS::getDesktopProfile(5).m_shadowMapSize, 1024u * 6);
    EXPECT_EQ(HS::getDesktopProfile(10).m_msaa, 0u);
}

TEST_F(ProfileFixture, SettingsFileChoosesTheClass)
{
    struct Case
    {
        const char* performanceClass; // null: no key
        uint32_t expectedClass;
        bool automatic;
    };
    const Case cases[] = {
        {nullptr, 2, true}, {"AUTO", 2, true}, {"high", 3, false}, {"Low", 1, false}, {"Turbo", 0, false},
    };
    for (const Case& c : cases)
    {
        HS scalability;
        scalability.setRecommendedPerformanceClass(2);
        scalability.setSettingsFile(&mSettingsFile);
        mSettingsFile.removeProperty("editor.graphic.scalability.performanceClass");
        if (c.performanceClass != nullptr)
            setSetting("performanceClass", c.performanceClass);
        scalability.selectProfile(HS::AUTOMATIC_PERFORMANCE_CLASS, &mDevice);
        EXPECT_EQ(scalability.getCurrentPerformanceClass(), c.expectedClass) << c.performanceClass;
        EXPECT_EQ(scalability.isAutomatic(), c.automatic) << c.performanceClass;
        EXPECT_FALSE(scalability.isCustom()) << c.performanceClass;
        EXPECT_EQ(scalability.getRendererParameter(), 8u);
        EXPECT_EQ(scalability.getRecommendedWindowWidth(), 1920u);
    }

    // A forced class ignores the file.
    HS forced;
    forced.setSettingsFile(&mSettingsFile);
    forced.selectProfile(1, &mDevice);
    EXPECT_TRUE(forced.isForced());
    EXPECT_EQ(forced.getCurrentPerformanceClass(), 1u);
    EXPECT_EQ(forced.getRecommendedWindowWidth(), 1280u);
}

TEST_F(ProfileFixture, ClosestProfileAndDistance)
{
    mScalability.getSettings() = profileSettings(3);
    mScalability.updateClosestProfile();
    EXPECT_EQ(mScalability.getCurrentPerformanceClass(), 3u);
    EXPECT_FALSE(mScalability.isCustom());
    EXPECT_TRUE(mScalability.isAutomatic());

    mScalability.getSettings().m_shadowMapSize += 2048;
    EXPECT_FLOAT_EQ(HS::getDesktopProfile(3).distanceTo(mScalability.getSettings()), 1.0f);
    mScalability.updateClosestProfile();
    EXPECT_TRUE(mScalability.isCustom());
    EXPECT_FALSE(mScalability.isAutomatic());

    // Halfway between two profiles the lower index wins.
    HS::HardwareSettings between = profileSettings(1);
    between.m_viewDistanceCoeff = 1.75f;
    between.m_foliageViewDistanceCoeff = 1.75f;
    between.m_maxDynamicFoliageViewDistanceCoeff = 1.75f;
    between.m_shadowMapSize = 2560;
    mScalability.getSettings() = between;
    mScalability.updateClosestProfile();
    EXPECT_EQ(mScalability.getCurrentPerformanceClass(), 1u);
}

TEST_F(ProfileFixture, UpscalersExcludeEachOther)
{
    mScalability.setSettingsFile(&mSettingsFile);
    setSetting("performanceClass", "Medium");
    setSetting("dlssQuality", "Quality");
    setSetting("postProcessAA", "TAA");
    setSetting("msaa", "4");
    mScalability.selectProfile(HS::AUTOMATIC_PERFORMANCE_CLASS, &mDevice);
    const HS::HardwareSettings& s = mScalability.getSettings();
    EXPECT_EQ(s.m_dlssQuality, HS::DLSS_QUALITY::QUALITY);
    EXPECT_EQ(s.m_postProcessAntiAliasing, HS::POST_PROCESS_ANTI_ALIASING::OFF);
    EXPECT_EQ(s.m_msaa, 1u);
    EXPECT_TRUE(mScalability.isCustom());

    mScalability.setXeSSQuality(HS::XESS_QUALITY::QUALITY);
    EXPECT_EQ(s.m_dlssQuality, HS::DLSS_QUALITY::OFF);
    EXPECT_EQ(s.m_fidelityFxSRQuality, HS::FIDELITY_FX_SR::OFF);
    EXPECT_EQ(s.m_fidelityFxSR30Quality, HS::FIDELITY_FX_SR_30::OFF);
    EXPECT_EQ(s.m_drsQuality, HS::DRS_QUALITY::OFF);

    mScalability.setFidelityFxSR30Quality(HS::FIDELITY_FX_SR_30::QUALITY);
    EXPECT_EQ(s.m_xessQuality, HS::XESS_QUALITY::OFF);
    mScalability.getSettings().m_fidelityFxSR30FrameInterpolationMode = true;
    mScalability.setFidelityFxSR30Quality(HS::FIDELITY_FX_SR_30::OFF);
    EXPECT_FALSE(s.m_fidelityFxSR30FrameInterpolationMode);
}

TEST_F(ProfileFixture, DeviceWithoutCapabilitiesTurnsTheirSettingsOff)
{
    mScalability.setSettingsFile(&mSettingsFile);
    setSetting("performanceClass", "Low");
    setSetting("valarQuality", "Balanced");
    CapsDevice plain;
    plain.caps.shadingRateImage = false;
    plain.caps.supportsTextureStreaming.reset();
    mScalability.selectProfile(HS::AUTOMATIC_PERFORMANCE_CLASS, &plain);
    EXPECT_EQ(mScalability.getSettings().m_valarQuality, HS::VALAR_SHADING_RATE_QUALITY::OFF);
    EXPECT_FALSE(mScalability.getSettings().m_supportTextureStreaming);

    HS capable;
    capable.setSettingsFile(&mSettingsFile);
    capable.selectProfile(HS::AUTOMATIC_PERFORMANCE_CLASS, &mDevice);
    EXPECT_EQ(capable.getSettings().m_valarQuality, HS::VALAR_SHADING_RATE_QUALITY::BALANCED);
    EXPECT_EQ(capable.getSettings().m_msaa, 1u);
}

TEST_F(ProfileFixture, SavingWritesOnlyDeviations)
{
    mScalability.setRecommendedPerformanceClass(2);
    mScalability.setSettingsFile(&mSettingsFile);
    setSetting("shadowMapSize", "77");
    mScalability.selectProfile(HS::AUTOMATIC_PERFORMANCE_CLASS, &mDevice);
    // The read value made the settings custom; back to the profile, automatic as recommended.
    mScalability.getSettings() = profileSettings(2);
    mScalability.updateClosestProfile();
    mScalability.setAutomatic(true);
    mScalability.getSettings().m_viewDistanceCoeff = 0.5f;
    mScalability.getSettings().m_useFixedExposure = true; // group 1: never written
    mScalability.saveSettings(false);
    EXPECT_EQ(mSettingsFile.getValue("editor.graphic.scalability.performanceClass", false), nullptr);
    EXPECT_STREQ(mSettingsFile.getValue("editor.graphic.scalability.viewDistanceCoeff", false), "0.500000");
    EXPECT_EQ(mSettingsFile.getValue("editor.graphic.scalability.shadowMapSize", false), nullptr);
    EXPECT_EQ(mSettingsFile.getValue("editor.graphic.scalability.useFixedExposure", false), nullptr);

    mScalability.setAutomatic(false);
    mScalability.saveSettings(false);
    EXPECT_STREQ(mSettingsFile.getValue("editor.graphic.scalability.performanceClass", false), "Medium");
}

TEST_F(ProfileFixture, InitializeRatesTheDevicesGpu)
{
    struct Case
    {
        const char* name;
        uint64_t memory;
        uint32_t recommended;
        uint32_t windowWidth;
    };
    const Case cases[] = {
        {"NVIDIA  GeForce   RTX 4090", 8ull << 30, 5, 1920},
        {"NVIDIA GeForce RTX 4090", 2ull << 30, 0, 1280},
        {"llvmpipe", 8ull << 30, 0, 1280},
    };
    for (const Case& c : cases)
    {
        CapsDevice device;
        device.caps.deviceName = c.name;
        device.caps.currentVideoMemory = c.memory;
        HS scalability;
        scalability.initialize(&mSettingsFile, &device, HS::AUTOMATIC_PERFORMANCE_CLASS);
        EXPECT_EQ(scalability.getRecommendedPerformanceClass(), c.recommended) << c.name;
        EXPECT_EQ(scalability.getRecommendedWindowWidth(), c.windowWidth) << c.name;
    }
}

TEST_F(ProfileFixture, ReportListsTheEnabledMembers)
{
    mScalability.selectProfile(3, &mDevice);
    testutil::CaptureLogSink log;
    mScalability.printProfile();
    std::string text = log.all();
    EXPECT_EQ(text.rfind("Hardware Profile\n  Level: High (forced)\n  Recommended Window Size: 1280 x 720px\n", 0), 0u);
    EXPECT_NE(text.find("  Shadowmap Size: 4096\n"), std::string::npos);
    EXPECT_NE(text.find("  DLSS Quality: Off\n"), std::string::npos);
    EXPECT_EQ(text.find("Use Fixed Exposure"), std::string::npos);
}
} // namespace hardware_scalability_test

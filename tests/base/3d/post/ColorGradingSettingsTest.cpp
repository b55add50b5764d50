#include <gtest/gtest.h>

#include <string>

#include "base/3d/post/ColorGradingSettings.h"
#include "base/3d/post/ViewEnvironmentSettings.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace color_grading_settings_test
{
// A folder of grading files that a file loader serves for the fixture's lifetime.
struct GradingFiles
{
    GradingFiles() : loader(new NativeFileLoader(0, dir.path().string().c_str()))
    {
        FileManager::getInstance().addFileLoader(loader);
    }
    ~GradingFiles()
    {
        FileManager::getInstance().removeFileLoader(loader);
        delete loader;
    }
    // A file whose global saturation red factor is the marker (the other values are defaults).
    std::string write(const char* name, float marker)
    {
        std::string text = "<colorGrading shadowsMaxLuminance=\"0.2\" highlightsMinLuminance=\"0.6\">"
                           "<global><saturation rgb=\"" +
                           std::to_string(marker) + " 1 1\" scale=\"1\"/></global></colorGrading>";
        return writeText(name, text);
    }
    std::string writeText(const char* name, const std::string& text)
    {
        std::string path = dir.file(name);
        testutil::writeFileBytes(path, text);
        return path;
    }
    testutil::TempDir dir;
    NativeFileLoader* loader;
};

float marker(const ColorGradingSettings& settings)
{
    return settings.factors[ColorGradingSettings::RANGE_GLOBAL][ColorGradingSettings::ADJUST_SATURATION][0];
}

TEST(ColorGradingSettings, ReadsAFileWithFallbacksAndPartialColours)
{
    GradingFiles files;
    std::string path = files.writeText(
        "a.xml", "<colorGrading highlightsMinLuminance=\"0.7\">"
                 "<shadows><gamma rgb=\"0.5 2\" scale=\"3\"/></shadows>"
                 "<highlights><gain rgb=\"0.25 0.5 0.75\"/></highlights></colorGrading>");
    ColorGradingSettings settings;
    settings.setDefaults();
    settings.factors[ColorGradingSettings::RANGE_SHADOWS][ColorGradingSettings::ADJUST_GAMMA][2] = 9.0f;
    ASSERT_TRUE(ColorGradingSettings::loadFromFile(settings, path.c_str()));

    EXPECT_FLOAT_EQ(settings.shadowsMaxLuminance, 1.0f);
    EXPECT_FLOAT_EQ(settings.highlightsMinLuminance, 0.7f);
    const float* gamma = settings.factors[ColorGradingSettings::RANGE_SHADOWS][ColorGradingSettings::ADJUST_GAMMA];
    EXPECT_FLOAT_EQ(gamma[0], 0.5f);
    EXPECT_FLOAT_EQ(gamma[1], 2.0f);
    EXPECT_FLOAT_EQ(gamma[2], 9.0f) << "a channel without a number keeps its value";
    EXPECT_FLOAT_EQ(gamma[3], 3.0f);
    const float* gain = settings.factors[ColorGradingSettings::RANGE_HIGHLIGHTS][ColorGradingSettings::ADJUST_GAIN];
    EXPECT_FLOAT_EQ(gain[2], 0.75f);
    EXPECT_FLOAT_EQ(gain[3], 1.0f);
    EXPECT_FLOAT_EQ(marker(settings), 1.0f);
}

TEST(ColorGradingSettings, LoadFailuresKeepTheRecordAndLog)
{
    GradingFiles files;
    std::string empty = files.writeText("empty.xml", "");
    std::string broken = files.writeText("broken.xml", "<colorGrading><global>");
    std::string missing = files.dir.file("missing.xml");
    struct Case
    {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {missing, "Error: Failed to open xml file '" + missing + "'.\n"},
        {empty, "Error: Trying to open empty xml file '" + empty + "'.\n"},
        {broken, "Error: Cannot proceed file " + broken + "\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink sink;
        ColorGradingSettings settings;
        settings.setDefaults();
        settings.shadowsMaxLuminance = 5.0f;
        EXPECT_FALSE(ColorGradingSettings::loadFromFile(settings, c.path.c_str())) << c.path;
        EXPECT_FLOAT_EQ(settings.shadowsMaxLuminance, 5.0f);
        EXPECT_TRUE(sink.contains(c.message)) << sink.all();
        EXPECT_TRUE(sink.contains("Error: Cannot proceed file " + c.path + "\n"));
    }

    ColorGradingSettings settings;
    settings.shadowsMaxLuminance = 5.0f;
    EXPECT_TRUE(ColorGradingSettings::loadFromFile(settings, ""));
    EXPECT_FLOAT_EQ(settings.shadowsMaxLuminance, 0.18f);
}

TEST(ColorGradingSettings, LerpWeighsTheFirstRecordByT)
{
    ColorGradingSettings a;
    ColorGradingSettings b;
    a.setDefaults();
    b.setDefaults();
    a.factors[1][2][3] = 3.0f;
    b.factors[1][2][3] = 1.0f;
    a.highlightsMinLuminance = 1.0f;
    b.highlightsMinLuminance = 0.0f;
    ColorGradingSettings out;
    ColorGradingSettings::lerp(out, a, b, 0.25f);
    EXPECT_FLOAT_EQ(out.factors[1][2][3], 1.5f);
    EXPECT_FLOAT_EQ(out.highlightsMinLuminance, 0.25f);
    EXPECT_FLOAT_EQ(out.shadowsMaxLuminance, 0.18f);
}

TEST(ViewEnvironmentSettings, BlenderRecomputesOnlyOnChange)
{
    GradingFiles files;
    std::string x = files.write("x.xml", 2.0f);
    std::string y = files.write("y.xml", 4.0f);
    std::string z = files.write("z.xml", 6.0f);
    ViewEnvironmentSettings view;
    EXPECT_FLOAT_EQ(marker(view.getColorGrading()), 1.0f);

    EXPECT_TRUE(view.setColorGrading(x.c_str(), y.c_str(), 0.5f));
    EXPECT_FALSE(view.setColorGrading(x.c_str(), y.c_str(), 0.5f));
    // The second grading is a snapshot of the first: all of X for now.
    EXPECT_FLOAT_EQ(marker(view.getColorGrading()), 2.0f);
    EXPECT_FLOAT_EQ(view.getColorGrading().shadowsMaxLuminance, 0.2f);

    // A new first file blends with X's snapshot kept for Y.
    EXPECT_TRUE(view.setColorGrading(z.c_str(), y.c_str(), 0.5f));
    EXPECT_FLOAT_EQ(marker(view.getColorGrading()), 4.0f);
    EXPECT_TRUE(view.setColorGrading(z.c_str(), y.c_str(), 1.0f));
    EXPECT_FLOAT_EQ(marker(view.getColorGrading()), 6.0f);

    // An empty name resets the result but not the stored state.
    EXPECT_TRUE(view.setColorGrading("", y.c_str(), 1.0f));
    EXPECT_FLOAT_EQ(marker(view.getColorGrading()), 1.0f);
    EXPECT_EQ(view.getFirstColorGradingFile(), z);
    EXPECT_FALSE(view.setColorGrading(z.c_str(), y.c_str(), 1.0f));
}

TEST(ViewEnvironmentSettings, FactorAloneCountsOnlyBetweenDifferentNames)
{
    GradingFiles files;
    std::string x = files.write("x.xml", 2.0f);
    ViewEnvironmentSettings view;
    EXPECT_TRUE(view.setColorGrading(x.c_str(), x.c_str(), 0.5f));
    EXPECT_FALSE(view.setColorGrading(x.c_str(), x.c_str(), 0.9f));
    EXPECT_FLOAT_EQ(marker(view.getColorGrading()), 2.0f);
}

TEST(ViewEnvironmentSettings, NamingTheSecondFileAsFirstReusesItsGradingWithoutReading)
{
    GradingFiles files;
    std::string x = files.write("x.xml", 2.0f);
    std::string y = files.write("y.xml", 4.0f);
    ViewEnvironmentSettings view;
    view.setColorGrading(x.c_str(), y.c_str(), 0.0f);
    // Y's slot holds X's snapshot; the file of Y is gone, so a read would fail.
    std::filesystem::remove(y);
    testutil::CaptureLogSink sink;
    EXPECT_TRUE(view.setColorGrading(y.c_str(), x.c_str(), 1.0f));
    EXPECT_FLOAT_EQ(marker(view.getColorGrading()), 2.0f);
    EXPECT_EQ(sink.all(), "");
}

TEST(ViewEnvironmentSettings, UnreadableFirstFileKeepsItsGradingAndCountsAsChange)
{
    GradingFiles files;
    std::string x = files.write("x.xml", 2.0f);
    std::string y = files.write("y.xml", 4.0f);
    ViewEnvironmentSettings view;
    view.setColorGrading(x.c_str(), y.c_str(), 0.0f);
    testutil::CaptureLogSink sink;
    std::string missing = files.dir.file("missing.xml");
    EXPECT_TRUE(view.setColorGrading(missing.c_str(), y.c_str(), 1.0f));
    EXPECT_FLOAT_EQ(marker(view.getColorGrading()), 2.0f);
}
} // namespace color_grading_settings_test

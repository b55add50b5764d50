#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/3d/vulkan/NullRenderDevice.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/3d/scene/ProfilerStatsExport.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace profiler_stats_export_test
{
class FakeRenderer : public ProfilerStatsExport::ISceneRenderer
{
public:
    IRenderDevice* getRenderDevice() override { return &device; }
    void getFrameCounters(uint32_t out[ProfilerStatsExport::NUM_FRAME_COUNTERS]) override
    {
        for (uint32_t i = 0; i < ProfilerStatsExport::NUM_FRAME_COUNTERS; ++i)
            out[i] = i + 1;
    }
    bool getActiveCameraPosition(Vector3& out) override
    {
        out = Vector3(1.5f, 2.0f, -3.0f);
        return true;
    }
    NullRenderDevice device;
};

// The export is process-wide: every test starts from an empty one with the fake renderer.
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loader = new NativeFileLoader(0, dir.path().string().c_str());
        FileManager::getInstance().addFileLoader(loader);
        ProfilerStatsExport::getInstance().reset();
        ProfilerStatsExport::getInstance().setSceneRenderer(&renderer);
    }
    void TearDown() override
    {
        ProfilerStatsExport::getInstance().reset();
        ProfilerStatsExport::getInstance().setSceneRenderer(nullptr);
        FileManager::getInstance().removeFileLoader(loader);
        delete loader;
    }
    FakeRenderer renderer;
    testutil::TempDir dir;
    NativeFileLoader* loader = nullptr;
};
}

using ProfilerStatsExportTest = profiler_stats_export_test::ExportTest;

TEST_F(ProfilerStatsExportTest, DocumentLayoutSamplesAndMetadata)
{
    ProfilerStatsExport& exporter = ProfilerStatsExport::getInstance();
    ASSERT_TRUE(exporter.init());
    exporter.addMetadata("run", "first");
    exporter.addMetadata("run", "second");
    exporter.addMetadata("say \"hi\"", "x");
    for (int i = 0; i < 2; ++i)
    {
        exporter.beginSample();
        exporter.addSampleData("note", i == 0 ? "a\"b" : "c");
        exporter.endSample();
    }
    EXPECT_EQ(exporter.getSampleIndex(), 2u);
    const std::string text = exporter.printDocument();

    EXPECT_EQ(text.rfind("{\n  \"", 0), 0u);
    EXPECT_EQ(text.back(), '}');
    EXPECT_NE(text.find("\n  \"run\":\"first\""), std::string::npos);
    EXPECT_EQ(text.find("second"), std::string::npos);
    EXPECT_NE(text.find("\n  \"say \\\"hi\\\"\":\"x\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"renderDriver\":\"Vulkan\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"gpuName\":\"Unknown\""), std::string::npos);
    EXPECT_NE(text.find(" GHz\""), std::string::npos);
    // The array comes after every string member, its objects at 4 blanks and their members at 6.
    const size_t samples = text.find("\n  \"samples\":[\n    {\n      \"");
    ASSERT_NE(samples, std::string::npos);
    EXPECT_EQ(text.find("\n  \"", samples + 1), std::string::npos);
    EXPECT_NE(text.find("\n      \"index\":\"0\""), std::string::npos);
    EXPECT_NE(text.find("\n      \"index\":\"1\""), std::string::npos);
    EXPECT_NE(text.find("\n      \"note\":\"a\\\"b\""), std::string::npos);
    EXPECT_NE(text.find("\n      \"drawCallsCount\":\"12\""), std::string::npos);
    EXPECT_NE(text.find("\n      \"camX\":\"1.500000\""), std::string::npos);
    EXPECT_NE(text.find("\n      \"Game Root\":\""), std::string::npos);
    EXPECT_NE(text.find("\n    },\n    {\n"), std::string::npos);
    const std::string tail = "\n    }\n  ]\n}";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(ProfilerStatsExportTest, FinalizeWritesTheFileOrKeepsTheDocument)
{
    ProfilerStatsExport& exporter = ProfilerStatsExport::getInstance();
    testutil::CaptureLogSink log;
    EXPECT_FALSE(exporter.finalize((dir.path() / "early.json").string().c_str()));
    EXPECT_TRUE(log.contains("Error: profiler export init missing\n"));

    ASSERT_TRUE(exporter.init());
    exporter.beginSample();
    exporter.endSample();
    const std::string expected = exporter.printDocument();

    const std::string unwritable = (dir.path() / "missing" / "stats.json").string();
    EXPECT_FALSE(exporter.finalize(unwritable.c_str()));
    // The folder is missing: the message says so in the system's words.
    EXPECT_TRUE(log.contains("Error: Can't create json file '" + unwritable + "': " + std::strerror(ENOENT) + "\n"))
        << log.all();
    EXPECT_TRUE(exporter.hasDocument());

    const std::string path = (dir.path() / "stats.json").string();
    EXPECT_TRUE(exporter.finalize(path.c_str()));
    EXPECT_FALSE(exporter.hasDocument());
    EXPECT_EQ(testutil::readFileBytes(path), expected);
}

TEST_F(ProfilerStatsExportTest, CallsOutOfOrderReportAndChangeNothing)
{
    ProfilerStatsExport& exporter = ProfilerStatsExport::getInstance();
    testutil::CaptureLogSink log;
    exporter.addMetadata("a", "b");
    exporter.beginSample();
    EXPECT_EQ(log.all(), "Error: profiler export init missing\nError: profiler export init missing\n");

    ASSERT_TRUE(exporter.init());
    exporter.addSampleData("x", "1");
    exporter.endSample();
    EXPECT_TRUE(log.contains("Error: profiler export sample begin missing\n"));
    EXPECT_EQ(exporter.getSampleIndex(), 0u);

    // A metadata member named "samples" takes the place of the array: samples are dropped.
    exporter.addMetadata("samples", "none");
    exporter.beginSample();
    exporter.endSample();
    EXPECT_NE(exporter.printDocument().find("\"samples\":\"none\""), std::string::npos);
    EXPECT_EQ(exporter.printDocument().find("\"index\""), std::string::npos);

    // Without a renderer init fails and the document stays as it was.
    exporter.setSceneRenderer(nullptr);
    EXPECT_FALSE(exporter.init());
    EXPECT_TRUE(exporter.hasDocument());
}

TEST_F(ProfilerStatsExportTest, GpuBenchmarkBlocksAppendAndUseSortedSamples)
{
    ProfilerStatsExport& exporter = ProfilerStatsExport::getInstance();
    const std::string path = (dir.path() / "bench.txt").string();
    EXPECT_TRUE(exporter.writeGpuBenchmarkStats(path.c_str()));
    EXPECT_EQ(testutil::readFileBytes(path), "No data available\n\n");

    for (float ms : {10.0f, 9.0f, 8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f})
        exporter.addGpuBenchmarkSample(ms);
    EXPECT_TRUE(exporter.writeGpuBenchmarkStats(path.c_str()));
    EXPECT_EQ(testutil::readFileBytes(path), "No data available\n\n"
                                             "Unknown - 0.0GB - 0\n"
                                             "Average  = 5.500000\nDecile1  = 2.000000\nMedian   = 6.000000\n"
                                             "Decile9  = 10.000000\nDecile99 = 10.000000\n\n");

    testutil::CaptureLogSink log;
    const std::string unwritable = (dir.path() / "missing" / "bench.txt").string();
    EXPECT_FALSE(exporter.writeGpuBenchmarkStats(unwritable.c_str()));
    EXPECT_TRUE(log.contains("Error: Can't create gpu benchmark output file '" + unwritable + "': " +
                             std::strerror(ENOENT) + "\n"))
        << log.all();
}

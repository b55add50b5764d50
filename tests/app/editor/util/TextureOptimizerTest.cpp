// Picking textures: a picked .dds goes back to its source, a source without a .dds is offered for
// conversion, and the conversion runs the real Texmonger of the build's program folder without
// ever writing the user's image. The questions are answered the way a person does, with keys on
// the virtual display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <wx/dialog.h>
#include <wx/frame.h>
// The generic box's header needs the toolkit's message box declarations first.
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/timer.h>

#include "app/editor/EditorLog.h"
#include "app/editor/util/TextureOptimizer.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/EditorHarness.h"
#include "support/TestUtil.h"
#include "support/WxTestEnvironment.h"

namespace texture_optimizer_test
{
// An RGBA picture with a pattern, so a changed file would show.
void writePng(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    ImageDesc image;
    image.width = width;
    image.height = height;
    image.numChannels = 4;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_RGBA;
    image.dataSize = static_cast<uint32_t>(pixels.size());
    image.data = pixels.data();
    ASSERT_TRUE(ImageUtil::saveImage(path.c_str(), image)) << path;
}

TEST(TextureOptimizer, PlanFollowsThePickedName)
{
    struct Case
    {
        const char* picked;
        std::vector<const char*> existing;
        const char* path;
        const char* target;
        bool ask;
    };
    const Case cases[] = {
        {"rock.DDS", {"rock.png", "rock.jpg"}, "rock.png", "", false},
        {"rock.dds", {"rock.jpg"}, "rock.jpg", "", false},
        {"rock.DDS", {}, "rock.DDS", "", false},
        // Only these two spellings count as the optimised file; others are sources.
        {"rock.Dds", {}, "rock.Dds", "rock.dds", true},
        {"rock.png", {"rock.dds"}, "rock.png", "rock.dds", false},
        {"rock.png", {}, "rock.png", "rock.dds", true},
        {"rock.jpg", {}, "rock.jpg", "rock.dds", true},
        {"v1.0/rock", {}, "v1.0/rock", "v1.dds", true},
        {"rock", {}, "rock", "rock.dds", true},
    };
    for (const Case& c : cases)
    {
        testutil::TempDir folder;
        for (const char* name : c.existing)
            testutil::writeFileBytes(folder.path() / name, "x");
        const std::string base = folder.path().string() + "/";
        const EditorUtil::OptimizedTexturePlan plan = EditorUtil::planOptimizedTexture(base + c.picked);
        EXPECT_EQ(plan.path, base + c.path) << c.picked;
        EXPECT_EQ(plan.target, c.target[0] != '\0' ? base + c.target : std::string()) << c.picked;
        EXPECT_EQ(plan.ask, c.ask) << c.picked;
    }
}

// Sets TMPDIR to a folder of the test's own, so what the conversion leaves there shows.
class TexmongerRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wx_test::environment->ready);
        // Image files go through the file layer, as in the editor.
        loader = std::make_unique<NativeFileLoader>(10, (work.path().string() + "/").c_str());
        FileManager::getInstance().addFileLoader(loader.get());
        const char* old = std::getenv("TMPDIR");
        hadTmpDir = old != nullptr;
        oldTmpDir = old != nullptr ? old : "";
        std::filesystem::create_directories(work.path() / "tmp");
        setenv("TMPDIR", (work.path() / "tmp").c_str(), 1);
        ASSERT_TRUE(std::filesystem::exists(EditorUtil::getTexmongerProgramPath()))
            << EditorUtil::getTexmongerProgramPath();
    }
    void TearDown() override
    {
        FileManager::getInstance().removeFileLoader(loader.get());
        if (hadTmpDir)
            setenv("TMPDIR", oldTmpDir.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    bool tmpIsEmpty() const { return std::filesystem::is_empty(work.path() / "tmp"); }

    testutil::TempDir work;
    std::unique_ptr<NativeFileLoader> loader;
    bool hadTmpDir = false;
    std::string oldTmpDir;
};

TEST_F(TexmongerRun, ConvertsASourceAndLogsTheToolsLines)
{
    writePng(work.path() / "rock.png", 256, 256);
    const std::string before = testutil::readFileBytes(work.path() / "rock.png");
    testutil::CaptureLogSink log;
    EXPECT_TRUE(EditorUtil::runTexmonger((work.path() / "rock.png").string(), (work.path() / "rock.dds").string()));
    EXPECT_TRUE(std::filesystem::exists(work.path() / "rock.dds"));
    EXPECT_TRUE(log.contains("Operation completed with no errors.\n")) << log.all();
    EXPECT_EQ(testutil::readFileBytes(work.path() / "rock.png"), before);
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(TexmongerRun, UnevenSourceIsResampledIntoACopyAndTheUsersFileStaysAsItWas)
{
    // 1000 x 1000 is no power of two, so the tool refuses the mipmapped conversion of the copy.
    writePng(work.path() / "wall.png", 1000, 998);
    const std::string before = testutil::readFileBytes(work.path() / "wall.png");
    testutil::CaptureLogSink log;
    EXPECT_FALSE(EditorUtil::runTexmonger((work.path() / "wall.png").string(), (work.path() / "wall.dds").string()));
    EXPECT_EQ(testutil::readFileBytes(work.path() / "wall.png"), before);
    EXPECT_EQ(testutil::listFolder(work.path()), (std::vector<std::string>{"tmp", "wall.png"}));
    EXPECT_TRUE(tmpIsEmpty());
    // The tool saw the resampled size.
    EXPECT_TRUE(log.contains("power of two")) << log.all();
    EXPECT_TRUE(log.contains("Error: Texmonger failed to convert " + (work.path() / "wall.png").string())) << log.all();
}

TEST_F(TexmongerRun, UnevenSourceConvertsFromAResampledCopy)
{
    // 62 x 30 becomes 64 x 32, which the tool converts with mipmaps.
    writePng(work.path() / "-leaf.png", 62, 30);
    const std::string before = testutil::readFileBytes(work.path() / "-leaf.png");
    testutil::CaptureLogSink log;
    EXPECT_TRUE(EditorUtil::runTexmonger((work.path() / "-leaf.png").string(), (work.path() / "-leaf.dds").string()))
        << log.all();
    EXPECT_TRUE(std::filesystem::exists(work.path() / "-leaf.dds"));
    ImageDesc converted;
    ASSERT_TRUE(ImageUtil::loadImage((work.path() / "-leaf.dds").c_str(), false, converted, 0, false, false));
    EXPECT_EQ(converted.width, 64u);
    EXPECT_EQ(converted.height, 32u);
    delete[] converted.data;
    EXPECT_EQ(testutil::readFileBytes(work.path() / "-leaf.png"), before);
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(TexmongerRun, UnreadableSourceFailsBeforeTheTool)
{
    testutil::writeFileBytes(work.path() / "broken.png", "not a picture");
    testutil::CaptureLogSink log;
    EXPECT_FALSE(EditorUtil::runTexmonger((work.path() / "broken.png").string(), (work.path() / "broken.dds").string()));
    EXPECT_FALSE(std::filesystem::exists(work.path() / "broken.dds"));
    EXPECT_TRUE(log.contains("Error: Failed to load texture " + (work.path() / "broken.png").string())) << log.all();
    EXPECT_FALSE(log.contains("Operation completed"));
}

// The whole pick in a window with the editor's log window, the questions answered with keys.
class TexturePick : public TexmongerRun
{
protected:
    void SetUp() override
    {
        TexmongerRun::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "texture pick");
        log = new EditorLog(frame);
        frame->Show();
        Log::getInstance().addSink(log);
        wx_test::processEvents();
    }
    void TearDown() override
    {
        Log::getInstance().removeSink(log);
        delete frame;
        wx_test::processEvents();
        TexmongerRun::TearDown();
    }

    std::string logText() const { return std::string(log->GetValue().utf8_str()); }

    // Picks the path while a helper answers the windows named in order with the keys given, and
    // records the texts of the question boxes it saw.
    std::string pick(const std::string& path, const std::vector<std::pair<std::string, std::string>>& answers)
    {
        std::atomic<bool> allAnswered{true};
        std::atomic<bool> done{false};
        std::atomic<bool> unexpected{false};
        std::thread helper([&] {
            for (const auto& [pattern, key] : answers)
            {
                std::string id;
                editor_harness::waitUntil([&] { return !(id = findWindow(pattern)).empty() || done; }, 60);
                if (id.empty() || !answer(id, pattern, key))
                    allAnswered = false;
            }
            // A box nobody expected is closed, so a failing test ends instead of waiting forever.
            while (!done)
            {
                for (const char* pattern : {"^Convert texture$", "^Error$"})
                {
                    const std::string id = findWindow(pattern);
                    if (!id.empty())
                    {
                        unexpected = true;
                        answer(id, pattern, "Escape");
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        // While a box is up the modal loop runs this timer; it reads what the box says.
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            for (wxWindow* window : wxTopLevelWindows)
            {
                if (auto* box = dynamic_cast<wxGenericMessageDialog*>(window))
                {
                    const std::string seen =
                        std::string(box->GetTitle().utf8_str()) + "|" + std::string(box->GetMessage().utf8_str());
                    if (questions.empty() || questions.back() != seen)
                        questions.push_back(seen);
                }
            }
        });
        timer.Start(20);
        std::string picked = path;
        EditorUtil::ensureOptimizedTexture(picked, frame);
        timer.Stop();
        done = true;
        helper.join();
        EXPECT_TRUE(allAnswered);
        EXPECT_FALSE(unexpected);
        return picked;
    }

    static std::string findWindow(const std::string& pattern)
    {
        std::string ids;
        editor_harness::runCommand("xdotool search --onlyvisible --name " + editor_harness::quote(pattern) +
                                       " 2>/dev/null",
                                   &ids);
        return ids.substr(0, ids.find('\n'));
    }

    static bool windowExists(const std::string& pattern)
    {
        std::string ids;
        return editor_harness::runCommand("xdotool search --onlyvisible --name " + editor_harness::quote(pattern) +
                                              " 2>/dev/null",
                                          &ids) &&
               !ids.empty();
    }

    static bool answer(const std::string& id, const std::string& pattern, const std::string& key)
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            editor_harness::runCommand("xdotool windowfocus --sync " + id + " key --clearmodifiers " + key +
                                       " 2>/dev/null");
            if (editor_harness::waitUntil([&pattern] { return !windowExists(pattern); },
                                          3))
                return true;
        }
        return false;
    }

    wxFrame* frame = nullptr;
    EditorLog* log = nullptr;
    std::vector<std::string> questions;
};

const char* const QUESTION = "Convert texture|There is no optimized version of the selected texture available.\n"
                             "Convert now?";

TEST_F(TexturePick, YesConvertsAndTheLogWindowShowsTheToolsResult)
{
    writePng(work.path() / "rock.png", 256, 256);
    const std::string path = (work.path() / "rock.png").string();
    EXPECT_EQ(pick(path, {{"^Convert texture$", "y"}}), path);
    EXPECT_EQ(questions, std::vector<std::string>{QUESTION});
    EXPECT_TRUE(std::filesystem::exists(work.path() / "rock.dds"));
    EXPECT_TRUE(wx_test::processEventsUntil(
        [&] { return logText().find("Operation completed with no errors.") != std::string::npos; }))
        << logText();

    // Now the .dds exists: picking the source again asks nothing, and picking the .dds gives the source.
    questions.clear();
    EXPECT_EQ(pick(path, {}), path);
    EXPECT_EQ(pick((work.path() / "rock.dds").string(), {}), path);
    EXPECT_TRUE(questions.empty());
}

TEST_F(TexturePick, NoStartsNoConversion)
{
    writePng(work.path() / "rock.png", 256, 256);
    const std::string path = (work.path() / "rock.png").string();
    testutil::CaptureLogSink capture;
    EXPECT_EQ(pick(path, {{"^Convert texture$", "n"}}), path);
    EXPECT_EQ(questions, std::vector<std::string>{QUESTION});
    EXPECT_FALSE(std::filesystem::exists(work.path() / "rock.dds"));
    EXPECT_EQ(capture.all(), "");
}

TEST_F(TexturePick, AFailedConversionIsReportedAndLeavesTheSourceAlone)
{
    writePng(work.path() / "wall.png", 1000, 998);
    const std::string before = testutil::readFileBytes(work.path() / "wall.png");
    const std::string path = (work.path() / "wall.png").string();
    EXPECT_EQ(pick(path, {{"^Convert texture$", "y"}, {"^Error$", "Return"}}), path);
    EXPECT_EQ(questions, std::vector<std::string>{QUESTION});
    EXPECT_EQ(testutil::readFileBytes(work.path() / "wall.png"), before);
    EXPECT_FALSE(std::filesystem::exists(work.path() / "wall.dds"));
    EXPECT_TRUE(tmpIsEmpty());
    EXPECT_TRUE(wx_test::processEventsUntil(
        [&] { return logText().find("Error: Texmonger failed to convert") != std::string::npos; }))
        << logText();
}
}

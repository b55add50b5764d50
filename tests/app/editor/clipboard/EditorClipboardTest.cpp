// The editor's clipboard provider under a real X server: what xclip puts on the CLIPBOARD selection
// reaches scripts through getClipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "app/editor/EditorEngineHooks.h"
#include "base/io/DomXMLFile.h"
#include "base/io/ExternalProcess.h"
#include "base/platform/PlatformClipboard.h"
#include "support/EngineScriptFixture.h"
#include "support/TestUtil.h"

namespace editor_clipboard_test
{
class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static char name[] = "editor_clipboard_test";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp());
        mReady = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }
    void TearDown() override
    {
        if (mReady)
        {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
    bool mReady = false;
};

WxEnvironment* const gWx = static_cast<WxEnvironment*>(::testing::AddGlobalTestEnvironment(new WxEnvironment()));

class EditorClipboardTest : public testutil::EngineScriptTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gWx->mReady);
        EngineScriptTest::SetUp();
        DomXMLFile noSettings;
        installEditorEngineHooks(noSettings);
    }
    void TearDown() override
    {
        platform::setClipboardTextProvider(nullptr);
        EngineScriptTest::TearDown();
    }

    // xclip serves the file's bytes as the clipboard's content of that type until another owner
    // takes the selection or the process goes.
    bool offer(ExternalProcess& process, const std::string& path, const char* type)
    {
        return process.start("xclip", std::vector<std::string>{"-selection", "clipboard", "-quiet", "-t", type, "-i", path},
                             nullptr, ExternalProcess::FLAG_KILL_WITH_OWNER);
    }

    // getClipboard's answer once it equals expected, or its last answer after a few seconds.
    std::string waitForClipboard(const std::string& expected)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            text = eval("getClipboard()");
            if (text == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return text;
    }
};

// A one-pixel PNG.
const unsigned char PIXEL_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
    0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
}

using namespace editor_clipboard_test;

TEST_F(EditorClipboardTest, TextAndImagesFromAnotherProgram)
{
    testutil::TempDir dir;
    // A character outside the basic plane travels as a surrogate pair and arrives as 4 bytes.
    const std::string text = "a\xF0\x9F\x98\x80z";
    testutil::writeFileBytes(dir.file("text.txt"), text);
    ExternalProcess textOwner;
    ASSERT_TRUE(offer(textOwner, dir.file("text.txt"), "UTF8_STRING"));
    EXPECT_EQ(waitForClipboard(text), text);

    // An image in its place: no text.
    testutil::writeFileBytes(dir.file("pixel.png"), std::string(reinterpret_cast<const char*>(PIXEL_PNG),
                                                                sizeof(PIXEL_PNG)));
    ExternalProcess imageOwner;
    ASSERT_TRUE(offer(imageOwner, dir.file("pixel.png"), "image/png"));
    EXPECT_EQ(waitForClipboard(""), "");
    // The image owner holds the selection (the text owner would still answer otherwise).
    ExternalProcess targets;
    ASSERT_TRUE(targets.start("xclip", std::vector<std::string>{"-selection", "clipboard", "-o", "-t", "TARGETS"},
                              nullptr, ExternalProcess::FLAG_CAPTURE_OUTPUT | ExternalProcess::FLAG_KILL_WITH_OWNER));
    bool exited = false;
    int32_t code = 0;
    std::string output;
    ASSERT_TRUE(targets.waitForExit(10000, exited, code, &output));
    EXPECT_NE(output.find("image/png"), std::string::npos) << output;
    imageOwner.terminate();
    textOwner.terminate();
}

#pragma once
// The editor's main frame built in the test process the way the program builds it, over a profile
// folder of the test's own: the file layer gets the program folder's loader first, as in the
// application's start-up. Each frame starts the engine through its editor core and stops it when it
// is deleted.
#include <filesystem>
#include <memory>
#include <string>

#include "app/editor/EditorFrame.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"
#include "support/WxTestEnvironment.h"

class InProcessEditorFrame
{
public:
    InProcessEditorFrame()
    {
        loader = std::make_unique<NativeFileLoader>(10, programFolder().c_str());
        FileManager::getInstance().addFileLoader(loader.get());
    }
    ~InProcessEditorFrame()
    {
        destroy();
        FileManager::getInstance().removeFileLoader(loader.get());
    }
    InProcessEditorFrame(const InProcessEditorFrame&) = delete;
    InProcessEditorFrame& operator=(const InProcessEditorFrame&) = delete;

    static std::string programFolder() { return std::filesystem::path(EDITOR_PATH).parent_path().string() + "/"; }
    std::string profileFolder() const { return work.path().string() + "/"; }
    std::filesystem::path settingsFile() const { return work.path() / "editor.xml"; }
    std::filesystem::path logFile() const { return work.path() / "editor_log.txt"; }

    // A frame over a profile whose editor.xml holds the given text (the frame before is deleted).
    EditorFrame* build(const std::string& settings)
    {
        destroy();
        testutil::writeFileBytes(settingsFile(), settings);
        frame = new EditorFrame(nullptr, nullptr, wxID_ANY, programFolder(), profileFolder(), "", "", "", true);
        return frame;
    }
    EditorFrame* buildAndShow(const std::string& settings)
    {
        build(settings);
        frame->Show();
        wx_test::processEvents();
        return frame;
    }
    // Deletes the frame, which writes editor.xml. The toolkit then hands the window's end to the X
    // server, so no window of this process stays on the display.
    void destroy()
    {
        if (frame == nullptr)
            return;
        delete frame;
        frame = nullptr;
        wx_test::processEvents();
    }
    // Deletes the frame and reads what it wrote.
    bool close(DomXMLFile& written)
    {
        destroy();
        return written.loadFile(settingsFile().c_str(), true);
    }

    testutil::TempDir work;
    EditorFrame* frame = nullptr;

private:
    std::unique_ptr<NativeFileLoader> loader;
};

#pragma once
// An editor core without a window: a recording frame and recording panels stand in for the real
// ones, the profile is a temporary folder and the physical memory is whatever the test says.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/core/IEditorCommand.h"
#include "app/editor/core/IEditorFrame.h"
#include "app/editor/core/IEditorPanels.h"
#include "app/editor/core/QsEditor.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"

namespace editor_core_test
{
// Menu items and tools as the core left them.
struct ItemState
{
    std::string help;
    bool enabled = false;
    bool toggled = false;
};

class RecordingFrame : public IEditorFrame
{
public:
    const std::string& getConfigXmlOverride() const override { return configXml; }
    void saveWindowLayout(DomXMLFile*) override {}
    void setMenuItemHelp(int32_t id, const char* text) override { menu[id].help = text; }
    void enableMenuItem(int32_t id, bool enabled) override { menu[id].enabled = enabled; }
    void setToolShortHelp(int32_t id, const char* text) override { tools[id].help = text; }
    void enableTool(int32_t id, bool enabled) override { tools[id].enabled = enabled; }
    void toggleTool(int32_t id, bool toggled) override { tools[id].toggled = toggled; }
    void rebuildCameraMenu() override { ++cameraMenuBuilds; }
    void setStatusText(const char* text, int32_t field) override { status[field] = text; }
    void setGridSnapping(bool on) override { gridSnapping = on; }
    void dispatchShortcuts(const EditorKeyEvent&) override { ++shortcutDispatches; }
    int32_t showMessageDialog(const char* caption, const char* message, uint32_t) override
    {
        dialogs.push_back(std::string(caption) + ": " + message);
        return answer;
    }
    void setTitle(const std::string& text) override { title = text; }
    void addRecentFile(const std::string& path) override { recentFiles.push_back(path); }
    void setHasFile(bool value) override { hasFile = value; }
    std::vector<std::string> showOpenFileDialog(const char* caption, const char*, bool) override
    {
        fileDialogs.push_back(caption);
        return openPaths;
    }
    std::string showSaveFileDialog(const char* caption, const char*, int32_t& filterIndex) override
    {
        fileDialogs.push_back(caption);
        filterIndex = saveFilterIndex;
        return savePath;
    }

    std::string configXml;
    std::map<int32_t, ItemState> menu;
    std::map<int32_t, ItemState> tools;
    std::map<int32_t, std::string> status;
    std::vector<std::string> dialogs;
    // The answer of every message box.
    int32_t answer = ANSWER_OK;
    std::string title;
    std::vector<std::string> recentFiles;
    bool hasFile = false;
    // File dialogs shown (by caption) and what they answer.
    std::vector<std::string> fileDialogs;
    std::vector<std::string> openPaths;
    std::string savePath;
    int32_t saveFilterIndex = 0;
    int cameraMenuBuilds = 0;
    int shortcutDispatches = 0;
    bool gridSnapping = false;
};

// Every panel in one object; each refresh is counted under its name.
class RecordingPanels : public IScenegraphPanel,
                        public IViewportPanel,
                        public IAttributesNotebook,
                        public IAnimationPanel,
                        public IPostFxPanel,
                        public IEditorTerrainPanels,
                        public IEditorSceneRenderer
{
public:
    class NodePanel : public INodePanel
    {
    public:
        ScenegraphNode* getNode() const override { return node; }
        void setNode(ScenegraphNode* value) override
        {
            node = value;
            ++sets;
        }
        ScenegraphNode* node = nullptr;
        int sets = 0;
    };
    class SelectionPanel : public ISelectionPanel
    {
    public:
        void updateSelection(const std::vector<ScenegraphNode*>& selection) override
        {
            shown = selection;
            ++updates;
        }
        std::vector<ScenegraphNode*> shown;
        int updates = 0;
    };

    void showScene(ScenegraphNode* root, ScenegraphNode* anchor, const std::vector<ScenegraphNode*>& selection) override
    {
        ++calls["tree"];
        treeRoot = root;
        treeAnchor = anchor;
        treeSelection = selection;
    }
    void setSelection(const std::vector<ScenegraphNode*>& selection) override
    {
        ++calls["treeSelection"];
        treeSelection = selection;
    }
    void resetTreeState() override { ++calls["resetTree"]; }
    void onEditorKeyUp(const EditorKeyEvent&) override { ++calls["keyUp"]; }
    void refreshCanvas() override { ++calls["viewport"]; }
    void refreshSelection(const std::vector<ScenegraphNode*>& selection) override
    {
        ++calls["attributes"];
        attributesShown = selection;
    }
    void rebuildPages(ScenegraphNode* current, const std::vector<ScenegraphNode*>& nodes) override
    {
        ++calls["pages"];
        pagesCurrent = current;
        pagesNodes = nodes;
    }
    void setRecentNoteColors(const uint32_t* colors, uint32_t count) override
    {
        noteColors.assign(colors, colors + count);
    }
    CharacterSet* getCharacterSet() const override { return characterSet; }
    void setCharacterSet(CharacterSet* set) override
    {
        ++calls["animation"];
        characterSet = set;
    }
    void refreshAllControls() override { ++calls["postfx"]; }
    void updateTerrainLists() override { ++calls["terrainLists"]; }
    void refreshPanels() override { ++calls["terrainPanels"]; }
    void resetLayout() override { ++calls["terrainLayout"]; }
    void setWireframe(bool on) override { wireframe = on; }
    bool isWireframe() const override { return wireframe; }
    ScenegraphNode* getRootNode() const override { return root; }
    void setViewChanged() override { ++calls["viewChanged"]; }
    void setClearColor(float red, float green, float blue, float alpha) override
    {
        clearColor = {red, green, blue, alpha};
    }

    void setRootNode(ScenegraphNode* node) override { root = node; }
    Camera* getActiveCamera() const override { return activeCamera; }
    void setActiveCamera(Camera* camera) override { activeCamera = camera; }
    Camera* getDefaultCamera() const override { return defaultCamera; }

    int count(const char* name) const
    {
        auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }

    std::map<std::string, int> calls;
    NodePanel particles;
    NodePanel material;
    SelectionPanel textureStreaming;
    SelectionPanel meshViewer;
    ScenegraphNode* root = nullptr;
    bool wireframe = false;
    Camera* activeCamera = nullptr;
    Camera* defaultCamera = nullptr;
    ScenegraphNode* treeRoot = nullptr;
    ScenegraphNode* treeAnchor = nullptr;
    std::vector<ScenegraphNode*> treeSelection;
    std::vector<ScenegraphNode*> attributesShown;
    ScenegraphNode* pagesCurrent = nullptr;
    std::vector<ScenegraphNode*> pagesNodes;
    std::vector<uint32_t> noteColors;
    CharacterSet* characterSet = nullptr;
    std::vector<float> clearColor;
};

// A command that does what the test says and writes what happens to it into a shared journal.
class ScriptedCommand : public IEditorCommand
{
public:
    ScriptedCommand(std::string label, uint64_t size, std::vector<std::string>* journal, bool succeeds = true,
                    uint32_t executeMask = 0, uint32_t undoRedoMask = 0)
        : IEditorCommand(nullptr, executeMask, undoRedoMask), label(std::move(label)), size(size), journal(journal),
          succeeds(succeeds)
    {
        name = this->label.c_str();
    }
    ~ScriptedCommand() override { journal->push_back("delete " + label); }
    bool execute() override
    {
        journal->push_back("execute " + label);
        return succeeds;
    }
    void undo() override { journal->push_back("undo " + label); }
    uint64_t getMemorySize() const override { return size; }

    std::string label;
    uint64_t size;
    std::vector<std::string>* journal;
    bool succeeds;
};

inline uint64_t gPhysicalMemory = 0;
inline uint64_t injectedPhysicalMemory()
{
    return gPhysicalMemory;
}

class EditorCoreTest : public ::testing::Test
{
protected:
    // 10000 bytes of physical memory: with the default 1 % the undo budget is 100 bytes.
    void SetUp() override
    {
        FileManager::getInstance().addFileLoader(&loader);
        makeEditor("<editor/>", 10000);
    }
    void TearDown() override
    {
        editor.reset();
        QsEditor::setPhysicalMemoryProvider(nullptr);
        FileManager::getInstance().removeFileLoader(&loader);
    }

    void makeEditor(const std::string& settings, uint64_t physicalMemory)
    {
        editor.reset();
        gPhysicalMemory = physicalMemory;
        QsEditor::setPhysicalMemoryProvider(&injectedPhysicalMemory);
        ASSERT_TRUE(testutil::writeFileBytes(profile.path() / "editor.xml",
                                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + settings));
        reopenEditor();
    }

    // A new core over the settings file as it stands.
    void reopenEditor()
    {
        editor.reset();
        const std::string folder = profile.path().string() + "/";
        editor = std::make_unique<QsEditor>(&frame, folder, folder, "", "", "");
    }

    // The panels take part from here on, as after the frame's start-up (without the engine).
    void attachPanels()
    {
        editor->setPanels(&panels, &panels, &panels, &panels, &panels.particles, &panels.material, &panels,
                          &panels.textureStreaming, &panels.meshViewer);
        editor->setTerrainPanels(&panels);
        editor->setSceneRenderer(&panels);
    }

    std::unique_ptr<ScriptedCommand> command(const std::string& label, uint64_t size, bool succeeds = true,
                                             uint32_t executeMask = 0, uint32_t undoRedoMask = 0)
    {
        return std::make_unique<ScriptedCommand>(label, size, &journal, succeeds, executeMask, undoRedoMask);
    }

    testutil::TempDir profile;
    NativeFileLoader loader{0, ""};
    RecordingFrame frame;
    RecordingPanels panels;
    std::unique_ptr<QsEditor> editor;
    std::vector<std::string> journal;
};
} // namespace editor_core_test
